#pragma once
// `AbstractRenderer`: the renderer of a compiled scene. It owns every GPU resource of the scene
// (batches of meshes and texts with their per-object transformations textures, programs and
// pipelines, materials, fonts, texture atlases, light and shadow buffers, per-view render
// targets) and keeps them in step with the scene data; a concrete renderer implements the passes
// of a frame on top. The editor's 3D viewport owns one and drives it from the GL thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Assert.h"
#include "Base/BoundingSphere.h"
#include "Base/DualQuaternion.h"
#include "Base/GL/Buffer.h"
#include "Base/GL/Mesh.h"
#include "Base/GL/MeshView.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/Texture2DArray.h"
#include "Base/MathTypes.h"
#include "Base/MeshData.h"
#include "Base/PixelFormat.h"
#include "Base/StridedArrayView.h"
#include "Base/StringIterable.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/Draw.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Data/Pipeline.h"
#include "LumaraEngine/Data/ShadowsData.h"
#include "LumaraEngine/Renderer/Batch.h"
#include "LumaraEngine/Renderer/BatchType.h"
#include "LumaraEngine/Renderer/MeshViewArrays.h"
#include "LumaraEngine/Renderer/RendererState.h"
#include "LumaraEngine/Renderer/ViewBuffers.h"
#include "LumaraEngine/Tools/MeshBatch.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "LumaraEngine/Utils/StaticMap.h"

namespace LumaraEngine {

class CopyAtlasTileShader;
class CopyDepthShader;
class TextureAtlas;
class TileStackTextureAtlas;
class VisualizeTileFeedbackShader;
class VisualizeVirtualAtlasShader;

namespace GL { class Framebuffer; }

namespace Data {
template<class> class CollisionManager;
template<class> class DynamicSceneGraph;
template<class> class LightManager;
template<class> class MeshManager;
template<class> class Owning;
template<class> class TextManager;
template<class> class ViewManager;
class FontData;
class SkinData;
}

namespace Shaders {
struct AlphaMaterial;
class BloomPass;
class Material;
class MaterialDefinition;
class OverdrawPass;
class ShaderProgram;
class Skinning;
}

class AbstractRenderer {
public:
    using MeshManager = Data::MeshManager<unsigned short>;
    using TextManager = Data::TextManager<unsigned short>;
    using LightManager = Data::LightManager<unsigned short>;
    using ViewManager = Data::ViewManager<unsigned short>;
    using CollisionManager = Data::CollisionManager<unsigned short>;
    using SceneGraph = Data::DynamicSceneGraph<unsigned short>;
    using FontList = std::span<const Data::Owning<Data::FontData>>;
    using SkinList = std::span<const Data::Owning<Data::SkinData>>;

    // Per batch, what the frame draws and uploads: the batch's own ranges and per-object data, or
    // the compacted copies of its visible objects (multi-draw with culling).
    struct CompactedBatch {
        // The ranges a multi-draw of the batch draws: the batch's `_drawRanges` or compactedRanges.
        MeshViewArrays* drawRanges = nullptr;
        // The uploaded per-object data: dual quaternions; two vectors per object; the first of
        // each pair.
        std::span<const DualQuaternion> transformations;
        std::span<const Vector4> objectData;
        StridedArrayView<const Vector4> scalings;
        MeshViewArrays compactedRanges;
        std::vector<DualQuaternion> compactedTransformations;
        std::vector<Vector4> compactedObjectData;
    };

    // Texture-bounds entry of a texture: four 16-bit words (see setImageForTexture()).
    using TextureBounds = Vector4us;

    // The reserved entries only (program 0 empty, pipeline 0 default and named "", font 0 empty),
    // one view buffer, the collider meshes built; no GL object is created. Makes sure the engine's
    // internal shader group is registered.
    AbstractRenderer();
    virtual ~AbstractRenderer();

    AbstractRenderer(const AbstractRenderer&) = delete;
    AbstractRenderer& operator=(const AbstractRenderer&) = delete;

    /* The passes of a frame, implemented by the concrete renderer */

