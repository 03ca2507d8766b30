/*
 * Feeds pipeline records to RendererState::apply() on a live GL context, reads GL back with glGet
 * and compares the result with what the record asks for. The tests lean on two facts about the
 * state object: `current` mirrors what it last sent, and `valid` says whether that mirror may be
 * used to skip calls. GL is often changed behind its back, so a value that stays scrambled proves
 * a call was skipped and a value that is overwritten proves it was sent. The fixture supplies a
 * framebuffer with stencil bits and restores defaults for later tests. The index tables are
 * checked separately, without a context.
 */
#include <gtest/gtest.h>

#include "GLTestSupport.h"
#include "LumaraEngine/Renderer/RendererState.h"

namespace LumaraEngine {
namespace {

/* What GL holds now, read back with glGet, in the terms of a pipeline record's GL values */
struct GLState {
    bool cullFace, depthTest, depthMask, blend, alphaToCoverage, stencilTest;
    // Both functions below fill these members by position, so a new or moved member has to change
    // in readGLState() and expectedGLState() alike.
    GLint depthFunc, blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha, blendEqRgb, blendEqAlpha;
    GLint stencilFunc, stencilRef, stencilMask, stencilFail, stencilDepthFail, stencilPass;

    bool operator==(const GLState&) const = default;
};

GLint getInteger(GLenum name) {
    // glGetIntegerv writes nothing when it rejects a name, so -1 survives and matches no GL enum.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

GLState readGLState() {
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    // The plain stencil names read the front face only. The value mask is cut to its low eight
    // bits, so a record mask above 0xff would not compare equal.
    return GLState{
        glIsEnabled(GL_CULL_FACE) == GL_TRUE, glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, depthMask == GL_TRUE,
        glIsEnabled(GL_BLEND) == GL_TRUE, glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE) == GL_TRUE,
        glIsEnabled(GL_STENCIL_TEST) == GL_TRUE,
        getInteger(GL_DEPTH_FUNC), getInteger(GL_BLEND_SRC_RGB), getInteger(GL_BLEND_DST_RGB),
        getInteger(GL_BLEND_SRC_ALPHA), getInteger(GL_BLEND_DST_ALPHA), getInteger(GL_BLEND_EQUATION_RGB),
        getInteger(GL_BLEND_EQUATION_ALPHA),
        getInteger(GL_STENCIL_FUNC), getInteger(GL_STENCIL_REF), getInteger(GL_STENCIL_VALUE_MASK) & 0xff,
        getInteger(GL_STENCIL_FAIL), getInteger(GL_STENCIL_PASS_DEPTH_FAIL), getInteger(GL_STENCIL_PASS_DEPTH_PASS)};
}

/* The GL state a record asks for, through the fixed index tables */
GLState expectedGLState(const Data::Pipeline& p) {
    // Culling is the inverse of doubleSided. The second argument of the table functions is the
    // result for an index outside the table, which is why depth falls back to GL_LESS and stencil
    // to GL_ALWAYS.
    return GLState{
        p.doubleSided == 0, p.depthTest != 0, p.depthWrite != 0, p.blending != 0, p.sampleAlphaToCoverage != 0,
        p.stencilTest != 0,
        GLint(comparisonFunctionGL(p.depthFunction, GL_LESS)), GLint(blendFactorGL(p.blendSrcRgb, GL_ONE)),
        GLint(blendFactorGL(p.blendDestRgb, GL_ZERO)), GLint(blendFactorGL(p.blendSrcAlpha, GL_ONE)),
        GLint(blendFactorGL(p.blendDestAlpha, GL_ZERO)), GLint(blendEquationGL(p.blendEqRgb)),
        GLint(blendEquationGL(p.blendEqAlpha)),
        GLint(comparisonFunctionGL(p.stencilFunction, GL_ALWAYS)), p.stencilReference, p.stencilMask,
        GLint(stencilOperationGL(p.stencilFail)), GLint(stencilOperationGL(p.stencilDepthFail)),
        GLint(stencilOperationGL(p.stencilPass))};
}

/* Puts GL into a state that no record of these tests asks for, so that any sent value shows */
void scrambleGLState() {
    // These calls bypass RendererState, whose `current` therefore no longer describes GL
    // afterwards.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_NEVER);
    glEnable(GL_BLEND);
    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glBlendFuncSeparate(GL_DST_ALPHA, GL_DST_ALPHA, GL_DST_ALPHA, GL_DST_ALPHA);
    glBlendEquationSeparate(GL_MAX, GL_MAX);
    glEnable(GL_STENCIL_TEST);
    // 77 fits into eight stencil bits, so it reads back unclamped.
    glStencilFunc(GL_NEVER, 77, 0x3);
    glStencilOp(GL_INVERT, GL_INVERT, GL_INVERT);
}

// Fields not set here keep the record's defaults. SecondRecordChangesOnlyWhatDiffers relies on
// that for alpha to coverage, which must be equal in both records.
Data::Pipeline transparentPipeline() {
    Data::Pipeline p;
    p.doubleSided = 1;
    p.depthWrite = 0;
    p.depthFunction = 3;         // LessOrEqual
    p.blending = 1;
    p.blendSrcRgb = 6;           // SourceAlpha
    p.blendDestRgb = 8;          // OneMinusSourceAlpha
    p.blendEqAlpha = 4;          // Max
    p.stencilTest = 1;
    p.stencilFunction = 4;       // Equal
    p.stencilReference = 3;
    p.stencilMask = 0x0f;
    p.stencilPass = 2;           // Replace
    return p;
}

class RendererStateGL: public GL::GLTest {
protected:
    /* The stencil reference reads back clamped to the stencil bits of the bound framebuffer: draw
       into one with an 8-bit stencil buffer */
    void SetUp() override {
        GL::GLTest::SetUp();
        glGenRenderbuffers(1, &_depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
        // Nothing is drawn, so a tiny depth and stencil buffer without a colour attachment is
        // enough for the state queries.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 4, 4);
        glGenFramebuffers(1, &_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
    }

    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteRenderbuffers(1, &_depthStencil);
        /* Leave the defaults behind for the tests that follow */
        RendererState{}.apply(Data::Pipeline{});
        // The default record turns culling on, while a new GL context has it off, so this goes
        // back to GL's own default.
        glDisable(GL_CULL_FACE);
        // Runs last so that its GL error check also covers the clean-up calls above.
        GL::GLTest::TearDown();
    }

    GLuint _depthStencil = 0, _framebuffer = 0;
};

TEST_F(RendererStateGL, FirstApplySendsEveryValueEvenForTheDefaultPipeline) {
    scrambleGLState();
    RendererState state;
    // `current` already equals the default record before anything was sent. Comparing records
    // alone would find no difference and send nothing; the false `valid` is what forces the full
    // send.
    EXPECT_FALSE(state.valid);
    EXPECT_EQ(state.current, Data::Pipeline{});
    state.apply(Data::Pipeline{});
    EXPECT_TRUE(state.valid);
    EXPECT_EQ(state.current, Data::Pipeline{});
    EXPECT_EQ(readGLState(), expectedGLState(Data::Pipeline{}));
    /* Culling on, depth test and write on with Less, no blending, stencil off with Always */
    EXPECT_TRUE(readGLState().cullFace);
    // Literal GL values here do not pass through the index tables, so an error shared by the
    // tables and the expectation would still show.
    EXPECT_EQ(readGLState().depthFunc, GL_LESS);
    EXPECT_EQ(readGLState().stencilFunc, GL_ALWAYS);
}

TEST_F(RendererStateGL, SecondRecordChangesOnlyWhatDiffers) {
    RendererState state;
    state.apply(Data::Pipeline{});
    const Data::Pipeline next = transparentPipeline();

    /* Scramble a value both records share: a filtered apply must leave it alone */
    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);

