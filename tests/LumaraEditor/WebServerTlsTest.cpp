/*
 * Runs the editor's web server with TLS on and talks to it through real sockets: HTTP and
 * WebSocket clients, a Node script and a raw Asio TLS stream. The certificate files are made by
 * the openssl program once per suite and shared through a global pointer. A test calls
 * startSecure, which builds the server, fills in the preferences, lets the test alter them and
 * only then starts it. The ports come up some time after that call, so the tests wait for
 * hasSSL(), a port or a log line before they connect or compare.
 */
#include <fstream>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/WebServerImpl.h"
#include "WebServerFixture.h"

using namespace LumaraEngine;
using TestSupport::httpRequest;
using TestSupport::WebSocketClient;
using Bytes = std::vector<std::uint8_t>;

namespace {

// passphraseLeaked() searches the logs for exactly this text, so it must stay something no
// ordinary log line contains.
constexpr const char* Passphrase = "pass-phrase-8d3f";

// A self-signed certificate for localhost with its key encrypted by `Passphrase`, and
// Diffie-Hellman parameters, made once for all tests of the file.
struct Certificates {
    Certificates() {
        const std::string dir = folder.path().string();
        cert = dir + "/cert.pem";
        key = dir + "/key.pem";
        dhParams = dir + "/dh.pem";
        std::string output;
        made = runProgramCapture({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
            "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
            "-passout", std::string{"pass:"} + Passphrase}, output, {}, std::chrono::seconds{60}, {}, true) == 0 &&
            runProgramCapture({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048",
                "-out", dhParams}, output, {}, std::chrono::seconds{60}, {}, true) == 0;
        // A constructor cannot use a fatal assertion, so the failure is only recorded here; `made`
        // stays false and startSecure checks it.
        if(!made) ADD_FAILURE() << output;
    }
    TestSupport::TemporaryFolder folder;
    std::string cert, key, dhParams;
    bool made = false;
};

// Set only while the suite runs: read it inside a test or startSecure, not in a static
// initializer.
Certificates* certificates = nullptr;

}

struct WebServerTlsTest: WebServerFixture {
    // GoogleTest calls this pair once around the whole suite, not around each test, so the openssl
    // programs run once.
    static void SetUpTestSuite() { certificates = new Certificates; }
    static void TearDownTestSuite() { delete certificates; certificates = nullptr; }

    // The editor with TLS on and the certificate's inputs (changed by `edit`), serving from the
    // free port pair `basePort`, `basePort` + 1.
    template<class Edit> void startSecure(int basePort, Edit&& edit) {
        ASSERT_TRUE(certificates->made);
        // Doubled braces are literal ones for format: base port 8080 gives {"settings": {"editor":
        // {"serverPort": 8080}}}.
        makeServer(format(R"({{"settings": {{"editor": {{"serverPort": {}}}}}}})", basePort));
        Preferences& preferences = editor->_preferences;
        preferences.enabled = true;
        preferences.certFile = certificates->cert;
        preferences.keyFile = certificates->key;
        preferences.keyPassphrase = Passphrase;
        preferences.dhParamsFile = certificates->dhParams;
        // Runs after the working values are set, so a test names just what it breaks, and before
        // start(), so the server starts with the changed values.
        edit(preferences);
        server->start();
    }

    // Whether the pass phrase appears in any log or console output.
    bool passphraseLeaked() {
        for(const std::string& line: mainLog()) if(line.find(Passphrase) != std::string::npos) return true;
        for(const std::string& line: serverLog()) if(line.find(Passphrase) != std::string::npos) return true;
        return (output.debug() + output.warnings() + output.errors()).find(Passphrase) != std::string::npos;
    }
};

