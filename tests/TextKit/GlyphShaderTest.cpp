/*
 * Draws single glyphs with the shader library on a GL context and compares each pixel with the CPU
 * evaluator. The fixture links the library with two small main functions, then the test uploads
 * one font and renders every combination of geometry, size and character into its own float image.
 * The font's textures must be uploaded before the first render, because they stay bound to units 0
 * and 1 while each render works on unit 2. Undrawn pixels keep a negative clear value, which lets
 * the test tell "not covered by the mesh" from "coverage zero".
 */
#include <cmath>
#include <cstring>
#include <string>

#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include "GLTestSupport.h"
#include "TestSupport.h"
#include "TextKit/Font.h"
#include "TextKit/TextLayout.h"

#include "GlyphEvaluator.h"
#include "TestFonts.h"

/* The glyph functions of data/shaders/internal/lib (Slug.frag and Slug.vert), compiled by a real GL
   driver (Mesa on EGL's surfaceless platform) and run on glyphs, against the CPU reference of the
   same steps */

namespace LumaraEngine::TextKit {
namespace {

// Returns the shader object even when compilation fails; failure is reported through the text
// appended to `log`. Both stages append to the same string, so one assertion shows the messages of
// both.
GLuint compile(const GLenum stage, const std::string& source, std::string& log) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if(!ok) {
        char buffer[4096]{};
        glGetShaderInfoLog(shader, sizeof(buffer), nullptr, buffer);
        log += buffer;
    }
    return shader;
}

// Appended to the vertex library, which defines textGlyphVertex. The locations must match the
// attribute table in render(). The band values are the same for a whole glyph and are passed flat,
// so interpolation cannot disturb the integers they carry.
const char* const VertexMain = R"(
layout(location = 0) in vec2 position;
layout(location = 11) in vec2 emCoord;
layout(location = 12) in vec4 glyphBand;
layout(location = 13) in vec4 bandTransform;
layout(location = 14) in vec4 dilation;
uniform mat4 objectToClip;
uniform vec2 viewportSize;
out vec2 interpolatedEmCoord;
flat out vec4 flatGlyphBand;
flat out vec4 flatBandTransform;
void main() {
    vec2 p = position;
    vec2 e = emCoord;
    textGlyphVertex(p, e, dilation, objectToClip, viewportSize);
    interpolatedEmCoord = e;
    flatGlyphBand = glyphBand;
    flatBandTransform = bandTransform;
    gl_Position = objectToClip*vec4(p, 0.0, 1.0);
}
)";

// Writes two results side by side: red uses the pixel size given as a uniform, green comes from
// the variant that gets no size and has to find it itself. The render target has two channels, so
// the trailing ones are dropped.
const char* const FragmentMain = R"(
in vec2 interpolatedEmCoord;
flat in vec4 flatGlyphBand;
flat in vec4 flatBandTransform;
uniform sampler2DArray curveTexture;
uniform usampler2DArray bandTexture;
uniform vec2 pixelsPerEm;
layout(location = 0) out vec4 coverage;
void main() {
    coverage = vec4(
        textGlyphCoverageAt(interpolatedEmCoord, pixelsPerEm, flatGlyphBand, flatBandTransform, curveTexture, bandTexture, 0),
        textGlyphCoverage(interpolatedEmCoord, flatGlyphBand, flatBandTransform, curveTexture, bandTexture, 0),
        1.0, 1.0);
}
)";

struct Rendered {
    int width = 0, height = 0;
    float originX = 0.0f, originY = 0.0f;   /* object position of the image's lower left corner */
    std::vector<float> pixels;              /* RG per pixel, bottom row first; -1 where nothing drew */
};

