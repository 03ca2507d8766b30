/* The TimingView module library in the window application: the lines of a client's frame timings
   as the screen shows them. */

#include <algorithm>
#include <set>

#include "LumaraEditor/Views/ModuleWindowFixture.h"

using namespace LumaraEngine;

namespace {

using TimingViewWindow = ModuleWindowFixture;

}

TEST_F(TimingViewWindow, ConstantFramesDrawALevelLine) {
    start("TimingView", LUMARA_TIMINGVIEW_MODULE);
    ASSERT_NE(module(10), nullptr) << output.errors();

    /* 300 frames of 16 ms in every section, wrapped around the ring's end */
    WebServer::ClientFrameData ring;
    ring.frames.resize(WebServer::FrameRingSize);
    for(WebServer::FrameSample& frame: ring.frames) frame.fill(16.0f);
    ring.start = WebServer::FrameRingSize - 100;
    ring.end = 200;
    ring.batchId = 1;
    webServer->clients = {ring};
    place(10, "Profile", {700.0f, 400.0f});
    const WindowPixels pixels = windowPixels("Profile");
    ASSERT_FALSE(pixels.rgba.empty());

    /* The lines are the only coloured pixels of the plot area (the grid, the axes and the texts
       are grey or white); left out are the legend in the north-east corner, the combo above the
       plot and the slider below it */
    std::set<int> rows, columns;
    for(int y = pixels.y + 70; y != pixels.y + pixels.height - 40; ++y)
        for(int x = pixels.x; x != pixels.x + pixels.width*6/10; ++x) {
            const unsigned char* p = pixels.at(x, y);
            if(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40) {
                rows.insert(y);
                columns.insert(x);
            }
        }
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(*rows.rbegin() - *rows.begin(), 2) << *rows.begin() << " to " << *rows.rbegin();
    EXPECT_GT(int(columns.size()), pixels.width/2);
}
