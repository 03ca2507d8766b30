#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

#include "ChromiumPage.h"
#include "WebRuntimeFixture.h"

using namespace LumaraEngine;
using TestSupport::ChromiumPage;
using TestSupport::Screenshot;

namespace {

/* The fixture's clear color (0, 0, 0.4) and the runtime's lit mesh color, whose red channel leads
   its green and blue ones at every light level */
bool isClearColor(const unsigned char* p) {
    return p[0] <= 3 && p[1] <= 3 && std::abs(int(p[2]) - 102) <= 3;
}
bool isMeshColor(const unsigned char* p) {
    return p[0] >= 80 && p[0] > p[1] + 20 && p[1] > p[2];
}

/* Mesh-colored pixels in the columns [x0, x1) */
int meshPixels(const Screenshot& image, int x0, int x1) {
    int count = 0;
    for(int y = 0; y != image.height; ++y) for(int x = x0; x != x1; ++x)
        if(isMeshColor(image.at(x, y))) ++count;
    return count;
}

/* Waits like waitFor(), polling every 20 ms: the frame data the server hands out is a copy of
   its whole ring */
template<class Condition> bool poll(Condition&& condition, std::chrono::milliseconds timeout = TestSupport::PageEventTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while(!condition()) {
        if(std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

/* A camera at (0, 0, 10), facing the cubes (towards -Z) or turned half around Y, away from them */
Math::DualQuaternion cameraPose(bool facingAway) {
    /* w first: half a turn about Y, or none */
    const Quaternion rotation = facingAway ? Quaternion{0.0f, 0.0f, 1.0f, 0.0f} : Quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    return Math::DualQuaternion::fromRotationTranslation(rotation, Vector3{0.0f, 0.0f, 10.0f});
}

}

/* Every test here starts Debian's chromium once (ctest label Chromium); the runtime draws with
   software WebGL2. A browser without WebGL2 fails the tests: the page never reports its scene. */
struct WebRuntimeChromium: WebRuntimeFixture {
    /* Headless Chromium makes narrower windows 500 pixels wide, and gives low ones about one
       frame a second; the page gets what the window leaves */
    static constexpr int Width = 500, Height = 300;

    // Starts the server on the deployed fixture and the browser on the test page.
    std::unique_ptr<ChromiumPage> openPage(const std::string& query = {}, const std::vector<std::string>& flags = {}) {
        server->start();
        EXPECT_TRUE(waitFor([&] { return server->port() != -1; }));
        auto page = std::make_unique<ChromiumPage>(pageUrl(query), Width, Height, flags);
        EXPECT_TRUE(page->started());
        return page;
    }
    // Waits until one runtime is connected with its scene loaded.
    bool sceneLoaded() {
        return poll([&] { return server->clientCount() == 1 && server->clientReady(0); });
    }
    // Sends a benchmark pose and waits until 30 frames of it arrived.
    bool showPose(std::int32_t pose, bool facingAway) {
        WebServer::Settings settings;
        settings.benchmarkPose = pose;
        settings.viewTransform = cameraPose(facingAway);
        server->sendSettings(settings);
        return poll([&] {
            const auto data = server->clientFrameData(0);
            return data && data->batchId == pose && data->end >= 30;
        });
    }
    std::size_t consoleLinesWith(const ChromiumPage& page, std::string_view text) const {
        const std::vector<std::string> lines = page.consoleLines();
        return std::size_t(std::count_if(lines.begin(), lines.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    // Delivers the deploy folder's changes and steps the server until it has reloaded its
    // clients `reloads` times in all (it does so 30 steps after the last change).
    bool stepUntilReload(std::size_t reloads) {
        return poll([&] {
            editor->_fileWatch->update();
            server->update();
            std::size_t count = 0;
            for(std::size_t at = output.debug().find("Reloading clients"); at != std::string::npos;
                at = output.debug().find("Reloading clients", at + 1)) ++count;
            return count >= reloads;
        });
    }
};

TEST_F(WebRuntimeChromium, LoadsTheSceneSendsTimingsAndDrawsThePose) {
    deployFixture();
    const std::unique_ptr<ChromiumPage> page = openPage();

    /* Connected, and the scene file reported by name */
    ASSERT_TRUE(sceneLoaded()) << page->log();
    EXPECT_EQ(server->clientScene(0), "Fixture.bin");
    EXPECT_EQ(consoleLinesWith(*page, "LumaraRuntime:"), 0u) << page->log();

    /* Frame timings arrive 30 at a time, outside any benchmark pose */
    std::set<std::uint64_t> ends;
    ASSERT_TRUE(poll([&] {
        const auto data = server->clientFrameData(0);
        if(!data) return false;
        EXPECT_EQ(data->batchId, -1);
        EXPECT_EQ(data->start, 0u);
        ends.insert(data->end);
        return data->end >= 90;
    })) << "ends seen: " << testing::PrintToString(ends) << "\n" << page->log();
    for(const std::uint64_t end: ends) EXPECT_EQ(end % 30, 0u) << end;

    /* Without a pose the view frames both cubes: Left in the left half, Right (placed through its
       scaled parent) in the right half, the clear color between them and in the corners */
    const Screenshot framed = page->screenshot();
    ASSERT_GT(framed.width, 100);
    ASSERT_GT(framed.height, 100);
    const int w = framed.width, h = framed.height;
    EXPECT_GT(meshPixels(framed, 0, w/2), 400);
    EXPECT_GT(meshPixels(framed, w/2, w), 400);
    /* The cubes' centres, at x = ±2 within a bounding sphere of radius 2 + √3, where a camera on
       the Z axis with a 60° vertical field of view that fits the sphere sees them */
    const float aspect = float(w)/float(h);
    const float distance = 1.1f*(2.0f + std::sqrt(3.0f))/0.5f*std::max(1.0f, 1.0f/aspect);
    const float ndc = std::sqrt(3.0f)/aspect*2.0f/distance;
    EXPECT_TRUE(isMeshColor(framed.at(int((1.0f - ndc)/2.0f*float(w)), h/2)));
    EXPECT_TRUE(isMeshColor(framed.at(int((1.0f + ndc)/2.0f*float(w)), h/2)));
    for(const auto& [x, y]: std::vector<std::pair<int, int>>{{w/2, h/2}, {1, 1}, {w - 2, 1}, {1, h - 2}, {w - 2, h - 2}}) {
        SCOPED_TRACE(testing::Message{} << x << ", " << y);
        EXPECT_TRUE(isClearColor(framed.at(x, y)));
    }

    /* A pose facing the cubes from (0, 0, 10) shows both; one facing away shows none */
    ASSERT_TRUE(showPose(0, false)) << page->log();
    const Screenshot facing = page->screenshot();
    ASSERT_EQ(facing.width, w);
    EXPECT_GT(meshPixels(facing, 0, w/2), 400);
    EXPECT_GT(meshPixels(facing, w/2, w), 400);
    EXPECT_TRUE(isClearColor(facing.at(w/2, h/2)));

    ASSERT_TRUE(showPose(2, true)) << page->log();
    const Screenshot away = page->screenshot();
    ASSERT_EQ(away.width, w);
    EXPECT_EQ(meshPixels(away, 0, w), 0);
    EXPECT_TRUE(isClearColor(away.at(w/2, h/2)));

    /* The samples of pose 2 start the ring anew, each with a frame time */
    const auto data = server->clientFrameData(0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->batchId, 2);
    EXPECT_EQ(data->start, 0u);
    EXPECT_EQ(data->end % 30, 0u);
    for(std::uint64_t i = 0; i != data->end; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(data->frames[i][0], 0.0f);
    }
}

TEST_F(WebRuntimeChromium, DamagedSceneThenReloadAndFullReload) {
    deployFixture();
    /* Half a scene file: one console error, and the socket stays */
    const std::string scene = TestSupport::readFile(projectDeploy()/"Fixture.bin");
    projectRoot.write("deploy/Fixture.bin", scene.substr(0, scene.size()/2));
    editor->_preferences.forceFullPageReloads = false;
    const std::unique_ptr<ChromiumPage> page = openPage();

    ASSERT_TRUE(poll([&] { return consoleLinesWith(*page, "could not load the scene \"Fixture.bin\": the file is truncated") == 1; }))
        << page->log();
    ASSERT_TRUE(poll([&] { return server->clientCount() == 1; })) << page->log();
    /* Frame timings come on the same socket after the failed load: a scene report would have come
       before them */
    ASSERT_TRUE(poll([&] {
        const auto data = server->clientFrameData(0);
        return data && data->end >= 30;
    })) << page->log();
    EXPECT_FALSE(server->clientReady(0));
    EXPECT_EQ(consoleLinesWith(*page, "LumaraRuntime:"), 1u) << page->log();

    /* The whole file arrives: a Reload, after which the runtime reports the scene on a socket of
       its own (the server detached the old one and would drop its messages as stale) */
    projectRoot.write("deploy/Fixture.bin", scene);
    ASSERT_TRUE(stepUntilReload(1));
    ASSERT_TRUE(sceneLoaded()) << page->log();
    EXPECT_EQ(server->clientScene(0), "Fixture.bin");
    EXPECT_FALSE(serverLogHas("Stale packet"));
    EXPECT_EQ(consoleLinesWith(*page, "Test page loaded"), 1u) << page->log();

    /* With forceFullPageReloads a change of the runtime reloads the whole page */
    editor->_preferences.forceFullPageReloads = true;
    root.write("deploy/LumaraRuntime.js", TestSupport::readFile(root.path()/"deploy/LumaraRuntime.js") + "\n");
    ASSERT_TRUE(stepUntilReload(2));
    ASSERT_TRUE(sceneLoaded()) << page->log();
    EXPECT_EQ(server->clientScene(0), "Fixture.bin");
    EXPECT_TRUE(poll([&] { return consoleLinesWith(*page, "Test page loaded") == 2; })) << page->log();
}

TEST_F(WebRuntimeChromium, XRSessionStartActivatesTheHeadset) {
    deployFixture();
    const std::unique_ptr<ChromiumPage> page = openPage("?xr");
    ASSERT_TRUE(sceneLoaded()) << page->log();
    EXPECT_TRUE(poll([&] { return server->headsetActivated.load(); })) << page->log();
    /* The browser writes its console log on its own time, after the message may have arrived */
    EXPECT_TRUE(poll([&] { return consoleLinesWith(*page, "XR session started") == 1; })) << page->log();
}

TEST_F(WebRuntimeChromium, WithoutWebGL2TheSceneIsNeverReported) {
    deployFixture();
    const std::unique_ptr<ChromiumPage> page = openPage({}, {"--disable-webgl"});
    ASSERT_TRUE(poll([&] { return consoleLinesWith(*page, "WebGL2 is not available") == 1; })) << page->log();
    ASSERT_TRUE(poll([&] { return server->clientCount() == 1; })) << page->log();
    /* Without WebGL2 the runtime sends nothing at all, so no later message can prove the negative;
       this look only catches a report that is already on its way */
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(server->clientReady(0));
}

TEST_F(WebRuntimeChromium, ReconnectsToARestartedServer) {
    deployFixture();
    const std::unique_ptr<ChromiumPage> page = openPage();
    ASSERT_TRUE(sceneLoaded()) << page->log();

    /* The server goes away for a second (the runtime's attempts meanwhile fail, each waiting
       longer than the one before) and comes back on the same port */
    const int port = server->port();
    server->shutdown(true);
    EXPECT_EQ(server->clientCount(), 0);
    rapidjson::Value samePort{port};
    ASSERT_TRUE(editor->_changeManager->pushChange("/settings/editor/serverPort", samePort, false));
    std::this_thread::sleep_for(1s);
    server->start();
    ASSERT_TRUE(poll([&] { return server->port() != -1; }));
    ASSERT_EQ(server->port(), port);

    /* The page stays; its runtime reconnects and reports its scene again */
    ASSERT_TRUE(sceneLoaded()) << page->log();
    EXPECT_EQ(server->clientScene(0), "Fixture.bin");
    EXPECT_EQ(consoleLinesWith(*page, "Test page loaded"), 1u) << page->log();
}