    // Draws one frame of the draw list into every view with a viewport.
    virtual void render(ViewManager& views, LightManager& lights) = 0;
    // The depth pre-pass of the pipelines that have one.
    virtual void renderDepth(ViewManager& views) = 0;
    // Every shadow map of the light manager's shadow data.
    virtual void renderShadows(const LightManager& lights) = 0;
    // Shadow map `shadow` with `program` into `framebuffer` of `size`.
    virtual void renderShadow(Shaders::ShaderProgram& program, const Data::ShadowsData& shadows,
        GL::Framebuffer& framebuffer, const Vector2i& size, std::uint32_t shadow) = 0;
    // The overdraw heat map over every view, from the stencil counts of the last frame.
    virtual void renderOverdraw(ViewManager& views) = 0;
    // The debug views of atlases, feedback and shadow maps into the bound framebuffer.
    virtual void renderDebugOverlayTextures(const Data::ShadowsData& shadows) = 0;
    // Whether the virtual texture needs a tile-feedback pass this frame.
    virtual bool needsTileFeedback(ViewManager& views) = 0;
    // The tile-feedback pass and its read-back, and the evaluation of the feedback read back.
    virtual void updateTextureStreaming(ViewManager& views) = 0;
    virtual void evalTextureStreaming(ViewManager& views) = 0;

    /* The draw list */

    // Replaces the draw list by the reserved entry 0 and the given draws in order, leaving out
    // those of type 0. Records a damaged scene brings (a type above 3, a non-zero batch or pipeline
    // index beyond the batches or pipelines made so far) are left out too, reported in one error.
    void prepareDrawsList(std::span<const Data::Draw> draws);
    // Appends a draw as it is; a type the passes do not know stops them (fatal).
    void addDraw(const Data::Draw& draw);
    // Overwrites draw `index`, which must exist (fatal otherwise).
    void addDraw(const Data::Draw& draw, std::uint32_t index);
    std::span<const Data::Draw> draws() const { return _draws; }

    /* Limits */

    // Reads the limits from the current GL context: objects per row of the transformations
    // textures min(M / 2, 1024) and the texture-bounds width min(M, 1024) for the maximum texture
    // size M; the lights and shadows one uniform block holds (GL_MAX_UNIFORM_BLOCK_SIZE divided by
    // 64 and by 224 bytes). Until then the limits are 1024, 1024 and unbounded.
    void initLimits();
    std::uint32_t objectsPerRow() const { return _objectsPerRow; }
    std::uint32_t textureBoundsWidth() const { return _textureBoundsWidth; }
    // Joints per skin of the skinning stage.
    std::uint32_t skinLimit() const { return _skinLimit; }
    std::uint32_t maxLights() const { return _maxLights; }
    std::uint32_t maxShadows() const { return _maxShadows; }

    /* Pipelines and programs */

    // Builds the pipeline's program (flags MultiDraw and PreZ from the switches, the light
    // manager's component count and shadow count clamped to the uniform block limits, the
    // objects-per-row limit as mesh count and the texture-bounds width as texture count) and
    // registers the record at `index` with the new program and its depth pre-pass flag (set
    // exactly when the pipeline is opaque: not alpha-masked, no blending or alpha to coverage,
    // depth test and depth write on). The program compiles asynchronously.
    void addPipeline(const Data::Pipeline& pipeline, std::string_view name, std::string_view vertexSource,
        std::string_view fragmentSource, bool alphaMasked, std::uint32_t index, const LightManager* lights,
        StringIterable features, const Shaders::MaterialDefinition* definition);
    // Registers a record whose program exists at `index` (growing the tables with default records)
    // under `name`; a name registered before then maps to the new index.
    void addPipeline(const Data::Pipeline& pipeline, std::string_view name, std::uint32_t index, bool alphaMasked);
    // The index registered under `name`; 0 for an unknown name.
    int pipelineIndex(std::string_view name) const;
    // The pipeline record registered under `name`. A name without a pipeline (index 0) is fatal:
    // callers that may meet one check pipelineIndex() first.
    const Data::Pipeline& pipeline(std::string_view name) const {
        const int index = pipelineIndex(name);
        if(!(index > 0 && std::size_t(index) < _pipelines.size()))
            LUMARA_INTERNAL_ASSERT_FAILED("index > 0 && index < _pipelines.size()");
        return _pipelines[std::size_t(index)];
    }
    int meshGroupForPipeline(std::string_view name) const { return pipelineIndex(name); }
    // The material definition of a program; null for program 0 or an index without a program.
    const Shaders::MaterialDefinition* materialDefinition(std::uint32_t program) const;
    // The definition of the named pipeline's program; null for an unknown name or no program.
    const Shaders::MaterialDefinition* materialDefinition(std::string_view pipelineName) const;
    // The first program whose definition is that very object.
    std::optional<std::uint32_t> materialDefinitionIndex(const Shaders::MaterialDefinition* definition) const;
    // Collects every program's compile result (waiting when `force`); true when all are linked.
    bool checkAsyncShaderCompile(bool force);
    // Back to the reserved program and pipeline: clears names, bits and the name map, destroys the
    // special programs and the skinning stage, forgets the uploaded materials.
    void clearShaders();
    // The depth program and its paraboloid twin (for point-light shadows) from one source pair.
    void addDepthShader(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource);
    // The tile-feedback program ("TileFeedback", or "TileFeedbackSky" when `sky`).
    void addTileFeedbackShader(std::string_view vertexSource, std::string_view fragmentSource, bool sky);
    // A new skinning stage from the project's skinning vertex shader; every skin is recomputed.
    void addSkinningShader(std::string_view vertexSource);
    // Registers, as the next pipeline and under "Collider Visualization Pipeline", a blended,
    // depth-test-free record drawing with the program of pipeline `pipeline`; returns its index.
    std::uint32_t addColliderVisualizationPipeline(std::uint32_t pipeline);

