/*
 * Builds a GL program in two phases, then feeds it uniforms and draws with it. The constructor
 * preprocesses the fragment source to learn what it uses, derives flags, material and defines from
 * that, and submits both stages and the link. asyncCompile() collects the results later and, on
 * success, runs onCompile(), which looks up uniform locations and assigns the fixed texture units
 * and block bindings. The setters write through those locations, so they belong after that step.
 * draw() issues a range of draws in one GL call.
 */
#include "LumaraEngine/Shaders/ShaderProgram.h"

#include <array>
#include <bit>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/GL/Context.h"
#include "LumaraEngine/Shaders/MaterialDecoder.h"
#include "LumaraEngine/Shaders/MaterialParser.h"
#include "LumaraEngine/Shaders/ShaderFeatures.h"
#include "LumaraEngine/Utils/ReplaceTags.h"
#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine::Shaders {

namespace {

constexpr std::uint32_t MinTexturedTextureCount = 48;

// Real part first, dual part second, with w last in both. The identity gives (0, 0, 0, 1) and (0,
// 0, 0, 0).
std::array<Vector4, 2> dualQuaternionVectors(const DualQuaternion& transformation) {
    const Quaternion& r = transformation.real;
    const Quaternion& d = transformation.dual;
    return {Vector4{r.x, r.y, r.z, r.w}, Vector4{d.x, d.y, d.z, d.w}};
}

}

