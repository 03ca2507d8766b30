#pragma once
// The preview server's test of a WebSocket upgrade's Origin header: only pages of the server's
// own site may open the channel, since a runtime connection can start packaging
// (HeadsetActivated) and reads the editor's settings. A page on another site in the user's
// browser must not drive the editor.

#include <span>
#include <string_view>

namespace LumaraEngine {

// Whether the Origin value `origin` names the server's own site: scheme "http" or "https"; a host
// equal to `localAddress`, the address the connection reached (an IP literal, IPv6 in
// brackets), or, when that address is a loopback one, any of "localhost", "127.0.0.1" and
// "[::1]"; and a port (80 or 443 when the origin gives none) among `ports`. Hosts and schemes
// compare case-insensitively; "null", paths, user names and malformed values are refused.
bool isOwnOrigin(std::string_view origin, std::string_view localAddress, bool localIsLoopback, std::span<const int> ports);

}