    std::size_t programCount() const { return _programs.size(); }
    // Program `index`; null for the reserved entry and indices without a program.
    Shaders::ShaderProgram* program(std::uint32_t index) const {
        return index < _programs.size() ? _programs[index].get() : nullptr;
    }
    std::span<const Data::Pipeline> pipelines() const { return _pipelines; }
    const std::string& pipelineName(std::uint32_t index) const { return _pipelineNames[index]; }
    bool isAlphaMasked(std::uint32_t index) const { return _alphaMasked[index]; }
    Shaders::ShaderProgram* depthShader() const { return _depthShader.get(); }
    Shaders::ShaderProgram* paraboloidDepthShader() const { return _paraboloidDepthShader.get(); }
    Shaders::ShaderProgram* tileFeedbackShader(bool sky) const {
        return sky ? _tileFeedbackSkyShader.get() : _tileFeedbackShader.get();
    }
    Shaders::Skinning* skinning() const { return _skinning.get(); }

    void setClearColor(const Color4& color) { _clearColor = color; }
    const Color4& clearColor() const { return _clearColor; }

    /* Materials */

    // Packs materials 1 .. n − 1 (those with data) with their alpha settings into the staging image
    // and uploads it whole into the materials texture (created on first use). Both lists must have
    // the same size (fatal otherwise).
    void updateMaterials(std::span<const Shaders::Material> materials,
        std::span<const Shaders::AlphaMaterial> alphaMaterials);
    // Uploads one material's 2 × 2 block; nothing for a material without data.
    void updateMaterial(std::uint16_t index, const Shaders::Material& material,
        const Shaders::AlphaMaterial* alphaMaterial);
    // The next custom material index, 0xFFFF downwards; the 257th call is fatal.
    std::uint16_t registerCustomMaterial();
    std::uint16_t customMaterialCount() const { return _customMaterialCount; }
    // The materials texture (uncreated before the first upload), the staging image (512 texels per
    // row, four 32-bit words per texel) and its height.
    GL::Texture2D& materialsTexture() { return _materialsTexture; }
    std::span<const std::uint32_t> materialsStaging() const { return _materialsStaging; }
    std::uint32_t materialsStagingHeight() const { return _materialsStagingHeight; }

    /* Fonts */

    // Keeps only the reserved font; both font textures become new, empty texture objects.
    void resetFonts();
    // Stores a 64-byte aligned copy of every font blob from index 1 and extracts their curve and
    // band textures into one layer per font. A blob that fails its header checks or does not fit
    // is skipped with an error naming the check; its layer stays empty. `fontDatas` must hold at
    // least the reserved entry (fatal otherwise). Without any font no texture storage is made.
    void updateFonts(FontList fontDatas);
    std::size_t fontCount() const { return _fonts.size(); }
    // The stored copy of font `index`; empty for the reserved entry and skipped fonts.
    std::span<const std::byte> font(std::uint32_t index) const;
    GL::Texture2DArray& curveTexture() { return _curveTexture; }
    GL::Texture2DArray& bandTexture() { return _bandTexture; }

