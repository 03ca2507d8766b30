#include "LumaraEditor/WebServerTransport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <csignal>
#include <ctime>
#include <optional>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "Base/Debug.h"
#include "LumaraEditor/WebServerHost.h"
#include "LumaraEditor/WebSocketOrigin.h"

namespace LumaraEngine {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

/* Everything runs on one io_context: its own executor type spares the polymorphic one */
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using Clock = std::chrono::steady_clock;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;
using TlsStream = ssl::stream<Socket>;

// Request headers larger than this are answered with 431.
constexpr std::size_t MaxHeaderBytes = 8192;
// A GET carries no body; anything larger than this is refused with 413.
constexpr std::size_t MaxRequestBodyBytes = 16384;
// WebSocket messages larger than this close their connection (1009).
constexpr std::size_t MaxMessageBytes = 16384;
// Bytes that may wait to be sent on a WebSocket before further messages are dropped.
constexpr std::size_t MaxBackpressureBytes = 65536;
// Plain-HTTP files from this size on go from the file to the socket in the kernel (sendfile);
// smaller ones, and every file over TLS, are read and sent in chunks of at most FileChunkBytes,
// the first one with the head in one write, each read once the previous one is sent.
constexpr std::uint64_t SendFileMinimumBytes = 32768;
constexpr std::uint64_t FileChunkBytes = 65536;
// An HTTP connection that sends no (complete) request for this long is closed, as is one whose
// answer makes no progress for HttpWriteTimeout.
constexpr auto HttpIdleTimeout = 10s;
constexpr auto HttpWriteTimeout = 60s;
constexpr auto WebSocketIdleTimeout = 120s;
// After the last answer of a connection, what the peer still sends is read and dropped for at
// most this long in all.
constexpr auto DrainTimeout = 2s;
// After a failed accept (such as EMFILE at the descriptor limit) the next one waits this long.
constexpr auto AcceptRetryInterval = 50ms;
// Bytes of a refused Host value that its log line shows.
constexpr std::size_t MaxLoggedHostBytes = 100;
// How often the deadlines of the HTTP connections are checked (and the files kept open for
// answers that no request used lately are closed).
constexpr auto SweepInterval = 1s;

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
    // Whether the connection has waited past its deadline; the application's sweep closes it.
    virtual bool overdue(Clock::time_point) const { return false; }
};

// Takes a pending SIGPIPE of this thread, raised by a sendfile() to a connection that the peer
// has closed.
void discardBrokenPipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec none{0, 0};
    while(::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {}
}

Socket& lowestSocket(Socket& stream) { return stream; }
Socket& lowestSocket(TlsStream& stream) { return stream.next_layer(); }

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
    /* sendfile() has no flag against SIGPIPE, which would end the process when a client goes
       away during a download: the signal stays blocked on this thread while it serves */
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    _state->context.restart();
    _state->context.run();
    discardBrokenPipeSignal();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WebSocketConnection::~WebSocketConnection() = default;

struct ServerApp::State: std::enable_shared_from_this<ServerApp::State> {
    State(ServerEventLoop& loop, Handlers&& handlers):
        context{loop._state->context}, gate{loop._state->gate}, acceptor{context.get_executor()},
        acceptTimer{context.get_executor()}, sweepTimer{context.get_executor()}, handlers{std::move(handlers)} {}

    void accept();
    // After a failed accept: one log line per run of failures, and the next accept a moment later.
    void acceptLater(const beast::error_code& error);
    // The accept after a failure, which does not wait for a connection: the run of failures
    // ends (one log line) as soon as an accept no longer fails, whether a connection waited or not.
    void acceptAgain();
    // Serves an accepted connection.
    void serve(Socket&& socket);
    void sweep();
    void track(const std::shared_ptr<Session>& session);
    void closeAll();

    asio::io_context& context;
    std::shared_ptr<Gate> gate;
    Acceptor acceptor;
    Timer acceptTimer;
    Timer sweepTimer;
    ssl::context* tls = nullptr;
    bool tlsValid = true;
    Handlers handlers;
    std::atomic<bool> closing{false};
    // Loop thread only.
    std::vector<std::weak_ptr<Session>> sessions;
    bool acceptFailing = false;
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
        if(!_app->handlers.open(_handle)) {
            /* Refused (the server has all the clients it takes): the peer may try again later */
            _ws.async_close(websocket::close_code::try_again_later, [self = this->shared_from_this()](beast::error_code) {
                self->closeNow();
            });
            return;
        }
        _opened = true;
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
    static constexpr bool Plain = std::is_same_v<Stream, Socket>;

    HttpSession(std::shared_ptr<AppState> app, Stream&& stream): _app{std::move(app)}, _stream{std::move(stream)} {}

