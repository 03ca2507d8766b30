/*
 * Checks the bloom blur kernel on the CPU, then the whole bloom pass on a GL context. The kernel
 * tests compare the weights and the generated shader source with binomial coefficients. The pass
 * tests draw a synthetic scene into an 8-bit target, read the pixels back and compare them with a
 * CPU model built on the same weights: threshold, reduction by eight, horizontal and vertical
 * blur, linear magnification, tone mapping. A viewport size has to be set before drawing, because
 * that creates the offscreen targets.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/Texture2D.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Shaders/Bloom.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

// Multiplying before dividing keeps each intermediate a whole number, itself a binomial
// coefficient: C(8, 2) runs through 1, 7 and 28.
double binomial(int n, int k) {
    double result = 1.0;
    for(int i = 1; i <= k; ++i) result = result*(n - k + i)/i;
    return result;
}

TEST(BloomKernel, WeightsAreTheMiddleBinomialsCentreFirst) {
    // `row` and `first` locate the kernel's leftmost tap in Pascal's triangle; `count` is the
    // number of stored weights, from the centre outwards.
    struct Case { std::uint32_t kernelSize; int row, first; std::size_t count; };
    /* kernel 5: C(8, 2..6); 9: C(14, 3..11); 10 behaves like 11: C(18, 4..14); 21: C(32, 6..26);
       0 behaves like 1: C(2, 1), a single weight of 1 */
    const Case cases[]{{5, 8, 2, 3}, {9, 14, 3, 5}, {10, 18, 4, 6}, {11, 18, 4, 6}, {21, 32, 6, 11}, {0, 2, 1, 1}};
    for(const Case& c: cases) {
        SCOPED_TRACE(c.kernelSize);
        const std::vector<double> w = Bloom::weights(c.kernelSize);
        ASSERT_EQ(w.size(), c.count);
        // Only one half is stored, so 3 weights stand for 5 taps with the centre counted once.
        const int size = int(2*c.count - 1);
        double sum = 0.0;
        for(int j = c.first; j != c.first + size; ++j) sum += binomial(c.row, j);
        const int centre = c.first + size/2;
        for(std::size_t i = 0; i != w.size(); ++i)
            EXPECT_DOUBLE_EQ(w[i], binomial(c.row, centre + int(i))/sum) << i;
        /* The whole symmetric kernel sums to one */
        double total = w[0];
        for(std::size_t i = 1; i != w.size(); ++i) total += 2.0*w[i];
        EXPECT_NEAR(total, 1.0, 1e-12);
    }
    // Row 8, columns 2 to 6, is 28, 56, 70, 56, 28, which adds up to 238.
    const std::vector<double> five = Bloom::weights(5);
    EXPECT_DOUBLE_EQ(five[0], 70.0/238.0);
    EXPECT_DOUBLE_EQ(five[1], 56.0/238.0);
    EXPECT_DOUBLE_EQ(five[2], 28.0/238.0);
}

TEST(BloomKernel, SourceDeclaresTheWeightsWithTenDigits) {
    // The KERNEL_SIZE macro holds the number of stored weights, not the requested size: 5 becomes
    // 3.
    EXPECT_EQ(Bloom::kernelSource(5),
        "highp float WEIGHTS[3] = float[] (0.2941176471, 0.2352941176, 0.1176470588);\n"
        "#define KERNEL_SIZE 3\n");
    EXPECT_NE(Bloom::kernelSource(9).find("WEIGHTS[5]"), std::string::npos);
    EXPECT_NE(Bloom::kernelSource(9).find("#define KERNEL_SIZE 5\n"), std::string::npos);
}

TEST(BloomKernel, TooBigKernelAborts) {
    LUMARA_EXPECT_ABORT(Bloom::weights(22), "Bloom::Bloom(): Kernel size too big");
}

