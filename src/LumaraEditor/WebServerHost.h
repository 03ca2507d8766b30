#pragma once
// The preview server's test of the Host header of plain HTTP requests: a page of another site
// that re-points its own name to this machine (DNS rebinding) must not read the deploy folder or
// open the runtime channel, so only requests naming this machine are answered.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

// Whether the Host value `host` (a name or IP literal, IPv6 in brackets, then ":" and any port
// or none) names this machine: "localhost" (case-insensitive), 127.0.0.1, [::1], or one of
// `ownAddresses` (IP literals as machineAddresses() gives them). Malformed values are refused.
bool namesThisMachine(std::string_view host, std::span<const std::string> ownAddresses);

// The addresses of this machine's interfaces, IPv4 dotted and IPv6 in brackets, in the form
// namesThisMachine() compares; empty when they cannot be read.
std::vector<std::string> machineAddresses();

}