    state.apply(next);
    const GLState gl = readGLState();
    GLState expected = expectedGLState(next);
    /* Alpha to coverage is off in both records: not sent, the scrambled value stays */
    expected.alphaToCoverage = true;
    EXPECT_EQ(gl, expected);
    EXPECT_EQ(state.current, next);

    /* The same record again sends nothing: scrambled GL stays scrambled */
    scrambleGLState();
    // The snapshot is taken after scrambling and before apply(), so equality below means that not
    // one of the compared values was touched.
    const GLState scrambled = readGLState();
    state.apply(next);
    EXPECT_EQ(readGLState(), scrambled);
    EXPECT_EQ(state.current, next);

    /* Invalidated, everything is sent again */
    state.valid = false;
    // The record is the same as the last one applied, so only the cleared flag can cause these
    // calls.
    state.apply(next);
    EXPECT_EQ(readGLState(), expectedGLState(next));
}

TEST_F(RendererStateGL, DepthMaskAndFunctionWaitWhileDepthTestIsOff) {
    RendererState state;
    state.apply(Data::Pipeline{});

    Data::Pipeline noDepth;
    noDepth.depthTest = 0;
    noDepth.depthWrite = 0;
    noDepth.depthFunction = 7;   // Greater
    state.apply(noDepth);
    EXPECT_FALSE(readGLState().depthTest);
    EXPECT_TRUE(readGLState().depthMask);
    EXPECT_EQ(readGLState().depthFunc, GL_LESS);
    // `current` records what GL holds, not what was asked for: write stays 1 and the function
    // stays 2 (Less). If it took over the skipped values, the next apply() would see no difference
    // and never send them.
    EXPECT_EQ(state.current.depthTest, 0);
    EXPECT_EQ(state.current.depthWrite, 1);
    EXPECT_EQ(state.current.depthFunction, 2u);

    /* Turning the test on sends them */
    noDepth.depthTest = 1;
    // Only depthTest changed in the record, yet the function goes out as well, because 7 differs
    // from the 2 still held in `current`.
    state.apply(noDepth);
    EXPECT_TRUE(readGLState().depthTest);
    EXPECT_FALSE(readGLState().depthMask);
    EXPECT_EQ(readGLState().depthFunc, GL_GREATER);
    EXPECT_EQ(state.current, noDepth);
}

TEST_F(RendererStateGL, BlendFunctionWaitsWhileBlendingIsOff) {
    RendererState state;
    state.apply(Data::Pipeline{});

    // Blending is off by default, so source factor 6 and equation 1 are held back and `current`
    // keeps 1 and 0, as with the depth values above.
    Data::Pipeline opaque;
    opaque.blendSrcRgb = 6;
    opaque.blendEqRgb = 1;
    state.apply(opaque);
    EXPECT_EQ(readGLState().blendSrcRgb, GL_ONE);
    EXPECT_EQ(readGLState().blendEqRgb, GL_FUNC_ADD);
    EXPECT_EQ(state.current.blendSrcRgb, 1u);
    EXPECT_EQ(state.current.blendEqRgb, 0u);

    opaque.blending = 1;
    // With blending on, the held values differ from `current` and are sent: 6 becomes GL_SRC_ALPHA
    // and 1 becomes GL_FUNC_SUBTRACT.
    state.apply(opaque);
    EXPECT_TRUE(readGLState().blend);
    EXPECT_EQ(readGLState().blendSrcRgb, GL_SRC_ALPHA);
    EXPECT_EQ(readGLState().blendEqRgb, GL_FUNC_SUBTRACT);
    EXPECT_EQ(state.current, opaque);
}

// Unlike the depth and blend values, the stencil function and reference do not wait for their test
// to be enabled.
TEST_F(RendererStateGL, StencilFunctionIsSentWithTheTestOff) {
    RendererState state;
    state.apply(Data::Pipeline{});
    Data::Pipeline p;
    p.stencilFunction = 3;
    p.stencilReference = 9;
    state.apply(p);
    EXPECT_FALSE(readGLState().stencilTest);
    EXPECT_EQ(readGLState().stencilFunc, GL_LEQUAL);
    EXPECT_EQ(readGLState().stencilRef, 9);
}

TEST_F(RendererStateGL, IndicesOutsideTheTablesGiveTheDefaultsNotGarbage) {
    Data::Pipeline damaged;
    damaged.blending = 1;
    // Most of the bad indices sit one past the end of their table: 8 after comparison 7, 13 after
    // factor 12, 5 after equation 4, 8 after operation 7. The largest unsigned value and 1000
    // cover indices far outside.
    damaged.depthFunction = 8;
    damaged.stencilFunction = 0xffffffffu;
    damaged.blendSrcRgb = 13;
    damaged.blendDestAlpha = 1000;
    damaged.blendEqRgb = 5;
    damaged.stencilFail = 8;
    RendererState state;
    state.apply(damaged);
    const GLState gl = readGLState();
    EXPECT_EQ(gl.depthFunc, GL_LESS);
    EXPECT_EQ(gl.stencilFunc, GL_ALWAYS);
    EXPECT_EQ(gl.blendSrcRgb, GL_ONE);
    EXPECT_EQ(gl.blendDstAlpha, GL_ZERO);
    EXPECT_EQ(gl.blendEqRgb, GL_FUNC_ADD);
    EXPECT_EQ(gl.stencilFail, GL_KEEP);
    /* GLTest's tear-down fails the test on any GL error */
}

// The stored numbering is not GL's order, so an index cannot simply be added to a base enum:
// comparison 7 is GL_GREATER, whereas GL_NEVER + 7 would be GL_ALWAYS. The last index of each
// table is checked to pin its length.
TEST(RendererState, IndexTablesMatchTheStoredNumbering) {
    EXPECT_EQ(comparisonFunctionGL(0, GL_LESS), GLenum(GL_NEVER));
    EXPECT_EQ(comparisonFunctionGL(7, GL_LESS), GLenum(GL_GREATER));
    EXPECT_EQ(blendFactorGL(2, GL_ONE), GLenum(GL_CONSTANT_COLOR));
    EXPECT_EQ(blendFactorGL(7, GL_ONE), GLenum(GL_SRC_ALPHA_SATURATE));
    EXPECT_EQ(blendFactorGL(12, GL_ONE), GLenum(GL_ONE_MINUS_DST_ALPHA));
    EXPECT_EQ(blendEquationGL(2), GLenum(GL_FUNC_REVERSE_SUBTRACT));
    EXPECT_EQ(blendEquationGL(4), GLenum(GL_MAX));
    EXPECT_EQ(stencilOperationGL(3), GLenum(GL_INCR));
    EXPECT_EQ(stencilOperationGL(4), GLenum(GL_INCR_WRAP));
    EXPECT_EQ(stencilOperationGL(7), GLenum(GL_INVERT));
}

}
}