// Owns the linked program and the two font textures for one test; everything else GL needs is
// created and deleted inside render().
class GlyphShader: public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GL::testContext(error)) << error;
        const std::filesystem::path shaders = TestSupport::sourceDirectory()/"data"/"shaders"/"internal"/"lib";
        const std::string vertexLibrary = TestSupport::readFile(shaders/"Slug.vert");
        const std::string fragmentLibrary = TestSupport::readFile(shaders/"Slug.frag");
        ASSERT_FALSE(vertexLibrary.empty());
        ASSERT_FALSE(fragmentLibrary.empty());
        std::string log;
        // GLSL wants the version directive ahead of all other code, so it is put in front of the
        // library text here.
        const GLuint vertex = compile(GL_VERTEX_SHADER, "#version 330 core\n" + vertexLibrary + VertexMain, log);
        const GLuint fragment = compile(GL_FRAGMENT_SHADER, "#version 330 core\n" + fragmentLibrary + FragmentMain, log);
        ASSERT_TRUE(log.empty()) << log;
        _program = glCreateProgram();
        glAttachShader(_program, vertex);
        glAttachShader(_program, fragment);
        glLinkProgram(_program);
        // Shaders attached to a program are only marked for deletion; they go away together with
        // the program.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint linked = 0;
        glGetProgramiv(_program, GL_LINK_STATUS, &linked);
        ASSERT_TRUE(linked);
    }

    // Also runs when SetUp stopped early. The handles are then still 0, so without a context no GL
    // call is made.
    void TearDown() override {
        if(_program) glDeleteProgram(_program);
        if(_textures[0]) glDeleteTextures(2, _textures);
    }

    /* Uploads the font's textures as the renderer does: one layer each, nearest filtering */
    void uploadFont(const Font& font) {
        const FontFileHeader& header = font.header();
        std::vector<std::byte> curve(curveTextureStorageSize(header)), band(bandTextureStorageSize(header));
        ASSERT_TRUE(extractFontTextures(font.data(), curve, band));
        glGenTextures(2, _textures);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, _textures[0]);
        // The default minification filter wants mipmaps, and integer textures do not allow linear
        // filtering. Without these settings the textures would be incomplete and fetches would not
        // return the stored data.
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA16F, header.curveTextureWidth, header.curveTextureHeight, 1, 0,
                     GL_RGBA, GL_HALF_FLOAT, curve.data());
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D_ARRAY, _textures[1]);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The integer format hands the 16-bit values to the shader unchanged, as texel
        // coordinates, counts and offsets need; a plain GL_RG upload is not allowed for this
        // internal format.
        glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RG16UI, header.bandTextureWidth, header.bandTextureHeight, 1, 0,
                     GL_RG_INTEGER, GL_UNSIGNED_SHORT, band.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    /* Lays a character out at font size 1 and draws it with `pixelsPerEm` pixels per object unit
       into a float image with a margin of four pixels around the glyph's bounds */
    Rendered render(const Font& font, const char character, const float pixelsPerEm, const GeometryType geometry) {
        LayoutData layout = defaultLayoutData();
        layout.geometryType = geometry;
        const CompiledText compiled = compileString(font, layout, std::string(1, character));
        // Character 10 is the line feed. With a maximum width of 0 and no soft breaks, the single
        // character stays on one line.
        const char32_t breaks[]{10};
        const std::vector<TextLine> lines = breakMultiLineText(compiled, 0.0f, breaks, {});
        const GeometryCount count = countMultiLineText(font, layout, compiled, lines);
        std::vector<std::byte> vertices(count.vertexCount*GlyphVertexSize);
        std::vector<std::uint16_t> indices(count.triangleCount*3);
        buildMultiLineText(font, layout, compiled, lines, 0.0f, 0.0f, vertices, indices);

        const FontGlyph glyph = font.glyph(font.glyphIndex(char32_t(character)));
        Rendered image;
        // The origin is rounded down to a whole pixel. With a left bound of 0.1 at 17 pixels per
        // em, 1.7 − 4 = −2.3 becomes −3, so the origin is −3/17. With a right bound of 0.6 the
        // width is ceil(13.2 + 4) = 18.
        image.originX = std::floor(glyph.bounds[0]*pixelsPerEm - 4.0f)/pixelsPerEm;
        image.originY = std::floor(glyph.bounds[1]*pixelsPerEm - 4.0f)/pixelsPerEm;
        image.width = int(std::ceil((glyph.bounds[2] - image.originX)*pixelsPerEm + 4.0f));
        image.height = int(std::ceil((glyph.bounds[3] - image.originY)*pixelsPerEm + 4.0f));

        GLuint target, framebuffer, vao, buffers[2];
        glGenTextures(1, &target);
        // Unit 2 keeps the font textures on units 0 and 1 bound.
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, target);
        // A 32-bit float target stores the coverage without quantising it and can hold the
        // negative clear value.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, image.width, image.height, 0, GL_RG, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, image.width, image.height);
        glClearColor(-1.0f, -1.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);

        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size()), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size()*2), indices.data(), GL_STATIC_DRAW);
        // Pairs each shader location with its field in GlyphVertex. The colour is left out because
        // the test shaders have no input for it.
        const struct { GLuint location; GLint components; std::size_t offset; } attributes[]{
            {0, 2, offsetof(GlyphVertex, position)}, {11, 2, offsetof(GlyphVertex, emCoord)},
            {12, 4, offsetof(GlyphVertex, glyphBand)}, {13, 4, offsetof(GlyphVertex, bandTransform)},
            {14, 4, offsetof(GlyphVertex, dilation)}};
        for(const auto& a: attributes) {
            glEnableVertexAttribArray(a.location);
            // With a buffer bound to GL_ARRAY_BUFFER the last argument is a byte offset into it,
            // not an address, hence the cast.
            glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, GLsizei(GlyphVertexSize),
                                  reinterpret_cast<const void*>(a.offset));
        }

        /* Object x maps to pixel (x − originX)·pixelsPerEm */
        const float sx = 2.0f*pixelsPerEm/float(image.width), sy = 2.0f*pixelsPerEm/float(image.height);
        // Column-major, with the translation in the last four values. The left edge, x = originX,
        // goes to −1 and x = originX + width/pixelsPerEm goes to 1, so object units meet whole
        // pixels exactly.
        const float objectToClip[16]{sx, 0, 0, 0,  0, sy, 0, 0,  0, 0, 1, 0,
                                     -1.0f - image.originX*sx, -1.0f - image.originY*sy, 0, 1};
        // Uniform calls act on the program in use, so this has to come before them.
        glUseProgram(_program);
        glUniformMatrix4fv(glGetUniformLocation(_program, "objectToClip"), 1, GL_FALSE, objectToClip);
        glUniform2f(glGetUniformLocation(_program, "viewportSize"), float(image.width), float(image.height));
        glUniform2f(glGetUniformLocation(_program, "pixelsPerEm"), pixelsPerEm, pixelsPerEm);
        glUniform1i(glGetUniformLocation(_program, "curveTexture"), 0);
        glUniform1i(glGetUniformLocation(_program, "bandTexture"), 1);
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_SHORT, nullptr);

        image.pixels.resize(std::size_t(image.width)*image.height*2);
        // Two floats make 8 bytes a pixel, so rows already meet the default pack alignment of 4
        // and the image arrives without padding.
        glReadPixels(0, 0, image.width, image.height, GL_RG, GL_FLOAT, image.pixels.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vao);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &target);
        return image;
    }

    GLuint _program = 0;
    GLuint _textures[2]{};
};