    /* Images and textures */

    // The uncompressed atlas (RGBA8 of `textureAtlasSize`) and the virtual atlas (of
    // `compressedTextureAtlasSize` with 256 × 256 tiles in `compressedPixelFormat`, without GL
    // textures while that is none), each created on first use.
    TextureAtlas& textureAtlas();
    TileStackTextureAtlas& compressedTextureAtlas();
    // Whether the virtual atlas is caching the tiles the last feedback asked for, a few per frame,
    // and has more to cache (see TileStackTextureAtlas::cachingTiles()).
    bool cachingStreamedTiles() const;
    // Reserves space for image `image` in the texture atlas, or with tile names in the virtual
    // atlas, and records its bounds, layer (255 for the virtual atlas) and slot; false when the
    // atlas has no room.
    bool reserveImage(std::uint32_t image, const Vector2i& size);
    bool reserveImage(std::uint32_t image, const Vector2i& size, StringIterable tileNames);
    // A texture index to use: the free-index hint if there is one, else one past everything
    // handed out or stored.
    std::uint32_t acquireFreeTextureIndex();
    // Points texture `texture` at image `image` and packs its texture-bounds entry: on an atlas
    // layer L at (x, y) of size (w, h) the words L × 256 + (y >> 4 & 0xFF), (y & 0xF) × 4096 +
    // (x & 0xFFF), w, h; in the virtual atlas 0xFF00, (y & 0xFF00) + (x >> 8), w, h. An image
    // index without an image only grows the tables.
    void setImageForTexture(std::uint32_t texture, std::uint32_t image);
    // Frees the texture's image in its atlas and zeroes its entries; the index becomes free.
    void removeTexture(std::uint32_t texture);
    // Empties the image and texture tables and both atlases, drops pending read-backs.
    void clearImages();
    std::span<const Vector4us> imageBounds() const { return _imageBounds; }
    std::span<const std::uint32_t> imageLayers() const { return _imageLayers; }
    std::span<const std::uint32_t> imageSlots() const { return _imageSlots; }
    std::span<const TextureBounds> textureBounds() const { return _textureBounds; }
    std::span<const std::uint32_t> textureImages() const { return _textureImages; }
    // Whether the texture bounds changed since the flag was last cleared.
    bool textureBoundsDirty() const { return _textureBoundsDirty; }
    void setTextureBoundsDirty(bool dirty) { _textureBoundsDirty = dirty; }
    std::optional<std::uint32_t> freeTextureIndexHint() const { return _freeTextureIndexHint; }

    /* Lights, shadows and view buffers */

    // Uploads the active lights (at most maxLights()) as four arrays of vec4 (positions,
    // directions, colours, computed values) and binds the buffer to uniform binding 0; the buffer
    // only grows. Nothing is uploaded or bound without lights.
    void updateLights(const LightManager& lights);
    // Writes `count` lights into the lights buffer, which grows first when it holds fewer; every
    // view must hold `count` entries (fatal).
    void uploadLights(std::uint32_t count, std::span<const Vector4> positions, std::span<const Vector4> directions,
        std::span<const Color4> colors, std::span<const Vector4> computedParameters);
    // A uniform buffer of 64 × count bytes.
    GL::Buffer createLightsBuffer(std::uint32_t count);
    // The same for the shadows of the light manager's shadow data (at most maxShadows()): shadow
    // matrices, parameters, camera splits, light view transforms and projections, 224 bytes per
    // shadow with the last 32 × count bytes zero, bound to uniform binding 1. uploadShadows()
    // grows the buffer as uploadLights() does.
    void updateShadows(const LightManager& lights);
    void uploadShadows(std::uint32_t count, std::span<const Matrix4> shadowMatrices,
        std::span<const Vector4> parameters, std::span<const Data::ShadowCameraSplits> cameraSplits,
        std::span<const DualQuaternion> lightViews, std::span<const Matrix4> projections);
    GL::Buffer createShadowsBuffer(std::uint32_t count);
    GL::Buffer& lightsBuffer() { return _lightsBuffer; }
    GL::Buffer& shadowsBuffer() { return _shadowsBuffer; }

