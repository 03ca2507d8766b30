/*
 * Checks the shader sources built into the engine, first as text and then on a GL context. The
 * text tests cover the resource group, its registration and the inlining of includes, and need no
 * context. The GL tests compile and link the sources, then run the passes on a 4×4 target and
 * compare pixels with values worked out by hand. Pass and ComponentIdProgram wrap the sources as
 * programs; FullScreenPass owns the target, which its SetUp() clears and binds before a test
 * draws.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/Texture2DArray.h"
#include "Base/Resource.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"
#include "LumaraEngine/Shaders/InternalShaders.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

// The internal files that are drawn as full-screen passes. The two vertex shaders and
// ComponentId.frag, which is drawn with meshes, are not among them.
const char* const FullScreenFragments[]{
    "Bloom.frag", "CopyAtlasTile.frag", "CopyDepth.frag", "IrradianceIBLBaker.frag", "Overdraw.frag",
    "SpecularIBLBaker.frag", "VisualizeTileFeedback.frag", "VisualizeVirtualAtlas.frag",
};

// Compared with the group's list as a whole, so the order counts too: it is alphabetical, and a
// new file has to be put in its place here.
const std::vector<std::string> InternalFiles{
    "Bloom.frag", "ComponentId.frag", "CopyAtlasTile.frag", "CopyDepth.frag", "Dynamic.vert",
    "FullScreenTriangle.vert", "IrradianceIBLBaker.frag", "Overdraw.frag", "SpecularIBLBaker.frag",
    "VisualizeTileFeedback.frag", "VisualizeVirtualAtlas.frag"};

TEST(InternalShaders, GroupHoldsTheElevenSourcesInOrder) {
    EXPECT_EQ(Resource{InternalShadersGroup}.list(), InternalFiles);
}

TEST(InternalShaders, InitRegistersTheGroupAgainOnlyOnce) {
    // Taken before the group is removed, so that the text after registering again can be compared
    // with the original.
    const std::string dynamic = loadInternalShaderSource("Dynamic.vert");
    // Without this step the group would already be there and the call below would have nothing to
    // register.
    Resource::unregisterGroup(InternalShadersGroup);
    ASSERT_FALSE(Resource::hasGroup(InternalShadersGroup));

    initLumaraEngineShaders();
    ASSERT_TRUE(Resource::hasGroup(InternalShadersGroup));
    EXPECT_EQ(Resource{InternalShadersGroup}.list(), InternalFiles);
    EXPECT_EQ(loadInternalShaderSource("Dynamic.vert"), dynamic);

    /* A second call changes nothing */
    initLumaraEngineShaders();
    EXPECT_EQ(Resource{InternalShadersGroup}.list(), InternalFiles);
    EXPECT_EQ(loadInternalShaderSource("Dynamic.vert"), dynamic);
}

TEST(InternalShaders, SourcesCarryNoVersionAndFullScreenOnesAreMarked) {
    for(const std::string& name: Resource{InternalShadersGroup}.list()) {
        SCOPED_TRACE(name);
        const std::string text = loadInternalShaderSource(name);
        // The loader puts the version line in front of the file. GLSL allows #version only once
        // and before any other code, so a file with its own line would not compile.
        EXPECT_EQ(text.find("#version"), std::string::npos);
    }
    for(const char* name: FullScreenFragments) {
        SCOPED_TRACE(name);
        const std::string text = loadInternalShaderSource(name);
        // The two markers are matched with their line ends, so a longer name starting the same way
        // does not count.
        EXPECT_NE(text.find("#define SHADER_INTERNAL\n"), std::string::npos);
        EXPECT_NE(text.find("#define SHADER_TYPE_SCREENSPACE_QUAD\n"), std::string::npos);
        // GLSL ES has no default precision for floats in fragment shaders, so a file without such
        // a statement would fail there.
        EXPECT_NE(text.find("precision "), std::string::npos);
    }
}

TEST(InternalShaders, UnknownFileAborts) {
    LUMARA_EXPECT_ABORT(loadInternalShaderSource("Missing.frag"),
        "Resource::getRaw(): file 'Missing.frag' was not found in group 'LumaraEngineInternalShaders'");
}

