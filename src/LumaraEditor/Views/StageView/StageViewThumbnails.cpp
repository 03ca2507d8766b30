/* The thumbnails of compiled meshes, materials and fonts, rendered into the thumbnail target and
   stored in the application's thumbnail atlas */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <memory>
#include <string>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Views/StageView/RendererMaterial.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"
#include "TextKit/CharacterClass.h"
#include "TextKit/Font.h"
#include "TextKit/FontFile.h"
#include "TextKit/Utf8.h"

namespace LumaraEngine {

namespace {

// Renders small pictures of the scene's meshes, materials and fonts into one shared framebuffer
// and hands each to the thumbnail manager under a key made of a kind prefix and an index. The
// three render methods do not depend on each other; each returns at once without a thumbnail
// manager and starts at index 1, so entry 0 gets no picture. Meshes go through the Phong shader,
// while materials and fonts use the renderer's own programs, which read the object from a small
// texture record built here. Text for font and text material pictures comes from
// fontThumbnailMesh().
constexpr float ThumbnailDegreesToRadians = 3.14159265358979f/180.0f;
// Equals 1/sin(35°) divided by 0.9: at this distance a sphere of radius 1 stays inside the 70°
// view and reaches about 86% of the way from the centre to the edge.
constexpr float ThumbnailDistance = 1.9371631f;

/* The 70° cameras: fonts and materials, and meshes (a unit sphere fills the view) */
Matrix4 thumbnailProjection(float m22, float m32) {
    // Matrices are indexed column first. 1.4281478 is 1/tan(35°), the same for x and y because the
    // target is square; the -1 makes w the distance in front of the camera.
    Matrix4 projection{0.0f};
    projection[0][0] = projection[1][1] = 1.4281478f;
    projection[2][2] = m22;
    projection[2][3] = -1.0f;
    projection[3][2] = m32;
    return projection;
}
// The depth range follows from near = m32/(m22 - 1) and far = m32/(m22 + 1): 2.7526007/2.9371631 ≈
// 0.937 and 2.7526007/0.9371631 ≈ 2.937, one unit before and behind ThumbnailDistance. Changing
// that distance means recomputing both values.
const Matrix4 ThumbnailCamera = thumbnailProjection(-1.9371631f, -2.7526007f);
// The same arithmetic gives 0.743 to 2.743, one unit either side of the distance 1.7434466 used in
// renderMeshThumbnails().
const Matrix4 MeshCamera = thumbnailProjection(-1.7434466f, -2.0396061f);

// The right factor acts first: the object turns 45° about its vertical axis, then tilts 35° about
// the view's x axis. Swapping the factors would tilt it sideways.
Quaternion thumbnailRotation() {
    return glm::angleAxis(35.0f*ThumbnailDegreesToRadians, Vector3{1.0f, 0.0f, 0.0f})*
        glm::angleAxis(45.0f*ThumbnailDegreesToRadians, Vector3{0.0f, 1.0f, 0.0f});
}

/* One object's record in the renderer's layout: rotation, dual part; scaling and material */
GL::Texture2D objectTexture(const Quaternion& rotation, const Vector3& translation, float scale, std::uint16_t material) {
    GL::Texture2D texture = AbstractRenderer::createTransformationsTexture(1, 1);
    const DualQuaternion transformation = DualQuaternion::fromRotationTranslation(rotation, translation);
    // Four RGBA32F texels form a 2x2 block, the first two in row 0 and the others in row 1. The
    // material index travels as a float, which holds every 16-bit integer exactly.
    const Vector4 texels[4]{
        {transformation.real.x, transformation.real.y, transformation.real.z, transformation.real.w},
        {transformation.dual.x, transformation.dual.y, transformation.dual.z, transformation.dual.w},
        {scale, scale, scale, float(material)},
        Vector4{0.0f}};
    texture.setSubImage(0, {0, 0}, ImageView2D{PixelFormat::RGBA32F, {2, 2},
        std::span<const char>{reinterpret_cast<const char*>(texels), sizeof(texels)}});
    return texture;
}

/* The object's record and the renderer's textures the material programs sample, on their units.
   Run after every texture creation or upload: those bind the texture they work on to the active
   unit */
void bindRendererTextures(AbstractRenderer& r, GL::Texture2D& objects) {
    objects.bind(Shaders::ShaderProgram::TransformationsUnit);
    if(r.materialsTexture().isCreated()) r.materialsTexture().bind(Shaders::ShaderProgram::MaterialsUnit);
    if(r.textureBoundsTexture().isCreated()) r.textureBoundsTexture().bind(Shaders::ShaderProgram::TextureBoundsUnit);
    if(r.curveTexture().id()) r.curveTexture().bind(Shaders::ShaderProgram::CurveTextureUnit);
    if(r.bandTexture().id()) r.bandTexture().bind(Shaders::ShaderProgram::BandTextureUnit);
}

/* A font blob copied to storage aligned as the text kit reads it */
struct AlignedFont {
    // std::aligned_alloc() wants a size that is a multiple of the alignment, so the length is
    // rounded up: 100 bytes give (100 + 63)/64*64 = 128. `size` keeps the unrounded length.
    explicit AlignedFont(std::span<const char> blob): size{blob.size()} {
        data.reset(static_cast<std::byte*>(std::aligned_alloc(64, (blob.size() + 63)/64*64)));
        std::memcpy(data.get(), blob.data(), blob.size());
    }
    // Points into `data`, so the result must not outlive this object.
    const TextKit::FontFileHeader* header() const { return reinterpret_cast<const TextKit::FontFileHeader*>(data.get()); }

