/*
 * Blocking test clients for HTTP, HTTPS, raw TCP and WebSocket, built from asynchronous Asio and
 * Beast operations. An operation gets a handler that stores its error and sets a local `done`
 * flag; runUntil then drives the io_context on the calling thread until the flag is set or the
 * time is up. httpRequest and rawExchange make a context and socket per call, while
 * WebSocketClient keeps them in State between calls. Handlers refer to locals of the waiting
 * function, so it must not return while an operation is pending; runUntil ensures that by running
 * leftover handlers before it reports a timeout.
 */
#include "WebClient.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace LumaraEngine::TestSupport {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Runs `context` until `done` or `timeout`; on a timeout closes `socket` so the pending
// operation ends. Whether it finished in time.
bool runUntil(asio::io_context& context, const bool& done, std::chrono::milliseconds timeout, tcp::socket& socket) {
    // A context that ran out of work in an earlier call stays stopped and would run nothing more
    // without this.
    context.restart();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // One Beast operation may need several handlers, hence the loop. run_one_until returns 0 when
    // the deadline passed or no work is left.
    while(!done && std::chrono::steady_clock::now() < deadline)
        if(!context.run_one_until(deadline)) break;
    if(done) return true;
    beast::error_code ignored;
    socket.close(ignored);
    // The close only cancels the operation; its handler still has to run, and it writes to the
    // caller's locals. Draining the context here lets that happen while they exist. The handler
    // sets `done` too, but the result stays false.
    context.restart();
    context.run();
    return false;
}

// The sizes are compared first because this form of std::equal reads as many characters of `b` as
// `a` has. The casts keep bytes above 0x7f from reaching tolower as negative values, which is
// undefined.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
        [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// Throws when `caFile` can't be loaded. With verify_peer the handshake fails unless the server's
// certificate chain leads to one in that file.
ssl::context clientContext(const std::string& caFile) {
    ssl::context context{ssl::context::tls_client};
    context.load_verify_file(caFile);
    context.set_verify_mode(ssl::verify_peer);
    return context;
}

// Writes the request and reads one whole response, each with its own 5 s. `socket` is the TCP
// socket under `stream` (the same object without TLS), which runUntil closes on a timeout. The
// answer is filled in only after a complete read, so any failure leaves status 0.
template<class Stream> HttpAnswer exchange(asio::io_context& context, Stream& stream, tcp::socket& socket,
    http::request<http::empty_body>& request)
{
    HttpAnswer answer;
    bool done = false;
    beast::error_code error;
    http::async_write(stream, request, [&](beast::error_code e, std::size_t) { error = e; done = true; });
    if(!runUntil(context, done, 5s, socket) || error) return answer;

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64*1024*1024);
    done = false;
    http::async_read(stream, buffer, parser, [&](beast::error_code e, std::size_t) { error = e; done = true; });
    if(!runUntil(context, done, 5s, socket) || error) return answer;
    const auto& response = parser.get();
    answer.status = response.result_int();
    for(const auto& field: response)
        answer.headers.emplace_back(std::string{field.name_string()}, std::string{field.value()});
    answer.body = response.body();
    return answer;
}

}

std::string HttpAnswer::header(std::string_view name) const {
    for(const auto& [key, value]: headers)
        if(equalNoCase(key, name)) return value;
    return {};
}

HttpAnswer httpRequest(int port, const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields,
    const std::string& method, const std::optional<std::string>& caFile)
{
    asio::io_context context;
    tcp::socket socket{context};
    beast::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), std::uint16_t(port)}, error);
    if(error) return {};

    http::request<http::empty_body> request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    // set() replaces a field of the same name, so the caller can override Host, and of two equal
    // names in `fields` the last one is sent.
    for(const auto& [name, value]: fields) request.set(name, value);

    if(!caFile) return exchange(context, socket, socket, request);

    ssl::context tls = clientContext(*caFile);
    // The TLS stream only borrows the socket, so closing `socket` on a timeout ends its operations
    // too.
    ssl::stream<tcp::socket&> stream{socket, tls};
    bool done = false;
    stream.async_handshake(ssl::stream_base::client, [&](beast::error_code e) { error = e; done = true; });
    if(!runUntil(context, done, 5s, socket) || error) return {};
    return exchange(context, stream, socket, request);
}

RawAnswer rawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout) {
    asio::io_context context;
    tcp::socket socket{context};
    beast::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), std::uint16_t(port)}, error);
    if(error) return {};
    asio::write(socket, asio::buffer(bytes), error);

    RawAnswer answer;
    char chunk[4096];
    bool done = false;
    // Starts the next read from within its own handler until an error comes. Bytes are appended
    // before the error is looked at, so none are lost. The end of the stream or a reset counts as
    // closed by the server; the cancellation after a timeout is another error and leaves `closed`
    // false.
    std::function<void(beast::error_code, std::size_t)> onRead = [&](beast::error_code e, std::size_t size) {
        answer.text.append(chunk, size);
        if(e) {
            answer.closed = e == asio::error::eof || e == asio::error::connection_reset;
            done = true;
            return;
        }
        socket.async_read_some(asio::buffer(chunk), onRead);
    };
    socket.async_read_some(asio::buffer(chunk), onRead);
    runUntil(context, done, timeout, socket);
    return answer;
}

