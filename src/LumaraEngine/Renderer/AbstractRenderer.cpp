/*
 * Keeps the resources that drawing shares: shader programs and pipelines, the materials texture,
 * the font textures, the image and texture tables over two atlases, and the bloom and overdraw
 * passes. Entry 0 of the programs, pipelines and fonts is reserved, which lets lookups return 0
 * for "none". initLimits() needs a current GL context and has to run before programs are added,
 * since its limits are built into them. An image gets its place from reserveImage();
 * setImageForTexture() then packs that place into a texture's bounds entry and marks the table
 * dirty, and removeTexture() gives the place back.
 */
#include "LumaraEngine/Renderer/AbstractRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Base/Assert.h"
#include "Base/GL/OpenGL.h"
#include "Base/ImageView.h"
#include "Base/MeshTools.h"
#include "Base/Primitives.h"
#include "LumaraEngine/Data/FontData.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/Owning.h"
#include "LumaraEngine/Renderer/CopyAtlasTileShader.h"
#include "LumaraEngine/Renderer/CopyDepthShader.h"
#include "LumaraEngine/Renderer/VisualizeTileFeedbackShader.h"
#include "LumaraEngine/Renderer/VisualizeVirtualAtlasShader.h"
#include "LumaraEngine/Shaders/AlphaMaterial.h"
#include "LumaraEngine/Shaders/BloomPass.h"
#include "LumaraEngine/Shaders/InternalShaders.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/OverdrawPass.h"
#include "LumaraEngine/Shaders/ShaderProgram.h"
#include "LumaraEngine/Shaders/Skinning.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"
#include "TextKit/FontFile.h"

namespace LumaraEngine {

namespace {

constexpr MeshDataFlags DefaultFirstLayout{MeshDataFlag::Position, MeshDataFlag::TextureCoordinates,
    MeshDataFlag::Normals, MeshDataFlag::ObjectIds, MeshDataFlag::Quantized};
// Holds the flag to take away, so it is applied inverted, as `& ~WithoutObjectIds`; used directly
// it would keep nothing but the object ids.
constexpr MeshDataFlags WithoutObjectIds{MeshDataFlag::ObjectIds};

/* A collider mesh: non-indexed, packed with positions and quantized normals like the batches */
MeshData colliderMesh(const MeshData& mesh) {
    const MeshDataFlags flags = MeshDataFlag::Position|MeshDataFlag::Normals;
    return packMesh(flags, flags, MeshTools::duplicate(mesh));
}

// Deleter of the font blobs: memory from std::aligned_alloc() has to be released with std::free(),
// not with delete.
void freeAligned(std::byte* data) { std::free(data); }

/* What a failed font check tested, in the words of the blob header's fields */
const char* fontCheckText(TextKit::FontFileError error) {
    // None, like a value without a case of its own, ends in the empty string after the switch.
    switch(error) {
        case TextKit::FontFileError::None: break;
        case TextKit::FontFileError::TooSmall: return "blob.size() >= sizeof(TextKit::FontFileHeader)";
        case TextKit::FontFileError::Signature: return "header.resourceSignature == TextKit::FontFileSignature";
        case TextKit::FontFileError::Version:
            return "(header.resourceVersion & 0xff00) == (TextKit::FontFileVersion & 0xff00)";
        case TextKit::FontFileError::ResourceType: return "header.resourceType == TextKit::FontResourceType";
        case TextKit::FontFileError::ResourceCount: return "header.resourceCount > 0";
        case TextKit::FontFileError::CurveTextureType: return "header.curveTextureType == TextKit::TextureTypeFloat16";
        case TextKit::FontFileError::BandTextureType: return "header.bandTextureType == TextKit::TextureTypeUint16";
        case TextKit::FontFileError::TextureSize: return "texture sizes are positive and within the format's limits";
        case TextKit::FontFileError::Truncated: return "every table and texture lies inside the blob";
    }
    return "";
}

}

// Fills entry 0 of each numbered table with a placeholder, so that real programs, pipelines and
// fonts start at 1. The shared batches use the two default layouts without their object ids.
AbstractRenderer::AbstractRenderer():
    _sharedMeshBatch{getLayout(DefaultFirstLayout & ~WithoutObjectIds, 0)},
    _sharedSkinningBatch{getLayout((DefaultFirstLayout|MeshDataFlag::Skinning) & ~WithoutObjectIds, 0)},
    _firstLayoutFlags{DefaultFirstLayout}, _secondLayoutFlags{DefaultFirstLayout|MeshDataFlag::Skinning}
{
    Shaders::initLumaraEngineShaders();
    _programs.emplace_back();
    _pipelines.emplace_back();
    _pipelineNames.emplace_back();
    _alphaMasked.resize(1);
    _fonts.emplace_back();
    _viewBuffers.emplace_back();
    _draws.emplace_back();
    _colliderSphere = colliderMesh(Primitives::uvSphereSolid(8, 8));
    _colliderBox = colliderMesh(Primitives::cubeSolid());
}

AbstractRenderer::~AbstractRenderer() = default;

void AbstractRenderer::initLimits() {
    GLint maxTextureSize = 0, maxUniformBlockSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &maxUniformBlockSize);
    // Half the texture width, at most 1024: a GL limit of 16384 gives 1024 objects per row, a
    // limit of 1024 gives 512.
    _objectsPerRow = std::min(std::uint32_t(maxTextureSize)/2, 1024u);
    _textureBoundsWidth = std::min(std::uint32_t(maxTextureSize), 1024u);
    _skinLimit = 256;
    // A light is counted as 64 bytes of a uniform block and a shadow as 224, rounded down: a block
    // of 16384 bytes holds 256 lights or 73 shadows.
    _maxLights = std::uint32_t(maxUniformBlockSize)/64;
    _maxShadows = std::uint32_t(maxUniformBlockSize)/224;
}

