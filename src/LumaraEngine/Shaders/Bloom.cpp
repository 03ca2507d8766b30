/*
 * Turns a tap count into a blur program: weights() computes one half of a symmetric binomial
 * kernel, kernelSource() prints it as GLSL, and the constructor compiles that text in front of the
 * fragment source. The kernel is therefore fixed per object, and another size needs another Bloom.
 * The remaining settings are uniforms whose locations are looked up once after linking. The bind
 * methods and the sampler uniforms must agree on units 0 and 2.
 */
#include "LumaraEngine/Shaders/Bloom.h"

#include "Base/Assert.h"
#include "Base/Format.h"
#include "Base/GL/Context.h"
#include "Base/GL/Texture2D.h"
#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

namespace {

constexpr std::uint32_t MaxKernelSize = 21;

// Setting the lowest bit turns 8 into 9 and leaves 9 alone. Since the limit is odd, the raised
// size cannot exceed it.
std::uint32_t oddKernelSize(std::uint32_t kernelSize) {
    LUMARA_ASSERT(kernelSize <= MaxKernelSize, "Bloom::Bloom(): Kernel size too big");
    return kernelSize | 1u;
}

// Multiplies and divides in turn, so each step is itself a whole binomial: for n = 5, k = 2 the
// result goes 1, 4, 10. Needs k <= n, as the arithmetic is unsigned.
double binomial(std::uint32_t n, std::uint32_t k) {
    double result = 1.0;
    for(std::uint32_t i = 1; i <= k; ++i) result = result*double(n - k + i)/double(i);
    return result;
}

}

// For 5 taps, trim is 1 and the row is 8. Its coefficients 28, 56, 70, 56, 28 sum to 238, giving
// 70/238, 56/238 and 28/238. The sum covers both sides, so the centre plus twice the others makes
// 1.
std::vector<double> Bloom::weights(const std::uint32_t kernelSizeIn) {
    const std::uint32_t kernelSize = oddKernelSize(kernelSizeIn);
    const std::uint32_t half = kernelSize/2;
    const std::uint32_t count = half + 1;
    const std::uint32_t trim = count/2;
    /* The kernelSize middle coefficients of row m: the tails of the wider row are dropped because
       their weights are too small to matter */
    const std::uint32_t row = kernelSize + 2*trim + 1;
    std::vector<double> coefficients;
    double sum = 0.0;
    for(std::uint32_t j = trim + 1; j <= trim + kernelSize; ++j) {
        coefficients.push_back(binomial(row, j));
        sum += coefficients.back();
    }
    std::vector<double> out(count);
    for(std::uint32_t i = 0; i != count; ++i) out[i] = coefficients[half + i]/sum;
    return out;
}

std::string Bloom::kernelSource(const std::uint32_t kernelSize) {
    const std::vector<double> w = weights(kernelSize);
    std::string out = format("highp float WEIGHTS[{}] = float[] (", w.size());
    for(std::size_t i = 0; i + 1 < w.size(); ++i) formatAppend(out, "{:.10}, ", w[i]);
    formatAppend(out, "{:.10});\n", w.back());
    // The number of weights, not of taps: 5 for a 9-tap kernel.
    formatAppend(out, "#define KERNEL_SIZE {}\n", w.size());
    return out;
}

Bloom::Bloom(const std::uint32_t kernelSize) {
    const std::string kernel = kernelSource(kernelSize);

    if(!GL::Context::current().isVersionSupported(GL::Version::GL330))
        Fatal{} << "Magnum::GL: required version" << "GL 3.3" << "is not supported";

    GL::Shader vert = loadInternalShader("FullScreenTriangle.vert", GL::Shader::Type::Vertex);
    GL::Shader frag{getVersionGLSL(), GL::Shader::Type::Fragment};
    frag.addSource(kernel);
    frag.addSource(loadInternalShaderSource("Bloom.frag"));

    // Both stages are submitted before either is checked, so the driver may compile them side by
    // side.
    vert.submitCompile();
    frag.submitCompile();
    LUMARA_INTERNAL_ASSERT(vert.checkCompile());
    LUMARA_INTERNAL_ASSERT(frag.checkCompile());
    attachShaders({vert, frag});
    LUMARA_INTERNAL_ASSERT(link());

    _exposureUniform = uniformLocation("exposure");
    _thresholdUniform = uniformLocation("threshold");
    _verticalUniform = uniformLocation("vertical");
    _bloomIntensityUniform = uniformLocation("bloomIntensity");
    _blendUniform = uniformLocation("blend");
    _maskUniform = uniformLocation("mask");
    setUniform(uniformLocation("sceneTexture"), std::int32_t{0});
    setUniform(uniformLocation("bloomTexture"), std::int32_t{2});
}

Bloom& Bloom::bindSceneTextures(GL::Texture2D& texture) {
    texture.bind(0);
    return *this;
}

Bloom& Bloom::bindBloomTexture(GL::Texture2D& texture) {
    texture.bind(2);
    return *this;
}

Bloom& Bloom::setExposure(const float exposure) {
    setUniform(_exposureUniform, exposure);
    return *this;
}

Bloom& Bloom::setThreshold(const float threshold) {
    setUniform(_thresholdUniform, threshold);
    return *this;
}

Bloom& Bloom::setIntensity(const float intensity) {
    setUniform(_bloomIntensityUniform, intensity);
    return *this;
}

Bloom& Bloom::configure(const Flags flags) {
    // All three uniforms are written on each call, so a flag left out is switched off.
    setUniform(_verticalUniform, std::int32_t(flags & Flag::Vertical ? 1 : 0));
    setUniform(_maskUniform, std::int32_t(flags & Flag::Mask ? 1 : 0));
    setUniform(_blendUniform, std::int32_t(flags & Flag::Blend ? 1 : 0));
    return *this;
}

}
