#pragma once
// The renderer's bloom pass: extracts the bright parts of a view's scene colour at one eighth of
// the view size, blurs them in ping-pong passes between two small RGBA8 targets and blends them,
// tone-mapped, over the target framebuffer. Created when bloom is first switched on.

#include <cstdint>
#include <memory>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/Mesh.h"
#include "Base/GL/Texture2D.h"
#include "Base/MathTypes.h"
#include "Base/Range.h"
#include "LumaraEngine/Shaders/Bloom.h"

namespace LumaraEngine::Shaders {

class BloomPass {
public:
    // Builds the program with the default kernel of 9 taps; the targets come with the first
    // setViewportSize(). Needs a current GL context.
    BloomPass();

    // Sizes the blur targets to size / 8 (each side at least 1), creating the framebuffers on first
    // use. Nothing when the number of filter passes is 0.
    BloomPass& setViewportSize(const Vector2i& size);
    // Stored and uploaded at the next draw().
    BloomPass& setExposure(float exposure);
    BloomPass& setThreshold(float threshold);
    BloomPass& setIntensity(float intensity);
    // Rebuilds the program with `kernelSize` taps (at most 21, fatal otherwise).
    BloomPass& setKernelSize(std::uint32_t kernelSize);
    // Blur passes (a horizontal and a vertical draw each); 0 switches the pass off.
    BloomPass& setNumberOfFilterPasses(std::uint32_t passes);
    // The scene colour texture that draw() reads; not owned, keep it alive.
    BloomPass& setSceneTextures(GL::Texture2D& texture);

    // Blurs the scene's bright parts and draws scene + bloom, tone-mapped, into `target` over
    // `viewport`. Nothing when the number of filter passes is 0; before setViewportSize() it aborts.
    void draw(GL::Framebuffer& target, const Range2Di& viewport);

    std::uint32_t numberOfFilterPasses() const { return _numberOfFilterPasses; }
    float exposure() const { return _exposure; }
    float threshold() const { return _threshold; }
    float intensity() const { return _intensity; }
    std::uint32_t kernelSize() const { return _kernelSize; }
    // The size of the blur targets; zero before the first setViewportSize().
    Vector2i reducedSize() const { return _reducedSize; }
    // The blur targets (uncreated before the first setViewportSize()).
    GL::Texture2D& bloomTexture(int index) { return _bloomTextures[index]; }

private:
    std::unique_ptr<Bloom> _shader;
    GL::Framebuffer _offscreenFb[2]{GL::Framebuffer{GL::NoCreate}, GL::Framebuffer{GL::NoCreate}};
    GL::Texture2D* _sceneTexture = nullptr;
    GL::Texture2D _bloomTextures[2]{GL::Texture2D{GL::NoCreate}, GL::Texture2D{GL::NoCreate}};
    GL::Mesh _fullScreenTriangle;
    std::uint32_t _numberOfFilterPasses = 5;
    float _exposure = 1.0f, _threshold = 1.0f, _intensity = 2.0f;
    std::uint32_t _kernelSize = 9;
    Vector2i _reducedSize{0};
};

}