class BloomGL: public GL::GLTest {
protected:
    void SetUp() override {
        GL::GLTest::SetUp();
        // A fatal failure in the base setup only returns from that function, so this one has to
        // stop by itself before creating GL objects.
        if(HasFatalFailure()) return;
        _target = GL::Texture2D{};
        _target.setStorage(1, GL::TextureFormat::RGBA8, {Size, Size});
        _framebuffer = GL::Framebuffer{Range2Di{{0, 0}, {Size, Size}}};
        // The gray is stored as 64 (0.25 × 255 = 63.75), which tells a pass that draws nothing
        // from one that draws black.
        _framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _target, 0)
            .clearColor(0, Color4{0.25f, 0.25f, 0.25f, 0.25f});
    }

    /* A float scene: black, an 8×8 block of `bright` at pixels 64..71 and one of `dim` at 16..23 */
    GL::Texture2D scene(float bright, float dim) {
        std::vector<float> texels(Size*Size*4, 0.0f);
        for(int y = 0; y != Size; ++y) for(int x = 0; x != Size; ++x) {
            float* texel = texels.data() + 4*(y*Size + x);
            const float value = x >= 64 && x < 72 && y >= 64 && y < 72 ? bright :
                x >= 16 && x < 24 && y >= 16 && y < 24 ? dim : 0.0f;
            texel[0] = texel[1] = texel[2] = value;
            texel[3] = 1.0f;
        }
        GL::Texture2D texture;
        // The float format keeps scene values above 1, such as 3.0, that an 8-bit texture would
        // clamp. Nearest filtering returns exact texels without mixing in neighbours.
        texture.setStorage(1, GL::TextureFormat::RGBA32F, {Size, Size})
            .setSubImage(0, {0, 0}, ImageView2D{PixelFormat::RGBA32F, {Size, Size},
                std::span<const char>{reinterpret_cast<const char*>(texels.data()), texels.size()*4}})
            .setMinificationFilter(GL::SamplerFilter::Nearest)
            .setMagnificationFilter(GL::SamplerFilter::Nearest);
        return texture;
    }

    /* Red channel of every pixel of a texture or of the target, 0..255 */
    static std::vector<int> red(GL::Texture2D& texture) {
        const Image2D image = texture.image(0, PixelFormat::RGBA8Unorm);
        const auto* bytes = reinterpret_cast<const unsigned char*>(image.data().data());
        std::vector<int> out(std::size_t(image.size().x*image.size().y));
        // Four bytes per pixel with red first, so pixel (x, y) lands at y × width + x.
        for(std::size_t i = 0; i != out.size(); ++i) out[i] = bytes[4*i];
        return out;
    }

    // A multiple of eight, so the reduced targets are exactly 16×16 and each scene block fills one
    // whole reduced texel: 64/8 = 8 and 16/8 = 2.
    static constexpr int Size = 128;
    // Left without a GL object because members are constructed before SetUp() runs.
    GL::Texture2D _target{GL::NoCreate};
    GL::Framebuffer _framebuffer{GL::NoCreate};
};

TEST_F(BloomGL, ProgramLinksForEveryKernelSize) {
    for(std::uint32_t kernelSize: {9u, 10u, 21u}) {
        SCOPED_TRACE(kernelSize);
        // Capturing has to start before the shader is constructed, or its compile and link
        // messages are missed.
        TestSupport::CapturedOutput output;
        Bloom bloom{kernelSize};
        EXPECT_TRUE(bloom.isLinked());
        EXPECT_EQ(output.warnings() + output.errors(), "");
    }
    /* A single tap blurs nothing (the blur direction is then unused, which only warns) */
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(Bloom{1}.isLinked());
    EXPECT_EQ(output.errors(), "");
}

TEST_F(BloomGL, PassDefaultsAndReducedSize) {
    BloomPass pass;
    EXPECT_EQ(pass.numberOfFilterPasses(), 5u);
    EXPECT_EQ(pass.exposure(), 1.0f);
    EXPECT_EQ(pass.threshold(), 1.0f);
    EXPECT_EQ(pass.intensity(), 2.0f);
    EXPECT_EQ(pass.kernelSize(), 9u);
    EXPECT_EQ(pass.reducedSize(), Vector2i(0, 0));

    pass.setViewportSize({100, 7});
    // An eighth of the viewport, rounded down but at least 1: 100/8 gives 12, while 7/8 would give
    // an empty texture.
    EXPECT_EQ(pass.reducedSize(), Vector2i(12, 1));
    EXPECT_EQ(pass.bloomTexture(0).size(), Vector2i(12, 1));
    EXPECT_EQ(pass.bloomTexture(1).size(), Vector2i(12, 1));
    EXPECT_EQ(pass.bloomTexture(0).format(), GL::TextureFormat::RGBA8);
    /* Resizing recreates both targets */
    pass.setViewportSize({64, 32});
    EXPECT_EQ(pass.reducedSize(), Vector2i(8, 4));
    EXPECT_EQ(pass.bloomTexture(1).size(), Vector2i(8, 4));
}

TEST_F(BloomGL, NoFilterPassesMeansNoBloom) {
    GL::Texture2D sceneTexture = scene(3.0f, 0.5f);
    BloomPass pass;
    pass.setNumberOfFilterPasses(0).setSceneTextures(sceneTexture);
    pass.setViewportSize({Size, Size});
    EXPECT_EQ(pass.reducedSize(), Vector2i(0, 0));
    pass.draw(_framebuffer, Range2Di{{0, 0}, {Size, Size}});
    // The clear value survives everywhere, so with zero filter passes the draw leaves the target
    // untouched and does not even copy the scene.
    for(int value: red(_target)) ASSERT_EQ(value, 64);
}

TEST_F(BloomGL, DrawBeforeSizingAborts) {
    EXPECT_DEATH({
        BloomPass pass;
        pass.draw(_framebuffer, Range2Di{{0, 0}, {Size, Size}});
    }, testing::HasSubstr("Assertion _offscreenFb[0] failed at "));
}

