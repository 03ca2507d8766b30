#include "LumaraEditor/WebServerTransport.h"

#include "LumaraEditor/WebSocketOrigin.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace LumaraEngine {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Request headers larger than this are answered with 431.
constexpr std::size_t MaxHeaderBytes = 8192;
// A GET carries no body; anything larger than this is refused.
constexpr std::size_t MaxRequestBodyBytes = 16384;
// WebSocket messages larger than this close their connection (1009).
constexpr std::size_t MaxMessageBytes = 16384;
// Bytes that may wait to be sent on a WebSocket before further messages are dropped.
constexpr std::size_t MaxBackpressureBytes = 65536;
// An HTTP connection that sends no request for this long is closed.
constexpr auto HttpIdleTimeout = 10s;
constexpr auto HttpWriteTimeout = 60s;
constexpr auto WebSocketIdleTimeout = 120s;

// Lets other threads hand work to a loop that may have ended: once closed, posts are dropped.
struct Gate {
    explicit Gate(asio::io_context& context): context{&context} {}

    template<class F> void post(F&& work) {
        std::lock_guard<std::mutex> lock{mutex};
        if(open) asio::post(*context, std::forward<F>(work));
    }
    void close() {
        std::lock_guard<std::mutex> lock{mutex};
        open = false;
    }

    std::mutex mutex;
    asio::io_context* context;
    bool open = true;
};

// Every live connection of an application, so that closing the application closes them.
struct Session {
    virtual ~Session() = default;
    virtual void closeNow() = 0;
};

tcp::socket& lowestSocket(beast::tcp_stream& stream) { return stream.socket(); }
tcp::socket& lowestSocket(ssl::stream<beast::tcp_stream>& stream) { return stream.next_layer().socket(); }

}

struct ServerEventLoop::State {
    asio::io_context context{1};
    std::shared_ptr<Gate> gate = std::make_shared<Gate>(context);
};

ServerEventLoop::ServerEventLoop(): _state{std::make_unique<State>()} {}

ServerEventLoop::~ServerEventLoop() {
    _state->gate->close();
}

void ServerEventLoop::run() {
    _state->context.restart();
    _state->context.run();
}

WebSocketConnection::~WebSocketConnection() = default;

struct ServerApp::State: std::enable_shared_from_this<ServerApp::State> {
    State(ServerEventLoop& loop, Handlers&& handlers):
        context{loop._state->context}, gate{loop._state->gate}, acceptor{context}, handlers{std::move(handlers)} {}

    void accept();
    void track(const std::shared_ptr<Session>& session);
    void closeAll();

    asio::io_context& context;
    std::shared_ptr<Gate> gate;
    tcp::acceptor acceptor;
    ssl::context* tls = nullptr;
    bool tlsValid = true;
    Handlers handlers;
    std::atomic<bool> closing{false};
    // Loop thread only.
    std::vector<std::weak_ptr<Session>> sessions;
};

namespace {

using AppState = ServerApp::State;

template<class Stream> class WebSocketSession;

// What the client table holds of a WebSocket: hands sends and closes to the owning loop.
template<class Stream> class WebSocketHandle final: public WebSocketConnection {
public:
    WebSocketHandle(std::shared_ptr<Gate> gate, std::weak_ptr<WebSocketSession<Stream>> session):
        _gate{std::move(gate)}, _session{std::move(session)} {}

    void send(std::shared_ptr<const std::vector<std::uint8_t>> message) override {
        _gate->post([session = _session, message = std::move(message)]() mutable {
            if(auto locked = session.lock()) locked->queue(std::move(message));
        });
    }
    void close() override {
        _gate->post([session = _session] {
            if(auto locked = session.lock()) locked->closeNow();
        });
    }

private:
    std::shared_ptr<Gate> _gate;
    std::weak_ptr<WebSocketSession<Stream>> _session;
};

template<class Stream> class WebSocketSession final: public Session,
    public std::enable_shared_from_this<WebSocketSession<Stream>>
{
public:
    WebSocketSession(std::shared_ptr<AppState> app, Stream&& stream): _app{std::move(app)}, _ws{std::move(stream)} {}

    void accept(http::request<http::string_body>&& request) {
        _handle = std::make_shared<WebSocketHandle<Stream>>(_app->gate, this->weak_from_this());
        _app->track(this->shared_from_this());
        /* The WebSocket stream keeps its own time: no deadline on the TCP stream underneath */
        beast::get_lowest_layer(_ws).expires_never();
        websocket::stream_base::timeout timeout;
        timeout.handshake_timeout = 30s;
        timeout.idle_timeout = WebSocketIdleTimeout;
        timeout.keep_alive_pings = true;
        _ws.set_option(timeout);
        _ws.read_message_max(MaxMessageBytes);
        _ws.auto_fragment(false);
        _ws.binary(true);
        _ws.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
            self->onAccept(error);
        });
    }

    void queue(std::shared_ptr<const std::vector<std::uint8_t>> message) {
        if(_ended || _queuedBytes > MaxBackpressureBytes) return;
        _queuedBytes += message->size();
        _queue.push_back(std::move(message));
        if(!_writing) write();
    }

    void closeNow() override {
        beast::error_code ignored;
        lowestSocket(_ws.next_layer()).close(ignored);
    }