TEST_F(WebServerTlsTest, HttpsAndWssOnTheNextPort) {
    projectRoot.write("deploy/index.html", "<html>");
    const int basePort = freePortPair();
    ASSERT_NE(basePort, -1);
    startSecure(basePort, [](Preferences&) {});
    // Both conditions are needed because the plain and the TLS listener are both used below;
    // port() is -1 as long as there is no plain port.
    ASSERT_TRUE(waitFor([&] { return server->hasSSL() && server->port() != -1; }));
    EXPECT_EQ(server->port(), basePort);
    EXPECT_EQ(server->portSSL(), basePort + 1);
    /* The line follows the port by a moment */
    EXPECT_TRUE(waitFor([&] { return mainLogHas(format("[server] Listening on port {} with SSL", basePort + 1)); }));

    // The certificate argument makes this a TLS request; the calls without it speak plain HTTP.
    const TestSupport::HttpAnswer answer = httpRequest(server->portSSL(), "/", {}, "GET", certificates->cert);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "<html>");
    EXPECT_EQ(answer.header("Cross-Origin-Embedder-Policy"), "require-corp");
    // A TLS record carries at most 16384 bytes, so this body needs at least seven and tests that
    // they are joined without loss.
    const std::string big(100000, 'b');
    projectRoot.write("deploy/big.bin", big);
    // Compared inside EXPECT_TRUE so that a failure does not print 100000 characters.
    EXPECT_TRUE(httpRequest(server->portSSL(), "/big.bin", {}, "GET", certificates->cert).body == big);
    /* Plain HTTP is still served, and a plain request to the TLS port gets nothing */
    EXPECT_EQ(httpRequest(server->port(), "/").status, 200);
    EXPECT_EQ(httpRequest(server->portSSL(), "/").status, 0);

    /* A plain and a TLS runtime at once; closing the plain one moves the TLS record */
    WebSocketClient plain{server->port()};
    // Waiting for the first message before the next client connects fixes the order: this client
    // takes index 0 and the TLS one index 1.
    ASSERT_TRUE(plain.read());
    WebSocketClient secure{server->portSSL(), format("https://localhost:{}", server->portSSL()), certificates->cert};
    ASSERT_TRUE(secure.connected());
    ASSERT_TRUE(secure.read());
    ASSERT_EQ(server->clientCount(), 2);
    plain.close();
    ASSERT_TRUE(waitFor([&] { return server->clientCount() == 1; }));
    // The scene name with its closing zero. It must show up under index 0, which belonged to the
    // plain client until that one closed.
    Bytes scene{4, 's', 0};
    ASSERT_TRUE(secure.write(scene));
    EXPECT_TRUE(waitFor([&] { return server->clientScene(0) == "s"; }));

    // The log checks below do not wait, so the shutdown must be complete when this call returns.
    server->shutdown(true);
    EXPECT_TRUE(secure.endedByServer());
    EXPECT_TRUE(mainLogHas("[server] Shutdown secure web server"));
    EXPECT_THAT(output.debug(), testing::HasSubstr("Shutting down secure webserver\n"));
    EXPECT_FALSE(server->hasSSL());
    EXPECT_FALSE(passphraseLeaked());
}

TEST_F(WebServerTlsTest, PortZeroLetsTheSystemChooseBothPorts) {
    startSecure(0, [](Preferences&) {});
    ASSERT_TRUE(waitFor([&] { return server->hasSSL() && server->port() != -1; }));
    /* A port the system chose, not 1 + 0 */
    EXPECT_GE(server->portSSL(), 1024);
    EXPECT_NE(server->portSSL(), server->port());
    // A 404 is still a full answer over TLS; a failed connection would give status 0.
    EXPECT_EQ(httpRequest(server->portSSL(), "/missing", {}, "GET", certificates->cert).status, 404);
}