TEST_F(BloomGL, BrightPixelsSpreadAndEverythingIsToneMapped) {
    // Dim stays below the default threshold of 1. The exposure differs from its default of 1, so
    // ignoring the setter would change the result.
    constexpr float Bright = 3.0f, Dim = 0.5f, Exposure = 0.5f, Intensity = 2.0f;
    GL::Texture2D sceneTexture = scene(Bright, Dim);
    BloomPass pass;
    pass.setKernelSize(5).setNumberOfFilterPasses(1).setExposure(Exposure).setIntensity(Intensity)
        .setSceneTextures(sceneTexture);
    pass.setViewportSize({Size, Size});
    ASSERT_EQ(pass.reducedSize(), Vector2i(16, 16));
    pass.draw(_framebuffer, Range2Di{{0, 0}, {Size, Size}});
    /* Texture unit 0 is left unbound */
    GLint bound = -1;
    // The binding query answers for the active unit, so unit 0 is selected first.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);

    /* The blurred bright part: only reduced texel (8, 8) passed the mask (the dim block's
       luminance is below the threshold), spread by the 5-tap kernel in both directions */
    const std::vector<double> w = Bloom::weights(5);
    const std::vector<int> bloom = red(pass.bloomTexture(1));
    for(int y = 0; y != 16; ++y) for(int x = 0; x != 16; ++x) {
        const int dx = std::abs(x - 8), dy = std::abs(y - 8);
        double expected = 0.0;
        if(dx <= 2 && dy <= 2) {
            // The first blur result passes through an 8-bit texture, hence the rounding. At the
            // centre 3 × 70/238 × 255 = 225, below 255, so nothing is clamped; the vertical blur
            // then gives about 66.
            const double horizontal = std::round(Bright*w[dx]*255.0)/255.0;
            expected = horizontal*w[dy]*255.0;
        }
        EXPECT_NEAR(bloom[y*16 + x], expected, 1.0) << x << " " << y;
    }
    // Texel 10 is two from the centre, under the outermost tap; texel 11 is beyond the kernel's
    // reach.
    EXPECT_GT(bloom[8*16 + 10], 0);
    EXPECT_EQ(bloom[8*16 + 11], 0);

    /* The target: scene + intensity × bloom (linearly magnified), tone-mapped with the exposure */
    auto bloomAt = [&](int px, int py) {
        // Converts a pixel centre to reduced texel coordinates with texel centres at whole
        // numbers: pixel 68 gives 68.5/8 - 0.5 = 8.0625, mostly texel 8 with a sixteenth of texel
        // 9.
        const double fx = (px + 0.5)/8.0 - 0.5, fy = (py + 0.5)/8.0 - 0.5;
        // Needs floor, not truncation: pixel 0 gives -0.4375, whose left neighbour is -1. The
        // clamp below then maps that to the edge texel.
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const double ax = fx - x0, ay = fy - y0;
        auto at = [&](int x, int y) {
            x = std::clamp(x, 0, 15);
            y = std::clamp(y, 0, 15);
            return bloom[y*16 + x]/255.0;
        };
        return (1 - ay)*((1 - ax)*at(x0, y0) + ax*at(x0 + 1, y0)) + ay*((1 - ax)*at(x0, y0 + 1) + ax*at(x0 + 1, y0 + 1));
    };
    auto sceneAt = [&](int x, int y) {
        return x >= 64 && x < 72 && y >= 64 && y < 72 ? Bright : x >= 16 && x < 24 && y >= 16 && y < 24 ? Dim : 0.0f;
    };
    const std::vector<int> target = red(_target);
    // Step 3 shares no factor with the reduction of 8, so the samples still hit every position
    // inside a reduced texel.
    for(int y = 0; y < Size; y += 3) for(int x = 0; x < Size; x += 3) {
        const double expected = 255.0*(1.0 - std::exp(-(sceneAt(x, y) + Intensity*bloomAt(x, y))*Exposure));
        ASSERT_NEAR(target[y*Size + x], expected, 1.5) << x << " " << y;
    }
    /* Black pixels next to the bright block glow; the dim block and far pixels get no bloom at all */
    EXPECT_GT(target[68*Size + 56], 0);
    // Row 50 maps to 5.8125, between reduced rows 5 and 6. Row 6 is the last one the blur reaches,
    // so some glow remains.
    EXPECT_GT(target[50*Size + 68], 0);
    EXPECT_EQ(target[68*Size + 20], 0);
    EXPECT_EQ(target[5*Size + 5], 0);
    // With no bloom added this is the tone curve alone: 255 × (1 - exp(-0.25)), about 56.4.
    EXPECT_NEAR(target[20*Size + 20], 255.0*(1.0 - std::exp(-Dim*Exposure)), 1.0);
}

}
}