    void start() {
        _app->track(this->shared_from_this());
        if constexpr(Plain) {
            /* sendfile() must never block the loop */
            beast::error_code ignored;
            _stream.native_non_blocking(true, ignored);
            read();
        } else {
            _deadline = Clock::now() + HttpIdleTimeout;
            _stream.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code error) {
                if(!error) self->read();
            });
        }
    }

    void closeNow() override {
        beast::error_code ignored;
        lowestSocket(_stream).close(ignored);
    }

    bool overdue(Clock::time_point now) const override { return now > _deadline; }

private:
    void read() {
        _parser.emplace();
        _parser->header_limit(MaxHeaderBytes);
        _parser->body_limit(MaxRequestBodyBytes);
        _deadline = Clock::now() + HttpIdleTimeout;
        http::async_read(_stream, _buffer, *_parser, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            self->onRead(error);
        });
    }

    void onRead(beast::error_code error) {
        if(error == http::error::end_of_stream) return finish();
        if(error == http::error::header_limit) return answerAndClose(431);
        if(error == http::error::body_limit) return answerAndClose(413);
        if(error) {
            /* A request that does not parse gets 400; timeouts and resets just end */
            if(error.category() == http::make_error_code(http::error::bad_method).category() && _parser->got_some())
                return answerAndClose(400);
            return;
        }

        http::request<http::string_body> request = _parser->release();
        _version = request.version();
        _close = !request.keep_alive();
        if constexpr(Plain) {
            /* Plain HTTP has no certificate to tie it to this machine: a page whose site name
               was re-pointed here would otherwise read it as its own */
            const auto host = request.find(http::field::host);
            if(host == request.end() ? _version != 10 : !hostAllowed(host->value())) {
                Error{} << "Refused a request for another host:" <<
                    (host == request.end() ? std::string{"(none)"} : logText(host->value(), MaxLoggedHostBytes));
                head(421, 0, nullptr);
                return writeHeadAndBody();
            }
        }
        if(websocket::is_upgrade(request)) return upgrade(std::move(request));

        if(request.method() != http::verb::get) {
            head(405, 0, nullptr, "Allow: GET\r\n");
            return writeHeadAndBody();
        }

        _file = _app->handlers.get(request.target(), request[http::field::accept_encoding]);
        if(_file.status != 200) {
            head(_file.status, 0, nullptr);
            return writeHeadAndBody();
        }
        head(200, _file.size, &_file);
        if(Plain && _file.size >= SendFileMinimumBytes) return sendHead();
        sendChunk();
    }

    bool hostAllowed(std::string_view host) const {
        if(namesThisMachine(host, {})) return true;
        return _app->handlers.allowRemoteHosts && namesThisMachine(host, machineAddresses());
    }

    // The next chunk of the file, after the head when that is not sent yet; the next one once
    // it is sent.
    void sendChunk() {
        if(!_file.readChunk(_offset, FileChunkBytes, _body)) {
            Error{} << "Couldn't read" << _file.path;
            /* Once part of the answer is out it cannot become another one */
            if(_offset != 0) return closeNow();
            _body.clear();
            head(403, 0, nullptr);
            return writeHeadAndBody();
        }
        _offset += _body.size();
        _deadline = Clock::now() + HttpWriteTimeout;
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(_head), asio::buffer(_body)};
        asio::async_write(_stream, buffers, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            if(error) return;
            self->_head.clear();
            if(self->_offset < self->_file.size) self->sendChunk();
            else self->answered();
        });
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
            if(!isOwnOrigin(origin->value(), host, address.is_loopback(), ports)) return answerAndClose(403);
        }
        _deadline = Clock::time_point::max();
        std::make_shared<WebSocketSession<Stream>>(_app, std::move(_stream))->accept(std::move(request));
    }

    // The status line and header fields of an answer with `length` bytes of body; with `file`
    // those of a served file, in their fixed order.
    void head(int status, std::uint64_t length, const FileResponse* file, std::string_view extra = {}) {
        _head.clear();
        _head += _version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        _head += std::to_string(status);
        _head += ' ';
        const auto reason = http::obsolete_reason(static_cast<http::status>(status));
        _head.append(reason.data(), reason.size());
        _head += "\r\n";
        if(file) {
            _head += "Content-Type: ";
            _head += file->contentType;
            _head += "\r\nCross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: ";
            _head += _app->handlers.embedderPolicy;
            _head += "\r\n";
            if(!file->contentEncoding.empty()) {
                _head += "Content-Encoding: ";
                _head += file->contentEncoding;
                _head += "\r\n";
            }
        }
        _head += extra;
        _head += "Content-Length: ";
        _head += std::to_string(length);
        _head += "\r\n";
        if(_close && _version != 10) _head += "Connection: close\r\n";
        else if(!_close && _version == 10) _head += "Connection: keep-alive\r\n";
        _head += "\r\n";
    }

    // Sends the head and the read body in one write.
    void writeHeadAndBody() {
        _deadline = Clock::now() + HttpWriteTimeout;
        const std::array<asio::const_buffer, 2> buffers{asio::buffer(_head), asio::buffer(_body)};
        asio::async_write(_stream, buffers, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            if(!error) self->answered();
        });
    }

    // Plain HTTP: the head, marked as having more to follow so that it shares a segment with
    // the start of the file.
    void sendHead() {
        Socket& socket = lowestSocket(_stream);
        const ssize_t sent = ::send(socket.native_handle(), _head.data(), _head.size(), MSG_MORE | MSG_NOSIGNAL);
        if(sent == ssize_t(_head.size())) return sendFile();
        if(sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return closeNow();
        const std::size_t done = sent > 0 ? std::size_t(sent) : 0;
        _deadline = Clock::now() + HttpWriteTimeout;
        asio::async_write(socket, asio::buffer(_head.data() + done, _head.size() - done),
            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                if(!error) self->sendFile();
            });
    }

    // Plain HTTP: the file from the kernel's page cache to the socket, waiting whenever the
    // socket is full.
    void sendFile() {
        Socket& socket = lowestSocket(_stream);
        while(_offset < _file.size) {
            off_t offset = off_t(_offset);
            const ssize_t sent = ::sendfile(socket.native_handle(), _file.file, &offset,
                std::size_t(std::min<std::uint64_t>(_file.size - _offset, 1u << 30)));
            if(sent > 0) {
                _offset = std::uint64_t(offset);
                continue;
            }
            if(sent < 0 && errno == EINTR) continue;
            if(sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                _deadline = Clock::now() + HttpWriteTimeout;
                socket.async_wait(Socket::wait_write, [self = this->shared_from_this()](beast::error_code error) {
                    if(!error) self->sendFile();
                });
                return;
            }
            /* A peer that has gone raises SIGPIPE, blocked on this thread (see run()): it is
               taken off here so that it never reaches the process */
            if(sent < 0 && errno == EPIPE) discardBrokenPipeSignal();
            /* A failed send, or a file that shrank since it was opened: the answer cannot be
               completed, so the connection ends */
            return closeNow();
        }
        answered();
    }

    void answered() {
        _file = {};
        _offset = 0;
        /* A large body's memory is not kept for the next request */
        if(_body.capacity() > SendFileMinimumBytes) std::string{}.swap(_body);
        else _body.clear();
        if(_close) return finish();
        read();
    }

    // Answers with an empty body and ends the connection.
    void answerAndClose(int status) {
        _close = true;
        _body.clear();
        head(status, 0, nullptr);
        writeHeadAndBody();
    }

    // Ends the sending side, then lets the peer close: what it still sends is read and dropped,
    // so that the last answer is not lost to a reset.
    void finish() {
        if constexpr(Plain) {
            beast::error_code ignored;
            _stream.shutdown(Socket::shutdown_send, ignored);
            /* One deadline for the whole drain: a peer that trickles bytes must not hold the
               connection */
            _deadline = Clock::now() + DrainTimeout;
            drain();
        } else {
            _deadline = Clock::now() + 5s;
            _stream.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->closeNow(); });
        }
    }

    void drain() {
        _stream.async_read_some(asio::buffer(_drain), [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            if(error) return self->closeNow();
            self->drain();
        });
    }

    std::shared_ptr<AppState> _app;
    Stream _stream;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    Clock::time_point _deadline = Clock::time_point::max();
    unsigned _version = 11;
    bool _close = false;
    std::string _head;
    std::string _body;
    FileResponse _file;
    std::uint64_t _offset = 0;
    char _drain[1024];
};

}

