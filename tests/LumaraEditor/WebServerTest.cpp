#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "LumaraEditor/WebServerHost.h"
#include "LumaraEditor/WebServerImpl.h"
#include "WebServerFixture.h"

using namespace LumaraEngine;
using TestSupport::httpRequest;
using TestSupport::rawExchange;
using TestSupport::WebSocketClient;

namespace {

// The listening address of `port` as /proc/net/tcp shows it ("0100007F" is 127.0.0.1).
std::string listeningAddress(int port) {
    std::ifstream file{"/proc/net/tcp"};
    std::string line;
    char wanted[8];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    while(std::getline(file, line)) {
        std::istringstream fields{line};
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if(state == "0A" && local.size() == 13 && local.substr(8) == wanted) return local.substr(0, 8);
    }
    return {};
}

// The address 127.0.0.1:`port`.
sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    return address;
}

// Sends a GET of /index.html with "Connection: close" on the connected socket `fd` and reads
// until `body` arrived; what arrived, empty when the send failed or nothing came for a minute.
std::string getIndexAndClose(int fd, std::string_view body) {
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if(::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return {};
    std::string answer;
    char chunk[4096];
    while(answer.find(body) == std::string::npos) {
        pollfd readable{fd, POLLIN, 0};
        if(::poll(&readable, 1, 60000) != 1) return {};
        const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
        if(got <= 0) return {};
        answer.append(chunk, std::size_t(got));
    }
    return answer;
}

// Lowers the process's descriptor limit to its lowest free descriptor number while it lives, so
// that no descriptor can be made (every number below the limit is taken), and an accept of the
// server fails with EMFILE.
class DescriptorLimit {
public:
    DescriptorLimit() {
        if(::getrlimit(RLIMIT_NOFILE, &_previous) != 0) return;
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if(lowestFree == -1) return;
        ::close(lowestFree);
        rlimit limited = _previous;
        limited.rlim_cur = rlim_t(lowestFree);
        _active = ::setrlimit(RLIMIT_NOFILE, &limited) == 0;
    }
    ~DescriptorLimit() { if(_active) ::setrlimit(RLIMIT_NOFILE, &_previous); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

    bool active() const { return _active; }

private:
    rlimit _previous{};
    bool _active = false;
};

}

struct WebServerTest: WebServerFixture {
    // Waits until the server thread has logged its start: until then it may still hold a
    // descriptor of its own (its first time-stamped log line reads the time zone file), whose
    // number would be free again below a DescriptorLimit.
    bool waitForStartLogged() {
        return waitFor([&] { return serverLogHas("Web server started, check server output."); });
    }
    // How many lines of the server log start with `start`.
    std::ptrdiff_t serverLogCount(std::string_view start) const {
        const std::vector<std::string> lines = serverLog();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
    }
};

constexpr std::string_view AcceptFailed = "[server] Accepting a connection failed:";
constexpr std::string_view AcceptingAgain = "[server] Accepting connections again";

TEST_F(WebServerTest, ServesIndexWithTheIsolationHeadersInOrder) {
    projectRoot.write("deploy/index.html", "<html>");
    startServer();
    const TestSupport::HttpAnswer answer = httpRequest(server->port(), "/");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<html>");
    ASSERT_GE(answer.headers.size(), 4u);
    EXPECT_EQ(answer.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
    EXPECT_EQ(answer.headers[1], (std::pair<std::string, std::string>{"Cross-Origin-Opener-Policy", "same-origin"}));
    EXPECT_EQ(answer.headers[2], (std::pair<std::string, std::string>{"Cross-Origin-Embedder-Policy", "require-corp"}));
    EXPECT_EQ(answer.header("Content-Length"), "6");
    EXPECT_TRUE(serverLogHas("Serving file " + (projectRoot.path()/"deploy/index.html").string() + " from disk"));
}

TEST_F(WebServerTest, EmbedderPolicyComesFromTheProject) {
    projectRoot.write("deploy/index.html", "<html>");
    startServer(R"({"settings": {"editor": {"serverPort": 0, "serverCOEP": "credentialless"}}})");
    EXPECT_EQ(httpRequest(server->port(), "/index.html").header("Cross-Origin-Embedder-Policy"), "credentialless");
}

TEST_F(WebServerTest, FilesOnTheWire) {
    projectRoot.write("deploy/index.html", "<html>");
    projectRoot.write("deploy/app.wasm", "plain");
    projectRoot.write("deploy/app.wasm.br", "brotli");
    projectRoot.write("deploy/app.wasm.gz", "gzipped");
    projectRoot.write("deploy/a b.txt", "blank");
    projectRoot.write("deploy/module.mjs", "export {}");
    projectRoot.write("deploy/sub/x.txt", "x");
    root.write("deploy/LumaraRuntime.js", "runtime");
    TestSupport::TemporaryFolder outside;
    outside.write("secret.txt", "secret");
    std::filesystem::create_symlink(outside.path()/"secret.txt", projectRoot.path()/"deploy/link.txt");
    startServer();

    struct Case { std::string target, acceptEncoding; int status; std::string body, type, encoding; };
    const Case cases[]{
        {"/app.wasm", "gzip, br", 200, "brotli", "application/wasm", "br"},
        {"/app.wasm", "gzip;q=0", 200, "gzipped", "application/wasm", "gzip"},
        {"/app.wasm", "*", 200, "brotli", "application/wasm", "br"},
        {"/app.wasm", "", 200, "plain", "application/wasm", ""},
        {"/LumaraRuntime.js", "", 200, "runtime", "application/javascript; charset=utf-8", ""},
        {"/module.mjs", "", 200, "export {}", "application/javascript; charset=utf-8", ""},
        {"/a%20b.txt", "", 200, "blank", "text/html; charset=utf-8", ""},
        {"/sub", "", 403, "", "", ""},
        {"/../x", "", 404, "", "", ""},
        {"/%2e%2e/x", "", 404, "", "", ""},
        {"/a%2f..%2f..%2fs", "", 404, "", "", ""},
        {"/..%5cx", "", 404, "", "", ""},
        {"//x/index.html", "", 404, "", "", ""},
        {"/a%00b", "", 404, "", "", ""},
        {"/%c0%ae%c0%ae/x", "", 404, "", "", ""},
        {"/link.txt", "", 404, "", "", ""},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.target + " / " + c.acceptEncoding);
        std::vector<std::pair<std::string, std::string>> fields;
        if(!c.acceptEncoding.empty()) fields.emplace_back("Accept-Encoding", c.acceptEncoding);
        const TestSupport::HttpAnswer answer = httpRequest(server->port(), c.target, fields);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("Content-Type"), c.type);
        EXPECT_EQ(answer.header("Content-Encoding"), c.encoding);
    }
}

