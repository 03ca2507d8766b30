/*
 * Takes an Origin value apart by hand into scheme, host and port, and refuses it at the first part
 * that does not fit. The port is then looked up in the caller's list, and the host compared last.
 * It keeps no state between calls.
 */
#include "LumaraEditor/WebSocketOrigin.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace LumaraEngine {

namespace {

std::string lower(std::string_view text) {
    std::string out{text};
    for(char& c: out) c = char(std::tolower((unsigned char)c));
    return out;
}

}

bool isOwnOrigin(std::string_view origin, std::string_view localAddress, bool localIsLoopback, std::span<const int> ports) {
    const std::size_t separator = origin.find("://");
    if(separator == std::string_view::npos) return false;
    const std::string scheme = lower(origin.substr(0, separator));
    int port;
    if(scheme == "http") port = 80;
    else if(scheme == "https") port = 443;
    else return false;

    std::string_view rest = origin.substr(separator + 3);
    std::string_view host;
    if(!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if(close == std::string_view::npos) return false;
        host = rest.substr(0, close + 1);
        rest.remove_prefix(close + 1);
    } else {
        const std::size_t end = rest.find(':');
        host = rest.substr(0, end);
        // Uses the host's size because `end` is npos when no port follows.
        rest.remove_prefix(host.size());
    }
    if(host.empty()) return false;
    if(!rest.empty()) {
        /* Only ":" and 1 to 5 digits may follow the host */
        if(rest.front() != ':' || rest.size() < 2 || rest.size() > 6) return false;
        // Replaces the scheme's default. Five digits give at most 99999, so the sum cannot
        // overflow, and a number beyond the port range simply has to match an entry of `ports`.
        port = 0;
        for(const char c: rest.substr(1)) {
            if(c < '0' || c > '9') return false;
            port = port*10 + (c - '0');
        }
    }
    if(std::find(ports.begin(), ports.end(), port) == ports.end()) return false;

    const std::string name = lower(host);
    if(name == lower(localAddress)) return true;
    return localIsLoopback && (name == "localhost" || name == "127.0.0.1" || name == "[::1]");
}

}
