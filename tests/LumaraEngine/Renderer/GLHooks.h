#pragma once
// Test hooks into libepoxy's GL entry points (they are writable function pointers): record the GL
// state every draw call of the renderer runs with, report chosen programs as still linking, and
// give fence polls a chosen result, for the states a software driver never shows by itself. Each
// hook is installed for the lifetime of its object, one object of a kind at a time.

#include <algorithm>
#include <iterator>
#include <vector>

#include <epoxy/gl.h>

namespace LumaraEngine::Test {

// The state one draw call ran with.
struct DrawRecord {
    GLint program = 0;
    GLint drawFramebuffer = 0;
    GLint depthFunction = 0;
    GLboolean depthMask = GL_FALSE;
    GLboolean colorMask = GL_FALSE;
    bool depthTest = false;
    bool blending = false;
    bool stencilTest = false;
    GLint stencilPass = 0;
    bool cullFace = false;
    // Draws of one multi-draw call, 1 for a single draw.
    GLsizei drawCount = 1;
};

// Records every glDrawArrays, glDrawElementsBaseVertex, glMultiDrawArrays, glMultiDrawElements and
// glMultiDrawElementsBaseVertex while it lives.
class DrawRecorder {
public:
    DrawRecorder() {
        active() = this;
        install(epoxy_glDrawArrays, drawArrays, realDrawArrays());
        install(epoxy_glDrawElementsBaseVertex, drawElementsBaseVertex, realDrawElementsBaseVertex());
        install(epoxy_glMultiDrawArrays, multiDrawArrays, realMultiDrawArrays());
        install(epoxy_glMultiDrawElements, multiDrawElements, realMultiDrawElements());
        install(epoxy_glMultiDrawElementsBaseVertex, multiDrawElementsBaseVertex, realMultiDrawElementsBaseVertex());
    }
    ~DrawRecorder() {
        epoxy_glDrawArrays = realDrawArrays();
        epoxy_glDrawElementsBaseVertex = realDrawElementsBaseVertex();
        epoxy_glMultiDrawArrays = realMultiDrawArrays();
        epoxy_glMultiDrawElements = realMultiDrawElements();
        epoxy_glMultiDrawElementsBaseVertex = realMultiDrawElementsBaseVertex();
        active() = nullptr;
    }
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    // The draws of one program, in order.
    std::vector<DrawRecord> of(GLuint program) const {
        std::vector<DrawRecord> out;
        std::copy_if(draws.begin(), draws.end(), std::back_inserter(out),
            [&](const DrawRecord& r) { return r.program == GLint(program); });
        return out;
    }

    std::vector<DrawRecord> draws;

private:
    template<class F> static void install(F& pointer, F hook, F& real) {
        real = pointer;
        pointer = hook;
    }
    /* An entry point of libepoxy not called yet points at a stub that resolves it only while the
       pointer still points at the stub itself: the pointer goes back for the call, and what it
       holds afterwards is the real function */
    template<class F, class... Args> static void forward(F& pointer, F hook, F& real, Args... args) {
        pointer = real;
        real(args...);
        real = pointer;
        pointer = hook;
    }

    static DrawRecorder*& active() { static DrawRecorder* recorder = nullptr; return recorder; }
    static decltype(epoxy_glDrawArrays)& realDrawArrays() { static decltype(epoxy_glDrawArrays) f; return f; }
    static decltype(epoxy_glDrawElementsBaseVertex)& realDrawElementsBaseVertex() {
        static decltype(epoxy_glDrawElementsBaseVertex) f; return f;
    }
    static decltype(epoxy_glMultiDrawArrays)& realMultiDrawArrays() { static decltype(epoxy_glMultiDrawArrays) f; return f; }
    static decltype(epoxy_glMultiDrawElements)& realMultiDrawElements() {
        static decltype(epoxy_glMultiDrawElements) f; return f;
    }
    static decltype(epoxy_glMultiDrawElementsBaseVertex)& realMultiDrawElementsBaseVertex() {
        static decltype(epoxy_glMultiDrawElementsBaseVertex) f; return f;
    }