TEST_F(WebServerTest, LargeFilesWholeAndInOrderOnOneConnection) {
    /* Large files take another way to the socket than small ones; every byte must arrive, and
       the connection must serve on after it */
    std::string big(1000003, '\0');
    for(std::size_t i = 0; i != big.size(); ++i) big[i] = char(i*2654435761u >> 24);
    projectRoot.write("deploy/big.bin", big);
    projectRoot.write("deploy/small.txt", "small");
    startServer();

    const TestSupport::HttpAnswer answer = httpRequest(server->port(), "/big.bin");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(answer.header("Content-Length"), "1000003");
    EXPECT_TRUE(answer.body == big);

    const TestSupport::RawAnswer raw = rawExchange(server->port(),
        "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /small.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(raw.closed);
    const std::size_t second = raw.text.find("HTTP/1.1 200 OK", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_TRUE(raw.text.substr(second - big.size(), big.size()) == big);
    EXPECT_THAT(raw.text, testing::EndsWith("Connection: close\r\n\r\nsmall"));

    /* HTTP/1.0 closes unless asked to keep the connection */
    const TestSupport::RawAnswer old = rawExchange(server->port(), "GET /small.txt HTTP/1.0\r\n\r\n");
    EXPECT_THAT(old.text, testing::StartsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(old.closed);
}

TEST_F(WebServerTest, ClientLeavingDuringALargeFileEndsOnlyItsConnection) {
    /* Writing to a connection the peer has closed must not end the editor (no SIGPIPE) */
    projectRoot.write("deploy/huge.bin", std::string(16*1024*1024, 'h'));
    projectRoot.write("deploy/small.txt", "small");
    startServer();
    for(int attempt = 0; attempt != 3; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopbackAddress(server->port());
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        const std::string request = "GET /huge.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
        char some[4096];
        ASSERT_GT(::recv(fd, some, sizeof(some), 0), 0);
        ::close(fd);
    }
    EXPECT_EQ(httpRequest(server->port(), "/small.txt").body, "small");
}

TEST_F(WebServerTest, OnlyGetIsServed) {
    projectRoot.write("deploy/index.html", "<html>");
    startServer();
    for(const char* method: {"POST", "HEAD", "PUT", "DELETE", "OPTIONS"}) {
        SCOPED_TRACE(method);
        const TestSupport::HttpAnswer answer = httpRequest(server->port(), "/index.html", {}, method);
        EXPECT_EQ(answer.status, 405);
        EXPECT_EQ(answer.body, "");
    }
    /* The connection serves on after a refusal */
    const TestSupport::RawAnswer answer = rawExchange(server->port(),
        "POST /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"
        "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(answer.text, testing::StartsWith("HTTP/1.1 405"));
    EXPECT_THAT(answer.text, testing::HasSubstr("HTTP/1.1 200 OK"));
    EXPECT_THAT(answer.text, testing::EndsWith("<html>"));
}

TEST_F(WebServerTest, OversizedOrMalformedRequestsAreAnsweredAndClosed) {
    projectRoot.write("deploy/index.html", "<html>");
    startServer();
    struct Case { const char* name; std::string request; const char* status; };
    const Case cases[]{
        {"headers over 8 KB", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"a body over the limit", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" + std::string(20000, 'b'), "HTTP/1.1 413"},
        {"garbage", "NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::RawAnswer answer = rawExchange(server->port(), c.request);
        EXPECT_THAT(answer.text, testing::StartsWith(c.status));
        EXPECT_TRUE(answer.closed);
    }
    /* Headers just under the limit are fine */
    const TestSupport::HttpAnswer answer = httpRequest(server->port(), "/", {{"X-Long", std::string(7000, 'a')}});
    EXPECT_EQ(answer.status, 200);
}

TEST_F(WebServerTest, ListensOnLoopbackUnlessRemoteDevicesAreAllowed) {
    for(const bool allowRemoteDevices: {false, true}) {
        SCOPED_TRACE(allowRemoteDevices);
        makeServer();
        editor->_preferences.allowRemoteDevices = allowRemoteDevices;
        server->start();
        ASSERT_TRUE(waitFor([&] { return server->port() != -1; }));
        EXPECT_EQ(listeningAddress(server->port()), allowRemoteDevices ? "00000000" : "0100007F");
        server->shutdown(true);
    }
}

TEST_F(WebServerTest, TakenPortMovesToTheNextOne) {
    const std::unique_ptr<PortHolder> holder = holdPortBeforeAFreeOne();
    ASSERT_TRUE(holder);
    const int taken = holder->port();
    startServer(format(R"({{"settings": {{"editor": {{"serverPort": {}}}}}}})", taken));
    EXPECT_EQ(server->port(), taken + 1);
    EXPECT_TRUE(mainLogHas(format("[server] Unable to start server on port {} (potentially unavailable)", taken)));
    /* The line follows the port by a moment */
    EXPECT_TRUE(waitFor([&] { return mainLogHas(format("[server] Listening on port {} ", taken + 1)); }));
    EXPECT_TRUE(serverLogHas(format("[server] Unable to start server on port {} (potentially unavailable)", taken)));
    EXPECT_TRUE(server->running());
    EXPECT_TRUE(server->started());
}

TEST_F(WebServerTest, PortSearchStopsAtTheLastPort) {
    /* From 65535 the TLS server's first port would be 65536: it makes no attempt at all (its
       inputs are unusable anyway, so any attempt would log a failure) */
    makeServer(R"({"settings": {"editor": {"serverPort": 65535}}})");
    editor->_preferences.enabled = true;
    server->start();
    ASSERT_TRUE(waitFor([&] { return mainLogHas("[server] Shutdown secure web server"); }));
    for(const std::string& line: mainLog()) EXPECT_EQ(line.find("with SSL"), std::string::npos) << line;
    EXPECT_EQ(server->portSSL(), -1);
}

TEST_F(WebServerTest, StartTwiceStartsOnce) {
    startServer();
    const int port = server->port();
    EXPECT_TRUE(server->start());
    EXPECT_THAT(output.debug(), testing::HasSubstr("Starting web server...\n"));
    EXPECT_THAT(output.debug(), testing::HasSubstr("Web server already running.\n"));
    EXPECT_EQ(server->port(), port);
}

TEST_F(WebServerTest, ShutdownAndRestart) {
    projectRoot.write("deploy/index.html", "<html>");
    startServer();
    WebSocketClient client{server->port()};
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.read());

    /* Without waiting, then a fresh start joins the old thread and serves again */
    server->shutdown(false);
    EXPECT_TRUE(client.endedByServer());
    EXPECT_EQ(server->clientCount(), 0);
    server->start();
    ASSERT_TRUE(waitFor([&] { return server->running(); }));
    EXPECT_EQ(httpRequest(server->port(), "/").status, 200);

    server->shutdown(true);
    EXPECT_FALSE(server->running());
    EXPECT_FALSE(server->started());
    EXPECT_EQ(server->port(), -1);
    EXPECT_TRUE(mainLogHas("[server] Shutdown web server"));
    EXPECT_THAT(output.debug(), testing::HasSubstr("Shutting down webserver\nWaiting for webserver shutdown to complete\n"));
    /* A second shutdown does nothing */
    server->shutdown(true);
}

TEST_F(WebServerTest, ServerLogHoldsTheServerThreadsLines) {
    startServer();
    const std::string editorDeploy = root.path().string() + "/deploy";
    EXPECT_TRUE(serverLogHas("WebServer is watching deploy directory: " + editorDeploy));
    EXPECT_TRUE(serverLogHas("WebServer is watching deploy directory: " + (projectRoot.path()/"deploy").string() + " "));
    /* The line follows the port by a moment */
    EXPECT_TRUE(waitFor([&] { return serverLogHas(format("[server] Listening on port {}", server->port())); }));
    EXPECT_TRUE(waitFor([&] { return serverLogHas("Web server started, check server output."); }));
    EXPECT_EQ(httpRequest(server->port(), "/missing.html").status, 404);
    EXPECT_TRUE(waitFor([&] { return serverLogHas("Couldn't find " + (projectRoot.path()/"deploy/missing.html").string()); }));
    /* Nothing of it reached the main thread's console */
    EXPECT_THAT(output.errors(), testing::Not(testing::HasSubstr("Couldn't find")));

    /* The log view clears it through the lock */
    server->log()->clear();
    EXPECT_TRUE(serverLog().empty());
}

TEST_F(WebServerTest, FolderThatCannotBeWatched) {
    std::filesystem::remove_all(projectRoot.path()/"deploy");
    startServer();
    EXPECT_TRUE(serverLogHas("Watching deploy directory failed: " + (projectRoot.path()/"deploy").string()));
    EXPECT_TRUE(server->running());
}

TEST_F(WebServerTest, ServesTheProjectLoadedLater) {
    startServer();
    TestSupport::TemporaryFolder other;
    other.write("deploy/index.html", "other");
    editor->_editorData.projectData->setRoot(other.path().string());
    server->update();
    EXPECT_EQ(httpRequest(server->port(), "/").body, "other");
}

TEST_F(WebServerTest, HostMustNameThisMachine) {
    /* A page of another site whose name now points here (DNS rebinding) sends its own name */
    projectRoot.write("deploy/index.html", "<html>");
    std::vector<std::string> ownAddresses;
    for(const std::string& address: machineAddresses())
        if(!namesThisMachine(address, {})) ownAddresses.push_back(address);
    for(const bool allowRemoteDevices: {false, true}) {
        SCOPED_TRACE(allowRemoteDevices);
        makeServer();
        editor->_preferences.allowRemoteDevices = allowRemoteDevices;
        server->start();
        ASSERT_TRUE(waitFor([&] { return server->port() != -1; }, 60s));
        struct Case { std::string request; int status; };
        std::vector<Case> cases{
            {"GET / HTTP/1.1\r\nHost: localhost:8080\r\n", 200},
            {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", 200},
            {"GET / HTTP/1.1\r\nHost: [::1]:1\r\n", 200},
            {"GET / HTTP/1.0\r\n", 200},
            {"GET / HTTP/1.1\r\nHost: attacker.example:8080\r\n", 421},
            {"GET / HTTP/1.1\r\nHost: localhost.attacker.example\r\n", 421},
            {"GET / HTTP/1.1\r\n", 421},
            {"GET / HTTP/1.1\r\nHost: attacker.example\r\nUpgrade: websocket\r\nConnection: Upgrade, close\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n", 421},
        };
        for(const std::string& address: ownAddresses)
            cases.push_back({"GET / HTTP/1.1\r\nHost: " + address + ":8080\r\n", allowRemoteDevices ? 200 : 421});
        for(const Case& c: cases) {
            SCOPED_TRACE(c.request);
            const bool hasConnection = c.request.find("Connection:") != std::string::npos;
            const TestSupport::RawAnswer answer = rawExchange(server->port(),
                c.request + (hasConnection ? "" : "Connection: close\r\n") + "\r\n", 60s);
            EXPECT_TRUE(answer.closed);
            EXPECT_THAT(answer.text, testing::StartsWith(format("HTTP/1.{} {} ", c.request.find("HTTP/1.0") == std::string::npos ? 1 : 0, c.status)));
            EXPECT_EQ(answer.text.find("<html>") != std::string::npos, c.status == 200);
        }
        EXPECT_TRUE(serverLogHas("Refused a request for another host: attacker.example:8080"));
        EXPECT_TRUE(serverLogHas("Refused a request for another host: (none)"));
        server->shutdown(true);
    }
}

TEST_F(WebServerTest, SpecialFilesAreNotFoundAndBlockNothing) {
    /* Opening a FIFO for reading waits for a writer: the server thread must not */
    const std::filesystem::path deploy = projectRoot.path()/"deploy";
    projectRoot.write("deploy/app.wasm", "plain");
    ASSERT_EQ(::mkfifo((deploy/"pipe.html").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((deploy/"app.wasm.br").c_str(), 0600), 0);
    const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (deploy/"socket.html").string();
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    startServer();

    struct Case { const char* target; const char* acceptEncoding; int status; const char* body; };
    const Case cases[]{
        {"/pipe.html", "", 404, ""},
        /* A precompressed copy that is no file counts as missing */
        {"/app.wasm", "br", 200, "plain"},
        {"/socket.html", "", 404, ""},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.target);
        const TestSupport::HttpAnswer answer = httpRequest(server->port(), c.target, {{"Accept-Encoding", c.acceptEncoding}});
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    ::close(unixSocket);
    /* A reader left waiting in an open is let go, so that the test ends either way */
    for(const char* pipe: {"pipe.html", "app.wasm.br"})
        if(const int fd = ::open((deploy/pipe).c_str(), O_WRONLY | O_NONBLOCK); fd != -1) ::close(fd);
}

TEST_F(WebServerTest, TricklingPeerCannotHoldAClosedConnection) {
    /* After the last answer the server reads what the peer still sends, but not for ever */
    projectRoot.write("deploy/index.html", "<html>");
    startServer();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopbackAddress(server->port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_THAT(getIndexAndClose(fd, "<html>"), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    /* A byte every 100 ms, until a send fails because the server has closed */
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool closed = false;
    while(!closed && std::chrono::steady_clock::now() < deadline) {
        closed = ::send(fd, "x", 1, MSG_NOSIGNAL) != 1;
        if(!closed) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(closed);
    ::close(fd);
}

TEST_F(WebServerTest, AcceptFailuresBackOffAndLogOncePerEpisode) {
    projectRoot.write("deploy/index.html", "<html>");
    startServer();
    ASSERT_TRUE(waitForStartLogged());
    /* The server thread's context switches: a thread that waits between its accept attempts
       switches voluntarily, one that spins does not */
    int statusFd = -1;
    for(const auto& task: std::filesystem::directory_iterator{"/proc/self/task"})
        if(TestSupport::readFile(task.path()/"comm") == "WebServer\n")
            statusFd = ::open((task.path()/"status").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(statusFd, -1);
    const auto voluntarySwitches = [&] {
        char text[4096];
        const ssize_t size = ::pread(statusFd, text, sizeof(text) - 1, 0);
        text[std::max<ssize_t>(size, 0)] = '\0';
        const char* field = std::strstr(text, "\nvoluntary_ctxt_switches:");
        return field ? std::atol(field + std::strlen("\nvoluntary_ctxt_switches:")) : -1l;
    };
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopbackAddress(server->port());

    /* No descriptor can be made from here on, so the server's accept fails with EMFILE until the
       limit is back */
    {
        const DescriptorLimit limit;
        ASSERT_TRUE(limit.active());
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        const long before = voluntarySwitches();
        ASSERT_GE(before, 0);
        EXPECT_TRUE(waitFor([&] { return voluntarySwitches() >= before + 20; }, 60s));
        EXPECT_EQ(serverLogCount(AcceptFailed), 1);
    }

    /* With descriptors back the queued connection is served */
    EXPECT_THAT(getIndexAndClose(client, "<html>"), testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(waitFor([&] { return serverLogCount(AcceptingAgain) == 1; }, 60s));
    EXPECT_EQ(serverLogCount(AcceptFailed), 1);
    ::close(client);
    ::close(statusFd);
}

TEST_F(WebServerTest, AcceptingAgainIsLoggedWhenNoConnectionWaits) {
    /* An accept at the descriptor limit fails whether or not a connection waits: the failures
       can end with none waiting, and that end is logged as well */
    projectRoot.write("deploy/index.html", "<html>");
    startServer();
    ASSERT_TRUE(waitForStartLogged());
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopbackAddress(server->port());
    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_NE(spare, -1);
    {
        const DescriptorLimit limit;
        ASSERT_TRUE(limit.active());
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_TRUE(waitFor([&] { return serverLogCount(AcceptFailed) == 1; }));
        /* One descriptor free: the waiting connection gets it, and the next accept fails again */
        ::close(spare);
        EXPECT_TRUE(waitFor([&] { return serverLogCount(AcceptingAgain) == 1 && serverLogCount(AcceptFailed) == 2; }));
    }
    /* The limit is back with no connection waiting */
    EXPECT_TRUE(waitFor([&] { return serverLogCount(AcceptingAgain) == 2; }));
    ::close(client);
    EXPECT_EQ(httpRequest(server->port(), "/index.html").body, "<html>");
    EXPECT_EQ(serverLogCount(AcceptFailed), 2);
    EXPECT_EQ(serverLogCount(AcceptingAgain), 2);
}

TEST_F(WebServerTest, ServerLogIsABoundedRingOfShortLines) {
    startServer();
    const std::size_t deployBytes = (projectRoot.path()/"deploy").string().size();
    const auto pipelined = [&](std::size_t count, const std::string& path) {
        std::string requests;
        for(std::size_t i = 0; i != count; ++i)
            requests += "GET " + path + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                (i + 1 == count ? "Connection: close\r\n" : "") + "\r\n";
        ASSERT_TRUE(rawExchange(server->port(), requests, 120s).closed);
    };

    /* Short lines: the line count is the limit */
    pipelined(WebServer::MaxLogLines + 1000, "/m");
    {
        const std::vector<std::string> lines = serverLog();
        EXPECT_LE(lines.size(), WebServer::MaxLogLines);
        EXPECT_GE(lines.size(), WebServer::MaxLogLines*3/4);
        EXPECT_THAT(lines.back(), testing::EndsWith(format("/m{}", WebServer::MaxLogLines + 999)));
    }

    /* Long request paths: each line shows the start of the path, and the bytes are the limit */
    server->log()->clear();
    const std::size_t count = 3000;
    pipelined(count, "/" + std::string(1000, 'p') + "/");
    const std::vector<std::string> lines = serverLog();
    const std::size_t longestLine = std::string_view{"Couldn't find "}.size() + deployBytes + 1 + MaxLoggedRequestBytes + 3;
    std::size_t bytes = 0, longLines = 0;
    for(const std::string& line: lines) {
        bytes += line.size() + 1;
        if(line.size() > longestLine) ++longLines;
    }
    EXPECT_EQ(longLines, 0u);
    EXPECT_LE(bytes, WebServer::MaxLogBytes);
    EXPECT_LT(lines.size(), count);
    EXPECT_THAT(lines.back(), testing::StartsWith("Couldn't find " + (projectRoot.path()/"deploy").string() + "/ppp"));
    EXPECT_THAT(lines.back(), testing::EndsWith("p..."));
}
