#pragma once
// Test support for everything that draws: one windowless GL context (EGL, surfaceless) per test
// program, created on first use and made current for each test. Without EGL or a GL 3.3 core
// driver the tests fail with a message that says so.

#include <string>

#include <gtest/gtest.h>

#include "Base/GL/WindowlessContext.h"

namespace LumaraEngine::GL {

// The test program's context, current on the calling thread; null when it cannot be created, with
// the reason in `error`.
WindowlessContext* testContext(std::string& error);

// Fixture: makes the shared context current before each test (failing the test when there is
// none) and fails a test that leaves a GL error behind.
class GLTest: public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    WindowlessContext* _context = nullptr;
};

}
