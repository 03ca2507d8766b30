/*
 * Drives a real preview server through real WebSocket connections and compares the binary messages
 * byte by byte in both directions: settings and reload commands to the runtimes, timings, scene
 * names and headset events from them. The first byte of a message is its type. Incoming messages
 * are handled on the server thread, so a test polls with waitFor() until their effect shows, while
 * a read from the client itself waits for what the server sends. Each connection makes the server
 * send the settings to the clients already attached too, so a test has to account for those extra
 * messages before it expects another one.
 */
#include <atomic>
#include <cstring>
#include <thread>

#include "LumaraEditor/WebServerImpl.h"
#include "WebServerFixture.h"

using namespace LumaraEngine;
using TestSupport::WebSocketClient;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The SettingsUpdate of the default block, byte by byte.
const Bytes DefaultSettingsMessage = [] {
    // The type, 2, is padded to four bytes. Then come four one-byte settings, of which the last,
    // vrEnabled, is 1 by default, and benchmarkPose as a little-endian 32-bit integer, here -1.
    Bytes bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    bytes.insert(bytes.end(), 12, 0x00);
    // The bytes of the float 1.0 (0x3F800000), little-endian: the w of the real quaternion. With
    // x, y and z before it and the zeros after it the message has 12 + 12 + 4 + 20 = 48 bytes.
    bytes.insert(bytes.end(), {0x00, 0x00, 0x80, 0x3F});
    bytes.insert(bytes.end(), 20, 0x00);
    return bytes;
}();

// A FrameTimings message of batch `batchId` whose 30 frames hold `value` in every section.
Bytes frameTimings(std::int32_t batchId, std::uint16_t value, std::size_t size = WebServerImpl::FrameTimingsMessageSize) {
    // A smaller `size` gives a truncated message with the same header.
    Bytes bytes(size, 0);
    bytes[0] = 5;
    // The batch id is little-endian in bytes 4 to 7, so batch 1 is written as 01 00 00 00. The
    // samples follow from byte 8 as little-endian 16-bit microseconds.
    for(int i = 0; i != 4; ++i) bytes[4 + i] = std::uint8_t(std::uint32_t(batchId) >> (8*i));
    // The condition tests the second byte of a sample, so an odd size leaves the last byte 0
    // instead of writing past the end.
    for(std::size_t at = 8; at + 1 < size; at += 2) {
        bytes[at] = std::uint8_t(value);
        bytes[at + 1] = std::uint8_t(value >> 8);
    }
    return bytes;
}

// The content follows the type byte directly and gets no terminating NUL; a test that wants one
// appends it.
Bytes text(std::uint8_t type, std::string_view content) {
    Bytes bytes(1 + content.size());
    bytes[0] = type;
    std::memcpy(bytes.data() + 1, content.data(), content.size());
    return bytes;
}

}

struct WebServerProtocolTest: WebServerFixture {
    // A connected client that has read its first SettingsUpdate.
    std::unique_ptr<WebSocketClient> connect() {
        auto client = std::make_unique<WebSocketClient>(server->port());
        EXPECT_TRUE(client->connected());
        // Taking this message off the connection lets a test's next read() see what the server
        // sends later. Clients attached earlier get another copy at this moment, which stays
        // queued for them.
        EXPECT_EQ(client->read(), DefaultSettingsMessage);
        return client;
    }
    // Sends FrameTimings and waits until the record at `index` holds `end`.
    void sendTimings(WebSocketClient& client, std::int32_t batchId, std::uint16_t value, int index, std::uint64_t end) {
        ASSERT_TRUE(client.write(frameTimings(batchId, value)));
        // A successful write says nothing about the server having handled the message, hence the
        // polling. `end` is the ring position after the newest sample: 30 after the first message
        // of a batch, 60 after the second.
        ASSERT_TRUE(waitFor([&] {
            const auto data = server->clientFrameData(index);
            return data && data->batchId == batchId && data->end == end;
        }));
    }
};

