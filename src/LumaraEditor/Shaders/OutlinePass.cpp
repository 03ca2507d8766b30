/*
 * Draws the selection outline by jump flooding: draw() seeds a position texture from the mask,
 * spreads the positions between two textures with shrinking spacings, and blends the result over
 * the target. setViewportSize() creates the textures and framebuffers, so it and setMaskTexture()
 * come before the first draw(). The mask is kept as a plain pointer and has to outlive the draws
 * that use it.
 */
#include "LumaraEditor/Shaders/OutlinePass.h"

#include <algorithm>
#include <cmath>

#include "Base/Assert.h"

namespace LumaraEngine::Shaders {

// Gives the powers of two from the largest not above d - 1 down to 1, where d is the width rounded
// down and capped at the viewport's diagonal. Width 10 gives 8, 4, 2, 1, which together reach 15
// pixels; width 2 gives just 1.
std::vector<std::uint32_t> OutlinePass::floodSpacings(const float width, const Vector2i& size) {
    const float diagonal = std::sqrt(float(size.x)*float(size.x) + float(size.y)*float(size.y));
    const float limited = std::min(diagonal, width);
    const std::uint32_t d = limited > 0.0f ? std::uint32_t(std::floor(limited)) : 0;
    std::vector<std::uint32_t> spacings;
    if(d < 2) return spacings;
    int n = 0;
    while((std::uint32_t{2} << n) <= d - 1) ++n;
    for(int k = n; k >= 0; --k) spacings.push_back(std::uint32_t{1} << k);
    return spacings;
}

OutlinePass::OutlinePass():
    _init{std::make_unique<OutlineInit>()},
    _step{std::make_unique<OutlineStep>()},
    _draw{std::make_unique<OutlineDraw>()},
    _positions{GL::Texture2D{}, GL::Texture2D{}} {}

// The programs stay null until reloadShaders() or an assignment fills them in.
OutlinePass::OutlinePass(GL::NoCreateT) noexcept {}

OutlinePass::~OutlinePass() = default;
OutlinePass::OutlinePass(OutlinePass&&) noexcept = default;
OutlinePass& OutlinePass::operator=(OutlinePass&&) noexcept = default;

OutlinePass& OutlinePass::setViewportSize(const Vector2i& vp) {
    if(vp.x*vp.y == 0) LUMARA_INTERNAL_ASSERT_FAILED("vp.product() != 0");
    if(vp == _viewportSize) return *this;

    for(std::size_t i = 0; i != 2; ++i) {
        GL::Texture2D texture;
        // Texels hold positions, and filtering between two of them would give a position that is
        // neither.
        texture.setMagnificationFilter(GL::SamplerFilter::Nearest)
            .setMinificationFilter(GL::SamplerFilter::Nearest, GL::SamplerMipmap::Base)
            .setWrapping(GL::SamplerWrapping::ClampToEdge)
            .setStorage(1, GL::TextureFormat::RG16, vp);
        _positions[i] = std::move(texture);

        GL::Framebuffer fb{Range2Di{{0, 0}, vp}};
        fb.attachTexture(GL::Framebuffer::ColorAttachment{0}, _positions[i], 0);
        if(fb.checkStatus(GL::FramebufferTarget::Draw) != GL::Framebuffer::Status::Complete)
            LUMARA_INTERNAL_ASSERT_FAILED("Gfx::checkFramebufferComplete(fb)");
        _offscreenFb[i] = std::move(fb);
    }
    _viewportSize = vp;
    return *this;
}

OutlinePass& OutlinePass::setMaskTexture(GL::Texture2D& texture) {
    _mask = &texture;
    return *this;
}

OutlinePass& OutlinePass::setWidth(const float width) {
    _width = width;
    return *this;
}

OutlinePass& OutlinePass::setColor(const Color4& color) {
    _color = color;
    return *this;
}

OutlinePass& OutlinePass::reloadShaders() {
    _init = std::make_unique<OutlineInit>();
    _step = std::make_unique<OutlineStep>();
    _draw = std::make_unique<OutlineDraw>();
    return *this;
}

void OutlinePass::draw(GL::Framebuffer& target) {
    // Fails when setViewportSize() has not been called, as the framebuffers come from there.
    LUMARA_INTERNAL_ASSERT(_offscreenFb[0].id());
    if(_width <= 0.0f) return;

    const Vector2 size{float(_viewportSize.x), float(_viewportSize.y)};

    /* Seed: every covered pixel knows itself */
    _offscreenFb[0].bind();
    _init->bindMaskTexture(*_mask);
    _init->setViewport({0.0f, 0.0f}, size);
    _init->draw();
    _step->setViewport({0.0f, 0.0f}, size);

    /* Flooding, halving the spacing each step, between the two position textures */
    std::size_t m = 0;
    for(const std::uint32_t spacing: floodSpacings(_width, _viewportSize)) {
        // Reads texture m and writes the other, since sampling the texture being rendered to is
        // undefined in GL. After the swap m is the newest result again; with no steps at all it
        // stays 0, the seeds.
        _offscreenFb[1 - m].bind();
        _step->bindPositionsTexture(_positions[m]);
        _step->setSpacing(spacing);
        _step->draw();
        m = 1 - m;
    }

    /* The outline, blended over the target */
    target.setViewport(Range2Di{{0, 0}, _viewportSize});
    target.bind();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    _draw->bindMaskTexture(*_mask);
    _draw->bindPositionsTexture(_positions[m]);
    _draw->setWidth(_width);
    _draw->setColor(_color);
    _draw->setViewport({0.0f, 0.0f}, size);
    _draw->draw();
    // Blending ends up off and the depth test on, whatever they were before; the blend function
    // and equation stay as set above.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

}