    // Memory from std::aligned_alloc() has to go back through std::free(), not delete.
    struct Free { void operator()(std::byte* p) const { std::free(p); } };
    std::unique_ptr<std::byte, Free> data;
    std::size_t size;
};


}

// Draws each mesh scaled and centred by its bounding sphere, so that meshes of very different
// sizes fill their pictures alike. GL state is set directly here instead of through a pipeline.
void StageView::renderMeshThumbnails() {
    if(!_thumbnails) return;
    EditorSceneData& s = sceneData();
    // Without normals there is no usable diffuse shading, so a high ambient term keeps the mesh
    // visible as a mostly flat shape.
    const float ambient = s._layoutFlags.contains(MeshDataFlag::Normals) ? 0.15f : 0.75f;
    _phongShader.setLightPosition({1.0f, 1.0f, 1.0f, 0.0f})
        .setDiffuseColor({0.95f, 0.95f, 0.95f, 1.0f})
        .setAmbientColor({ambient, ambient, ambient, 1.0f})
        .setShininess(100.0f)
        .setProjectionMatrix(MeshCamera);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // With culling off, open or inside-out meshes still show their faces; it is switched on again
    // after the loop.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);

    // 1.7434466 is 1/sin(35°), the distance at which a unit sphere just touches the sides of the
    // 70° view.
    const Matrix4 view = glm::translate(Matrix4{1.0f}, Vector3{0.0f, 0.0f, -1.7434466f})*glm::mat4_cast(thumbnailRotation());
    for(std::size_t i = 1; i < s._meshes.size(); ++i) {
        const GpuMesh mesh{s._meshes[i]};
        // The target is shared by all pictures, so each must be cleared first and stored before
        // the next iteration. Clearing to alpha 0 leaves the background transparent.
        _thumbnailFramebuffer.bind();
        _thumbnailFramebuffer.clear(GL::FramebufferClear::Color | GL::FramebufferClear::Depth);
        const BoundingSphere sphere = i < s._boundingSpheres.size() ? s._boundingSpheres[i] : BoundingSphere{};
        // A missing, zero or negative radius becomes 1, which keeps 1/radius finite. With centre
        // (2, 0, 0) and radius 4, the point (6, 0, 0) moves to (4, 0, 0) and then scales to (1, 0,
        // 0), on the unit sphere.
        const float radius = sphere.radius > 0.0f ? sphere.radius : 1.0f;
        _phongShader.setTransformationMatrix(view*glm::scale(Matrix4{1.0f}, Vector3{1.0f/radius})*
                glm::translate(Matrix4{1.0f}, -sphere.center))
            .draw(mesh.mesh());
        _thumbnails->setThumbnail(format("m{}", i), _thumbnailFramebuffer);
    }
    glEnable(GL_CULL_FACE);
    // The calls above went past the renderer's state tracking, so its record no longer matches GL
    // and must not be relied on by the next apply().
    _renderer->state.valid = false;
}

// Draws each material with its own pipeline, on a sphere or, for "Text", on a font sample. Per
// material the order matters: resident tiles, object record and text mesh come first, then texture
// binds, then clearing, pipeline state and drawing.
void StageView::renderMaterialThumbnails() {
    if(!_thumbnails) return;
    EditorSceneData& s = sceneData();
    Scene& m = s.main();
    WebGL2Renderer& r = *_renderer;

    /* 1. Textures and the per-object record */
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Layer 255 marks an image held in the compressed tile atlas. If no image has it, all the
    // residency work below is skipped.
    const bool virtualImages = std::find(r.imageLayers().begin(), r.imageLayers().end(), 255u) != r.imageLayers().end();
    GL::Texture2D objects = objectTexture(Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, {}, 1.0f, 0);
    r.uploadTextureBounds(r.textureBounds());

    /* 2. One white light from the viewer's upper left */
    r.updateLights(m.lightManager);
    const Vector4 position{-1.0f, -1.0f, -0.437163f, 0.0f}, zero{0.0f};
    const Color4 color{1.0f, 1.0f, 1.0f, 100.0f};
    r.uploadLights(1, {&position, 1}, {&zero, 1}, {&color, 1}, {&zero, 1});
    r.lightsBuffer().bind(GL::Buffer::Target::Uniform, Shaders::ShaderProgram::LightsBlockBinding);
    // Sets the constant that attribute 2 yields for a mesh without an enabled array at that
    // location.
    glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 0.0f);