ShaderProgram::ShaderProgram(std::string_view name, std::string_view vertexSource, std::string_view fragmentSource,
    std::uint32_t lightCount, std::uint32_t shadowCount, std::uint32_t meshCount, std::uint32_t textureCount,
    Flags flags, StringIterable features, const MaterialDefinition* definition)
{
    const std::string featureDefines = inlineFeatures(features);
    // Rounds up to a multiple of four by integer division: 0 stays 0, 5 gives 8/4*4 = 8, 50 gives
    // 53/4*4 = 52.
    const std::uint32_t roundedTextureCount = (textureCount + 3)/4*4;

    /* The analysis only decides what follows: the GL stages get the sources as they are */
    const Utils::Preprocessor preprocessor = Shaders::processFragmentSource(fragmentSource, std::int32_t(lightCount),
        std::int32_t(shadowCount), std::int32_t(meshCount), std::string_view{featureDefines}, flags);
    if(!preprocessor.isValid()) {
        Error{} << "Syntax error in" << name;
        // No shaders are pending after this return, so asyncCompile() answers false at once.
        _valid = false;
        return;
    }

    // A definition passed in wins over the source. Otherwise the struct is read from the
    // preprocessed text, so that one in an inactive conditional is not picked up, and only when
    // USE_MATERIAL_ID is defined.
    MaterialDefinition material = definition ? definition->copy(name) :
        preprocessor.isDefined("USE_MATERIAL_ID") ? Shaders::parseMaterial(name, preprocessor.output()) :
        MaterialDefinition{name};

    std::uint32_t materialSize = 0;
    std::string fragmentText;
    if(!material.empty()) {
        materialSize = material.materialSize();
        const std::optional<std::string> decoder = Shaders::getDecoderForMaterial(material);
        if(!decoder) {
            /* The decoder printed what it cannot read; without it the fragment stage cannot compile */
            Error{} << "ShaderProgram:" << name << "not built, its material cannot be decoded";
            // Definition and size are stored even on this failure, so the object still describes
            // the material it was meant for.
            _definition = std::make_unique<MaterialDefinition>(std::move(material));
            _materialSize = materialSize;
            _valid = false;
            return;
        }
        fragmentText = Utils::replaceTagsGLSL(fragmentSource, {{"decoder", *decoder}});
    } else fragmentText = std::string{fragmentSource};

    if(preprocessor.isDefined("TEXTURED")) {
        flags |= Flag::Textured;
        // A rounded count of 8 becomes 48, while 52 stays 52. Without TEXTURED the count is 0
        // whatever the caller passed, and onCompile() takes a non-zero count as the sign that
        // texture units must be assigned.
        textureCount = std::max(roundedTextureCount, MinTexturedTextureCount);
    } else textureCount = 0;
    if(preprocessor.isDefined("USE_LIGHTS")) flags |= Flag::Lights;
    if(preprocessor.isDefined("USE_VIEW_POSITION")) flags |= Flag::ViewPosition;

    // The flags added above do not alter this block, which looks only at Paraboloid and PreZ, so
    // the stages get the same defines as the analysis.
    const std::string defines = defineBlock(std::int32_t(lightCount), std::int32_t(shadowCount),
        std::int32_t(meshCount), flags);

    Utils::StringWriter vertexHeader{1024};
    Utils::formatWrite(vertexHeader, "{}", defines);
    constexpr std::string_view UsePrefix = "USE_";
    // The vertex source is not analysed itself. It learns from these symbols what the fragment
    // stage uses: USE_LIGHTS becomes "#define LIGHTS".
    for(std::string_view symbol: preprocessor.symbols().keys())
        if(symbol.starts_with(UsePrefix)) Utils::formatWrite(vertexHeader, "#define {}\n", symbol.substr(UsePrefix.size()));
    if(flags.contains(Flag::MultiDraw)) Utils::formatWrite(vertexHeader, "{}", "#define MULTIDRAW\n");
    Utils::formatWrite(vertexHeader, "{}", "#define viewTransform worldToView\n");

    Utils::StringWriter fragmentHeader{1024};
    Utils::formatWrite(fragmentHeader, "{}", defines);
    Utils::formatWrite(fragmentHeader, "#define MATERIAL_SIZE {}u\n", std::int32_t(materialSize));

    const GL::Version version = GL::Context::current().supportedVersion({GL::Version::GL460, GL::Version::GL330});
    auto vertex = std::make_unique<GL::Shader>(version, GL::Shader::Type::Vertex);
    auto fragment = std::make_unique<GL::Shader>(version, GL::Shader::Type::Fragment);
    // The compiler reads the sources in the order they are added, so the header and the feature
    // defines have to precede the shader text that tests them.
    vertex->addSource(vertexHeader.toString());
    fragment->addSource(fragmentHeader.toString());
    if(!featureDefines.empty()) {
        vertex->addSource(featureDefines);
        fragment->addSource(featureDefines);
    }
    vertex->addSource(std::string{vertexSource});
    fragment->addSource(std::move(fragmentText));

    if(!flags.contains(Flag::NoCompileLog)) {
        Debug{} << "Compiling" << name << "with parameters:";
        if(!material.empty()) Debug{} << "    materialSize:" << materialSize;
        if(flags.contains(Flag::Lights)) {
            Debug{} << "    lightCount:" << lightCount;
            Debug{} << "    shadowCount:" << shadowCount;
        }
        Debug{} << "    meshCount:" << meshCount;
        Debug{} << "    textureCount:" << textureCount;
        Debug{} << "    Flag(MultiDraw):" << flags.contains(Flag::MultiDraw);
        Debug{} << "    Flag(PreZ):" << flags.contains(Flag::PreZ);
    }

    /* Nothing here waits for the driver: the results are collected by asyncCompile() */
    vertex->submitCompile();
    fragment->submitCompile();
    attachShaders({*vertex, *fragment});
    submitLink();

    _lightCount = lightCount;
    _shadowCount = shadowCount;
    _meshCount = meshCount;
    _textureCount = textureCount;
    _materialSize = materialSize;
    _flags = flags;
    _definition = std::make_unique<MaterialDefinition>(std::move(material));
    // Pending shaders mark the program as unfinished, and asyncCompile() needs them to query the
    // compile results.
    _pendingVertex = std::move(vertex);
    _pendingFragment = std::move(fragment);
}

ShaderProgram::~ShaderProgram() = default;

// A result of false can mean failed or still linking. Without `force` an unfinished link is left
// alone; with it the checks run at once and wait for the driver.
bool ShaderProgram::asyncCompile(bool force) {
    if(!_pendingVertex) return _valid;
    if(!force && !isLinkFinished()) return false;
    LUMARA_ASSERT(_valid, "ShaderProgram::asyncCompile(): expected valid() for a pending program");

    /* Every check runs, so that both compiler logs and the linker log are printed */
    const bool vertexCompiled = _pendingVertex->checkCompile();
    const bool fragmentCompiled = _pendingFragment->checkCompile();
    const bool linked = checkLink();
    _valid = vertexCompiled && fragmentCompiled && linked;
    // Uniform locations and block indices can be queried only from a successfully linked program.
    if(_valid) onCompile();

    // From here on the early return at the top gives the final result, so the checks and
    // onCompile() are not repeated.
    _pendingVertex.reset();
    _pendingFragment.reset();
    return _valid;
}