// Limits a light count to what initLimits() found room for. `function` only names the caller in
// the warning, which is given once: the flag stays set, so later calls clamp silently.
std::uint32_t AbstractRenderer::clampedLightCount(std::size_t count, const char* function) {
    if(count <= _maxLights) return std::uint32_t(count);
    if(!_warnedLights) {
        Warning{} << function << count << "lights exceed what a uniform block holds, only the first"
            << _maxLights << "are used";
        _warnedLights = true;
    }
    return _maxLights;
}

std::uint32_t AbstractRenderer::clampedShadowCount(std::size_t count, const char* function) {
    if(count <= _maxShadows) return std::uint32_t(count);
    if(!_warnedShadows) {
        Warning{} << function << count << "shadows exceed what a uniform block holds, only the first"
            << _maxShadows << "are used";
        _warnedShadows = true;
    }
    return _maxShadows;
}

/* Pipelines and programs */

void AbstractRenderer::addPipeline(const Data::Pipeline& pipeline, std::string_view name, std::string_view vertexSource,
    std::string_view fragmentSource, bool alphaMasked, std::uint32_t index, const LightManager* lights,
    StringIterable features, const Shaders::MaterialDefinition* definition)
{
    Shaders::ShaderProgram::Flags flags;
    if(multiDrawEnabled) flags |= Shaders::ShaderProgram::Flag::MultiDraw;
    if(preZEnabled) flags |= Shaders::ShaderProgram::Flag::PreZ;
    const char* const function = "AbstractRenderer::addPipeline():";
    // The counts go into the program when it is built, so lights added to the manager afterwards
    // do not change them. Without a light manager both are zero.
    const std::uint32_t lightCount = lights ? clampedLightCount(lights->size(), function) : 0;
    const std::uint32_t shadowCount = lights ? clampedShadowCount(lights->countShadows(), function) : 0;

    // Programs are appended while the pipeline goes to the index the caller chose, so the two
    // numberings differ; `record.shader` below is the link between them.
    _programs.push_back(std::make_unique<Shaders::ShaderProgram>(name, vertexSource, fragmentSource, lightCount,
        shadowCount, _objectsPerRow, _textureBoundsWidth, flags, features, definition));

    Data::Pipeline record = pipeline;
    record.shader = std::uint32_t(_programs.size() - 1);
    // Only pipelines whose fragments fully cover what is behind them may lay down depth in
    // advance. With alpha masking, blending or alpha to coverage, a fragment can let the
    // background through, and depth written early would hide that background.
    record.depthPrepass = !alphaMasked && !pipeline.blending && !pipeline.sampleAlphaToCoverage &&
        pipeline.depthTest && pipeline.depthWrite;
    addPipeline(record, name, index, alphaMasked);
}