    // (Re)creates the render targets of view buffer `viewBuffer` for a view of `size`: the tile-
    // feedback target (size / 16, at least 1 × 1) every time, the offscreen targets when bloom is
    // on and they are missing or of another size. A size with a zero side changes nothing. The
    // bool has no effect.
    void setViewportSize(std::uint16_t viewBuffer, const Vector2i& size, bool unused = false);
    void setViewBufferForView(std::uint16_t view, std::uint16_t viewBuffer);
    std::size_t viewBufferCount() const { return _viewBuffers.size(); }
    ViewBuffers& viewBuffers(std::uint32_t index) { return _viewBuffers[index]; }
    std::span<const std::uint16_t> viewBufferForView() const { return _viewBufferForView; }

    // Sets the two vertex layouts of the batches (ObjectIds and Quantized are always added);
    // whether anything changed, the multi-draw switch included. With multi-draw a change rebuilds
    // the two shared batches.
    bool setLayoutFlags(MeshDataFlags first, MeshDataFlags second);
    MeshDataFlags firstLayoutFlags() const { return _firstLayoutFlags; }
    MeshDataFlags secondLayoutFlags() const { return _secondLayoutFlags; }
    // Creates the bloom pass when there is none, then sets the switch.
    void setBloomEnabled(bool enabled);
    bool bloomEnabled() const { return _bloomEnabled; }
    Shaders::BloomPass* bloomPass() const { return _bloomPass.get(); }
    // Rebuilds the bloom program (after the shader sources changed); nothing without a bloom pass.
    void loadPostProcessShaders();

    /* Batches */

    // One batch per group: a Text batch for a group with texts, a Mesh batch for one with meshes,
    // else an Unknown one, with their views over the managers' arrays; every group of both
    // managers is marked changed. Managers with different group counts (a damaged scene) are an
    // error that leaves no batches; returns false then.
    bool prepareBatches(MeshManager& meshes, TextManager& texts);
    // Appends a batch of `type` with its transformations texture; returns its index.
    std::uint32_t addBatch(BatchType type);
    // A new batch of `type`: Mesh in the two renderer layouts, Text in the glyph layout (plus
    // object ids without multi-draw), Unknown empty.
    Batch createBatch(BatchType type) const;
    // Gives an Unknown batch its type (`type` must not be Unknown); a typed batch keeps its own.
    void setBatchType(std::uint32_t index, BatchType type);
    Batch& batch(std::uint32_t index) { return _batches[index]; }
    BatchType batchType(std::uint32_t index) const { return _batchTypes[index]; }
    std::uint32_t batchCount() const { return std::uint32_t(_batches.size()); }
    GL::Texture2D& transformationsTexture(std::uint32_t batch) { return _transformationsTextures[batch]; }

    // Applies the mesh manager's changes to the batches: per group only the tail from the first
    // changed component is rebuilt. `meshes` is the scene's packed meshes by mesh index. Warns and
    // returns false when prepareBatches() did not make enough batches; true when a batch was rebuilt.
    bool updateMeshes(MeshManager& meshes, std::span<const MeshData> meshList);
    // Rebuilds the text batches with changed texts from their cached or newly laid out glyph
    // meshes. Without a loaded font it does nothing and keeps the manager's change bits.
    bool updateTexts(TextManager& texts);
    // The GL view of one mesh or text component. Arguments are not checked.
    GL::MeshView mesh(const MeshManager& meshes, Data::Id id);
    GL::MeshView textMesh(const TextManager& texts, Data::Id id);

    // The batch that draws colliders (sphere and box meshes); returns its index.
    std::uint32_t addColliderVisualizationBatch();
    // Fills the collider batch with one mesh per active collider at its object's world
    // transformation (axis-aligned boxes without rotation) and size, with material `material`.
    void updateColliderVisualizationBatch(const CollisionManager& colliders, std::uint16_t material);
    std::uint32_t colliderBatch() const { return _colliderBatch; }
    std::span<const DualQuaternion> colliderTransformations() const { return _colliderTransformations; }
    std::span<const Vector4> colliderObjectData() const { return _colliderObjectData; }