TEST(InternalShaders, InlinedSourceTakesIncludesFromShadersThenInternal) {
    TestSupport::TemporaryFolder root;
    root.write("shaders/main.frag", "#include \"common.glsl\"\n#include \"lib.glsl\"\nvoid main() {}\n");
    // common.glsl exists in both folders and the one in shaders wins, so "shadowed" must not
    // appear. lib.glsl exists only in shaders/internal and shows the fallback.
    root.write("shaders/common.glsl", "float common;\n");
    root.write("shaders/internal/common.glsl", "float shadowed;\n");
    root.write("shaders/internal/lib.glsl", "float lib;\n");
    EXPECT_EQ(loadInlinedShaderSource(root.path().string(), "main.frag"),
        "#line 1\nfloat common;\n#line 1\n\n#line 1\nfloat lib;\n#line 2\n\nvoid main() {}\n");
    /* The file argument as a path of its own, includes still from the root's folders */
    const std::string elsewhere = root.write("elsewhere/other.frag", "#include \"lib.glsl\"\n").string();
    EXPECT_EQ(loadInlinedShaderSource(root.path().string(), elsewhere, true), "#line 1\nfloat lib;\n#line 1\n\n");
}

TEST(InternalShaders, UnreadableInlinedSourceAborts) {
    TestSupport::TemporaryFolder root;
    // The message is matched only up to "at", so what follows it does not matter to the test.
    EXPECT_DEATH(loadInlinedShaderSource(root.path().string(), "missing.frag"),
        testing::HasSubstr("Assertion maybeCode failed at "));
}

// Keeps the tests that need a GL context apart from the plain text tests above.
class InternalShadersGL: public GL::GLTest {};

TEST_F(InternalShadersGL, VersionIsTheFirstOf460And330) {
    const GL::Version expected = GL::Context::current().isVersionSupported(GL::Version::GL460) ?
        GL::Version::GL460 : GL::Version::GL330;
    EXPECT_EQ(getVersionGLSL(), expected);
}

TEST_F(InternalShadersGL, LoadedShaderIsTheVersionLineThenTheFileUnchanged) {
    GL::Shader shader = loadInternalShader("CopyDepth.frag", GL::Shader::Type::Fragment);
    EXPECT_EQ(shader.type(), GL::Shader::Type::Fragment);
    // The version line and the file stay separate sources, so the second one can be compared byte
    // for byte with the resource.
    ASSERT_EQ(shader.sources().size(), 2u);
    EXPECT_EQ(shader.sources()[0], "#version " + std::to_string(int(getVersionGLSL())) + "\n");
    EXPECT_EQ(shader.sources()[1], loadInternalShaderSource("CopyDepth.frag"));
    EXPECT_TRUE(shader.compile());
}

TEST_F(InternalShadersGL, DynamicVertexShaderCompilesWithEveryInputSet) {
    // The inputs of the vertex shader are switched by defines, so a mistake in one branch shows
    // only when that branch is compiled. The sets are none of them, all vertex inputs together and
    // the paraboloid variant. In the second set, 1023 is 2^10 − 1, so the mask and the shift
    // describe the same row of 1024 objects.
    const char* const headers[]{
        "",
        "#define OBJECTS_PER_ROW_MASK 1023\n#define OBJECTS_PER_ROW_LOG2 10\n#define TEXTURE_COORDS\n#define NORMAL\n"
            "#define TANGENT\n#define COLOR\n#define TEXTURE_COORDS_1\n#define BARYCENTRIC\n#define viewTransform worldToView\n",
        "#define PARABOLOID\n#define NORMAL\n",
    };
    for(const char* header: headers) {
        SCOPED_TRACE(header);
        GL::Shader shader{getVersionGLSL(), GL::Shader::Type::Vertex};
        // The header comes before the file, as the defines have to be known when the file's
        // conditions are evaluated.
        shader.addSource(header).addSource(loadInternalShaderSource("Dynamic.vert"));
        EXPECT_TRUE(shader.compile());
    }
}

TEST_F(InternalShadersGL, EveryFullScreenPassLinksSilently) {
    for(const char* name: FullScreenFragments) {
        SCOPED_TRACE(name);
        // A new capture for each pass, so the output compared below belongs to one program only.
        // Any driver warning on linking makes the test fail.
        TestSupport::CapturedOutput output;
        FullScreenShaderProgram program{name, loadInternalShader(name, GL::Shader::Type::Fragment)};
        EXPECT_TRUE(program.isLinked());
        EXPECT_EQ(output.debug(), std::string{"Compiling "} + name + "\n");
        EXPECT_EQ(output.warnings(), "");
        EXPECT_EQ(output.errors(), "");
    }
}

