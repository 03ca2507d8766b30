/*
 * Checks version and extension queries, error reporting and the tracking of the current context,
 * partly by creating further windowless contexts. The tests share one context per program through
 * the fixture, so a test that releases it or makes another one current has to bring it back before
 * it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Base/GL/Buffer.h"
#include "Base/GL/Context.h"
#include "GLTestSupport.h"
#include "TestSupport.h"

namespace LumaraEngine::GL {
namespace {

class GLContext: public GLTest {};


TEST_F(GLContext, ContextReportsACoreVersionOfAtLeast33) {
    ASSERT_TRUE(Context::hasCurrent());
    Context& context = Context::current();
    EXPECT_TRUE(context.isVersionSupported(Version::GL330));
    // Turns 4.6 into 460 to compare it with the Version value. The driver may be newer than the
    // version reported, hence "at least".
    EXPECT_GE(context.majorVersion()*100 + context.minorVersion()*10, int(context.version()));
    EXPECT_FALSE(context.rendererString().empty());
    EXPECT_FALSE(context.shadingLanguageVersionString().empty());
    EXPECT_EQ(&_context->context(), &context);
}

TEST_F(GLContext, ContextPicksTheFirstSupportedVersion) {
    Context& context = Context::current();
    EXPECT_EQ(context.supportedVersion({Version::GL330}), Version::GL330);
    // The list is in order of preference, so the right answer depends on whether the driver has
    // OpenGL 4.6.
    const Version expected = context.isVersionSupported(Version::GL460) ? Version::GL460 : Version::GL330;
    EXPECT_EQ(context.supportedVersion({Version::GL460, Version::GL330}), expected);
}

TEST_F(GLContext, ContextLooksExtensionsUpByExactName) {
    Context& context = Context::current();
    ASSERT_FALSE(context.extensionStrings().empty());
    const std::string& some = context.extensionStrings().front();
    EXPECT_TRUE(context.isExtensionSupported(some));
    // A real name without its last character must not match, which a prefix or substring search
    // would get wrong.
    EXPECT_FALSE(context.isExtensionSupported(some.substr(0, some.size() - 1)));
    EXPECT_FALSE(context.isExtensionSupported("GL_LUMARA_no_such_extension"));
    EXPECT_EQ(context.isMultiDrawSupported(), context.isVersionSupported(Version::GL460) ||
        context.isExtensionSupported("GL_ARB_shader_draw_parameters"));
}

TEST_F(GLContext, ReleasedContextIsNoLongerCurrent) {
    _context->releaseCurrent();
    EXPECT_FALSE(Context::hasCurrent());
    LUMARA_EXPECT_ABORT(Context::current(), "GL::Context::current(): no current context");
    // Needed by the fixture too, whose TearDown() calls glGetError() and so needs a current
    // context.
    ASSERT_TRUE(_context->makeCurrent());
    EXPECT_TRUE(Context::hasCurrent());
}

TEST_F(GLContext, CheckErrorReportsAndClearsTheFlag) {
    TestSupport::CapturedOutput output;
    // An invalid capability, used to raise GL_INVALID_ENUM on purpose.
    glEnable(0xFFFF);
    EXPECT_FALSE(checkError("a test"));
    EXPECT_EQ(output.errors(), "GL error 0x0500 (GL_INVALID_ENUM) in a test\n");
    // The first check has read and thereby cleared the flag, so the second one finds nothing.
    EXPECT_TRUE(checkError("a test"));
}

}
}

namespace LumaraEngine::GL {
namespace {

class GLWindowlessContext: public GLTest {};

TEST_F(GLWindowlessContext, UnavailableVersionIsAnErrorNotACrash) {
    // The failure can be provoked only on a driver without this version.
    if(Context::current().isVersionSupported(Version::GL460)) GTEST_SKIP() << "the driver has OpenGL 4.6";
    std::string error;
    TestSupport::CapturedOutput output;
    WindowlessContext::Configuration configuration;
    configuration.version = Version::GL460;
    EXPECT_EQ(WindowlessContext::create(configuration, &error), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the error code after it is left open.
    EXPECT_EQ(error.rfind("eglCreateContext() for OpenGL 4.6 core failed with error 0x", 0), 0u) << error;
    EXPECT_EQ(output.errors(), "GL::WindowlessContext::create(): " + error + "\n");
    /* The shared context is still usable */
    ASSERT_TRUE(_context->makeCurrent());
    EXPECT_TRUE(Context::hasCurrent());
}

TEST_F(GLWindowlessContext, SecondContextHasItsOwnObjectsAndCurrentness) {
    Buffer first;
    first.setData(std::vector<char>{1, 2});
    {
        std::string error;
        // Creation also makes the new context current, as the next check shows.
        std::unique_ptr<WindowlessContext> second = WindowlessContext::create(&error);
        ASSERT_TRUE(second) << error;
        EXPECT_EQ(&Context::current(), &second->context());
        /* Unshared contexts do not see each other's objects */
        EXPECT_FALSE(glIsBuffer(first.id()));
        // The shared context has to be current again before `first` is used, because the buffer's
        // name belongs to that context.
        ASSERT_TRUE(_context->makeCurrent());
        EXPECT_EQ(&Context::current(), &_context->context());
        EXPECT_TRUE(glIsBuffer(first.id()));
    }
    /* Destroying the other context leaves this one current */
    EXPECT_TRUE(Context::hasCurrent());
    EXPECT_EQ(first.data(), (std::vector<char>{1, 2}));
}

}
}