void ServerApp::State::track(const std::shared_ptr<Session>& session) {
    std::erase_if(sessions, [](const std::weak_ptr<Session>& entry) { return entry.expired(); });
    sessions.push_back(session);
}

void ServerApp::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code error, Socket socket) {
        if(error == asio::error::operation_aborted || !self->acceptor.is_open() || self->closing) return;
        if(error) return self->acceptLater(error);
        self->serve(std::move(socket));
        self->accept();
    });
}

void ServerApp::State::serve(Socket&& socket) {
    beast::error_code ignored;
    socket.set_option(tcp::no_delay{true}, ignored);
    if(tls)
        std::make_shared<HttpSession<TlsStream>>(shared_from_this(), TlsStream{std::move(socket), *tls})->start();
    else
        std::make_shared<HttpSession<Socket>>(shared_from_this(), std::move(socket))->start();
}

void ServerApp::State::acceptLater(const beast::error_code& error) {
    /* The connection stays queued: accepting again at once would only fail again, as fast as
       the loop turns */
    if(!acceptFailing) {
        acceptFailing = true;
        Error{} << "[server] Accepting a connection failed:" << error.message() << "(retrying)";
    }
    acceptTimer.expires_after(AcceptRetryInterval);
    acceptTimer.async_wait([self = shared_from_this()](beast::error_code error) {
        if(error || !self->acceptor.is_open() || self->closing) return;
        self->acceptAgain();
    });
}