void AbstractRenderer::addPipeline(const Data::Pipeline& pipeline, std::string_view name, std::uint32_t index,
    bool alphaMasked)
{
    // The three tables grow together so that one index is valid in all of them. An index beyond
    // the end leaves default entries in the gap.
    if(index >= _pipelines.size()) {
        _pipelines.resize(std::size_t(index) + 1);
        _pipelineNames.resize(std::size_t(index) + 1);
        _alphaMasked.resize(std::size_t(index) + 1);
    }
    _pipelines[index] = pipeline;
    _pipelineNames[index] = std::string{name};
    _alphaMasked.set(index, alphaMasked);

    /* An empty name cannot be looked up (the reserved pipeline has it) */
    if(name.empty()) return;
    if(_pipelineMap.count() == _pipelineMap.capacity()) _pipelineMap.grow(16);
    // A name that is already known is pointed at the new index, so of several pipelines with one
    // name the last added is found; a record at another index stays where it is.
    if(int* found = _pipelineMap.find(name)) {
        *found = int(index);
    } else {
        _pipelineMap.put(name, int(index));
        _pipelineMap.compile();
    }
}

// Returns 0, the reserved pipeline, for an empty or unknown name, so callers have to read 0 as
// "not found".
int AbstractRenderer::pipelineIndex(std::string_view name) const {
    if(name.empty()) return 0;
    const int* found = _pipelineMap.find(name);
    return found ? *found : 0;
}

const Shaders::MaterialDefinition* AbstractRenderer::materialDefinition(std::uint32_t program) const {
    if(program >= _programs.size() || !_programs[program]) return nullptr;
    return _programs[program]->materialDefinition();
}

const Shaders::MaterialDefinition* AbstractRenderer::materialDefinition(std::string_view pipelineName) const {
    const int index = pipelineIndex(pipelineName);
    // Stops at the reserved index, which also stands for an unknown name; a shader number of 0
    // below likewise means that the pipeline has no program.
    if(index <= 0 || std::size_t(index) >= _pipelines.size()) return nullptr;
    const std::uint32_t program = _pipelines[index].shader;
    return program ? materialDefinition(program) : nullptr;
}

std::optional<std::uint32_t> AbstractRenderer::materialDefinitionIndex(
    const Shaders::MaterialDefinition* definition) const
{
    // Compares addresses, not contents, and returns the first program built from this very
    // definition. The null check skips the reserved entry 0.
    for(std::size_t i = 0; i != _programs.size(); ++i)
        if(_programs[i] && _programs[i]->materialDefinition() == definition) return std::uint32_t(i);
    return {};
}

// Goes on after a program that is not ready, so that each one gets its asyncCompile() call every
// time. The result is true only if all of them report success, and also if there are none.
bool AbstractRenderer::checkAsyncShaderCompile(bool force) {
    bool all = true;
    for(std::size_t i = 1; i < _programs.size(); ++i)
        if(_programs[i] && !_programs[i]->asyncCompile(force)) all = false;
    return all;
}

// Returns to the state with just the reserved program and pipeline, and drops the skinning, depth
// and tile feedback programs too. All pipeline indices handed out before become invalid; the
// materials texture itself stays.
void AbstractRenderer::clearShaders() {
    _programs.resize(1);
    _pipelines.resize(1);
    _pipelines.shrink_to_fit();
    _pipelineNames.assign(1, std::string{});
    _alphaMasked = BitSet{1};
    _pipelineMap.clear();
    _skinning.reset();
    _depthShader.reset();
    _paraboloidDepthShader.reset();
    _tileFeedbackShader.reset();
    _tileFeedbackSkyShader.reset();
    _materials = {};
}

// Builds the same sources twice, the second time with the Paraboloid flag added, so the sources
// must compile in both variants. The two zeros are the light and shadow counts, as depth needs
// neither.
void AbstractRenderer::addDepthShader(std::string_view name, std::string_view vertexSource,
    std::string_view fragmentSource)
{
    Shaders::ShaderProgram::Flags flags;
    if(multiDrawEnabled) flags |= Shaders::ShaderProgram::Flag::MultiDraw;
    if(preZEnabled) flags |= Shaders::ShaderProgram::Flag::PreZ;
    _depthShader = std::make_unique<Shaders::ShaderProgram>(name, vertexSource, fragmentSource, 0, 0,
        _objectsPerRow, _textureBoundsWidth, flags, StringIterable{});
    _paraboloidDepthShader = std::make_unique<Shaders::ShaderProgram>(name, vertexSource, fragmentSource, 0, 0,
        _objectsPerRow, _textureBoundsWidth, flags|Shaders::ShaderProgram::Flag::Paraboloid, StringIterable{});
}