// Renders 36 images: two geometry types, two sizes and nine characters. The font is requested for
// "abc" only, and the test counts on the ranges of those letters bringing in the other characters
// too.
TEST_F(GlyphShader, CompilesAndAgreesWithTheReference) {
    const Font font = Testing::dejaVuSans("abc");
    uploadFont(font);
    const Testing::FontTextures textures{font};

    for(const GeometryType geometry: {GeometryType::Quad, GeometryType::Polygon})
    for(const float pixelsPerEm: {17.0f, 60.0f})
    for(const char character: std::string_view{"agOS@&%iW"}) {
        SCOPED_TRACE(testing::Message{} << "'" << character << "' at " << pixelsPerEm << " pixels per em, "
                     << (geometry == GeometryType::Quad ? "quads" : "polygons"));
        const FontGlyph glyph = font.glyph(font.glyphIndex(char32_t(character)));
        // Same packing as the vertex attributes: the start of the band data, then the highest band
        // index on each axis; below, both scales and then both offsets.
        const float band[4]{float(glyph.bandLocation[0]), float(glyph.bandLocation[1]), float(glyph.bandMax[0]), float(glyph.bandMax[1])};
        const float transform[4]{glyph.bandScale[0], glyph.bandScale[1], glyph.bandOffset[0], glyph.bandOffset[1]};
        const Rendered image = render(font, character, pixelsPerEm, geometry);

        int drawn = 0, differences = 0, missed = 0;
        for(int y = 0; y != image.height; ++y) for(int x = 0; x != image.width; ++x) {
            // Samples the pixel's centre, where the rasteriser interpolates too: at 17 pixels per
            // em, pixel 0 lies 0.5/17 right of the origin.
            const float emX = image.originX + (float(x) + 0.5f)/pixelsPerEm;
            const float emY = image.originY + (float(y) + 0.5f)/pixelsPerEm;
            const float expected = Testing::glyphCoverageAt(textures, emX, emY, pixelsPerEm, pixelsPerEm, band, transform);
            const float* pixel = &image.pixels[(std::size_t(y)*image.width + x)*2];
            if(pixel[0] < 0.0f) {
                /* Not drawn: the dilated polygon must hold every pixel with coverage */
                if(expected > 0.0f) ++missed;
                continue;
            }
            ++drawn;
            /* The same steps in the same precision; only the interpolated em coordinate may differ
               in its last bits */
            if(std::abs(pixel[0] - expected) > 0.01f) ++differences;
            /* Derivative-based pixel size: the same up to derivative precision */
            if(std::abs(pixel[1] - expected) > 0.02f) ++differences;
        }
        // Without this lower bound an image in which nothing was drawn could pass on its
        // difference count alone.
        EXPECT_GT(drawn, 20);
        EXPECT_EQ(missed, 0);
        // One pixel may disagree, for instance where a tiny shift of the em coordinate changes
        // which band is read. A pixel that fails both comparisons counts twice.
        EXPECT_LE(differences, 1);
    }
    // The counter adds up over all images, so one stray fetch by the reference anywhere fails the
    // test.
    EXPECT_EQ(textures.outOfRangeFetches, 0);
}

}
}