void ServerApp::State::acceptAgain() {
    /* At the descriptor limit the system fails an accept before it looks for a connection: the
       failures can end while none waits, and an accept that waited for the next connection would
       leave that end unlogged until then (the acceptor does not block, see listen()) */
    beast::error_code error;
    Socket socket = acceptor.accept(error);
    const bool noneWaiting = error == asio::error::would_block || error == asio::error::try_again;
    if(error && !noneWaiting) return acceptLater(error);
    acceptFailing = false;
    Debug{} << "[server] Accepting connections again";
    if(!noneWaiting) serve(std::move(socket));
    accept();
}

void ServerApp::State::sweep() {
    sweepTimer.expires_after(SweepInterval);
    sweepTimer.async_wait([self = shared_from_this()](beast::error_code error) {
        if(error || self->closing) return;
        const Clock::time_point now = Clock::now();
        for(const std::weak_ptr<Session>& entry: self->sessions)
            if(const std::shared_ptr<Session> session = entry.lock(); session && session->overdue(now)) session->closeNow();
        std::erase_if(self->sessions, [](const std::weak_ptr<Session>& entry) { return entry.expired(); });
        /* The files this thread served lately, kept open for the next requests */
        closeIdleFiles();
        self->sweep();
    });
}

void ServerApp::State::closeAll() {
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptTimer.cancel();
    sweepTimer.cancel();
    for(const std::weak_ptr<Session>& entry: sessions)
        if(const std::shared_ptr<Session> session = entry.lock()) session->closeNow();
    sessions.clear();
    /* What the closed connections still have queued is dropped with the loop's work */
    context.stop();
}

struct ServerTls::State {
    ssl::context context{ssl::context::tls_server};
    std::string error;
    // Whether OpenSSL asked for the pass phrase: the key is encrypted.
    bool passphraseAsked = false;
};

ServerTls::ServerTls(const TlsOptions& options): _state{std::make_unique<State>()} {
    ssl::context& context = _state->context;
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
        ssl::context::single_dh_use);
    /* Always a callback: without one OpenSSL would ask for the pass phrase on the terminal */
    context.set_password_callback([state = _state.get(), passphrase = options.passphrase](std::size_t, ssl::context::password_purpose) {
        state->passphraseAsked = true;
        return passphrase;
    });
    /* Without a certificate and its key no handshake can succeed: that is a failure to start,
       not a listener that refuses every client */
    const auto readable = [](const std::string& path) { return ::access(path.c_str(), R_OK) == 0; };
    std::string& error = _state->error;
    beast::error_code failed;
    if(options.certFile.empty()) {
        error = "no certificate file is set";
    } else if(context.use_certificate_chain_file(options.certFile, failed); failed) {
        error = (readable(options.certFile) ? "the certificate file holds no certificate: " :
            "the certificate file cannot be read: ") + options.certFile;
    } else if(options.keyFile.empty()) {
        error = "no key file is set";
    } else if(context.use_private_key_file(options.keyFile, ssl::context::pem, failed); failed) {
        if(!readable(options.keyFile)) error = "the key file cannot be read: ";
        else if(_state->passphraseAsked && options.passphrase.empty()) error = "the key file is encrypted and no pass phrase is set: ";
        else if(_state->passphraseAsked) error = "the pass phrase does not decrypt the key file: ";
        else error = "the key file holds no private key for the certificate: ";
        error += options.keyFile;
    } else if(!options.dhParamsFile.empty() && (context.use_tmp_dh_file(options.dhParamsFile, failed), failed)) {
        error = (readable(options.dhParamsFile) ? "the Diffie-Hellman parameters file holds no parameters: " :
            "the Diffie-Hellman parameters file cannot be read: ") + options.dhParamsFile;
    }
}

ServerTls::~ServerTls() = default;

bool ServerTls::valid() const { return _state->error.empty(); }

const std::string& ServerTls::error() const { return _state->error; }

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
    Acceptor& acceptor = _state->acceptor;
    acceptor.open(endpoint.protocol(), error);
    /* Reusing the address lets a restart bind a port whose old connections linger; a port that
       another socket listens on stays refused (no SO_REUSEPORT) */
    if(!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    /* acceptAgain() tries once without waiting; the asynchronous accepts wait as before */
    if(!error) acceptor.non_blocking(true, error);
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
    _state->sweep();
    return local.port();
}

void ServerApp::close() {
    _state->closing = true;
    _state->gate->post([state = _state] { state->closeAll(); });
}

}