// `sky` chooses both the program's name and the member it replaces, so the two variants are loaded
// by separate calls and loading one leaves the other in place.
void AbstractRenderer::addTileFeedbackShader(std::string_view vertexSource, std::string_view fragmentSource, bool sky) {
    Shaders::ShaderProgram::Flags flags;
    if(multiDrawEnabled) flags |= Shaders::ShaderProgram::Flag::MultiDraw;
    if(preZEnabled) flags |= Shaders::ShaderProgram::Flag::PreZ;
    auto program = std::make_unique<Shaders::ShaderProgram>(sky ? "TileFeedbackSky" : "TileFeedback", vertexSource,
        fragmentSource, 0, 0, _objectsPerRow, _objectsPerRow, flags, StringIterable{});
    (sky ? _tileFeedbackSkyShader : _tileFeedbackShader) = std::move(program);
}

void AbstractRenderer::addSkinningShader(std::string_view vertexSource) {
    _skinning.reset();
    Shaders::SkinningShader::Flags flags;
    if(multiDrawEnabled) flags |= Shaders::SkinningShader::Flag::MultiDraw;
    _skinning = std::make_unique<Shaders::Skinning>(vertexSource, std::uint16_t(_skinLimit), _firstLayoutFlags, flags);
    // The marks belong to results of the program just replaced, so all of them are cleared and no
    // skin counts as computed by the new one.
    _skinsComputed = BitSet{};
}

// Adds a pipeline that borrows the program of `pipeline` but neither tests nor writes depth and
// blends by source alpha, so that colliders show through the objects in front of them. The record
// is appended and its index returned. Since the name is fixed, a second call adds another record
// and moves the name to it.
std::uint32_t AbstractRenderer::addColliderVisualizationPipeline(std::uint32_t pipeline) {
    LUMARA_ASSERT(pipeline < _pipelines.size(), "AbstractRenderer::addColliderVisualizationPipeline(): pipeline"
        << pipeline << "out of range for" << _pipelines.size() << "pipelines");
    Data::Pipeline record;
    record.shader = _pipelines[pipeline].shader;
    record.doubleSided = 0;
    record.castShadows = 0;
    record.depthTest = 0;
    record.depthWrite = 0;
    record.stencilTest = 0;
    record.stencilFunction = 1;     /* Always */
    record.stencilReference = 0;
    record.stencilMask = 0xff;
    record.stencilFail = record.stencilDepthFail = record.stencilPass = 0; /* Keep */
    record.depthFunction = 3;       /* LessOrEqual */
    record.blending = 1;
    record.sampleAlphaToCoverage = 0;
    record.depthPrepass = 0;
    record.blendSrcRgb = record.blendSrcAlpha = 6;   /* SourceAlpha */
    record.blendDestRgb = record.blendDestAlpha = 8; /* OneMinusSourceAlpha */
    record.blendEqRgb = record.blendEqAlpha = 0;     /* Add */
    const auto index = std::uint32_t(_pipelines.size());
    addPipeline(record, "Collider Visualization Pipeline", index, false);
    return index;
}

/* Materials */

void AbstractRenderer::createMaterialsTexture() {
    // Created on first use. A material takes 2 × 2 texels, so 512 × 512 texels hold 256 · 256 =
    // 65536 materials, the whole range of a 16-bit index. The filters have to be Nearest because
    // integer textures cannot be sampled with linear filtering.
    if(_materialsTexture.isCreated()) return;
    _materialsTexture = GL::Texture2D{};
    _materialsTexture.setStorage(1, GL::TextureFormat::RGBA32UI, {512, 512})
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge);
}

namespace {

/* Texel (x, y) of a 512-texel-wide RGBA32UI image: four words */
std::uint32_t* texel(std::uint32_t* image, std::uint32_t x, std::uint32_t y) {
    // A texel is four 32-bit words, so texel (2, 1) starts at word (512 + 2) · 4 = 2056.
    return image + (std::size_t(y)*512 + x)*4;
}

/* Writes a material's data texels and its alpha settings into the 2 × 2 block at `block`
   (`stride` texels per row); data texels without bytes are left as they are */
void writeMaterialBlock(std::uint32_t* block, std::size_t stride, std::span<const char> data,
    const Shaders::AlphaMaterial* alpha)
{
    // The data fills the texels (0, 0), (1, 0) and (0, 1) in this order, 16 bytes each, and
    // anything past 48 bytes is dropped. A material of 20 bytes fills the first texel and 4 bytes
    // of the second.
    std::uint32_t* const texels[3]{block, block + 4, block + stride*4};
    const std::size_t size = std::min<std::size_t>(data.size(), 48);
    for(std::size_t i = 0; i*16 < size; ++i)
        std::memcpy(texels[i], data.data() + i*16, std::min<std::size_t>(16, size - i*16));
    // The alpha settings take the first 8 bytes of the fourth texel, (1, 1); a null pointer leaves
    // that texel alone.
    if(alpha) std::memcpy(block + stride*4 + 4, alpha, 8);
}

}