    /* 3. */
    const Data::Pipeline saved = r.state.current;

    /* 4. */
    for(std::size_t i = 1; i < s._materials.size(); ++i) {
        const Shaders::MaterialDefinition& definition = s.materialDefinition(s._materials[i]);
        /* A material of a pipeline the renderer does not have (it failed to build, or the project
           names one that does not exist) gets no thumbnail rather than ending the editor */
        if(r.pipelineIndex(definition.name()) == 0) {
            Warning{} << "StageView::renderMaterialThumbnails(): no pipeline" << definition.name()
                << "for material" << i << Debug::nospace << ", not rendering its thumbnail";
            continue;
        }
        const Data::Pipeline& pipeline = r.pipeline(definition.name());
        Shaders::ShaderProgram* const program = r.program(pipeline.shader);
        if(!pipeline.shader || !program || !program->asyncCompile(true)) continue;
        const Shaders::Material material = rendererMaterial(definition, s._materials[i].data());

        /* Texture residency of the images the material samples */
        const std::vector<std::uint32_t> samplers = definition.findProperties(Shaders::MaterialDefinition::DataType::Sampler);
        // Only this material's images are made active, so the atlas need not hold those of all
        // materials at once. A sampler value leads to its tiles in steps: value 3 with
        // textureImages()[3] = 7 and imageLayers()[7] = 255 activates imageSlots()[7]. Indices
        // outside the tables are skipped.
        if(!samplers.empty() && virtualImages) {
            TileStackTextureAtlas& atlas = r.compressedTextureAtlas();
            atlas.deactivateAll();
            for(const std::uint32_t sampler: samplers) {
                std::uint32_t texture[4]{};
                material.paramValueUnsignedInt(int(sampler), texture);
                if(texture[0] >= r.textureImages().size()) continue;
                const std::uint32_t image = r.textureImages()[texture[0]];
                if(image < r.imageLayers().size() && r.imageLayers()[image] == 255)
                    atlas.activateImage(int(r.imageSlots()[image]));
            }
            atlas.update();
            atlas.upload(~std::uint64_t{});
        }

        /* The object: the font sample for text materials, else the sphere */
        std::optional<MeshBatch> text;
        // Kept apart from `text` because a text material may have no usable font: then neither
        // sphere nor sample is drawn and the stored picture stays blank.
        bool isText = false;
        if(definition.name() == "Text") {
            const std::vector<std::uint32_t> fonts = definition.findProperties(Shaders::MaterialDefinition::DataType::Font);
            if(!fonts.empty()) {
                isText = true;
                std::uint32_t font[4]{};
                material.paramValueUnsignedInt(int(fonts.front()), font);
                // Font index 0 counts as no font, just as an index past the end or an empty font
                // does.
                if(font[0] >= 1 && font[0] < s._fontDatas.size() && s._fontDatas[font[0]]->size())
                    text.emplace(fontThumbnailMesh(*s._fontDatas[font[0]]));
            }
        }
        // The record carries the material index, so each material needs a new one; the record made
        // before the loop is replaced before any draw.
        objects = isText ?
            objectTexture(Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -ThumbnailDistance}, 10.0f, std::uint16_t(i)) :
            objectTexture(thumbnailRotation(), {0.0f, 0.0f, -ThumbnailDistance}, 1.0f, std::uint16_t(i));

