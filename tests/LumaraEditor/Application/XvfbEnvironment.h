#pragma once
// An X server of the test program's own for tests that open real windows (see XvfbServer.h),
// started once before the first test and ended after the last (or with the program), with GL
// through Mesa's software rasteriser. Include it in one source of a test program; it registers
// itself as a global test environment. The screen is 1280×800 unless the program defines
// LUMARA_XVFB_SCREEN ("1920x1080x24") before including it.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "XvfbServer.h"

#ifndef LUMARA_XVFB_SCREEN
#define LUMARA_XVFB_SCREEN "1280x800x24"
#endif

namespace LumaraEngine::TestSupport {

/* The program's X server as a global test environment; DISPLAY names it */
class XvfbEnvironment: public testing::Environment {
public:
    void SetUp() override {
        _server = std::make_unique<XvfbServer>(LUMARA_XVFB_SCREEN);
        ASSERT_FALSE(_server->display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", _server->display().c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    void TearDown() override { _server.reset(); }

private:
    std::unique_ptr<XvfbServer> _server;
};

[[maybe_unused]] inline testing::Environment* const xvfbEnvironment = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}
