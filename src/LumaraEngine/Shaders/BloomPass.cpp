/*
 * Blurs the bright parts of the scene by drawing one full-screen triangle repeatedly with a single
 * Bloom program, whose flags choose the stage. Target 0 takes the horizontal draw and target 1 the
 * vertical one, so after each iteration texture 1 holds the newest result, and the final blend
 * reads it. Most setters only store a value for the next draw(), while setViewportSize() and
 * setKernelSize() create GL objects at once.
 */
#include "LumaraEngine/Shaders/BloomPass.h"

#include <algorithm>

#include "Base/Assert.h"

namespace LumaraEngine::Shaders {

BloomPass::BloomPass(): _shader{std::make_unique<Bloom>(9)} {
    /* The vertex shader makes the triangle from the vertex index alone */
    _fullScreenTriangle.setPrimitive(MeshPrimitive::Triangles).setCount(3);
}

BloomPass& BloomPass::setViewportSize(const Vector2i& size) {
    // With zero passes the targets are neither created nor resized, so raising the count later
    // needs another setViewportSize() before draw().
    if(_numberOfFilterPasses == 0) return *this;

    // Integer division: 1920x1080 becomes 240x135. A 5x5 view would give 0x0 and is raised to 1x1,
    // because texture storage cannot have a zero side.
    const Vector2i reduced{std::max(size.x/8, 1), std::max(size.y/8, 1)};
    const Range2Di viewport{Vector2i{0}, reduced};
    for(GL::Framebuffer& framebuffer: _offscreenFb) {
        // An id of 0 marks a framebuffer still in its NoCreate state. An existing one is kept and
        // lets go of its old texture before the loop below replaces it.
        if(!framebuffer.id()) framebuffer = GL::Framebuffer{viewport};
        else framebuffer.bind().detach(GL::Framebuffer::ColorAttachment{0});
    }
    for(int i = 0; i != 2; ++i) {
        GL::Texture2D texture;
        // Linear magnification smooths the small texture when the blend stretches it over the
        // larger viewport. Clamping keeps samples beyond an edge from wrapping to the opposite
        // side.
        texture.setStorage(1, GL::TextureFormat::RGBA8, reduced)
            .setMagnificationFilter(GL::SamplerFilter::Linear)
            .setMinificationFilter(GL::SamplerFilter::Nearest)
            .setWrapping(GL::SamplerWrapping::ClampToEdge);
        _bloomTextures[i] = std::move(texture);
        _offscreenFb[i].attachTexture(GL::Framebuffer::ColorAttachment{0}, _bloomTextures[i], 0)
            .mapForDraw({0})
            .setViewport(viewport);
    }
    _reducedSize = reduced;
    return *this;
}

BloomPass& BloomPass::setExposure(const float exposure) {
    _exposure = exposure;
    return *this;
}

BloomPass& BloomPass::setThreshold(const float threshold) {
    _threshold = threshold;
    return *this;
}

BloomPass& BloomPass::setIntensity(const float intensity) {
    _intensity = intensity;
    return *this;
}

BloomPass& BloomPass::setKernelSize(const std::uint32_t kernelSize) {
    _shader = std::make_unique<Bloom>(kernelSize);
    _kernelSize = kernelSize;
    return *this;
}

BloomPass& BloomPass::setNumberOfFilterPasses(const std::uint32_t passes) {
    _numberOfFilterPasses = passes;
    return *this;
}

BloomPass& BloomPass::setSceneTextures(GL::Texture2D& texture) {
    _sceneTexture = &texture;
    return *this;
}

void BloomPass::draw(GL::Framebuffer& target, const Range2Di& viewport) {
    if(_numberOfFilterPasses == 0) return;
    if(!_offscreenFb[0].id()) LUMARA_INTERNAL_ASSERT_FAILED("_offscreenFb[0]");

    Bloom& shader = *_shader;
    // Uploaded on every draw, so a program newly built by setKernelSize() receives the stored
    // values too.
    shader.setThreshold(_threshold).setExposure(_exposure).setIntensity(_intensity);
    if(_sceneTexture) shader.bindSceneTextures(*_sceneTexture);

    const Range2Di reduced{Vector2i{0}, _reducedSize};
    // Five passes make ten draws. Each one samples the bloom texture that is not attached to the
    // bound framebuffer, since reading the attached one would be an undefined feedback loop.
    for(std::uint32_t i = 0; i != _numberOfFilterPasses; ++i) {
        /* Horizontal: the first pass reads the scene through the brightness mask, later ones the
           previous vertical result */
        _offscreenFb[0].setViewport(reduced).bind();
        // The triangle overwrites the whole target, so the driver need not preserve the old
        // contents.
        _offscreenFb[0].invalidate({GL::Framebuffer::ColorAttachment{0}});
        shader.bindBloomTexture(_bloomTextures[1])
            .configure(i == 0 ? Bloom::Flags{Bloom::Flag::Mask} : Bloom::Flags{})
            .draw(_fullScreenTriangle);

        _offscreenFb[1].setViewport(reduced).bind();
        _offscreenFb[1].invalidate({GL::Framebuffer::ColorAttachment{0}});
        shader.bindBloomTexture(_bloomTextures[0])
            .configure(Bloom::Flag::Vertical)
            .draw(_fullScreenTriangle);
    }

    target.setViewport(viewport).bind();
    shader.bindBloomTexture(_bloomTextures[1])
        .configure(Bloom::Flag::Blend)
        .draw(_fullScreenTriangle);
    GL::Texture2D::unbind(0);
}

}