        bindRendererTextures(r, objects);
        if(_atlasImages) r.textureAtlas().texture().bind(Shaders::ShaderProgram::Textures0Unit);
        if(virtualImages && r.compressedTextureAtlas().cacheTexture().id()) {
            r.compressedTextureAtlas().cacheTexture().bind(Shaders::ShaderProgram::Textures1Unit);
            r.compressedTextureAtlas().indirectionTexture().bind(Shaders::ShaderProgram::IndirectionTextureUnit);
        }
        _thumbnailFramebuffer.bind();
        r.state.valid = false;
        // Clearing depth obeys the depth mask: after a pipeline with depth writes off, the
        // previous picture's depth would otherwise remain. State is invalidated first so that
        // apply() sets everything again.
        glDepthMask(GL_TRUE);
        _thumbnailFramebuffer.clear(GL::FramebufferClear::Color | GL::FramebufferClear::Depth);
        r.state.apply(pipeline);
        // A uniform location of -1 means the program has no such uniform. Programs built for zero
        // lights get a count of zero.
        if(program->lightCountsUniform() != -1)
            program->setLightCounts(program->lightCount() ? Vector4ui{1, 0, 0, 0} : Vector4ui{0});
        program->setViewport({0, 0, ThumbnailSize, ThumbnailSize})
            .setViewPosition({0.0f, 0.0f, 0.0f})
            .setWorldToView(DualQuaternion{})
            .setProjectionMatrix(ThumbnailCamera);
        if(!isText) program->draw(_materialSphereMesh.mesh());
        else if(text && text->meshCount()) program->draw(text->glMesh());
        // The prefixes keep the kinds apart in one manager: mesh 1 is "m1", material 1 "ma1" and
        // font 1 "font1".
        _thumbnails->setThumbnail(format("ma{}", i), _thumbnailFramebuffer);
    }

    /* 5. */
    r.state.apply(saved);
}

