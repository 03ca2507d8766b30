/*
 * Decides whether a Host value names this machine. The value is split into name and port, and a
 * name that is an IP literal is rewritten to one canonical spelling. It is then compared as plain
 * text with the loopback addresses and the caller's list. That list has to hold the same spelling,
 * which machineAddresses() gets by formatting with the same library call.
 */
#include "LumaraEditor/WebServerHost.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace LumaraEngine {

namespace {

// The canonical form of an IP literal (IPv6 in brackets, without a zone); empty for anything
// else.
std::string canonicalAddress(std::string_view literal) {
    // Parsing and printing again removes spelling differences: "[0:0:0:0:0:0:0:1]" comes back as
    // "[::1]".
    char text[INET6_ADDRSTRLEN];
    if(literal.size() > 2 && literal.front() == '[' && literal.back() == ']') {
        const std::string inside{literal.substr(1, literal.size() - 2)};
        in6_addr address;
        if(::inet_pton(AF_INET6, inside.c_str(), &address) != 1) return {};
        ::inet_ntop(AF_INET6, &address, text, sizeof(text));
        return "[" + std::string{text} + "]";
    }
    const std::string plain{literal};
    in_addr address;
    if(::inet_pton(AF_INET, plain.c_str(), &address) != 1) return {};
    ::inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

}

bool namesThisMachine(std::string_view host, std::span<const std::string> ownAddresses) {
    std::string_view name = host;
    std::string_view port;
    // The colons inside an IPv6 literal are no port separators, so the closing bracket marks the
    // split: "[::1]:8080" gives "[::1]" and ":8080".
    if(!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if(close == std::string_view::npos) return false;
        name = host.substr(0, close + 1);
        port = host.substr(close + 1);
    } else if(const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon);
    }
    /* Nothing but ":" and up to 5 digits may follow */
    if(!port.empty() && (port.front() != ':' || port.size() > 6 ||
        !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return false;
    if(name.empty()) return false;

    std::string lower{name};
    // The cast is needed because std::tolower() is undefined for negative char values.
    for(char& c: lower) c = char(std::tolower((unsigned char)c));
    if(lower == "localhost") return true;
    const std::string address = canonicalAddress(lower);
    if(address.empty()) return false;
    if(address == "127.0.0.1" || address == "[::1]") return true;
    return std::find(ownAddresses.begin(), ownAddresses.end(), address) != ownAddresses.end();
}

std::vector<std::string> machineAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if(::getifaddrs(&list) != 0) return out;
    for(const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null pointer here.
        if(!entry->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN];
        if(entry->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
            out.emplace_back(text);
        } else if(entry->ifa_addr->sa_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text, sizeof(text));
            // Just the address bytes are formatted, so a link-local address carries no zone.
            out.push_back("[" + std::string{text} + "]");
        }
    }
    ::freeifaddrs(list);
    return out;
}

}