// Depends on the flags and counts stored by the constructor. Locations of values that change later
// are kept for the setters, while fixed units and bindings are written once, since GL keeps them
// as program state.
void ShaderProgram::onCompile() {
    /* A program that does not use a uniform or block is normal */
    Warning silence{nullptr};

    _viewportUniform = uniformLocation("viewport");
    _cameraParamsUniform = uniformLocation("cameraParams");
    _projectionMatrixUniform = uniformLocation("projectionMatrix");
    _inverseProjectionMatrixUniform = uniformLocation("inverseProjectionMatrix");
    _viewToWorldUniform = uniformLocation("viewToWorld");
    _worldToViewUniform = uniformLocation("worldToView");
    if(_flags.contains(Flag::ViewPosition)) _viewPositionWorldUniform = uniformLocation("viewPositionWorld");

    if(_flags.contains(Flag::Lights)) {
        _lightCountsUniform = uniformLocation("lightCounts");
        const GLuint lights = uniformBlockIndex("Lights");
        // A block that the linked program does not use has GL_INVALID_INDEX, and binding that
        // index would be a GL error.
        if(lights != GL_INVALID_INDEX) setUniformBlockBinding(lights, LightsBlockBinding);
        if(_shadowCount != 0) {
            const GLuint shadows = uniformBlockIndex("Shadows");
            if(shadows != GL_INVALID_INDEX) setUniformBlockBinding(shadows, ShadowsBlockBinding);
            // GL takes sampler units as signed integers, and it ignores writes to location -1,
            // which is what an unused sampler has.
            setUniform(uniformLocation("shadowAtlas"), std::int32_t{ShadowAtlasUnit});
        }
    }
    if(_textureCount != 0) {
        setUniform(uniformLocation("textures[0]"), std::int32_t{Textures0Unit});
        setUniform(uniformLocation("textures[1]"), std::int32_t{Textures1Unit});
        setUniform(uniformLocation("indirectionTexture"), std::int32_t{IndirectionTextureUnit});
    }
    setUniform(uniformLocation("textureBounds"), std::int32_t{TextureBoundsUnit});
    setUniform(uniformLocation("transformations"), std::int32_t{TransformationsUnit});
    setUniform(uniformLocation("materials"), std::int32_t{MaterialsUnit});
    _textureCountUniform = uniformLocation("textureCount");
    _materialUniform = uniformLocation("material");
    setUniform(uniformLocation("curveTexture"), std::int32_t{CurveTextureUnit});
    setUniform(uniformLocation("bandTexture"), std::int32_t{BandTextureUnit});
}

// Location -1 means that the linked program does not use the uniform, and the call then does
// nothing. The setters below keep the same rule.
ShaderProgram& ShaderProgram::setViewport(const Vector4i& viewport) {
    if(_viewportUniform != -1) setUniform(_viewportUniform, viewport);
    return *this;
}

ShaderProgram& ShaderProgram::setCameraParams(float angle, float a, float b, float c) {
    if(_cameraParamsUniform != -1) setUniform(_cameraParamsUniform, Vector4{angle, a, b, c});
    return *this;
}

ShaderProgram& ShaderProgram::setProjectionMatrix(const Matrix4& matrix) {
    if(_projectionMatrixUniform != -1) setUniform(_projectionMatrixUniform, matrix);
    return *this;
}

ShaderProgram& ShaderProgram::setInverseProjectionMatrix(const Matrix4& matrix) {
    if(_inverseProjectionMatrixUniform != -1) setUniform(_inverseProjectionMatrixUniform, matrix);
    return *this;
}

ShaderProgram& ShaderProgram::setViewToWorld(const DualQuaternion& transformation) {
    if(_viewToWorldUniform != -1) {
        const std::array<Vector4, 2> vectors = dualQuaternionVectors(transformation);
        // Fills a uniform array of two vec4 in one call, so the shader has to read the real part
        // from element 0 and the dual part from element 1.
        setUniform(_viewToWorldUniform, std::span<const Vector4>{vectors});
    }
    return *this;
}