/* A full-screen program with the uniforms its tests set */
class Pass: public FullScreenShaderProgram {
public:
    // The prefix lands between the version line and the file. Bloom.frag, for example, gets its
    // weights and kernel size this way.
    explicit Pass(const char* file, const std::string& prefix = {}):
        FullScreenShaderProgram{file, fragment(file, prefix)} {}

    // The type of the argument picks the overload and with it the GL call. GL rejects a float
    // uniform set through an integer call and the reverse, so callers write 2.0f or
    // std::int32_t{1} to say which one they mean.
    void set(const char* name, float value) { setUniform(uniformLocation(name), value); }
    void set(const char* name, std::int32_t value) { setUniform(uniformLocation(name), value); }
    void set(const char* name, const Vector4& value) { setUniform(uniformLocation(name), value); }

private:
    // Static because it runs while the base class is still being constructed, when there is no
    // Pass object to use yet.
    static GL::Shader fragment(const char* file, const std::string& prefix) {
        GL::Shader shader{getVersionGLSL(), GL::Shader::Type::Fragment};
        shader.addSource(prefix).addSource(loadInternalShaderSource(file));
        return shader;
    }
};

class FullScreenPass: public GL::GLTest {
protected:
    void SetUp() override {
        GL::GLTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function. Without this check
        // the GL calls below would run without a working context.
        if(HasFatalFailure()) return;
        // The members start without GL objects, because the fixture is constructed before SetUp()
        // runs. The real objects are made here.
        _target = GL::Texture2D{};
        _target.setStorage(1, GL::TextureFormat::RGBA8, {4, 4});
        _framebuffer = GL::Framebuffer{Range2Di{{0, 0}, {4, 4}}};
        _framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _target, 0);
        // Transparent black marks pixels that no draw has touched; the tests compare with (0, 0,
        // 0, 0) for that. The framebuffer is left bound, so draws go to it directly.
        _framebuffer.clearColor(0, Color4{0.0f, 0.0f, 0.0f, 0.0f}).bind();
    }

    /* The RGBA bytes of pixel (x, y) */
    Vector4i pixel(int x, int y) {
        // Reads a rectangle of one pixel and widens the four bytes to int, so results can be
        // compared with a tolerance without wrapping around.
        const Image2D image = _framebuffer.read(Range2Di{{x, y}, {x + 1, y + 1}}, PixelFormat::RGBA8Unorm);
        const auto* p = reinterpret_cast<const unsigned char*>(image.data().data());
        return {p[0], p[1], p[2], p[3]};
    }

    // The texel is given as raw bytes and has to match the format in length: 4 bytes for
    // RGBA8Unorm, 16 for RGBA32F.
    GL::Texture2D solid(PixelFormat format, const std::vector<char>& texel, int size = 4) {
        GL::Texture2D texture;
        texture.setStorage(1, GL::textureFormat(format), {size, size});
        std::vector<char> data;
        for(int i = 0; i != size*size; ++i) data.insert(data.end(), texel.begin(), texel.end());
        texture.setSubImage(0, {0, 0}, ImageView2D{format, {size, size}, std::span<const char>{data}});
        // Nearest filtering returns the stored values as they are and also works for 32-bit float
        // textures, which are not filterable everywhere.
        texture.setMinificationFilter(GL::SamplerFilter::Nearest).setMagnificationFilter(GL::SamplerFilter::Nearest);
        return texture;
    }

    GL::Texture2D _target{GL::NoCreate};
    GL::Framebuffer _framebuffer{GL::NoCreate};
};