// Rebuilds the blocks of all materials in a staging image in memory and uploads it in one piece.
// The two spans are parallel: entry i of both describes material i.
void AbstractRenderer::updateMaterials(std::span<const Shaders::Material> materials,
    std::span<const Shaders::AlphaMaterial> alphaMaterials)
{
    LUMARA_ASSERT(materials.size() == alphaMaterials.size(),
        "AbstractRenderer::updateMaterials(): Expected materials and alphaMaterials to have the same size but got"
        << materials.size() << "and" << alphaMaterials.size());
    createMaterialsTexture();

    // The factor is 1/256: one double row, two texel rows, per 256 materials, rounded up. 300
    // materials need 2 double rows and thus a staging height of 4.
    const auto doubleRows = std::uint32_t(std::ceil(float(materials.size())*0.00390625f));
    // The staging image only grows. Its width is fixed, so resizing keeps the existing blocks in
    // place and adds zeroed rows at the end.
    if(_materialsStagingHeight/2 < doubleRows) {
        _materialsStagingHeight = 2*doubleRows;
        _materialsStaging.resize(std::size_t(_materialsStagingHeight)*512*4, 0);
    }

    for(std::size_t i = 1; i < materials.size(); ++i) {
        const std::span<const char> data = materials[i].data();
        // Material 0 is passed over by the loop, and one without data is skipped here, so its
        // block keeps what the staging image held before.
        if(data.empty()) continue;
        // Material 300 goes to column 300 % 256 = 44 and double row 300 / 256 = 1, so its block
        // starts at texel (88, 2).
        writeMaterialBlock(texel(_materialsStaging.data(), 2*std::uint32_t(i % 256), 2*std::uint32_t(i/256)), 512,
            data, &alphaMaterials[i]);
    }

    if(_materialsStagingHeight) {
        const std::span<const char> bytes{reinterpret_cast<const char*>(_materialsStaging.data()),
            _materialsStaging.size()*4};
        _materialsTexture.setSubImage(0, {0, 0},
            ImageView2D{PixelFormat::RGBA32UI, {512, int(_materialsStagingHeight)}, bytes});
    }
    _materials = materials;
}

// Uploads the block of a single material, at the same place that updateMaterials() computes,
// without touching the staging image.
void AbstractRenderer::updateMaterial(std::uint16_t index, const Shaders::Material& material,
    const Shaders::AlphaMaterial* alphaMaterial)
{
    const std::span<const char> data = material.data();
    if(data.empty()) return;
    createMaterialsTexture();
    // Starts from zeros, so data bytes the material does not fill, and the alpha texel when
    // `alphaMaterial` is null, are written as zero. The block is its own image of two texels per
    // row, hence the stride of 2.
    std::uint32_t block[16]{};
    writeMaterialBlock(block, 2, data, alphaMaterial);
    _materialsTexture.setSubImage(0, {2*(index % 256), 2*(index/256)}, ImageView2D{PixelFormat::RGBA32UI, {2, 2},
        std::span<const char>{reinterpret_cast<const char*>(block), sizeof(block)}});
}

std::uint16_t AbstractRenderer::registerCustomMaterial() {
    LUMARA_ASSERT(_customMaterialCount < 256,
        "AbstractRenderer::registerCustomMaterial(): Can't register more than 256 custom materials");
    // Counts down from the top of the 16-bit range: the first call returns 0xffff, the 256th
    // 0xff00. Indices are not given back, not even by clearShaders().
    return std::uint16_t(0xffff - _customMaterialCount++);
}

/* Fonts */

void AbstractRenderer::resetFonts() {
    _fonts.resize(1);
    _curveTexture = GL::Texture2DArray{};
    _bandTexture = GL::Texture2DArray{};
}

// The span is empty for a font that was skipped. Otherwise its length is the padded size, a
// multiple of 64, which can exceed that of the font file. `index` must be within the table.
std::span<const std::byte> AbstractRenderer::font(std::uint32_t index) const {
    const FontBlob& blob = _fonts[index];
    return {blob.data.get(), blob.data ? blob.size : 0};
}