    // The two batches that hold every mesh once in multi-draw mode.
    MeshBatch& sharedMeshBatch() { return _sharedMeshBatch; }
    MeshBatch& sharedSkinningBatch() { return _sharedSkinningBatch; }

    /* Per-object data, culling, skinning */

    // A transformations texture for 2w × 2h texels (RGBA32F, nearest, clamp-to-edge).
    static GL::Texture2D createTransformationsTexture(unsigned w, unsigned h);
    // Uploads the dual quaternions and the two vectors per object (2 × the dual quaternions) of
    // batch `batch`, one pair of rows per objectsPerRow() objects. Objects beyond the texture's
    // 64 × objectsPerRow() are not uploaded (warned about once).
    void uploadTransformations(std::uint32_t batch, std::span<const DualQuaternion> transformations,
        std::span<const Vector4> objectData);
    // Uploads the entries into the texture-bounds texture (created on first use); entries beyond
    // textureBoundsWidth() are not uploaded (warned about once).
    void uploadTextureBounds(std::span<const TextureBounds> bounds);
    GL::Texture2D& textureBoundsTexture() { return _textureBoundsTexture; }

    // Marks every mesh visible; with multi-draw and frustum culling, clears the bit of every
    // unskinned mesh whose bounding sphere (`bounds` by mesh index) lies outside the frustum of
    // `viewProjection`. Takes effect at the next updateCulling().
    void updateMeshVisibility(MeshManager& meshes, const Matrix4& viewProjection,
        std::span<const Math::BoundingSphere> bounds);
    // Per batch, picks what to draw and uploads its per-object data; with multi-draw and culling,
    // compacts the visible objects first. Run after every change of the batch list.
    void updateCulling();
    CompactedBatch& compactedBatch(std::uint32_t index) { return _compactedBatches[index]; }

    /* Texture streaming */

    // The feedback bounds list of a batch: for every object of the batch, the texture-bounds
    // entries of the textures its material gives the sampler parameters `samplers` (0 for a
    // material or parameter that gives none), object-major. An invisible object adds nothing with
    // multi-draw (its draw is compacted away) and zero entries without. Locks the coarsest level of
    // every streamed image named, so that it always has a resident level.
    std::vector<TextureBounds> computeTextureBoundsList(const Batch& batch, std::span<const std::uint32_t> samplers);
    // The most sampler parameters of a definition the last tile-feedback pass met.
    std::uint32_t maxSamplerCount() const { return _maxSamplerCount; }
    // The bounds textures of the tile-feedback pass, one per mesh draw with samplers it drew.
    std::span<GL::Texture2D> tileFeedbackBoundsTextures() { return _tileFeedbackBoundsTextures; }

    // While on, mesh and text draws count overdraw in the stencil buffer.
    void beginOverdrawTracking();
    void endOverdrawTracking() { _overdrawTracking = false; }
    bool overdrawTracking() const { return _overdrawTracking; }
    Shaders::OverdrawPass* overdrawPass() const { return _overdrawPass.get(); }

    // Recomputes the joints of the skins the batches use whose joint objects moved (all of them
    // after a rebuild) and runs the skinning passes when some skin changed. `skins` is the scene's
    // skin records by skin index.
    void updateSkinning(const SceneGraph& graph, SkinList skins);
    const BitSet& skinsComputed() const { return _skinsComputed; }

    /* Debug programs of the overlays; null until the concrete renderer makes them */
    CopyAtlasTileShader* copyAtlasTileShader() const { return _copyAtlasTileShader.get(); }
    CopyDepthShader* copyDepthShader() const { return _copyDepthShader.get(); }
    VisualizeVirtualAtlasShader* visualizeVirtualAtlasShader() const { return _visualizeVirtualAtlasShader.get(); }
    VisualizeTileFeedbackShader* visualizeTileFeedbackShader() const { return _visualizeTileFeedbackShader.get(); }

    /* Switches and settings the owner sets */