// The bytes of the values as they lie in memory, 4 for each float, ready to be used as a texel for
// solid().
std::vector<char> floats(std::initializer_list<float> values) {
    std::vector<char> out(values.size()*4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

TEST_F(FullScreenPass, DrawCoversEveryPixelWithoutBuffers) {
    Pass overdraw{"Overdraw.frag"};
    overdraw.set("color", Vector4{1.0f, 0.0f, 1.0f, 1.0f});
    // Starts at −1, so that a query that writes nothing is not mistaken for "no buffer bound".
    // With no buffer bound, the program has to produce its triangle without vertex data.
    GLint arrayBuffer = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    EXPECT_EQ(arrayBuffer, 0);
    overdraw.draw();
    for(int y = 0; y != 4; ++y) for(int x = 0; x != 4; ++x)
        EXPECT_EQ(pixel(x, y), Vector4i(255, 0, 255, 255)) << x << " " << y;
}

TEST_F(FullScreenPass, SetViewportWithoutTheUniformChangesNothing) {
    Pass overdraw{"Overdraw.frag"};
    // A location of −1 means that the shader has no such uniform. GL ignores values set to −1, so
    // setViewport() has no effect here and the pass still fills the target.
    EXPECT_EQ(overdraw.viewportUniform(), -1);
    TestSupport::CapturedOutput output;
    overdraw.setViewport({1.0f, 1.0f}, {2.0f, 2.0f});
    EXPECT_EQ(output.warnings() + output.errors() + output.debug(), "");
    overdraw.set("color", Vector4{0.0f, 1.0f, 0.0f, 1.0f});
    overdraw.draw();
    EXPECT_EQ(pixel(0, 0), Vector4i(0, 255, 0, 255));
}

TEST_F(FullScreenPass, ViewportRectangleLimitsTheDebugView) {
    /* A 2-layer depth array; layer 1 holds 0.5 everywhere */
    GL::Texture2DArray depth;
    depth.setStorage(1, GL::TextureFormat::DepthComponent32F, {4, 4, 2});
    // Two layers of 4 × 4 = 16 values: indices 0 to 15 stay at 1.0 for layer 0, and 16 to 31
    // become 0.5 for layer 1. Reading the wrong layer would give white instead of grey.
    std::vector<float> values(32, 1.0f);
    std::fill(values.begin() + 16, values.end(), 0.5f);
    depth.setSubImage(0, {0, 0, 0}, {4, 4, 2}, PixelFormat::Depth32F, values.data());
    // Comparison is switched off because the pass reads depth as a plain value; with it on, an
    // ordinary sampler would give undefined results.
    depth.setMinificationFilter(GL::SamplerFilter::Nearest).setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setCompareMode(false).bind(0);
    _framebuffer.bind();

    Pass copyDepth{"CopyDepth.frag"};
    ASSERT_NE(copyDepth.viewportUniform(), -1);
    copyDepth.set("layer", std::int32_t{1});
    // Offset (2, 0) and size (2, 4) cover columns 2 and 3. Column 1 has to keep its clear value,
    // and the depth 0.5 shows as 127.5, rounded to 128.
    copyDepth.setViewport({2.0f, 0.0f}, {2.0f, 4.0f});
    copyDepth.draw();
    EXPECT_EQ(pixel(1, 2), Vector4i(0, 0, 0, 0));
    EXPECT_EQ(pixel(2, 0), Vector4i(128, 128, 128, 255));
    EXPECT_EQ(pixel(3, 3), Vector4i(128, 128, 128, 255));
}

TEST_F(FullScreenPass, BloomBlendAddsAndToneMaps) {
    GL::Texture2D scene = solid(PixelFormat::RGBA32F, floats({0.5f, 0.25f, 0.0f, 1.0f}));
    GL::Texture2D bloom = solid(PixelFormat::RGBA32F, floats({0.25f, 0.0f, 1.0f, 1.0f}));
    scene.bind(0);
    bloom.bind(2);
    // The file uses WEIGHTS and KERNEL_SIZE without defining them, so the prefix has to supply
    // both even though this test only blends.
    Pass pass{"Bloom.frag", "highp float WEIGHTS[2] = float[] (0.5, 0.25);\n#define KERNEL_SIZE 2\n"};
    pass.set("sceneTexture", std::int32_t{0});
    pass.set("bloomTexture", std::int32_t{2});
    pass.set("blend", std::int32_t{1});
    pass.set("exposure", 2.0f);
    pass.set("bloomIntensity", 2.0f);
    pass.draw();
    // The curve is 1 − exp(−colour × exposure), applied to scene + intensity × bloom. For red that
    // is 0.5 + 2 × 0.25 = 1, then 1 − exp(−2) = 0.865, about 220. Blue has no scene part and
    // reaches 2, which gives about 250.
    auto expected = [](float color) { return int(std::lround((1.0f - std::exp(-color*2.0f))*255.0f)); };
    const Vector4i result = pixel(1, 1);
    EXPECT_NEAR(result.x, expected(0.5f + 2.0f*0.25f), 1);
    EXPECT_NEAR(result.y, expected(0.25f), 1);
    EXPECT_NEAR(result.z, expected(2.0f), 1);
}

TEST_F(FullScreenPass, BloomMaskKeepsOnlyBrightColoursAndBlursWithTheWeights) {
    /* Luminance of (1, 1, 1) is 1 (kept above 0.5); of (0.4, 0.4, 0.4) 0.4 (dropped) */
    GL::Texture2D bloom = solid(PixelFormat::RGBA8Unorm, {0, 0, 0, 0});
    bloom.bind(2);
    // The two values lie on either side of the threshold of 0.5. All texels are equal, so the
    // neighbours read by the blur have the same colour as the centre and the result is either the
    // full value or nothing.
    for(const auto& [value, kept]: {std::pair{1.0f, true}, std::pair{0.4f, false}}) {
        SCOPED_TRACE(value);
        GL::Texture2D scene = solid(PixelFormat::RGBA32F, floats({value, value, value, 1.0f}));
        scene.bind(0);
        Pass pass{"Bloom.frag", "highp float WEIGHTS[2] = float[] (0.5, 0.25);\n#define KERNEL_SIZE 2\n"};
        pass.set("sceneTexture", std::int32_t{0});
        pass.set("bloomTexture", std::int32_t{2});
        pass.set("mask", std::int32_t{1});
        pass.set("threshold", 0.5f);
        pass.draw();
        /* Centre weight plus both neighbours: 0.5 + 2 × 0.25 = 1 */
        EXPECT_EQ(pixel(1, 1).x, kept ? 255 : 0);
    }
}

TEST_F(FullScreenPass, BakersKeepAConstantEnvironment) {
    // The average of a constant is that constant if the weights add up to 1, so a baker with wrong
    // normalization would return a brighter or darker colour than 0.25, 0.5 and 0.75, which are
    // 64, 128 and 191 in bytes.
    GL::Texture2D environment = solid(PixelFormat::RGBA32F, floats({0.25f, 0.5f, 0.75f, 1.0f}), 8);
    environment.bind(0);
    Pass irradiance{"IrradianceIBLBaker.frag"};
    irradiance.set("environment", std::int32_t{0});
    irradiance.draw();
    const Vector4i diffuse = pixel(2, 1);
    // The wider tolerance of 8 leaves room for the error of a sum over a limited number of
    // directions; the specular result below has to be within 1.
    EXPECT_NEAR(diffuse.x, 64, 8);
    EXPECT_NEAR(diffuse.y, 128, 8);
    EXPECT_NEAR(diffuse.z, 191, 8);

    // Wipes the first result. Both bakers are expected to give the same colour, so without the
    // clear a second pass that drew nothing would go unnoticed.
    _framebuffer.clearColor(0, Color4{0.0f});
    Pass specular{"SpecularIBLBaker.frag"};
    specular.set("environment", std::int32_t{0});
    specular.set("roughness", 0.5f);
    specular.draw();
    const Vector4i prefiltered = pixel(1, 2);
    EXPECT_NEAR(prefiltered.x, 64, 1);
    EXPECT_NEAR(prefiltered.y, 128, 1);
    EXPECT_NEAR(prefiltered.z, 191, 1);
}

}
}