TEST_F(WebServerTlsTest, UnusableInputsLeaveOnlyThePlainServer) {
    /* No other port mends them: one error says what is missing, and no port is tried */
    struct Case { const char* name; void (*edit)(Preferences&); std::string error; };
    const std::string key = certificates->key, cert = certificates->cert, dhParams = certificates->dhParams;
    // The edits capture nothing, so they convert to plain function pointers. Two cases pass the
    // Diffie-Hellman file as key or certificate: it exists and can be read, so the error has to
    // come from its content and not from opening it.
    const Case cases[]{
        {"missing key file", [](Preferences& p) { p.keyFile += ".missing"; }, "the key file cannot be read: " + key + ".missing"},
        {"wrong pass phrase", [](Preferences& p) { p.keyPassphrase = "not-it"; }, "the pass phrase does not decrypt the key file: " + key},
        {"no pass phrase", [](Preferences& p) { p.keyPassphrase.clear(); }, "the key file is encrypted and no pass phrase is set: " + key},
        {"key that is no key", [](Preferences& p) { p.keyFile = p.dhParamsFile; }, "the key file holds no private key for the certificate: " + dhParams},
        {"no key file", [](Preferences& p) { p.keyFile.clear(); }, "no key file is set"},
        {"no certificate", [](Preferences& p) { p.certFile.clear(); }, "no certificate file is set"},
        {"missing certificate", [](Preferences& p) { p.certFile += ".missing"; }, "the certificate file cannot be read: " + cert + ".missing"},
        {"certificate that is no certificate", [](Preferences& p) { p.certFile = p.dhParamsFile; }, "the certificate file holds no certificate: " + dhParams},
        {"missing parameters file", [](Preferences& p) { p.dhParamsFile += ".missing"; }, "the Diffie-Hellman parameters file cannot be read: " + dhParams + ".missing"},
    };
    projectRoot.write("deploy/index.html", "<html>");
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const int basePort = freePortPair();
        ASSERT_NE(basePort, -1);
        startSecure(basePort, c.edit);
        // The shutdown line comes last, so once it is there the error lines checked below must
        // already be logged.
        ASSERT_TRUE(waitFor([&] { return mainLogHas("[server] Shutdown secure web server"); }, 60s));
        EXPECT_TRUE(mainLogHas("[server] Unable to start server with SSL: " + c.error));
        EXPECT_TRUE(serverLogHas("[server] Unable to start server with SSL: " + c.error));
        for(const std::string& line: mainLog()) EXPECT_EQ(line.find("(potentially invalid settings)"), std::string::npos) << line;
        for(const std::string& line: serverLog()) EXPECT_EQ(line.find("(potentially invalid settings)"), std::string::npos) << line;
        EXPECT_FALSE(server->hasSSL());
        EXPECT_EQ(server->portSSL(), -1);
        ASSERT_TRUE(waitFor([&] { return server->port() != -1; }));
        EXPECT_EQ(httpRequest(server->port(), "/").status, 200);
        EXPECT_FALSE(passphraseLeaked());
        // The editor goes first, so that lines it logs while closing are cleared too. An old
        // shutdown line left in the log would end the next case's wait at once, before its server
        // had failed.
        editor.reset();
        std::lock_guard<std::mutex> lock{logMutex};
        mainLogLines.clear();
    }
}