    // The GL state every pipeline record reaches GL through. The owner sets `valid` false after
    // drawing with GL calls of its own.
    RendererState state;
    // Programs and batches are built for multi-draw; set by the concrete renderer.
    bool multiDrawEnabled = false;
    bool frustumCullingEnabled = true;
    // Opaque pipelines are drawn after a depth pre-pass.
    bool preZEnabled = true;
    // The frame draws the shadow maps first.
    bool shadowsEnabled = true;
    // The frame clears the colour of its target (else only depth and stencil).
    bool clearColorEnabled = true;
    // The debug overlays drawn after the frame, and which of them.
    bool debugOverlay = false;
    std::int32_t debugOverlayMipLevel = 1;
    bool showTextureAtlas = true;
    bool showTileFeedback = false;
    bool showTileCache = false;
    bool showVirtualAtlas = true;
    bool showShadowMaps = true;
    // Read when the atlases are first created.
    CompressedPixelFormat compressedPixelFormat{};
    Vector2i textureAtlasSize{16384, 8192};
    Vector2i compressedTextureAtlasSize{16384, 8192};

protected:
    /* Limits */
    std::uint32_t _objectsPerRow = 1024;
    std::uint32_t _textureBoundsWidth = 1024;
    std::uint32_t _skinLimit = 256;
    std::uint32_t _maxLights = ~std::uint32_t{};
    std::uint32_t _maxShadows = ~std::uint32_t{};

    /* Atlases and the texture tables */
    std::unique_ptr<TextureAtlas> _textureAtlas;
    std::unique_ptr<TileStackTextureAtlas> _compressedTextureAtlas;
    Vector2i _virtualTileSize{256, 256};
    std::vector<TextureBounds> _textureBounds;
    bool _textureBoundsDirty = true;
    std::vector<Vector4us> _imageBounds;
    std::vector<std::uint32_t> _imageLayers;
    std::vector<std::uint32_t> _imageSlots;
    std::vector<std::uint32_t> _textureImages;
    std::optional<std::uint32_t> _freeTextureIndexHint;
    std::uint32_t _lastTextureIndex = 0;

    /* Programs and pipelines */
    std::vector<std::unique_ptr<Shaders::ShaderProgram>> _programs;
    std::vector<Data::Pipeline> _pipelines;
    std::vector<std::string> _pipelineNames;
    BitSet _alphaMasked;
    StaticMap<int> _pipelineMap;
    std::unique_ptr<Shaders::ShaderProgram> _depthShader, _paraboloidDepthShader;
    std::unique_ptr<Shaders::ShaderProgram> _tileFeedbackShader, _tileFeedbackSkyShader;

    /* Batches */
    std::vector<GL::Texture2D> _transformationsTextures;
    std::vector<Batch> _batches;
    std::vector<BatchType> _batchTypes;
    std::vector<CompactedBatch> _compactedBatches;
    MeshBatch _sharedMeshBatch, _sharedSkinningBatch;

    /* Skinning */
    std::unique_ptr<Shaders::Skinning> _skinning;
    BitSet _skinsComputed;

    /* Bloom and overdraw */
    bool _bloomEnabled = false;
    std::unique_ptr<Shaders::BloomPass> _bloomPass;
    bool _overdrawTracking = false;
    std::unique_ptr<Shaders::OverdrawPass> _overdrawPass;

    /* Fonts and text meshes */
    struct FontBlob {
        std::unique_ptr<std::byte[], void(*)(std::byte*)> data{nullptr, nullptr};
        std::size_t size = 0;
    };
    std::vector<FontBlob> _fonts;
    GL::Texture2DArray _curveTexture{GL::NoCreate};
    GL::Texture2DArray _bandTexture{GL::NoCreate};
    std::vector<std::optional<MeshData>> _textMeshCache;

    /* Colliders */
    std::vector<DualQuaternion> _colliderTransformations;
    std::vector<Vector4> _colliderObjectData;
    MeshData _colliderSphere, _colliderBox;
    std::uint32_t _colliderBatch = 0;

    /* Layouts */
    MeshDataFlags _firstLayoutFlags;
    MeshDataFlags _secondLayoutFlags;
    bool _layoutMultiDraw = false;

    /* View buffers */
    std::vector<ViewBuffers> _viewBuffers;
    std::vector<std::uint16_t> _viewBufferForView;

    /* Materials and texture bounds */
    GL::Texture2D _materialsTexture{GL::NoCreate};
    std::vector<std::uint32_t> _materialsStaging;
    std::uint32_t _materialsStagingHeight = 0;
    std::span<const Shaders::Material> _materials;
    std::uint16_t _customMaterialCount = 0;
    GL::Texture2D _textureBoundsTexture{GL::NoCreate};

