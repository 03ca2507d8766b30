#pragma once
// `ViewBuffers`: the render targets of one view buffer index of the renderer: the offscreen colour
// and depth target with its multisampled twin (used while bloom is on), the small tile-feedback
// target with its asynchronous read-back, and the shadow maps of the frame. Every GL object starts
// uncreated; `AbstractRenderer::setViewportSize` creates and resizes them.

#include <cstdint>
#include <vector>

#include "Base/GL/BufferImage.h"
#include "Base/GL/Fence.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/Texture2DArray.h"
#include "Base/MathTypes.h"

namespace LumaraEngine {

class ViewBuffers {
public:
    // Nothing created; needs no GL context. Destruction releases in reverse order.
    ViewBuffers() noexcept = default;

    ViewBuffers(ViewBuffers&&) noexcept = default;
    ViewBuffers& operator=(ViewBuffers&&) noexcept = default;
    ViewBuffers(const ViewBuffers&) = delete;
    ViewBuffers& operator=(const ViewBuffers&) = delete;

    // The resolve target: RGBA16F colour and DEPTH_COMPONENT24 depth textures.
    GL::Texture2D _colorTexture{GL::NoCreate};
    // Multisampled colour, RGBA16F with 4 samples.
    GL::Renderbuffer _colorBufferMS{GL::NoCreate};
    GL::Texture2D _depthTexture{GL::NoCreate};
    // Multisampled depth and stencil, DEPTH24_STENCIL8 with 4 samples.
    GL::Renderbuffer _depthStencilBufferMS{GL::NoCreate};
    GL::Framebuffer _framebuffer{GL::NoCreate};
    GL::Framebuffer _framebufferMS{GL::NoCreate};
    // Tile feedback: RGBA32UI colour and DEPTH24_STENCIL8 depth at a sixteenth of the view size.
    GL::Texture2D _tileFeedbackTexture{GL::NoCreate};
    GL::Renderbuffer _tileFeedbackDepthStencil{GL::NoCreate};
    GL::Framebuffer _tileFeedbackBuffer{GL::NoCreate};
    Vector2i _tileFeedbackSize{0};
    // Where the feedback is read back to (RGBA32UI of the feedback size), and the fence of the
    // read that is still pending, if any.
    GL::BufferImage2D _tileFeedbackImage{GL::NoCreate};
    GL::Fence _tileFeedbackFence;
    // The frame's shadow maps: a 2D array texture, one framebuffer per layer, the layer count.
    GL::Texture2DArray _shadowTexture{GL::NoCreate};
    std::vector<GL::Framebuffer> _shadowFramebuffers;
    std::uint32_t _shadowLayerCount = 0;
    // The size of the last setViewportSize() of this index.
    Vector2i _offscreenSize{0};
};

}