namespace LumaraEngine::Shaders {
namespace {

/* The picking pass on the generic vertex shader, as the viewport builds it */
class ComponentIdProgram: public GL::AbstractShaderProgram {
public:
    ComponentIdProgram() {
        GL::Shader vertex{getVersionGLSL(), GL::Shader::Type::Vertex};
        // A mask of 1 and a shift of 1 put two objects in a row: object 3 is in column 3 & 1 = 1
        // and row 3 >> 1 = 1. The last define renames the view uniform, which is why it is set as
        // worldToView below.
        vertex.addSource("#define OBJECTS_PER_ROW_MASK 1\n#define OBJECTS_PER_ROW_LOG2 1\n#define viewTransform worldToView\n")
            .addSource(loadInternalShaderSource("Dynamic.vert"));
        GL::Shader fragment = loadInternalShader("ComponentId.frag", GL::Shader::Type::Fragment);
        // Both compilations are started before either is waited for, so a driver can work on them
        // side by side.
        vertex.submitCompile();
        fragment.submitCompile();
        // Constructors cannot use the ASSERT macros, which return from the function, so failures
        // are recorded with EXPECT.
        EXPECT_TRUE(vertex.checkCompile());
        EXPECT_TRUE(fragment.checkCompile());
        attachShaders({vertex, fragment});
        EXPECT_TRUE(link());
        setUniform(uniformLocation("projectionMatrix"), Matrix4{1.0f});
        // The identity as a dual quaternion: real part (0, 0, 0, 1) and dual part zero. With the
        // identity projection too, only the object's own transformation moves the quad.
        const Vector4 identity[]{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
        setUniform(uniformLocation("worldToView"), std::span<const Vector4>{identity});
        setUniform(uniformLocation("transformations"), std::int32_t{0});
    }
    void setComponent(std::uint32_t type, std::uint32_t index) {
        setUniform(uniformLocation("componentType"), type);
        setUniform(uniformLocation("componentIndex"), index);
    }
};

// Takes over the 4×4 target and gives the picking test its own suite name.
class ComponentIdPass: public FullScreenPass {};

TEST_F(ComponentIdPass, WritesTypeAndIdOfTheObjectMovedByItsDualQuaternion) {
    /* A quad over the left half of the screen, every vertex of object 3 */
    struct Vertex { float x, y, z; std::uint32_t objectId; };
    const Vertex vertices[]{
        {-1.0f, -1.0f, 0.0f, 3}, {0.0f, -1.0f, 0.0f, 3}, {0.0f, 1.0f, 0.0f, 3},
        {-1.0f, -1.0f, 0.0f, 3}, {0.0f, 1.0f, 0.0f, 3}, {-1.0f, 1.0f, 0.0f, 3},
    };
    GL::Buffer buffer;
    buffer.setData(vertices, sizeof(vertices));
    GL::Mesh mesh;
    // The object id follows the three floats of the position, hence the 12 bytes. It has to reach
    // the shader as an integer, as it is used to find the object's block in the texture.
    mesh.addVertexBuffer(buffer, 0, sizeof(Vertex), 0, VertexFormat::Vector3)
        .addVertexBuffer(buffer, 12, sizeof(Vertex), 4, VertexFormat::UnsignedInt)
        .setCount(6);
    ComponentIdProgram program;
    // The object id is added to the index: 0x0102 + 3 = 0x0105. The pixel holds the type first,
    // then the id with its low byte first, so (2, 5, 1).
    program.setComponent(2, 0x0102);

    /* Translation by (1, 0, 0): real part the identity, dual part (t/2, 0); the quad moves to the
       right half. A rotation by 90° about z turns it onto the bottom half. */
    const float s = std::sqrt(0.5f);
    // In both cases the inside pixel lies off the original quad and the outside pixel on it, so a
    // transformation that is ignored fails both checks. The rotation takes (x, y) to (−y, x), so x
    // from −1 to 0 becomes y from −1 to 0, the two lower pixel rows.
    const struct Case {
        const char* name;
        Vector4 real, dual;
        Vector2i inside, outside;
    } cases[]{
        {"translation", {0.0f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.0f, 0.0f}, {3, 3}, {0, 1}},
        {"rotation", {0.0f, 0.0f, s, s}, {0.0f, 0.0f, 0.0f, 0.0f}, {3, 1}, {1, 3}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        /* Two objects per row: object 3 has its block at texels (2, 2)-(3, 3) */
        std::vector<Vector4> texels(16, Vector4{0.0f});
        // Texels are stored by row, 4 to a row, so index 2*4 + 2 is texel (2, 2). The other blocks
        // stay zero; reading one of them would not give the expected position.
        texels[2*4 + 2] = c.real;
        texels[2*4 + 3] = c.dual;
        texels[3*4 + 2] = {1.0f, 1.0f, 1.0f, 7.0f};
        GL::Texture2D transformations;
        transformations.setStorage(1, GL::TextureFormat::RGBA32F, {4, 4});
        transformations.setSubImage(0, {0, 0}, ImageView2D{PixelFormat::RGBA32F, {4, 4},
            std::span<const char>{reinterpret_cast<const char*>(texels.data()), texels.size()*sizeof(Vector4)}});
        transformations.setMinificationFilter(GL::SamplerFilter::Nearest)
            .setMagnificationFilter(GL::SamplerFilter::Nearest).bind(0);
        // Clears what the previous case drew, as its pixels could otherwise pass for results of
        // this one.
        _framebuffer.clearColor(0, Color4{0.0f}).bind();
        program.draw(mesh);
        /* id 0x0102 + 3 = 0x0105 */
        EXPECT_EQ(pixel(c.inside.x, c.inside.y), Vector4i(2, 5, 1, 0));
        EXPECT_EQ(pixel(c.outside.x, c.outside.y), Vector4i(0, 0, 0, 0));
    }
}

}
}