    Color4 _clearColor{0.168f, 0.168f, 0.168f, 1.0f};

    /* The draw list, entry 0 reserved */
    std::vector<Data::Draw> _draws;

    /* Debug overlay programs and the full-screen triangle (three vertices, no buffers) */
    std::unique_ptr<CopyAtlasTileShader> _copyAtlasTileShader;
    std::unique_ptr<CopyDepthShader> _copyDepthShader;
    std::unique_ptr<VisualizeVirtualAtlasShader> _visualizeVirtualAtlasShader;
    std::unique_ptr<VisualizeTileFeedbackShader> _visualizeTileFeedbackShader;
    GL::Mesh _fullScreenTriangle{GL::NoCreate};

    /* Tile feedback: bounds textures (RGBA16UI, the texture-bounds width wide) and the largest
       sampler count of the last pass */
    std::vector<GL::Texture2D> _tileFeedbackBoundsTextures;
    std::uint32_t _maxSamplerCount = 0;

    /* Lights and shadows */
    GL::Buffer _lightsBuffer{GL::NoCreate};
    GL::Buffer _shadowsBuffer{GL::NoCreate};
    std::size_t _lightsBufferCapacity = 0;
    std::size_t _shadowsBufferCapacity = 0;

    /* The view buffers view `view` draws with (the first ones for a view or index without any) */
    ViewBuffers& viewBuffersForView(std::uint32_t view);
    /* The texture index a material gives sampler parameter `param`: the first component of its
       value, 0 when the material's own definition has no sampler there */
    static std::uint32_t samplerTexture(const Shaders::Material& material, std::uint32_t param);
    /* Whether the virtual atlas holds an image (so that streaming has something to do) */
    bool hasVirtualImages() const;
    /* Locks the coarsest level of the image of `texture` when it lives in the virtual atlas */
    void lockCoarsestLevel(std::uint32_t texture);

private:
    /* The light and shadow counts programs and uploads use: clamped to the uniform block limit,
       warned about once */
    std::uint32_t clampedLightCount(std::size_t count, const char* function);
    std::uint32_t clampedShadowCount(std::size_t count, const char* function);
    void createMaterialsTexture();
    /* Grows the image tables (bounds, layers, atlas slots) to hold `image`, to an even count */
    void growImageTables(std::uint32_t image);
    /* The index ranges of a mesh group: unskinned components from `start`, skinned ones from `split` */
    struct MeshGroup {
        unsigned short start, split, end;
    };
    /* What updating the skinned output behind the shared mesh batch found and did */
    struct SkinnedOutput {
        bool unchanged = true;  /* the room and ranges of the skinned vertices are as before */
        bool refresh = false;   /* the shared mesh batch went up to the GPU */
        bool written = false;   /* and the skinned vertices' indices with it */
    };
    static MeshGroup meshGroup(const MeshManager& meshes, unsigned short group);
    /* Brings the shared multi-draw batches up to the mesh list; returns the first mesh index whose
       ranges changed, or ~0 when nothing was rebuilt */
    std::size_t updateSharedBatches(MeshManager& meshes, std::span<const MeshData> meshList);
    void updateSkinningRanges(MeshManager& meshes, bool sharedRebuilt);
    SkinnedOutput updateSkinnedOutput(MeshManager& meshes, std::span<const MeshData> meshList,
        std::size_t oldIndexBytes, std::size_t oldVertexBytes);
    /* A group's ranges (multi-draw) or meshes from component `firstChanged` on */
    void rebuildDrawRanges(Batch& batch, const MeshManager& meshes, std::span<const MeshData> meshList,
        const MeshGroup& group, std::size_t firstChanged);
    void rebuildMeshBatch(Batch& batch, const MeshManager& meshes, std::span<const MeshData> meshList,
        const MeshGroup& group, std::size_t firstChanged);
    const MeshData& meshOrEmpty(std::span<const MeshData> meshList, std::uint16_t mesh);

    bool _warnedLights = false, _warnedShadows = false, _warnedObjects = false, _warnedTextureBounds = false,
        _warnedMeshIndex = false, _warnedJoints = false;
};

}
