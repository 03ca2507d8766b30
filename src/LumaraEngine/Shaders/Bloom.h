#pragma once
// The bloom program of the renderer: one separable blur direction per draw over the internal
// "Bloom.frag", with a binomial kernel baked into the fragment source, plus the bright-part mask and
// the final blend-and-tone-map step. BloomPass drives it; see there.

#include <cstdint>
#include <string>
#include <vector>

#include "Base/EnumSet.h"
#include "Base/GL/AbstractShaderProgram.h"

namespace LumaraEngine::GL { class Texture2D; }

namespace LumaraEngine::Shaders {

class Bloom: public GL::AbstractShaderProgram {
public:
    // What one draw does (see configure()).
    enum class Flag: std::uint32_t {
        Vertical = 0x2,
        Blend = 0x8,
        Mask = 0x10,
    };
    using Flags = EnumSet<Flag>;

    // The blur weights of a kernel of `kernelSize` taps (raised to odd), centre first: kernelSize/2 + 1
    // values, the middle binomial coefficients of a wider row divided by their sum. kernelSize must
    // be at most 21.
    static std::vector<double> weights(std::uint32_t kernelSize);
    // The text put before "Bloom.frag": the WEIGHTS array and the KERNEL_SIZE define.
    static std::string kernelSource(std::uint32_t kernelSize);

    // Compiles and links the program for `kernelSize` taps (at most 21, fatal "Bloom::Bloom(): Kernel
    // size too big" otherwise; even sizes are raised to the next odd one). Compile or link failures
    // are fatal. Needs a current GL 3.3 context.
    explicit Bloom(std::uint32_t kernelSize = 9);

    // Binds the scene colour texture to unit 0.
    Bloom& bindSceneTextures(GL::Texture2D& texture);
    // Binds the bloom texture that the draw reads to unit 2.
    Bloom& bindBloomTexture(GL::Texture2D& texture);
    // Set the uniforms at once.
    Bloom& setExposure(float exposure);
    Bloom& setThreshold(float threshold);
    Bloom& setIntensity(float intensity);
    // Sets "vertical", "mask" and "blend" to 1 or 0 from the flags.
    Bloom& configure(Flags flags);

private:
    GLint _exposureUniform = -1, _thresholdUniform = -1, _verticalUniform = -1,
        _bloomIntensityUniform = -1, _blendUniform = -1, _maskUniform = -1;
};

LUMARA_ENUM_FLAGS(Bloom::Flag)

}
