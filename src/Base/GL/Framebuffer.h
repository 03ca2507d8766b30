#pragma once
// A framebuffer object with its viewport: textures, texture layers and renderbuffers attached as
// colour, depth and stencil targets, clears, blits and read-back (blocking or into a pixel-pack
// buffer for asynchronous read-back). Views render into one; Framebuffer::wrap(0, …) stands for the
// default framebuffer of a window.

#include <initializer_list>

#include "Base/GL/Buffer.h"
#include "Base/GL/TextureFormat.h"
#include "Base/Image.h"
#include "Base/MathTypes.h"
#include "Base/Range.h"

namespace LumaraEngine::GL {

class BufferImage2D;
class Renderbuffer;
class Texture2D;
class Texture2DArray;

enum class FramebufferTarget: GLenum { Read = GL_READ_FRAMEBUFFER, Draw = GL_DRAW_FRAMEBUFFER };

// Bits of clear() and blit().
struct FramebufferClear {
    static constexpr GLbitfield Color = GL_COLOR_BUFFER_BIT;
    static constexpr GLbitfield Depth = GL_DEPTH_BUFFER_BIT;
    static constexpr GLbitfield Stencil = GL_STENCIL_BUFFER_BIT;
};

class Framebuffer {
public:
    enum class Status: GLenum {
        Complete = GL_FRAMEBUFFER_COMPLETE,
        IncompleteAttachment = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT,
        IncompleteMissingAttachment = GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT,
        IncompleteDrawBuffer = GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER,
        IncompleteReadBuffer = GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER,
        Unsupported = GL_FRAMEBUFFER_UNSUPPORTED,
        IncompleteMultisample = GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE,
        IncompleteLayerTargets = GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS,
        Undefined = GL_FRAMEBUFFER_UNDEFINED,
    };

    struct ColorAttachment {
        constexpr explicit ColorAttachment(GLuint index): index{index} {}
        GLuint index;
    };
    enum class BufferAttachment: GLenum {
        Depth = GL_DEPTH_ATTACHMENT,
        Stencil = GL_STENCIL_ATTACHMENT,
        DepthStencil = GL_DEPTH_STENCIL_ATTACHMENT,
    };
    // Either kind of attachment point.
    class Attachment {
    public:
        constexpr Attachment(ColorAttachment color): _value{GL_COLOR_ATTACHMENT0 + color.index} {}
        constexpr Attachment(BufferAttachment buffer): _value{GLenum(buffer)} {}
        constexpr GLenum value() const { return _value; }
    private:
        GLenum _value;
    };

    // An uncreated framebuffer (id 0 without ownership); needs no context.
    explicit Framebuffer(NoCreateT) noexcept {}
    // Creates a framebuffer object with the given viewport (current context required).
    explicit Framebuffer(const Range2Di& viewport);
    // A non-owning handle of an existing framebuffer (0: the default framebuffer).
    static Framebuffer wrap(GLuint id, const Range2Di& viewport);
    ~Framebuffer();
    Framebuffer(Framebuffer&& other) noexcept;
    Framebuffer& operator=(Framebuffer&& other) noexcept;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    GLuint id() const { return _id; }
    const Range2Di& viewport() const { return _viewport; }
    // Sets the viewport; applied to GL at once when the framebuffer is bound for drawing.
    Framebuffer& setViewport(const Range2Di& viewport);

    // Binds for drawing and reading and applies the viewport.
    Framebuffer& bind();
    // Binds to one target only (the viewport is applied for Draw).
    Framebuffer& bind(FramebufferTarget target);

    // Completeness for a target (binds the framebuffer there).
    Status checkStatus(FramebufferTarget target);

    Framebuffer& attachTexture(Attachment attachment, Texture2D& texture, int level);
    Framebuffer& attachTextureLayer(Attachment attachment, Texture2DArray& texture, int layer, int level);
    Framebuffer& attachRenderbuffer(Attachment attachment, Renderbuffer& renderbuffer);
    Framebuffer& detach(Attachment attachment);
    // Fragment output i goes to the i-th colour attachment of the list (GL_NONE for -1).
    Framebuffer& mapForDraw(std::initializer_list<int> colorAttachments);
    // Tells the driver the contents of the attachments are no longer needed (GL 4.3 or
    // GL_ARB_invalidate_subdata; a hint, so nothing happens without them).
    Framebuffer& invalidate(std::initializer_list<Attachment> attachments);
    // The colour attachment that read() and blits read from.
    Framebuffer& mapForRead(ColorAttachment attachment);

    // Clears the buffers of the mask with the current clear values (binds for drawing).
    Framebuffer& clear(GLbitfield mask);
    Framebuffer& clearColor(int drawBuffer, const Color4& color);
    Framebuffer& clearColor(int drawBuffer, const Vector4ui& color);
    Framebuffer& clearColor(int drawBuffer, const Vector4i& color);
    Framebuffer& clearDepth(float depth);
    Framebuffer& clearDepthStencil(float depth, int stencil);

    // Reads pixels of `rectangle` in `format` (waits for the GPU); empty on a GL error.
    Image2D read(const Range2Di& rectangle, PixelFormat format);
    // Starts an asynchronous read into the image's pixel-pack buffer (resized as needed); insert a
    // Fence afterwards and read the image once it is signaled.
    void read(const Range2Di& rectangle, BufferImage2D& image, BufferUsage usage = BufferUsage::StreamRead);

    // Copies a rectangle between framebuffers (filter GL_NEAREST or GL_LINEAR).
    static void blit(Framebuffer& source, Framebuffer& destination, const Range2Di& sourceRectangle,
        const Range2Di& destinationRectangle, GLbitfield mask, GLenum filter = GL_NEAREST);

private:
    GLuint _id = 0;
    bool _owned = false;
    Range2Di _viewport;
};

}