ShaderProgram& ShaderProgram::setWorldToView(const DualQuaternion& transformation) {
    if(_worldToViewUniform != -1) {
        const std::array<Vector4, 2> vectors = dualQuaternionVectors(transformation);
        setUniform(_worldToViewUniform, std::span<const Vector4>{vectors});
    }
    return *this;
}

ShaderProgram& ShaderProgram::setViewPosition(const Vector3& position) {
    if(_viewPositionWorldUniform != -1) setUniform(_viewPositionWorldUniform, position);
    return *this;
}

ShaderProgram& ShaderProgram::setLightCounts(const Vector4ui& counts) {
    if(_lightCountsUniform != -1) setUniform(_lightCountsUniform, counts);
    return *this;
}

// Writes only the uniform; the _textureCount set by the constructor stays as it is.
ShaderProgram& ShaderProgram::setTextureCount(std::uint32_t count) {
    if(_textureCountUniform != -1) setUniform(_textureCountUniform, count);
    return *this;
}

ShaderProgram& ShaderProgram::setMaterial(std::uint32_t material) {
    if(_materialUniform != -1) setUniform(_materialUniform, material);
    return *this;
}

ShaderProgram& ShaderProgram::draw(const GL::Mesh& mesh, std::span<const std::uint32_t> counts,
    std::span<const std::uint32_t> vertexOffsets, std::span<const std::uint64_t> indexOffsets,
    std::size_t begin, std::size_t end)
{
    // The arrays are reinterpreted, not converted, so an index offset must be as wide as a
    // pointer. A target with 32-bit pointers stops here at build time.
    static_assert(sizeof(GLsizei) == sizeof(std::uint32_t) && sizeof(GLint) == sizeof(std::uint32_t) &&
        sizeof(const void*) == sizeof(std::uint64_t), "the range arrays are handed to GL as they are");
    const bool indexed = mesh.isIndexed();
    // Only the offset array that fits the mesh kind is checked, because the other is not read and
    // may be empty. The range is half open: begin 2 and end 5 draw entries 2, 3 and 4.
    LUMARA_ASSERT(begin <= end && end <= counts.size() &&
        (indexed ? end <= indexOffsets.size() : end <= vertexOffsets.size()),
        "ShaderProgram::draw(): range [" << Debug::nospace << begin << Debug::nospace << "," << end
            << Debug::nospace << ") out of bounds for" << counts.size() << "entries");
    if(begin == end) return *this;

    use();
    mesh.bind();
    const GLenum primitive = GL::meshPrimitive(mesh.primitive());
    const GLsizei drawCount = GLsizei(end - begin);
    const GLsizei* rangeCounts = reinterpret_cast<const GLsizei*>(counts.data() + begin);
    // With an index buffer bound, GL reads the offsets as byte positions in that buffer; for
    // meshes without indices they are first vertex numbers.
    if(indexed)
        glMultiDrawElements(primitive, rangeCounts, GL::meshIndexType(mesh.indexType()),
            reinterpret_cast<const void* const*>(indexOffsets.data() + begin), drawCount);
    else
        glMultiDrawArrays(primitive, reinterpret_cast<const GLint*>(vertexOffsets.data() + begin), rangeCounts,
            drawCount);
    return *this;
}

MaterialDefinition ShaderProgram::parseMaterial(std::string_view name, std::string_view source) {
    // The namespace qualifier is needed: the bare name would find this member and call it again
    // without end. The same holds for the forwarding members below.
    return Shaders::parseMaterial(name, source);
}

std::optional<std::string> ShaderProgram::getDecoderForMaterial(const MaterialDefinition& definition) {
    return Shaders::getDecoderForMaterial(definition);
}

Utils::Preprocessor ShaderProgram::processFragmentSource(std::string_view source, std::int32_t lightCount,
    std::int32_t shadowCount, std::int32_t meshCount, std::string_view featureDefines, Flags flags)
{
    return Shaders::processFragmentSource(source, lightCount, shadowCount, meshCount, featureDefines, flags);
}

Utils::Preprocessor ShaderProgram::processFragmentSource(std::string_view source, std::int32_t lightCount,
    std::int32_t shadowCount, std::int32_t meshCount, StringIterable features, Flags flags)
{
    // The features are still names here; the free function turns them into define text before
    // preprocessing.
    return Shaders::processFragmentSource(source, lightCount, shadowCount, meshCount, features, flags);
}

}