// Draws a sample of each font with the "Text" pipeline. One material slot, _thumbnailMaterial, is
// rewritten for each font, so a single object record serves the whole loop.
void StageView::renderFontThumbnails() {
    if(!_thumbnails) return;
    EditorSceneData& s = sceneData();
    WebGL2Renderer& r = *_renderer;

    /* 1. */
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    GL::Texture2D objects = objectTexture(Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -ThumbnailDistance}, 10.0f,
        _thumbnailMaterial);
    r.uploadTextureBounds(r.textureBounds());

    /* 2. The "Text" pipeline's program, in white with a black outline */
    const int textPipeline = r.pipelineIndex("Text");
    if(!textPipeline) return;
    const Data::Pipeline& pipeline = r.pipelines()[std::size_t(textPipeline)];
    Shaders::ShaderProgram* const program = r.program(pipeline.shader);
    // The early returns come before any pipeline is applied, so there is none to restore.
    if(!program || !program->materialDefinition() || !program->asyncCompile(true)) return;
    const Shaders::MaterialDefinition& definition = *program->materialDefinition();
    Shaders::Material material{definition};
    const float white[4]{1.0f, 1.0f, 1.0f, 1.0f}, black[4]{0.0f, 0.0f, 0.0f, 1.0f};
    /* A project shader of that pipeline may declare the names otherwise */
    if(acceptsEditorParam(definition, "Text", "color", 4, false))
        material.setParamValue(definition.paramIndex("color"), std::span<const float>{white});
    if(acceptsEditorParam(definition, "Text", "effectColor", 4, false))
        material.setParamValue(definition.paramIndex("effectColor"), std::span<const float>{black});
    const bool setsFont = acceptsEditorParam(definition, "Text", "font", 1, true);
    const Data::Pipeline saved = r.state.current;
    r.state.valid = false;
    r.state.apply(pipeline);
    // Uniforms stay with the program, and all fonts share this one, so setting them once is
    // enough.
    program->setViewport({0, 0, ThumbnailSize, ThumbnailSize})
        .setWorldToView(DualQuaternion{})
        .setProjectionMatrix(ThumbnailCamera);

    /* 3. */
    for(std::size_t i = 1; i < s._fontDatas.size(); ++i) {
        if(!s._fontDatas[i]->size()) continue;
        const std::uint32_t font[1]{std::uint32_t(i)};
        if(setsFont) material.setParamValue(definition.paramIndex("font"), std::span<const std::uint32_t>{font});
        // The material update and the sample mesh come before bindRendererTextures(), since
        // uploads may disturb texture bindings.
        r.updateMaterial(_thumbnailMaterial, material, nullptr);
        MeshBatch sample = fontThumbnailMesh(*s._fontDatas[i]);
        bindRendererTextures(r, objects);
        _thumbnailFramebuffer.bind();
        glDepthMask(GL_TRUE);
        _thumbnailFramebuffer.clear(GL::FramebufferClear::Color | GL::FramebufferClear::Depth);
        r.state.valid = false;
        r.state.apply(pipeline);
        // A sample without meshes still stores the cleared, transparent picture.
        if(sample.meshCount()) program->draw(sample.glMesh());
        _thumbnails->setThumbnail(format("font{}", i), _thumbnailFramebuffer);
    }

    /* 4. */
    r.state.apply(saved);
}

// Builds the text in a throwaway scene graph and returns its geometry as a batch. A text that
// yields no vertices gives a batch without meshes, so callers check meshCount() before drawing.
MeshBatch StageView::fontThumbnailMesh(const Data::FontData& font) {
    /* 1. A scene of its own with one centred, outlined text */
    Data::DynamicSceneGraph<unsigned short> graph{2, 1, 2};
    Data::TextManager<unsigned short> texts{2, 1, 16};
    graph.setComponentManager(0, "text", &texts);
    const Data::Id text = texts.addComponent(Data::Id{0});
    texts.activate(text);
    texts.setHorizontalAlignment(text, Data::TextHorizontalAlignment::Center);
    texts.setVerticalAlignment(text, Data::TextVerticalAlignment::Middle);
    texts.setEffect(text, Data::TextEffect::Outline);

    /* 2. */
    const AlignedFont blob{font.data()};
    texts.setText(text, fontSampleText(font));

    /* 3. */
    MeshBatch batch{getLayout(MeshDataFlag::Slug | MeshDataFlag::ObjectIds, 0)};
    const MeshData mesh = texts.meshData(text, blob.header());
    if(mesh.vertexCount()) {
        batch.addMesh(mesh);
        batch.updateMesh();
    }
    return batch;
}

// Gives "LM" when the font has both glyphs or cannot be opened, else the first two printable
// characters in the font's own order. A font with glyphs for space, A and B gives "AB"; one with
// only a space gives an empty string.
std::string StageView::fontSampleText(const Data::FontData& font) {
    const AlignedFont blob{font.data()};
    const std::optional<TextKit::Font> opened = TextKit::Font::open(blob.header());
    if(!opened || (opened->glyphIndex(U'L') && opened->glyphIndex(U'M'))) return "LM";
    std::string sample;
    int taken = 0;
    for(std::uint32_t c = 0; c < opened->characterCount() && taken < 2; ++c) {
        const TextKit::FontCharacter entry = opened->character(c);
        const char32_t code = char32_t(entry.character);
        // Glyph 0 means no glyph. The non-printing test is asked only for codes below 0x30000;
        // higher ones count as printable.
        if(!entry.glyph || code == U' ' || code == 0xA0 || (code < 0x30000 && TextKit::isNonPrintingCharacter(code)))
            continue;
        sample += TextKit::encodeUtf8(code);
        ++taken;
    }
    return sample;
}

}