    static void record(GLsizei drawCount) {
        DrawRecord r;
        glGetIntegerv(GL_CURRENT_PROGRAM, &r.program);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &r.drawFramebuffer);
        glGetIntegerv(GL_DEPTH_FUNC, &r.depthFunction);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &r.depthMask);
        GLboolean colorMask[4]{};
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        r.colorMask = colorMask[0];
        r.depthTest = glIsEnabled(GL_DEPTH_TEST);
        r.blending = glIsEnabled(GL_BLEND);
        r.stencilTest = glIsEnabled(GL_STENCIL_TEST);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &r.stencilPass);
        r.cullFace = glIsEnabled(GL_CULL_FACE);
        r.drawCount = drawCount;
        if(active()) active()->draws.push_back(r);
    }

    static void APIENTRY drawArrays(GLenum mode, GLint first, GLsizei count) {
        record(1);
        forward(epoxy_glDrawArrays, drawArrays, realDrawArrays(), mode, first, count);
    }
    static void APIENTRY drawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
        GLint baseVertex)
    {
        record(1);
        forward(epoxy_glDrawElementsBaseVertex, drawElementsBaseVertex, realDrawElementsBaseVertex(), mode, count, type,
            indices, baseVertex);
    }
    static void APIENTRY multiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawCount) {
        record(drawCount);
        forward(epoxy_glMultiDrawArrays, multiDrawArrays, realMultiDrawArrays(), mode, first, count, drawCount);
    }
    static void APIENTRY multiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
        GLsizei drawCount)
    {
        record(drawCount);
        forward(epoxy_glMultiDrawElements, multiDrawElements, realMultiDrawElements(), mode, count, type, indices,
            drawCount);
    }
    static void APIENTRY multiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
        const void* const* indices, GLsizei drawCount, const GLint* baseVertex)
    {
        record(drawCount);
        forward(epoxy_glMultiDrawElementsBaseVertex, multiDrawElementsBaseVertex, realMultiDrawElementsBaseVertex(), mode,
            count, type, indices, drawCount, baseVertex);
    }
};

// While it lives, the link of the listed programs reports itself unfinished
// (GL_COMPLETION_STATUS_KHR is GL_FALSE), as a driver that links in the background does.
class StillLinking {
public:
    explicit StillLinking(std::vector<GLuint> programs) {
        linking() = std::move(programs);
        real() = epoxy_glGetProgramiv;
        epoxy_glGetProgramiv = hook;
    }
    ~StillLinking() {
        epoxy_glGetProgramiv = real();
        linking().clear();
    }
    StillLinking(const StillLinking&) = delete;
    StillLinking& operator=(const StillLinking&) = delete;

private:
    static std::vector<GLuint>& linking() { static std::vector<GLuint> programs; return programs; }
    static decltype(epoxy_glGetProgramiv)& real() { static decltype(epoxy_glGetProgramiv) f; return f; }
    static void APIENTRY hook(GLuint program, GLenum name, GLint* value) {
        if(name == GL_COMPLETION_STATUS_KHR &&
           std::find(linking().begin(), linking().end(), program) != linking().end())
        {
            *value = GL_FALSE;
            return;
        }
        /* As DrawRecorder::forward() */
        epoxy_glGetProgramiv = real();
        real()(program, name, value);
        real() = epoxy_glGetProgramiv;
        epoxy_glGetProgramiv = hook;
    }
};

// While it lives, every glClientWaitSync answers `result` (GL_TIMEOUT_EXPIRED for a GPU that has
// not caught up, GL_WAIT_FAILED for a failed wait) without looking at the sync object.
class FenceResult {
public:
    explicit FenceResult(GLenum result) {
        answer() = result;
        real() = epoxy_glClientWaitSync;
        epoxy_glClientWaitSync = hook;
    }
    ~FenceResult() { epoxy_glClientWaitSync = real(); }
    FenceResult(const FenceResult&) = delete;
    FenceResult& operator=(const FenceResult&) = delete;

private:
    static GLenum& answer() { static GLenum result = GL_ALREADY_SIGNALED; return result; }
    static decltype(epoxy_glClientWaitSync)& real() { static decltype(epoxy_glClientWaitSync) f; return f; }
    static GLenum APIENTRY hook(GLsync, GLbitfield, GLuint64) { return answer(); }
};

}