TEST_F(WebServerProtocolTest, SettingsOnConnectToEveryClient) {
    startServer();
    WebSocketClient first{server->port()};
    ASSERT_TRUE(first.connected());
    EXPECT_EQ(first.read(), DefaultSettingsMessage);
    EXPECT_EQ(server->clientCount(), 1);

    WebSocketClient second{server->port()};
    EXPECT_EQ(second.read(), DefaultSettingsMessage);
    // The second connection caused this copy: the settings go out to the attached clients again,
    // not just to the newcomer.
    EXPECT_EQ(first.read(), DefaultSettingsMessage);
    EXPECT_EQ(server->clientCount(), 2);
    EXPECT_TRUE(serverLogHas("Runtime connected."));
}

TEST_F(WebServerProtocolTest, CommittedRuntimeSettingReachesTheClients) {
    startServer();
    auto client = connect();
    rapidjson::Value on{true};
    ASSERT_TRUE(editor->_changeManager->pushChange("/settings/runtime/visualizeColliders", on, false));
    Bytes expected = DefaultSettingsMessage;
    // Byte 4, the first of the one-byte settings, is visualizeColliders.
    expected[4] = 1;
    EXPECT_EQ(client->read(), expected);

    /* A later client starts with the current block */
    WebSocketClient later{server->port()};
    EXPECT_EQ(later.read(), expected);

    /* Other settings send nothing: the next message is the benchmark's */
    ASSERT_TRUE(editor->_changeManager->pushChange("/settings/editor/serverCOEP", "x", false));
    // This is the copy caused by `later` connecting, not an answer to the serverCOEP change. Had
    // that change sent something, the read after sendSettings() would return it in place of the
    // benchmark's message.
    EXPECT_EQ(client->read(), expected);
    WebServer::Settings settings;
    settings.visualizeOverdraw = 1;
    settings.vrEnabled = 0;
    settings.benchmarkPose = 3;
    // Quaternion takes w first, while the message holds x, y, z, w: the real part {0.5, 0, 1, 0}
    // goes out as 0, 1, 0, 0.5 and the dual part {0, 2, 0, -1} as 2, 0, -1, 0.
    settings.viewTransform = {Quaternion{0.5f, 0.0f, 1.0f, 0.0f}, Quaternion{0.0f, 2.0f, 0.0f, -1.0f}};
    server->sendSettings(settings);
    const Bytes benchmark{
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00,
        /* real x, y, z, w */
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,
        /* dual x, y, z, w */
        0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(client->read(), benchmark);
}

TEST_F(WebServerProtocolTest, FrameTimingsFillTheRing) {
    startServer();
    auto client = connect();

    /* No ring before the first timings: a client that sends none costs little */
    auto none = server->clientFrameData(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->frames.empty());
    EXPECT_EQ(none->batchId, -1);
    EXPECT_EQ(none->end, 0u);

    sendTimings(*client, 1, 16667, 0, 30);
    auto data = server->clientFrameData(0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->start, 0u);
    EXPECT_EQ(data->frames.size(), WebServer::FrameRingSize);
    // Samples arrive in microseconds and are kept in milliseconds, so 16667 becomes 16.667. One
    // message fills frames 0 to 29; frame 30 is still zero.
    EXPECT_FLOAT_EQ(data->frames[0][0], 16.667f);
    EXPECT_FLOAT_EQ(data->frames[29][20], 16.667f);
    EXPECT_EQ(data->frames[30][0], 0.0f);

    /* A short message is ignored; 65535 µs is 65.535 ms */
    ASSERT_TRUE(client->write(frameTimings(1, 1, WebServerImpl::FrameTimingsMessageSize - 1)));
    sendTimings(*client, 1, 65535, 0, 60);
    data = server->clientFrameData(0);
    EXPECT_FLOAT_EQ(data->frames[59][7], 65.535f);

    /* A new batch starts the ring over */
    sendTimings(*client, 2, 1000, 0, 30);
    EXPECT_EQ(server->clientFrameData(0)->start, 0u);

    /* 601 messages of one batch keep the newest 17999 samples */
    for(int i = 0; i != 600; ++i) ASSERT_TRUE(client->write(frameTimings(3, 2000)));
    sendTimings(*client, 3, 3000, 0, 30);
    data = server->clientFrameData(0);
    // The ring has 18000 slots and leaves one unused, so that a full ring differs from an empty
    // one. 601 messages bring 18030 samples: the end wraps to 18030 - 18000 = 30, and the start is
    // pushed just past the unused slot, to 31.
    EXPECT_EQ(data->start, 31u);
    EXPECT_EQ(data->end, 30u);
    EXPECT_FLOAT_EQ(data->frames[29][0], 3.0f);
    // Slot 30 is the unused one and still shows the second message's 2000 µs, whereas the last
    // message has overwritten slots 0 to 29.
    EXPECT_FLOAT_EQ(data->frames[30][0], 2.0f);
}

TEST_F(WebServerProtocolTest, SceneLoadedAndHeadsetActivated) {
    startServer();
    auto client = connect();
    EXPECT_FALSE(server->clientReady(0));
    Bytes named = text(4, "main.bin");
    // The byte behind the NUL must not become part of the scene name.
    named.insert(named.end(), {0, 'x'});
    ASSERT_TRUE(client->write(named));
    ASSERT_TRUE(waitFor([&] { return server->clientReady(0); }));
    EXPECT_EQ(server->clientScene(0), "main.bin");

    /* Without a NUL the name runs to the end */
    ASSERT_TRUE(client->write(text(4, "other")));
    ASSERT_TRUE(waitFor([&] { return server->clientScene(0) == "other"; }));
    EXPECT_TRUE(serverLogHas("Scene loaded."));

    /* Unknown types and empty messages change nothing */
    ASSERT_TRUE(client->write(Bytes{}));
    // There is nothing to wait for here, but a connection delivers its messages in order: once the
    // type 6 message below takes effect, these two have passed without ending the connection.
    ASSERT_TRUE(client->write(Bytes{9, 1, 2}));

    EXPECT_FALSE(server->headsetActivated);
    ASSERT_TRUE(client->write(Bytes{6}));
    ASSERT_TRUE(waitFor([&] { return bool(server->headsetActivated); }));
    EXPECT_TRUE(serverLogHas("Headset activated, packaging, if necessary."));
    /* Kept until a frame on which a reload countdown runs */
    server->update();
    EXPECT_TRUE(server->headsetActivated);
    // A change in the editor's own deploy folder starts the countdown just as one in the project's
    // does, and the next update() then clears the flag.
    root.write("deploy/changed.js", "x");
    editor->_fileWatch->update();
    server->update();
    EXPECT_FALSE(server->headsetActivated);
}

TEST_F(WebServerProtocolTest, ClosingTheFirstOfThreeRepointsTheThird) {
    startServer();
    auto first = connect();
    auto second = connect();
    auto third = connect();
    // Two later connections sent `first` two more settings messages, and `second` got one more.
    ASSERT_TRUE(first->read() && first->read() && second->read());
    ASSERT_EQ(server->clientCount(), 3);

    first->close();
    ASSERT_TRUE(waitFor([&] { return server->clientCount() == 2; }));
    // The last client moves into the freed place, so `third` now answers at index 0 while `second`
    // stays at 1. Its messages must follow it there: index 1 still has no batch, and later timings
    // of `second` leave batch 7 at index 0 alone.
    sendTimings(*third, 7, 1000, 0, 30);
    EXPECT_EQ(server->clientFrameData(1)->batchId, -1);
    sendTimings(*second, 8, 1000, 1, 30);
    EXPECT_EQ(server->clientFrameData(0)->batchId, 7);

    /* Indices past the table are absent, not a crash */
    EXPECT_FALSE(server->clientReady(2));
    EXPECT_FALSE(server->clientScene(2));
    EXPECT_FALSE(server->clientFrameData(-1));
}

TEST_F(WebServerProtocolTest, OversizedMessageClosesOnlyItsConnection) {
    startServer();
    auto big = connect();
    auto other = connect();
    ASSERT_TRUE(big->read());

    /* 16384 bytes are fine */
    ASSERT_TRUE(big->write(Bytes(16384, 9)));
    // One byte over the limit ends the connection. Type 9 is unknown to the server, so size alone
    // makes the difference between the two messages.
    ASSERT_TRUE(big->write(Bytes(16385, 9)));
    EXPECT_TRUE(big->endedByServer());
    ASSERT_TRUE(waitFor([&] { return server->clientCount() == 1; }));
    // `other` has moved from index 1 to 0 and still gets its messages through.
    sendTimings(*other, 4, 1000, 0, 30);
}

TEST_F(WebServerProtocolTest, UpgradesFromAnotherSiteAreRefused) {
    startServer();
    const int port = server->port();
    struct Case { std::string origin; bool accepted; };
    // Host and port must both match, but the scheme need not: https with the plain server's port
    // is accepted. The wrong port is the next one, or 1 where 65535 has no next.
    const Case cases[]{
        {format("http://localhost:{}", port), true},
        {format("http://127.0.0.1:{}", port), true},
        {format("http://[::1]:{}", port), true},
        {format("https://localhost:{}", port), true},
        {format("http://evil.example:{}", port), false},
        {format("http://localhost:{}", port == 65535 ? 1 : port + 1), false},
        {"null", false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.origin);
        WebSocketClient client{port, c.origin};
        EXPECT_EQ(client.connected(), c.accepted);
        if(!c.accepted) {
            // The refusal is an HTTP answer in place of the upgrade, so no WebSocket ever opens.
            EXPECT_EQ(client.refusedStatus(), 403);
        }
    }
    /* A native client sends no Origin */
    EXPECT_TRUE(WebSocketClient{port}.connected());
}

TEST_F(WebServerProtocolTest, DeployChangeReloadsAfterThirtyFrames) {
    struct Case { const char* name; bool forceFullPageReloads, autoReload; Bytes message; };
    const Case cases[]{
        {"full page", true, true, {1, 0}},
        {"runtime's choice", false, true, {3, 0}},
        {"automatic reload off", true, false, {}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new editor and server, so no countdown or client carries over from the
        // case before.
        startServer();
        editor->_preferences.forceFullPageReloads = c.forceFullPageReloads;
        server->autoReload = c.autoReload;
        auto client = connect();

        projectRoot.write("deploy/index.html", "changed");
        editor->_fileWatch->update();
        // The reload must wait for the last update() of the countdown: one frame earlier the
        // client is still attached.
        for(int frame = 0; frame != WebServerImpl::ReloadFrames - 1; ++frame) server->update();
        EXPECT_EQ(server->clientCount(), 1);
        server->update();

        if(c.message.empty()) {
            /* The next message is one sent afterwards, and the client is still attached */
            server->sendSettings(server->settings());
            EXPECT_EQ(client->read(), DefaultSettingsMessage);
            EXPECT_EQ(server->clientCount(), 1);
        } else {
            EXPECT_EQ(client->read(), c.message);
            // Clients leave the table as the reload is sent, without waiting for their sockets to
            // close, so the count needs no polling.
            EXPECT_EQ(server->clientCount(), 0);
            EXPECT_THAT(output.debug(), testing::HasSubstr("Reloading clients\n"));
            /* The detached socket's later messages are stale */
            ASSERT_TRUE(client->write(Bytes{6}));
            EXPECT_TRUE(waitFor([&] { return serverLogHas("Stale packet for client -1"); }));
            EXPECT_FALSE(server->headsetActivated);
        }
        server->shutdown(true);
    }
}

TEST_F(WebServerProtocolTest, MainThreadCallsWhileClientsComeAndGo) {
    /* The main thread's socket work and queries race with the server thread's handlers; every
       answer must stay consistent (run under a thread sanitizer to see the locking) */
    startServer();
    std::atomic<bool> done{false};
    std::thread runtimes{[&] {
        for(int i = 0; i != 40; ++i) {
            WebSocketClient client{server->port()};
            client.write(frameTimings(i, 1000));
            client.write(text(4, "scene"));
            // Clients whose number is a multiple of 3 leave at once; the others wait up to 100 ms
            // for a message, so that connections end at different stages.
            if(i % 3) client.read(100ms);
        }
        done = true;
    }};
    WebServer::Settings settings;
    int rounds = 0;
    while(!done) {
        ++rounds;
        const int count = server->clientCount();
        // The range includes an index on either side of the table, and clients may also leave
        // after the count was taken, so an absent answer is normal here.
        for(int i = -1; i <= count; ++i) {
            if(const auto data = server->clientFrameData(i)) {
                // Each client sends a single timings message, so a record is either untouched
                // (batch -1, no ring, end 0) or complete (a full-size ring, end 30). Anything
                // between would be a half-written record.
                EXPECT_EQ(data->frames.size(), data->batchId == -1 ? 0 : WebServer::FrameRingSize);
                EXPECT_TRUE(data->end == 0 || data->end == 30);
            }
            if(const auto scene = server->clientScene(i)) {
                EXPECT_TRUE(scene->empty() || *scene == "scene");
            }
            server->clientReady(i);
        }
        settings.benchmarkPose = rounds;
        server->sendSettings(settings);
        // Detaches the clients while their messages may still be on the way, which also exercises
        // the stale message path.
        if(rounds % 5 == 0) server->reload();
        server->log()->size();
    }
    runtimes.join();
    // The last clients have closed their sockets by now, but the server thread may notice it
    // later.
    EXPECT_TRUE(waitFor([&] { return server->clientCount() == 0; }));
}

TEST_F(WebServerProtocolTest, ShutdownClosesTheClients) {
    startServer();
    auto client = connect();
    server->shutdown(true);
    EXPECT_TRUE(client->endedByServer());
    // shutdown(true) waits for the server thread to finish, so the count is final here.
    EXPECT_EQ(server->clientCount(), 0);
    EXPECT_TRUE(mainLogHas("[server] Shutdown web server"));
}

TEST_F(WebServerProtocolTest, ClientsPastTheLimitAreToldToTryLater) {
    startServer();
    std::vector<std::unique_ptr<WebSocketClient>> clients;
    for(std::size_t i = 0; i != WebServer::MaxClients; ++i) {
        clients.push_back(std::make_unique<WebSocketClient>(server->port()));
        ASSERT_TRUE(clients.back()->connected());
    }
    ASSERT_TRUE(waitFor([&] { return server->clientCount() == int(WebServer::MaxClients); }, 60s));

    const std::string refusal = format("Runtime refused: {} runtimes are connected already.", WebServer::MaxClients);
    for(int attempt = 0; attempt != 2; ++attempt) {
        SCOPED_TRACE(attempt);
        WebSocketClient extra{server->port()};
        // The handshake succeeds even past the limit, because a close code can only be sent over
        // an open WebSocket. The client then gets no settings, just the close with 1013, the
        // registered code for trying again later.
        ASSERT_TRUE(extra.connected());
        EXPECT_FALSE(extra.read(60s));
        EXPECT_EQ(extra.closeCode(), 1013);
    }
    EXPECT_EQ(server->clientCount(), int(WebServer::MaxClients));
    const std::vector<std::string> lines = serverLog();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refusal), 2);

    /* A place that frees up is taken by the next one */
    clients.front()->close();
    ASSERT_TRUE(waitFor([&] { return server->clientCount() == int(WebServer::MaxClients) - 1; }, 60s));
    WebSocketClient later{server->port()};
    // Receiving the settings shows that the server has taken the client in, so the count can be
    // checked right after.
    EXPECT_EQ(later.read(60s), DefaultSettingsMessage);
    EXPECT_EQ(server->clientCount(), int(WebServer::MaxClients));
}