// Works in two passes, because the texture arrays need the size of the largest font before
// anything can be uploaded: the first pass checks and copies the blobs and collects the maxima,
// the second fills the layers. A font that fails a check is left empty but keeps its layer, so
// font i belongs to layer i - 1 whatever happens to the others.
void AbstractRenderer::updateFonts(FontList fontDatas) {
    if(fontDatas.empty()) LUMARA_INTERNAL_ASSERT_FAILED("!fontDatas.isEmpty()");
    _fonts = std::vector<FontBlob>(fontDatas.size());

    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);

    Vector2i curveSize{1}, bandSize{1};
    std::size_t stored = 0;
    for(std::size_t i = 1; i < fontDatas.size(); ++i) {
        const std::span<const char> blob = fontDatas[i]->data();
        if(blob.empty()) continue;
        const TextKit::FontFileError error = TextKit::checkFontFile(blob.data(), blob.size());
        if(error != TextKit::FontFileError::None) {
            Error{} << "AbstractRenderer::updateFonts(): skipping font" << i << Debug::nospace << ", it fails the check"
                << fontCheckText(error);
            continue;
        }
        const TextKit::FontFileHeader header = TextKit::readFontFileHeader(blob.data());
        // Both textures have to fit on their own, because a single oversized font would otherwise
        // raise the common size beyond what GL can allocate.
        if(header.curveTextureWidth > maxTextureSize || header.curveTextureHeight > maxTextureSize ||
           header.bandTextureWidth > maxTextureSize || header.bandTextureHeight > maxTextureSize)
        {
            Error{} << "AbstractRenderer::updateFonts(): skipping font" << i << Debug::nospace
                << ", it fails the check textures fit GL_MAX_TEXTURE_SIZE of" << maxTextureSize;
            continue;
        }

        // Rounded up to a multiple of the alignment, as std::aligned_alloc() expects: a blob of
        // 100 bytes gets 128, of which the last 28 are zeroed below.
        const std::size_t size = (blob.size() + 63)/64*64;
        FontBlob& font = _fonts[i];
        font.data = {static_cast<std::byte*>(std::aligned_alloc(64, size)), freeAligned};
        std::memcpy(font.data.get(), blob.data(), blob.size());
        std::memset(font.data.get() + blob.size(), 0, size - blob.size());
        font.size = size;
        curveSize = glm::max(curveSize, Vector2i{header.curveTextureWidth, header.curveTextureHeight});
        bandSize = glm::max(bandSize, Vector2i{header.bandTextureWidth, header.bandTextureHeight});
        ++stored;
    }

    // Cached text meshes refer to the fonts being replaced, so they are dropped even if no new
    // font passes the checks.
    for(std::optional<MeshData>& mesh: _textMeshCache) mesh.reset();

    /* Without a font there is nothing to sample: no zero-layer storage */
    _curveTexture = GL::Texture2DArray{};
    _bandTexture = GL::Texture2DArray{};
    if(!stored) return;
    const int layers = int(fontDatas.size() - 1);
    _curveTexture.setStorage(1, GL::TextureFormat::RGBA16F, {curveSize, layers})
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest);
    _bandTexture.setStorage(1, GL::TextureFormat::RG16UI, {bandSize, layers})
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest);

    // One pair of buffers with room for the largest font serves all of them in turn.
    std::vector<std::byte> curves(std::size_t(curveSize.x)*curveSize.y*TextKit::CurveTexelSize);
    std::vector<std::byte> bands(std::size_t(bandSize.x)*bandSize.y*TextKit::BandTexelSize);
    for(std::size_t i = 1; i < _fonts.size(); ++i) {
        if(!_fonts[i].data) continue;
        const TextKit::FontFileHeader header = TextKit::readFontFileHeader(_fonts[i].data.get());
        if(!TextKit::extractFontTextures(_fonts[i].data.get(), curves, bands)) {
            Error{} << "AbstractRenderer::updateFonts(): skipping font" << i << Debug::nospace
                << ", it fails the check its textures fit the font textures";
            // Releases the copy made in the first pass, so that font() reports this font as empty
            // like the ones skipped earlier.
            _fonts[i] = FontBlob{};
            continue;
        }
        // Uploads just the font's own extent into the corner of its layer; the rest of the layer
        // of a smaller font is not written.
        _curveTexture.setSubImage(0, {0, 0, int(i - 1)}, {header.curveTextureWidth, header.curveTextureHeight, 1},
            PixelFormat::RGBA16F, curves.data());
        _bandTexture.setSubImage(0, {0, 0, int(i - 1)}, {header.bandTextureWidth, header.bandTextureHeight, 1},
            PixelFormat::RG16UI, bands.data());
    }
}

/* Images and textures */

TextureAtlas& AbstractRenderer::textureAtlas() {
    // Created on first use, so after clearImages() the next reserved image starts a new atlas.
    if(!_textureAtlas) _textureAtlas = std::make_unique<TextureAtlas>(PixelFormat::RGBA8Unorm, textureAtlasSize);
    return *_textureAtlas;
}