private:
    void onAccept(beast::error_code error) {
        if(error || _app->closing) return;
        _opened = true;
        _app->handlers.open(_handle);
        read();
    }

    void read() {
        _ws.async_read(_buffer, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            self->onRead(error);
        });
    }

    void onRead(beast::error_code error) {
        if(error) return end();
        if(!_app->closing) {
            const auto data = _buffer.cdata();
            _app->handlers.message(*_handle, {static_cast<const std::uint8_t*>(data.data()), data.size()});
        }
        _buffer.consume(_buffer.size());
        read();
    }

    void write() {
        _writing = true;
        const auto& message = *_queue.front();
        _ws.async_write(asio::buffer(message), [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            self->onWrite(error);
        });
    }

    void onWrite(beast::error_code error) {
        _writing = false;
        _queuedBytes -= _queue.front()->size();
        _queue.pop_front();
        if(error) {
            _queue.clear();
            _queuedBytes = 0;
            return;
        }
        if(!_queue.empty()) write();
    }

    // The read side reports every end of the connection; the close handler runs once.
    void end() {
        if(_ended) return;
        _ended = true;
        if(_opened && !_app->closing) _app->handlers.close(*_handle);
    }

    std::shared_ptr<AppState> _app;
    websocket::stream<Stream> _ws;
    beast::flat_buffer _buffer;
    std::shared_ptr<WebSocketHandle<Stream>> _handle;
    std::deque<std::shared_ptr<const std::vector<std::uint8_t>>> _queue;
    std::size_t _queuedBytes = 0;
    bool _writing = false;
    bool _opened = false;
    bool _ended = false;
};

template<class Stream> class HttpSession final: public Session, public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(std::shared_ptr<AppState> app, Stream&& stream): _app{std::move(app)}, _stream{std::move(stream)} {}

    void start() {
        _app->track(this->shared_from_this());
        if constexpr(std::is_same_v<Stream, beast::tcp_stream>) {
            read();
        } else {
            beast::get_lowest_layer(_stream).expires_after(HttpIdleTimeout);
            _stream.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code error) {
                if(!error) self->read();
            });
        }
    }

    void closeNow() override {
        beast::error_code ignored;
        lowestSocket(_stream).close(ignored);
    }

private:
    void read() {
        _parser.emplace();
        _parser->header_limit(MaxHeaderBytes);
        _parser->body_limit(MaxRequestBodyBytes);
        beast::get_lowest_layer(_stream).expires_after(HttpIdleTimeout);
        http::async_read(_stream, _buffer, *_parser, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            self->onRead(error);
        });
    }

    void onRead(beast::error_code error) {
        if(error == http::error::end_of_stream) return finish();
        if(error == http::error::header_limit) return answerAndClose(http::status::request_header_fields_too_large);
        if(error == http::error::body_limit) return answerAndClose(http::status::payload_too_large);
        if(error) {
            /* A request that does not parse gets 400; timeouts and resets just end */
            if(error.category() == http::make_error_code(http::error::bad_method).category() && _parser->got_some())
                return answerAndClose(http::status::bad_request);
            return;
        }

        http::request<http::string_body> request = _parser->release();
        if(websocket::is_upgrade(request)) return upgrade(std::move(request));

        if(request.method() != http::verb::get) {
            http::response<http::empty_body> response{http::status::method_not_allowed, request.version()};
            response.set(http::field::allow, "GET");
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            return write(std::move(response));
        }

        FileResponse file = _app->handlers.get(request.target(), request[http::field::accept_encoding]);
        http::response<http::string_body> response{static_cast<http::status>(file.status), request.version()};
        if(file.status == 200) {
            response.set(http::field::content_type, file.contentType);
            response.set("Cross-Origin-Opener-Policy", "same-origin");
            response.set("Cross-Origin-Embedder-Policy", _app->handlers.embedderPolicy);
            if(!file.contentEncoding.empty()) response.set(http::field::content_encoding, file.contentEncoding);
            response.body() = std::move(file.body);
        }
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        write(std::move(response));
    }

    void upgrade(http::request<http::string_body>&& request) {
        /* Only pages of the server's own site may open the channel; native clients send no
           Origin */
        const auto origin = request.find(http::field::origin);
        if(origin != request.end()) {
            beast::error_code error;
            const tcp::endpoint local = lowestSocket(_stream).local_endpoint(error);
            if(error) return;
            asio::ip::address address = local.address();
            if(address.is_v6() && address.to_v6().is_v4_mapped())
                address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
            const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
            std::vector<int> ports = _app->handlers.ownPorts();
            ports.push_back(local.port());
            if(!isOwnOrigin(origin->value(), host, address.is_loopback(), ports))
                return answerAndClose(http::status::forbidden);
        }
        std::make_shared<WebSocketSession<Stream>>(_app, std::move(_stream))->accept(std::move(request));
    }

    template<class Body> void write(http::response<Body>&& response) {
        auto message = std::make_shared<http::response<Body>>(std::move(response));
        beast::get_lowest_layer(_stream).expires_after(HttpWriteTimeout);
        http::async_write(_stream, *message, [self = this->shared_from_this(), message](beast::error_code error, std::size_t) {
            if(error) return;
            if(message->need_eof()) return self->finish();
            self->read();
        });
    }

    // Answers with an empty body and ends the connection.
    void answerAndClose(http::status status) {
        http::response<http::empty_body> response{status, 11};
        response.keep_alive(false);
        response.prepare_payload();
        write(std::move(response));
    }

    // Ends the sending side, then lets the peer close: what it still sends is read and dropped,
    // so that the last answer is not lost to a reset.
    void finish() {
        beast::error_code ignored;
        if constexpr(std::is_same_v<Stream, beast::tcp_stream>) {
            _stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        } else {
            beast::get_lowest_layer(_stream).expires_after(5s);
            _stream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
        }
    }

    void drain() {
        beast::get_lowest_layer(_stream).expires_after(2s);
        _stream.async_read_some(asio::buffer(_drain), [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            if(error) return self->closeNow();
            self->drain();
        });
    }

    std::shared_ptr<AppState> _app;
    Stream _stream;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    char _drain[1024];
};

}