TEST_F(WebServerTlsTest, BrowserWebSocketClient) {
    /* The npm `ws` client of the tooling folder plays a runtime in a browser page served over
       HTTPS: the settings block on connect, a loaded scene, and the Origin test */
    const std::filesystem::path tools = TestSupport::sourceDirectory()/"tools/npm";
    ASSERT_TRUE(std::filesystem::exists(tools/"node_modules/ws/package.json"))
        << "run scripts/setup: the npm `ws` package is missing from tools/npm";
    startSecure(0, [](Preferences&) {});
    ASSERT_TRUE(waitFor([&] { return server->hasSSL(); }));
    const std::string script = (TestSupport::sourceDirectory()/"tests/LumaraEditor/web-server-client.cjs").string();
    const std::string url = format("wss://127.0.0.1:{}/", server->portSSL());

    std::string output;
    // The origin passed here names the TLS port's own address and is accepted; the second run
    // passes a foreign one.
    ASSERT_EQ(runProgramCapture({"node", script, tools.string(), url, format("https://localhost:{}", server->portSSL()),
        certificates->cert, "main.bin"}, output, {}, std::chrono::seconds{30}, {}, true), 0) << output;
    // 8 + 8 + 8 + 24 + 8 + 40 = 96 hex digits, so 48 bytes. Adjacent literals are joined before
    // the first + applies.
    EXPECT_EQ(output, "02000000" "00000001" "ffffffff" + std::string(24, '0') + "0000803f" + std::string(40, '0') + "\nclosed\n");
    EXPECT_TRUE(waitFor([&] { return serverLogHas("Scene loaded.") && server->headsetActivated; }));

    // Emptied so that the exact comparison below sees the second run alone.
    output.clear();
    // The script exits with 0 for a refused connection too, so the refusal shows only in its
    // output.
    ASSERT_EQ(runProgramCapture({"node", script, tools.string(), url, "https://evil.example", certificates->cert, "x"},
        output, {}, std::chrono::seconds{30}, {}, true), 0) << output;
    EXPECT_EQ(output, "refused 403\n");
}

TEST_F(WebServerTlsTest, LargeFilesGoOutInChunks) {
    /* A client that reads nothing of a large file must not make the server hold the file in
       memory: the resident size grows by far less than the file */
    constexpr std::size_t FileBytes = 96*1024*1024;
    {
        // The enclosing block closes the stream, which flushes the file before the server can
        // serve it. The loop ends on equality, so FileBytes must be a multiple of the 1 MiB block.
        std::ofstream file{projectRoot.path()/"deploy/large.bin", std::ios::binary};
        const std::string block(1024*1024, 'L');
        for(std::size_t written = 0; written != FileBytes; written += block.size()) file << block;
    }
    startSecure(0, [](Preferences&) {});
    ASSERT_TRUE(waitFor([&] { return server->hasSSL(); }, 60s));
    // The second field of statm counts resident pages: 25600 pages of 4096 bytes are 100 MiB.
    // Server and test share this process, so the server's memory is included.
    const auto residentBytes = [] {
        std::ifstream statm{"/proc/self/statm"};
        std::size_t total = 0, resident = 0;
        statm >> total >> resident;
        return resident*std::size_t(::sysconf(_SC_PAGESIZE));
    };

    namespace asio = boost::asio;
    asio::io_context context;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    // A self-signed certificate is its own root, so loading it here is what lets peer verification
    // succeed.
    tls.load_verify_file(certificates->cert);
    tls.set_verify_mode(asio::ssl::verify_peer);
    asio::ssl::stream<asio::ip::tcp::socket> stream{context, tls};
    stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), std::uint16_t(server->portSSL())});
    const timeval timeout{60, 0};
    ::setsockopt(stream.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    stream.handshake(asio::ssl::stream_base::client);

    // Taken after the handshake, so the memory for setting up TLS does not count as growth.
    const std::size_t before = residentBytes();
    const std::string request = "GET /large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(stream, asio::buffer(request));
    /* The first bytes of the answer: the server has begun to send */
    std::string head(4096, '\0');
    // read_some returns after one piece of at most 4096 bytes. Nothing more is read, so the socket
    // buffers fill up and the server has to wait with the rest of the file.
    head.resize(stream.read_some(asio::buffer(head)));
    EXPECT_THAT(head, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    const std::size_t after = residentBytes();
    // The limit is 32 MiB of growth for a 96 MiB file. Adding to `before` instead of subtracting
    // avoids unsigned wrap-around if the process has shrunk.
    EXPECT_LT(after, before + FileBytes/3) << before << " -> " << after;
    boost::system::error_code ignored;
    // Drops the connection with most of the file unsent; the error_code overload keeps a failing
    // close from throwing.
    stream.next_layer().close(ignored);
}