TileStackTextureAtlas& AbstractRenderer::compressedTextureAtlas() {
    // The pixel format is read only when the atlas is created, so it has to be set before the
    // first call; a later change takes effect after clearImages().
    if(!_compressedTextureAtlas) {
        /* Without a compressed format there is nothing to put on the GPU: the data model alone */
        if(compressedPixelFormat == CompressedPixelFormat{}) {
            _compressedTextureAtlas = std::make_unique<TileStackTextureAtlas>(_virtualTileSize,
                compressedTextureAtlasSize);
        } else {
            _compressedTextureAtlas = std::make_unique<TileStackTextureAtlas>(compressedPixelFormat, _virtualTileSize,
                compressedTextureAtlasSize, false);
        }
    }
    return *_compressedTextureAtlas;
}

bool AbstractRenderer::cachingStreamedTiles() const {
    // Asks the member itself rather than compressedTextureAtlas(), so that a mere query does not
    // create the atlas.
    return _compressedTextureAtlas && _compressedTextureAtlas->cachingTiles();
}

namespace {

// Rounds up to an even number: 5 becomes 6, and 6 stays 6.
std::size_t evenCount(std::size_t count) { return (count + 1)/2*2; }

}

// Keeps the three image tables at one common length, which is why checking one is enough. Zero
// bounds mark an image that has no place in an atlas.
void AbstractRenderer::growImageTables(std::uint32_t image) {
    if(image < _imageBounds.size()) return;
    const std::size_t count = evenCount(std::size_t(image) + 1);
    _imageBounds.resize(count, Vector4us{0});
    _imageLayers.resize(count, 0);
    _imageSlots.resize(count, 0);
}

// The atlas numbers its slots on its own, so the slot is stored beside the bounds for
// removeTexture() to release later. If the atlas has no room, the result is false and the image's
// entry is unchanged.
bool AbstractRenderer::reserveImage(std::uint32_t image, const Vector2i& size) {
    growImageTables(image);
    TextureAtlas& atlas = textureAtlas();
    const int slot = atlas.reserveImage(size, false);
    if(slot < 0) return false;
    _imageBounds[image] = atlas.imageBounds()[slot];
    _imageLayers[image] = atlas.imageLayers()[slot];
    _imageSlots[image] = std::uint32_t(slot);
    return true;
}

bool AbstractRenderer::reserveImage(std::uint32_t image, const Vector2i& size, StringIterable tileNames) {
    growImageTables(image);
    TileStackTextureAtlas& atlas = compressedTextureAtlas();
    const int slot = atlas.reserveImage(size, tileNames);
    if(slot < 0) return false;
    _imageBounds[image] = atlas.imageBounds()[slot];
    // Layer 255 is the mark of the compressed atlas, on which setImageForTexture() and
    // removeTexture() choose their branch.
    _imageLayers[image] = 255;
    _imageSlots[image] = std::uint32_t(slot);
    return true;
}

// Hands out the lowest known free index first, then indices past the table. An entry counts as
// free while its bounds are zero, so a handed-out index still looks free until
// setImageForTexture() gives it an image.
std::uint32_t AbstractRenderer::acquireFreeTextureIndex() {
    if(_freeTextureIndexHint) {
        const std::uint32_t index = *_freeTextureIndexHint;
        _freeTextureIndexHint.reset();
        /* Counted as handed out, so that the next index past the table is not this one again */
        _lastTextureIndex = std::max(_lastTextureIndex, index);
        // Searching upwards is enough because the hint is the lowest free index. If nothing is
        // found, the hint stays empty and later calls take the path below.
        for(std::size_t i = std::size_t(index) + 1; i < _textureBounds.size(); ++i) {
            if(_textureBounds[i] == TextureBounds{0}) {
                _freeTextureIndexHint = std::uint32_t(i);
                break;
            }
        }
        return index;
    }
    // Passes both the table's end and the last index handed out, so repeated calls differ even if
    // the table has not grown: with 6 entries and a last index of 3 the results are 6, then 7.
    _lastTextureIndex = std::max(std::uint32_t(_textureBounds.size()), _lastTextureIndex + 1);
    return _lastTextureIndex;
}