void ServerApp::State::track(const std::shared_ptr<Session>& session) {
    std::erase_if(sessions, [](const std::weak_ptr<Session>& entry) { return entry.expired(); });
    sessions.push_back(session);
}

void ServerApp::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
        if(error == asio::error::operation_aborted || !self->acceptor.is_open() || self->closing) return;
        if(!error) {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay{true}, ignored);
            if(self->tls) {
                std::make_shared<HttpSession<ssl::stream<beast::tcp_stream>>>(self,
                    ssl::stream<beast::tcp_stream>{beast::tcp_stream{std::move(socket)}, *self->tls})->start();
            } else {
                std::make_shared<HttpSession<beast::tcp_stream>>(self, beast::tcp_stream{std::move(socket)})->start();
            }
        }
        self->accept();
    });
}

void ServerApp::State::closeAll() {
    beast::error_code ignored;
    acceptor.close(ignored);
    for(const std::weak_ptr<Session>& entry: sessions)
        if(const std::shared_ptr<Session> session = entry.lock()) session->closeNow();
    sessions.clear();
    /* What the closed connections still have queued is dropped with the loop's work */
    context.stop();
}

struct ServerTls::State {
    ssl::context context{ssl::context::tls_server};
    bool valid = false;
};

ServerTls::ServerTls(const TlsOptions& options): _state{std::make_unique<State>()} {
    ssl::context& context = _state->context;
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
        ssl::context::single_dh_use);
    /* Always a callback: without one OpenSSL would ask for the pass phrase on the terminal */
    context.set_password_callback([passphrase = options.passphrase](std::size_t, ssl::context::password_purpose) {
        return passphrase;
    });
    /* Without a certificate and its key no handshake can succeed: that is a failure to start,
       not a listener that refuses every client */
    beast::error_code error;
    if(options.certFile.empty() || options.keyFile.empty()) error = asio::error::invalid_argument;
    if(!error) context.use_certificate_chain_file(options.certFile, error);
    if(!error) context.use_private_key_file(options.keyFile, ssl::context::pem, error);
    if(!error && !options.dhParamsFile.empty()) context.use_tmp_dh_file(options.dhParamsFile, error);
    _state->valid = !error;
}

ServerTls::~ServerTls() = default;

bool ServerTls::valid() const { return _state->valid; }

ServerApp::ServerApp(ServerEventLoop& loop, ServerTls* tls, Handlers&& handlers):
    _state{std::make_shared<State>(loop, std::move(handlers))}
{
    if(!tls) return;
    _state->tls = &tls->_state->context;
    _state->tlsValid = tls->valid();
}

ServerApp::~ServerApp() {
    beast::error_code ignored;
    _state->acceptor.close(ignored);
}

int ServerApp::listen(int port, bool allInterfaces) {
    if(!_state->tlsValid || port < 0 || port > 65535) return -1;
    const tcp::endpoint endpoint{allInterfaces ? asio::ip::address{asio::ip::address_v4::any()} :
        asio::ip::address{asio::ip::address_v4::loopback()}, std::uint16_t(port)};
    beast::error_code error;
    tcp::acceptor& acceptor = _state->acceptor;
    acceptor.open(endpoint.protocol(), error);
    /* Reusing the address lets a restart bind a port whose old connections linger; a port that
       another socket listens on stays refused (no SO_REUSEPORT) */
    if(!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if(!error) acceptor.bind(endpoint, error);
    if(!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    tcp::endpoint local;
    if(!error) local = acceptor.local_endpoint(error);
    if(error) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return -1;
    }
    _state->accept();
    return local.port();
}

void ServerApp::close() {
    _state->closing = true;
    _state->gate->post([state = _state] { state->closeAll(); });
}

}
