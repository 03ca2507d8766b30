#pragma once
// The preview server's network side, on Boost.Beast and Asio with OpenSSL: an event loop per
// server thread, and per listen attempt an application object that accepts plain or TLS
// connections, answers HTTP GET requests through a file handler and turns WebSocket upgrades
// into `WebSocketConnection`s. `WebServerImpl` drives it; everything Beast stays inside
// WebServerTransport.cpp.
//
// Threads: the handlers run on the thread that runs the loop. `WebSocketConnection::send()` and
// `close()` and `ServerApp::close()` may be called from any thread; they hand the work to the
// owning loop, and do nothing once that loop has ended.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Function.h"
#include "LumaraEditor/WebServerFiles.h"

namespace LumaraEngine {

// One accepted WebSocket of a server loop, plain or TLS.
class WebSocketConnection {
public:
    virtual ~WebSocketConnection();
    // Queues `message` as one binary frame. Dropped when more than 65536 bytes wait to be sent,
    // or when the connection or its loop has ended.
    virtual void send(std::shared_ptr<const std::vector<std::uint8_t>> message) = 0;
    // Closes the TCP connection (no WebSocket close frame) unless it is closed already.
    virtual void close() = 0;

    // The connection's record in the client table, -1 when detached. Guarded by the server's
    // client lock.
    std::int32_t clientIndex = -1;
};

// The TLS inputs of the preferences; an empty file name counts as not given.
struct TlsOptions {
    std::string certFile;
    std::string keyFile;
    std::string passphrase;
    std::string dhParamsFile;
};

// The TLS context of a server thread, made once from the options and shared by its listen
// attempts. TLS files that cannot be loaded (or a missing certificate or key file) make it
// invalid, which no other port can mend; the pass phrase is used only to decrypt the key.
class ServerTls {
public:
    explicit ServerTls(const TlsOptions& options);
    ~ServerTls();
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;

    bool valid() const;
    // For an invalid context, what is missing or wrong, naming the file (never the pass
    // phrase); empty for a valid one.
    const std::string& error() const;

    struct State;
    std::unique_ptr<State> _state;
};

// One server thread's event loop.
class ServerEventLoop {
public:
    ServerEventLoop();
    // Closes the loop to other threads' work first, then drops whatever work is left.
    ~ServerEventLoop();
    ServerEventLoop(const ServerEventLoop&) = delete;
    ServerEventLoop& operator=(const ServerEventLoop&) = delete;

    // Runs the loop until no listener, connection or queued work is left, or until an
    // application object was closed. Call it again for the next listen attempt.
    void run();

    struct State;
    std::unique_ptr<State> _state;
};

// The listener of one listen attempt with the connections it accepted.
class ServerApp {
public:
    struct Handlers {
        // A WebSocket connection is open: true to take it; false refuses it, and the connection
        // closes with status 1013 (try again later).
        Function<bool(const std::shared_ptr<WebSocketConnection>&)> open;
        // A taken WebSocket connection got a message / has ended.
        Function<void(WebSocketConnection&, std::span<const std::uint8_t>)> message;
        Function<void(WebSocketConnection&)> close;
        // Answers a GET that is not an upgrade: the request target and its Accept-Encoding.
        Function<FileResponse(std::string_view target, std::string_view acceptEncoding)> get;
        // The server's own ports, plain and TLS (the Origin test of upgrades).
        Function<std::vector<int>()> ownPorts;
        // The Cross-Origin-Embedder-Policy value of every file response.
        std::string embedderPolicy;
        // Whether plain HTTP answers a Host that names one of the machine's own addresses, and
        // not only localhost, 127.0.0.1 and [::1] (any other gets 421; see WebServerHost.h).
        bool allowRemoteHosts = false;
    };

    // A plain server, or a TLS server when `tls` is given (which must outlive it); with an
    // invalid `tls` every listen() fails.
    ServerApp(ServerEventLoop& loop, ServerTls* tls, Handlers&& handlers);
    // Drops the listener and the connections still open.
    ~ServerApp();
    ServerApp(const ServerApp&) = delete;
    ServerApp& operator=(const ServerApp&) = delete;

    // Listens on `port` (0: the system chooses) of 127.0.0.1, or of every interface with
    // `allInterfaces`, without sharing the port; returns the port listened on, -1 on failure.
    int listen(int port, bool allInterfaces);
    // Closes the listener and every connection of this application and makes the loop's run()
    // return. Safe from any thread.
    void close();

    struct State;
    std::shared_ptr<State> _state;
};

}
