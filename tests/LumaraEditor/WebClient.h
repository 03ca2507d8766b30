#pragma once
// Real HTTP(S) and WebSocket clients on Boost.Beast for the preview server's tests: one request
// per call, raw bytes for requests a client library would refuse to send, and a WebSocket peer
// that plays a runtime. Every wait has a time limit, so a server that does not answer fails the
// test instead of hanging it. Beast stays inside WebClient.cpp.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LumaraEngine::TestSupport {

using namespace std::chrono_literals;

// The answer to one HTTP request; status 0 when there was none.
struct HttpAnswer {
    int status = 0;
    // Header fields in the order they came.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the first field of that name (case-insensitive), empty when missing.
    std::string header(std::string_view name) const;
};

// One request to 127.0.0.1:`port` with the given method, target and extra header fields; over
// TLS when `caFile` (the certificate to trust) is given.
HttpAnswer httpRequest(int port, const std::string& target,
    const std::vector<std::pair<std::string, std::string>>& fields = {}, const std::string& method = "GET",
    const std::optional<std::string>& caFile = std::nullopt);

// Sends `bytes` as they are and returns everything the server sent until it closed the
// connection (or `timeout` passed); `closed` tells which.
struct RawAnswer {
    std::string text;
    bool closed = false;
};
RawAnswer rawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout = 5s);

// A WebSocket client, plain or TLS.
class WebSocketClient {
public:
    // Connects to ws://127.0.0.1:`port`/ (wss with `caFile`), sending `origin` as the Origin
    // header when given. When the upgrade is refused, `connected()` is false and
    // `refusedStatus()` the HTTP status of the answer.
    WebSocketClient(int port, const std::optional<std::string>& origin = std::nullopt,
        const std::optional<std::string>& caFile = std::nullopt);
    ~WebSocketClient();

    bool connected() const;
    int refusedStatus() const;
    // The status of the close frame that ended the connection during a read; 0 when none came.
    int closeCode() const;

    // The next message; nothing when the connection ended or `timeout` passed first (a timeout
    // leaves the client unusable except for close()).
    std::optional<std::vector<std::uint8_t>> read(std::chrono::milliseconds timeout = 5s);
    // Sends one binary message; false when that failed.
    bool write(const std::vector<std::uint8_t>& message);
    // Whether the server ended the connection within `timeout` (messages before the end are
    // skipped).
    bool endedByServer(std::chrono::milliseconds timeout = 5s);
    // Closes the TCP connection without a close frame.
    void close();

    struct State;
private:
    std::unique_ptr<State> _state;
};

}