void AbstractRenderer::setImageForTexture(std::uint32_t texture, std::uint32_t image) {
    if(texture >= _textureBounds.size()) {
        const std::size_t count = evenCount(std::size_t(texture) + 1);
        _textureBounds.resize(count, TextureBounds{0});
        _textureImages.resize(count, 0);
        // Growing to an even count can leave a free entry: texture 4 makes 6 entries, and the hint
        // becomes 5. Texture 5 also makes 6, and the hint becomes 6, just past the table. An
        // existing hint is kept, as it may be lower.
        if(!_freeTextureIndexHint) _freeTextureIndexHint = texture + 1;
    }
    // With an unknown image the texture's entry stays as it was, although the table may have
    // grown.
    if(image >= _imageBounds.size()) return;

    const Vector4us& bounds = _imageBounds[image];
    const std::uint32_t layer = _imageLayers[image];
    const std::uint32_t x = bounds.x, y = bounds.y;
    TextureBounds& entry = _textureBounds[texture];
    if(layer < 255) {
        // The first word holds the layer above bits 4–11 of y, the second the low four bits of y
        // above 12 bits of x. Layer 2, x = 300, y = 100 gives 2 · 256 + 6 = 518 and 4 · 4096 + 300
        // = 16684. Positions therefore have to be below 4096.
        entry[0] = std::uint16_t(layer*256 + ((y >> 4) & 0xff));
        entry[1] = std::uint16_t((y & 0xf)*4096 + (x & 0xfff));
    } else {
        // The high byte 0xff is layer 255. Only the high bytes of x and y are stored, so a
        // position is kept exactly only at multiples of 256: x = 512, y = 768 gives 768 + 2 = 770.
        entry[0] = 0xff00;
        entry[1] = std::uint16_t((y & 0xff00) + (x >> 8));
    }
    entry[2] = bounds.z;
    entry[3] = bounds.w;
    _textureImages[texture] = image;
    _textureBoundsDirty = true;
}

// Frees the texture's index and, with it, the image's place in its atlas. An index outside the
// table is ignored.
void AbstractRenderer::removeTexture(std::uint32_t texture) {
    if(texture >= _textureBounds.size()) return;
    const std::uint32_t image = _textureImages[texture];
    /* A free texture has no image; an image another texture already freed has zero bounds */
    if(_textureBounds[texture] != TextureBounds{0} && image < _imageBounds.size() &&
       _imageBounds[image] != Vector4us{0})
    {
        const int slot = int(_imageSlots[image]);
        // The layer tells which atlas the slot number belongs to, so it has to be read before the
        // entries are cleared below.
        if(_imageLayers[image] == 255) {
            if(_compressedTextureAtlas) _compressedTextureAtlas->removeImage(slot);
        } else if(_textureAtlas) {
            _textureAtlas->removeImage(slot);
        }
        _imageLayers[image] = 0;
        _imageBounds[image] = Vector4us{0};
        _imageSlots[image] = 0;
    }
    _textureBounds[texture] = TextureBounds{0};
    // Keeps the hint at the lowest free index; acquireFreeTextureIndex() searches only upwards
    // from it and would miss a lower one.
    if(!_freeTextureIndexHint || *_freeTextureIndexHint > texture) _freeTextureIndexHint = texture;
    _textureBoundsDirty = true;
}

// Drops the tables together with both atlases, since the stored slots mean nothing without them.
// All image and texture indices become invalid.
void AbstractRenderer::clearImages() {
    _imageBounds.clear();
    _imageLayers.clear();
    _imageSlots.clear();
    _textureBounds.clear();
    _textureImages.clear();
    _textureAtlas.reset();
    _compressedTextureAtlas.reset();
    _textureBoundsDirty = true;
    // A fence still pending belongs to tile feedback about the images just dropped, so it is
    // replaced by an empty one.
    for(ViewBuffers& buffers: _viewBuffers) buffers._tileFeedbackFence = GL::Fence{};
    // Numbering starts over: the next two calls of acquireFreeTextureIndex() return 0 and 1.
    _freeTextureIndexHint = 0;
    _lastTextureIndex = 0;
}

/* Bloom */

void AbstractRenderer::setBloomEnabled(bool enabled) {
    // The first call creates the pass, even when it switches bloom off; later calls only change
    // the flag and keep the pass.
    if(!_bloomPass) _bloomPass = std::make_unique<Shaders::BloomPass>();
    _bloomEnabled = enabled;
}

void AbstractRenderer::loadPostProcessShaders() {
    // Sets the kernel size to the value it already has. Before the first setBloomEnabled() there
    // is no pass and nothing happens.
    if(_bloomPass) _bloomPass->setKernelSize(_bloomPass->kernelSize());
}

// Turns tracking on; the pass is created by the first call and reused by later ones.
void AbstractRenderer::beginOverdrawTracking() {
    _overdrawTracking = true;
    if(!_overdrawPass) _overdrawPass = std::make_unique<Shaders::OverdrawPass>();
}

}
