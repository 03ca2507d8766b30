#include "GLTestSupport.h"

#include <memory>

namespace LumaraEngine::GL {

WindowlessContext* testContext(std::string& error) {
    /* Kept until the process ends: destroying it from static destructors races the driver's own */
    static std::string creationError;
    static WindowlessContext* context = WindowlessContext::create(&creationError).release();
    if(!context) {
        error = "no OpenGL 3.3 core context on EGL's surfaceless platform (Mesa's libegl-mesa0 and "
            "libgl1-mesa-dri are needed): " + creationError;
        return nullptr;
    }
    if(!context->makeCurrent()) {
        error = "the windowless GL context cannot be made current";
        return nullptr;
    }
    return context;
}

void GLTest::SetUp() {
    std::string error;
    _context = testContext(error);
    ASSERT_TRUE(_context) << error;
    /* Start every test with a clean error flag */
    while(glGetError() != GL_NO_ERROR) {}
}

void GLTest::TearDown() {
    if(!_context) return;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the test left a GL error behind";
}

}