// The order of the members matters: they are destroyed in reverse, so the streams go before the
// TLS context and the io_context they use. `socket` points into whichever stream is set.
struct WebSocketClient::State {
    asio::io_context context;
    std::optional<ssl::context> tls;
    tcp::socket* socket = nullptr;
    std::optional<websocket::stream<tcp::socket>> plain;
    std::optional<websocket::stream<ssl::stream<tcp::socket>>> secure;
    int refusedStatus = 0;
    int closeCode = 0;
    bool connected = false;

    // Calls `f` with the stream in use. One of the two must be set, and `f` has to compile for
    // both types with the same result type, hence the generic lambdas at the callers.
    template<class F> auto with(F&& f) {
        if(plain) return f(*plain);
        return f(*secure);
    }
};

WebSocketClient::WebSocketClient(int port, const std::optional<std::string>& origin, const std::optional<std::string>& caFile):
    _state{std::make_unique<State>()}
{
    State& state = *_state;
    const tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), std::uint16_t(port)};
    beast::error_code error;
    bool done = false;
    if(caFile) {
        state.tls.emplace(clientContext(*caFile));
        state.secure.emplace(state.context, *state.tls);
        state.socket = &state.secure->next_layer().next_layer();
        state.socket->connect(endpoint, error);
        // Returns before the upgrade leave connected() false and refusedStatus() 0, which tells
        // them from a refusal with an HTTP status.
        if(error) return;
        state.secure->next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code e) { error = e; done = true; });
        if(!runUntil(state.context, done, 5s, *state.socket) || error) return;
    } else {
        state.plain.emplace(state.context);
        state.socket = &state.plain->next_layer();
        state.socket->connect(endpoint, error);
        if(error) return;
    }

    state.with([&](auto& ws) {
        // The decorator is stored in the stream and so holds its own copy of `origin`. It has to
        // be set before the handshake, whose request it changes.
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if(origin) request.set(http::field::origin, *origin);
        }));
        ws.binary(true);
        ws.read_message_max(1024*1024);
    });
    websocket::response_type response;
    done = false;
    const std::string host = "127.0.0.1:" + std::to_string(port);
    state.with([&](auto& ws) {
        ws.async_handshake(response, host, "/", [&](beast::error_code e) { error = e; done = true; });
    });
    if(!runUntil(state.context, done, 5s, *state.socket)) return;
    if(error) {
        state.refusedStatus = response.result_int();
        return;
    }
    state.connected = true;
}

WebSocketClient::~WebSocketClient() { close(); }

bool WebSocketClient::connected() const { return _state->connected; }

int WebSocketClient::refusedStatus() const { return _state->refusedStatus; }

int WebSocketClient::closeCode() const { return _state->closeCode; }

std::optional<std::vector<std::uint8_t>> WebSocketClient::read(std::chrono::milliseconds timeout) {
    State& state = *_state;
    if(!state.connected) return std::nullopt;
    beast::flat_buffer buffer;
    beast::error_code error;
    bool done = false;
    state.with([&](auto& ws) { ws.async_read(buffer, [&](beast::error_code e, std::size_t) { error = e; done = true; }); });
    // Any failure ends the client, as runUntil has closed the socket after a timeout. The close
    // code is taken only when a close frame ended the read.
    if(!runUntil(state.context, done, timeout, *state.socket) || error) {
        if(error == websocket::error::closed) state.with([&](auto& ws) { state.closeCode = ws.reason().code; });
        state.connected = false;
        return std::nullopt;
    }
    const auto data = buffer.cdata();
    const auto* bytes = static_cast<const std::uint8_t*>(data.data());
    return std::vector<std::uint8_t>{bytes, bytes + data.size()};
}

// The buffer refers to `message` without copying it, which works because runUntil returns only
// when the write is over.
bool WebSocketClient::write(const std::vector<std::uint8_t>& message) {
    State& state = *_state;
    if(!state.connected) return false;
    beast::error_code error;
    bool done = false;
    state.with([&](auto& ws) {
        ws.async_write(asio::buffer(message), [&](beast::error_code e, std::size_t) { error = e; done = true; });
    });
    return runUntil(state.context, done, 5s, *state.socket) && !error;
}

// The time limit covers the whole loop, not each message: with 5 s and messages after 2 s and 4 s,
// the third read gets about 1 s.
bool WebSocketClient::endedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while(_state->connected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if(left <= 0ms) return false;
        if(!read(left)) return std::chrono::steady_clock::now() < deadline;
    }
    return true;
}

void WebSocketClient::close() {
    State& state = *_state;
    state.connected = false;
    if(!state.socket) return;
    beast::error_code ignored;
    state.socket->close(ignored);
}

}
