/* The runtime reload: the renderer state rebuilt from the compiled data whose change stamps moved
   since the last rebuild, stage by stage */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <cstring>
#include <string>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Shaders/ComponentId.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Views/StageView/RendererMaterial.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Data/PipelineData.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "LumaraEngine/Shaders/InternalShaders.h"
#include "LumaraEngine/Shaders/ShaderType.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

namespace LumaraEngine {

namespace {

/* A shader record's fields (see Data::createShaderData) */
struct ShaderRecord {
    Data::ShaderStage stage;
    Shaders::ShaderType type;
    // Points into the record's bytes, so it is valid only as long as that array is.
    std::string_view name;
};

std::optional<ShaderRecord> readShaderRecord(const Array<char>& record) {
    // The name starts at byte 9 and has room for 131 characters, and 9 + 131 = 140, so this one
    // test covers all the reads below.
    if(record.size() < 140) return std::nullopt;
    std::uint16_t stage;
    // Copied byte by byte, since the record gives no alignment guarantee for a 16-bit read.
    std::memcpy(&stage, record.data() + 4, 2);
    const char* name = record.data() + 9;
    // strnlen() stops at the field's end, so a name that fills it without a terminator does not
    // run on.
    return ShaderRecord{Data::ShaderStage(stage), Shaders::ShaderType(std::uint8_t(record.data()[8])),
        std::string_view{name, strnlen(name, 131)}};
}

/* The text of the editor's shader linked as "default"/`name`, else the engine's own copy */
std::string builtinShaderSource(LumaraEditor& editor, std::string_view name) {
    EditorData& data = editor._editorData;
    const std::string_view key = data.projectFile.sections().shaders.firstResourceWithLink(FileLink{"default", name});
    if(!key.empty()) {
        // Index 0 means no instance. That case, an index past the sources and an empty source all
        // fall through to the internal copy.
        const std::uint16_t index = editor._assetCompiler->shaderInstance(key);
        if(index && index < data.sceneData->_shaderSources.size() && !data.sceneData->_shaderSources[index].empty())
            return data.sceneData->_shaderSources[index];
    }
    return Shaders::loadInternalShaderSource(name);
}

/* The tile description block of an image: tile count at 0, compressed flag at 4, size at 8,
   32-character tile hashes from 20 */
struct TileDescription {
    std::uint32_t tileCount;
    bool compressed;
    Vector2i size;
    // Views into the block that was read, so the block must outlive them and stay unchanged.
    std::vector<std::string_view> hashes;
};

std::optional<TileDescription> readTileDescription(std::span<const char> block) {
    // The fixed fields end at byte 20; a shorter block is refused before anything is read from it.
    if(block.size() < 20) return std::nullopt;
    TileDescription out;
    std::memcpy(&out.tileCount, block.data(), 4);
    out.compressed = block[4] != 0;
    std::memcpy(&out.size, block.data() + 8, 8);
    // Only whole hashes count: a 90-byte block has 70 bytes after the fixed fields, which is two
    // hashes and 6 bytes left over. The number may thus differ from tileCount, so the caller
    // compares them. Images that are not compressed get no hashes.
    for(std::size_t at = 20; out.compressed && at + Data::ImageData::HashSize <= block.size(); at += Data::ImageData::HashSize)
        out.hashes.emplace_back(block.data() + at, Data::ImageData::HashSize);
    return out;
}

}

// Hands the renderer the scene's vertex layout and the same layout with the skinning attributes
// added. A true result makes reloadRuntime() rebuild shaders and batches.
bool StageView::updateMeshLayout() {
    const MeshDataFlags layout = sceneData()._layoutFlags;
    return _renderer->setLayoutFlags(layout, layout | MeshDataFlag::Skinning | MeshDataFlag::SecondaryJoints);
}

// Each stage runs when its own stamp moved or when an earlier stage replaced something it builds
// on, so the order matters: a new layout leads to shaders and batches, and these lead to draws and
// materials. _lastReload collects a bit for each numbered stage that ran, from settings to
// materials.
void StageView::reloadRuntime() {
    EditorSceneData& s = sceneData();
    Scene& m = s.main();
    WebGL2Renderer& r = *_renderer;
    // Tests for a different stamp, not a newer one. If the last rebuild was at revision 7 and only
    // the materials stamp is now 8, then of stages 2 to 9 only the materials run, provided the
    // layout, light count and shadow count are unchanged.
    const auto changed = [this](std::uint32_t stamp) { return stamp != _runtimeRevision; };
    _lastReload = 0;

    /* 1. Layout and light count */
    bool layoutChanged = updateMeshLayout();
    bool shadersDirty = layoutChanged || changed(s._shadersRevision) || changed(s._pipelinesRevision);
    const std::uint64_t lightCount = m.lightManager.numActiveComponents();
    // The light count is compared by itself because the pipelines are built with the light
    // manager, so another number of lights needs new shaders even when no shader stamp moved.
    if(lightCount != _lightCount) {
        _lightCount = lightCount;
        shadersDirty = true;
    }

    /* 2. Settings */
    if(changed(s._settingsRevision)) {
        _lastReload |= std::uint32_t(ReloadStage::Settings);
        const ValueAccess root = editorData->projectFile.root();
        r.setClearColor(root["settings/rendering/clearColor"].asVector4());
        _cameraViews.near(_cameraView) = root["settings/editor/camera/near"].asFloat(0.1f);
        _cameraViews.far(_cameraView) = root["settings/editor/camera/far"].asFloat(1000.0f);
        _cameraViews.fov(_cameraView) = 90.0f;

        const ValueAccess bloom = root["settings/rendering/bloom"];
        const bool bloomEnabled = bloom["enabled"].asBool();
        r.setBloomEnabled(bloomEnabled);
        // Enabling comes before this test, and the pass is still checked because bloomPass() may
        // return null.
        if(bloomEnabled && r.bloomPass()) {
            r.bloomPass()->setKernelSize(std::uint32_t(bloom["kernelSize"].asFloat()))
                .setNumberOfFilterPasses(std::uint32_t(bloom["passes"].asInt(0)))
                .setThreshold(bloom["threshold"].asFloat())
                .setIntensity(bloom["intensity"].asFloat())
                .setExposure(root["settings/rendering/hdr/exposure"].asFloat());
        }
        r.preZEnabled = root["settings/rendering/usePreZ"].asBool();
        r.setMultiDrawEnabled(root["settings/rendering/useMultiDraw"].asBool());
        r.frustumCullingEnabled = root["settings/rendering/useFrustumCulling"].asBool();
        const Vector4i viewport = _cameraViews.viewport(_cameraView);
        // The viewport holds x, y, width and height, so z and w are its size.
        r.setViewportSize(0, {viewport.z, viewport.w}, false);
        r.setViewBufferForView(0, 0);
        // Asked again now that the settings are applied. A change found here still reaches the
        // shader and batch stages of this same run.
        if(updateMeshLayout()) layoutChanged = shadersDirty = true;
    }

    /* 3. Images */
    if(changed(s._texturesRevision) || changed(s._imagesRevision)) {
        _lastReload |= std::uint32_t(ReloadStage::Images);
        reloadImages();
    }

    /* 4. Lights */
    if(changed(s._objectsRevision)) {
        _lastReload |= std::uint32_t(ReloadStage::Lights);
        // Has to come before the shader stage, which counts the shadows that are set up here.
        m.lightManager.setupShadows(m.sceneGraph, _cameraViews, _cameraView);
    }

    /* 5. Shaders */
    bool shadersRan = false;
    const std::uint64_t shadowCount = m.lightManager.countShadows();
    // The count can change through the lights alone, with no shader stamp moving, so it is
    // compared as well.
    if(shadowCount != _shadowCount || shadersDirty) {
        _shadowCount = shadowCount;
        shadersRan = true;
        _lastReload |= std::uint32_t(ReloadStage::Shaders);
        reloadShaders();
    }

    /* 6. Fonts */
    bool fontsRan = false;
    if(changed(s._fontsRevision)) {
        fontsRan = true;
        _lastReload |= std::uint32_t(ReloadStage::Fonts);
        // Entry 0 is not a real font, so fewer than two entries means there are none.
        if(s._fontDatas.size() < 2) r.resetFonts();
        else r.updateFonts(s._fontDatas);
        renderFontThumbnails();
    }

    /* 7. Batches */
    bool batchesRan = false;
    if(layoutChanged || fontsRan || changed(s._meshesRevision) || changed(s._componentsRevision)) {
        batchesRan = true;
        _lastReload |= std::uint32_t(ReloadStage::Batches);
        // The old index belongs to the batch list that is about to be replaced. It stays 0,
        // meaning none, when there is no "MeshVisualizer" pipeline.
        _colliderBatch = 0;
        r.prepareBatches(m.meshManager, m.textManager);
        if(r.pipelineIndex("MeshVisualizer") > 0) _colliderBatch = r.addColliderVisualizationBatch();
        // The collider and light batches are added after prepareBatches() because
        // componentIdPass() relies on batch b belonging to component group b; extra batches in
        // front would shift that pairing.
        _lightBatch.create(r, m.lightManager);
        r.updateMeshes(m.meshManager, s._meshes);
        r.updateTexts(m.textManager);
        renderMeshThumbnails();
    }

    /* 8. Draws */
    if(batchesRan || shadersRan || changed(s._drawsRevision)) {
        _lastReload |= std::uint32_t(ReloadStage::Draws);
        // Draw 0 is a placeholder and is left out. The empty case is handled apart, because
        // subspan(1) of an empty span is undefined.
        r.prepareDrawsList(s._draws.empty() ? std::span<const Data::Draw>{} : std::span<const Data::Draw>{s._draws}.subspan(1));
        // This draw joins the pipeline from the shader stage with the batch from the batch stage,
        // so the draw list is made again whenever either of them ran.
        if(_colliderBatch && _colliderPipeline) {
            r.addDraw(Data::Draw{Data::MeshBatchDraw{_colliderBatch, _colliderPipeline}});
        }
    }

    /* 9. Materials */
    if(batchesRan || shadersRan || changed(s._materialsRevision) || changed(s._texturesRevision) ||
       changed(s._imagesRevision) || changed(s._fontsRevision))
    {
        _lastReload |= std::uint32_t(ReloadStage::Materials);
        reloadMaterials();
        renderMaterialThumbnails();
    }

    /* 10. Physics: the simulated state goes back to the compiled one; play stops (after the
       stamps below, so that the next reload sees what stopping recompiles) when the project no
       longer enables physics */
    EditorState& state = _editor->_editorState;
    bool stopPhysics = false;
    if(!state.simulatePhysics) {
        auto& physx = m.physxManager;
        // The same steps as when setSimulatePhysics() stops play; keep the two in line.
        for(unsigned short i = 0; i < physx.numActiveComponents(); ++i) physx.doActivate(i);
        physx.doFalseUpdate();
    } else if(!editorData->projectFile.root()["settings/physx/enable"].asBool()) {
        stopPhysics = true;
    }

    /* 11. Every stamp caught up */
    for(std::uint32_t* stamp: {&s._settingsRevision, &s._imagesRevision, &s._texturesRevision, &s._shadersRevision,
        &s._pipelinesRevision, &s._fontsRevision, &s._meshesRevision, &s._objectsRevision, &s._componentsRevision,
        &s._drawsRevision, &s._materialsRevision, &s._animationsRevision, &s._skinsRevision, &s._languagesRevision})
        *stamp = s._revision;
    // From here changed() is false for all the stamps above until an edit moves one of them.
    _runtimeRevision = s._revision;
    if(stopPhysics) setSimulatePhysics(false);
}

// Refills both atlases from nothing: compressed images go tile by tile into one, the others whole
// into the other. Textures are linked to their images after that, and thumbnails come last.
void StageView::reloadImages() {
    EditorSceneData& s = sceneData();
    WebGL2Renderer& r = *_renderer;
    const ValueAccess root = editorData->projectFile.root();
    r.clearImages();
    _atlasImages = false;
    // The sizes are set before the first reserveImage() call of this rebuild.
    r.textureAtlasSize = root["settings/rendering/textureAtlasSize"].asVector2i();
    r.compressedTextureAtlasSize = root["settings/rendering/compressedTextureAtlasSize"].asVector2i();

    std::vector<char> block;
    for(std::size_t i = 0; i < s._imageDatas.size(); ++i) {
        // Index i is the image's id in the renderer as well, so a skipped entry does not shift
        // those after it.
        const std::optional<TileDescription> description = readTileDescription(s._imageDatas[i].span());
        if(!description) continue;

        if(description->compressed && i < s._compressedImages.size() && !s._compressedImages[i].empty()) {
            // The tiles are moved out for the upload, which leaves the scene's slot empty. Every
            // way on from here that keeps the tiles has to put them back.
            std::vector<CompressedImage2D> tiles = std::move(s._compressedImages[i]);
            s._compressedImages[i].clear();
            block.assign(s._imageDatas[i].begin(), s._imageDatas[i].end());
            // Read a second time so that the hashes point into `block` and not into the scene's
            // array. The same bytes were read successfully above, so the result is present.
            const TileDescription copy = *readTileDescription(block);
            r.compressedPixelFormat = tiles.front().format();
            /* A damaged description: this image is left out, the others go on */
            if(copy.hashes.size() != copy.tileCount) {
                Error{} << "StageView::reloadRuntime(): Tile count and tile hashes array were not equal size:"
                    << copy.tileCount << "!=" << copy.hashes.size() << Debug::nospace << ", skipping image" << i;
                // Handing the tiles back lets a later reload find them again.
                s._compressedImages[i] = std::move(tiles);
                continue;
            }
            if(r.reserveImage(std::uint32_t(i), copy.size, StringIterable{copy.hashes})) {
                TileStackTextureAtlas& atlas = r.compressedTextureAtlas();
                const bool streamed = i < s._streamedImages.size() && s._streamedImages[i];
                // Tile t belongs to hash t, and the loop stays within both lists.
                for(std::size_t t = 0; t < tiles.size() && t < copy.hashes.size(); ++t) {
                    const int tile = atlas.tileId(copy.hashes[t]);
                    // A negative id means the atlas has no place for this hash.
                    if(tile < 0) continue;
                    atlas.uploadTile(tile, tiles[t]);
                    // Tiles of streamed images stay unlocked, those of all other images are
                    // locked.
                    atlas.setTileLocked(tile, !streamed);
                }
                // Tiles return only to a slot that is still empty, so newer ones put there
                // meanwhile are not overwritten.
                if(s._compressedImages[i].empty()) s._compressedImages[i] = std::move(tiles);
            }
        } else if(i < s._images.size() && !s._images[i].data().empty()) {
            const Image2D& image = s._images[i];
            // Taken before the reservation, when the count equals the next free slot: with three
            // images present the new one gets slot 3.
            const int slot = r.textureAtlas().imageCount();
            if(r.reserveImage(std::uint32_t(i), image.size())) {
                r.textureAtlas().setImage(slot, image);
                _atlasImages = true;
            }
        }
    }

    for(std::size_t t = 0; t < s._textureDatas.size(); ++t) {
        // The record begins with a 16-bit image index, so anything under two bytes cannot name an
        // image.
        if(s._textureDatas[t].size() < 2) continue;
        std::uint16_t image;
        std::memcpy(&image, s._textureDatas[t].data(), 2);
        r.setImageForTexture(std::uint32_t(t), image);
    }

    // Image 0 is skipped. The thumbnail's key is the image index as text, so image 3 is stored
    // under "3".
    if(_thumbnails) for(std::size_t i = 1; i < s._images.size(); ++i) {
        const Image2D& image = s._images[i];
        if(image.data().empty()) continue;
        if(image.format() == PixelFormat::RGBA8Unorm || image.format() == PixelFormat::RGBA8Srgb) {
            _thumbnails->setThumbnail(format("{}", i), ImageView2D{image});
            continue;
        }
        /* The atlas takes RGBA8: grey, grey-alpha and RGB images are expanded, others get none */
        const int channels = image.format() == PixelFormat::R8Unorm ? 1 : image.format() == PixelFormat::RG8Unorm ? 2 :
            image.format() == PixelFormat::RGB8Unorm ? 3 : 0;
        if(!channels) continue;
        const Vector2i size = image.size();
        std::vector<char> rgba(std::size_t(size.x)*std::size_t(size.y)*4);
        for(int y = 0; y != size.y; ++y) for(int x = 0; x != size.x; ++x) {
            // Rows may be padded, so the stride is used instead of width times channels: five RGB
            // pixels are 15 bytes, but a row aligned to four takes 16.
            const char* in = image.data().data() + std::size_t(y)*image.rowStride() + std::size_t(x)*std::size_t(channels);
            char* out = rgba.data() + (std::size_t(y)*std::size_t(size.x) + std::size_t(x))*4;
            // Grey 80 becomes 80, 80, 80, 255, and grey 80 with alpha 40 becomes 80, 80, 80, 40.
            // Only RGB input has green and blue values of its own.
            out[0] = in[0];
            out[1] = channels >= 3 ? in[1] : in[0];
            out[2] = channels >= 3 ? in[2] : in[0];
            out[3] = channels == 2 ? in[1] : char(0xff);
        }
        _thumbnails->setThumbnail(format("{}", i), ImageView2D{PixelFormat::RGBA8Unorm, size, std::span<const char>{rgba}});
    }
}

// Finds the special shaders in the records, then adds them, the project's pipelines and the
// collider pipeline to the cleared renderer. The id shader for picking is made last.
void StageView::reloadShaders() {
    EditorSceneData& s = sceneData();
    Scene& m = s.main();
    WebGL2Renderer& r = *_renderer;
    r.clearShaders();
    _colliderPipeline = 0;

    // Index 0 means not found, which works because the search starts at 1. If several records
    // match, the last one wins.
    std::size_t depth = 0, tileFeedback = 0, skinning = 0;
    for(std::size_t i = 1; i < s._shaderDatas.size(); ++i) {
        const std::optional<ShaderRecord> record = readShaderRecord(s._shaderDatas[i]);
        if(!record) continue;
        if(record->type == Shaders::ShaderType::Depth && record->stage == Data::ShaderStage::Fragment) depth = i;
        if(record->type == Shaders::ShaderType::TileFeedback && record->stage == Data::ShaderStage::Fragment) tileFeedback = i;
        if(record->type == Shaders::ShaderType::Skinning && record->stage == Data::ShaderStage::Vertex) skinning = i;
    }
    // An index past the sources gives an empty view instead of an invalid read.
    const auto source = [&s](std::size_t index) -> std::string_view {
        return index < s._shaderSources.size() ? std::string_view{s._shaderSources[index]} : std::string_view{};
    };

    // Kept in a local string because the views passed to the add calls below point into it.
    const std::string vertexSource = builtinShaderSource(*_editor, "Dynamic.vert");
    // The record can be read without a test, since `depth` is set only for one that was read
    // above.
    if(depth) r.addDepthShader(readShaderRecord(s._shaderDatas[depth])->name, vertexSource, source(depth));
    if(skinning) r.addSkinningShader(source(skinning));

    for(std::size_t p = 1; p < s._pipelineDatas.size(); ++p) {
        const std::optional<Data::PipelineData> pipeline = Data::PipelineData::read(s._pipelineDatas[p].span());
        // Unreadable records and pipelines without a fragment shader are left out. The others are
        // added with their own index p, so a gap does not renumber the ones after it.
        if(!pipeline || pipeline->pipeline()->shader == 0) continue;
        const std::int32_t vertex = pipeline->viewVertexShader();
        const std::vector<const char*> features = pipeline->enabledFeatures();
        std::vector<std::string_view> featureNames(features.begin(), features.end());
        // A pipeline's own vertex shader is used when it names one; 0 or a negative number selects
        // the shared "Dynamic.vert" source.
        r.addPipeline(*pipeline->pipeline(), pipeline->name(),
            vertex > 0 ? source(std::size_t(vertex)) : std::string_view{vertexSource},
            source(pipeline->pipeline()->shader), pipeline->alphaMasked(), std::uint32_t(p), &m.lightManager,
            StringIterable{featureNames}, nullptr);
    }
    // Looked up after the loop because the pipeline has to be added first. Index 0 means there is
    // none, and _colliderPipeline then stays 0.
    if(const int meshVisualizer = r.pipelineIndex("MeshVisualizer"))
        _colliderPipeline = r.addColliderVisualizationPipeline(std::uint32_t(meshVisualizer));
    r.loadPostProcessShaders();
    if(tileFeedback) {
        // The same fragment source is used twice, the second time for the sky with a full-screen
        // vertex shader. The define goes in front so that it holds for the whole text.
        r.addTileFeedbackShader(vertexSource, source(tileFeedback), false);
        r.addTileFeedbackShader(builtinShaderSource(*_editor, "FullScreenTriangle.vert"),
            "#define SKY\n" + std::string{source(tileFeedback)}, true);
    }

    Shaders::ComponentId::Flags flags;
    // Reads the switch that the settings stage may just have changed, so that stage has to come
    // first.
    if(r.multiDrawEnabled) flags |= Shaders::ComponentId::Flag::MultiDraw;
    _componentId = std::make_unique<Shaders::ComponentId>(r.objectsPerRow(), vertexSource, flags);
}

void StageView::reloadMaterials() {
    EditorSceneData& s = sceneData();
    WebGL2Renderer& r = *_renderer;
    _rendererMaterials.clear();
    _rendererMaterials.reserve(s._materials.size());
    // One entry is added for each scene material, in order, so both lists share the same index.
    for(const SceneMaterial& material: s._materials)
        _rendererMaterials.push_back(rendererMaterial(s.materialDefinition(material), material.data()));
    r.updateMaterials(_rendererMaterials, s._alphaMaterials);

    const int meshVisualizer = r.pipelineIndex("MeshVisualizer");
    // The pipeline index also selects the material definition. 0 means there is no such pipeline,
    // and the size test covers a definition list that is shorter.
    if(meshVisualizer > 0 && std::size_t(meshVisualizer) < s._materialDefinitions.size()) {
        const Shaders::MaterialDefinition& definition = s._materialDefinitions[std::size_t(meshVisualizer)];
        Shaders::Material gizmo{definition};
        // Alpha 0 leaves the faces see-through, so only the light green wireframe below shows.
        const float fill[4]{0.0f, 0.0f, 0.0f, 0.0f};
        const float wireframe[4]{0.6666667f, 1.0f, 0.6666667f, 1.0f};
        /* A project shader of that pipeline may declare the names otherwise */
        if(acceptsEditorParam(definition, "MeshVisualizer", "color", 4, false))
            gizmo.setParamValue(definition.paramIndex("color"), std::span<const float>{fill});
        if(acceptsEditorParam(definition, "MeshVisualizer", "wireframeColor", 4, false))
            gizmo.setParamValue(definition.paramIndex("wireframeColor"), std::span<const float>{wireframe});
        r.updateMaterial(_gizmoMaterial, gizmo, nullptr);
    }
}

}
