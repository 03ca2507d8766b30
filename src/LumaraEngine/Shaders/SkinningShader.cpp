/*
 * Builds the vertex-only skinning program and feeds its uniforms. The layout and flags decide both
 * the defines put before the source and the list of captured outputs, so the two have to stay in
 * step. The capture list is registered between attaching the shader and linking, and uniforms are
 * looked up only after a successful link. The setters skip a uniform whose location is still -1.
 */
#include "LumaraEngine/Shaders/SkinningShader.h"

#include <bit>

#include "Base/Assert.h"
#include "Base/Format.h"
#include "Base/GL/Context.h"

namespace LumaraEngine::Shaders {

// The capture is interleaved, so this order fixes the byte layout of each output vertex. Moving or
// inserting a name shifts the attributes behind it, and whoever reads the buffer must follow.
std::vector<std::string> SkinningShader::outputs(const MeshDataFlags layoutFlags, const Flags flags) {
    std::vector<std::string> out{"positionWorld"};
    if(layoutFlags >= MeshDataFlag::TextureCoordinates) out.push_back("textureCoords");
    if(layoutFlags >= MeshDataFlag::TextureCoordinates1) out.push_back("textureCoords1");
    if(layoutFlags >= MeshDataFlag::Colors) out.push_back("color");
    if(layoutFlags >= MeshDataFlag::Tangents) out.push_back("tangent");
    if(!(flags & Flag::MultiDraw)) out.push_back("objectId");
    if(layoutFlags >= MeshDataFlag::Normals) out.push_back("normal");
    return out;
}

SkinningShader::SkinningShader(const std::string_view vertexSource, const std::uint16_t skinCount,
    const std::uint32_t rowsPerLayer, const MeshDataFlags layoutFlags, const Flags flags):
    _rowsPerLayer{rowsPerLayer}, _flags{flags}
{
    LUMARA_ASSERT(rowsPerLayer != 0 && std::has_single_bit(rowsPerLayer),
        "SkinningShader::SkinningShader(): rowsPerLayer must be a power of two");

    const GL::Context& context = GL::Context::current();
    const GL::Version version = context.supportedVersion({GL::Version::GL460, GL::Version::GL420, GL::Version::GL330});

    // The row count goes in as a logarithm, for example 2048 as 11, which is exact because of the
    // power-of-two check above.
    std::string header = format("#define SKIN_COUNT {}u\n#define NUM_ROWS_LOG2 {}u\n{}\n{}\n",
        skinCount, std::countr_zero(rowsPerLayer),
        flags & Flag::SecondaryJoints ? "#define SECONDARY_JOINTS" : "",
        flags & Flag::MultiDraw ? "#define MULTIDRAW" : "");

    if(!(layoutFlags >= MeshDataFlag::Position))
        LUMARA_INTERNAL_ASSERT_FAILED("layoutFlags >= MeshDataFlag::Position");
    if(layoutFlags >= MeshDataFlag::TextureCoordinates) header += "#define TEXTURE_COORDS\n";
    if(layoutFlags >= MeshDataFlag::TextureCoordinates1) header += "#define TEXTURE_COORDS_1\n";
    if(layoutFlags >= MeshDataFlag::Colors) header += "#define COLOR\n";
    if(layoutFlags >= MeshDataFlag::Tangents) header += "#define TANGENT\n";
    if(layoutFlags >= MeshDataFlag::Normals) header += "#define NORMAL\n";
    const std::vector<std::string> outputNames = outputs(layoutFlags, flags);

    GL::Shader vert{version, GL::Shader::Type::Vertex};
    // The GLSL packing functions are complete in the core language from 4.20 on. Below that the
    // extension supplies them, or EMULATE_PACKING tells the source to do without. The #extension
    // line is added before the header, as GLSL wants it ahead of any ordinary code.
    if(int(version) < int(GL::Version::GL420)) {
        if(context.isExtensionSupported("GL_ARB_shading_language_packing"))
            vert.addSource("#extension GL_ARB_shading_language_packing : require\n");
        else header += "#define EMULATE_PACKING\n";
    }
    vert.addSource(header);
    vert.addSource(std::string{vertexSource});
    vert.compile();
    attachShader(vert);

    std::vector<const char*> names;
    for(const std::string& name: outputNames) names.push_back(name.data());
    // Takes effect at the next link, so it has to come before link(). The pointers refer to the
    // strings in outputNames, which must stay alive and unchanged until here.
    glTransformFeedbackVaryings(id(), GLsizei(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);

    Debug{} << "Compiling Skinning with parameters:";
    Debug{} << "    Skin count:" << skinCount;
    Debug{} << "    Rows per layer:" << rowsPerLayer;
    Debug{} << "    Secondary joints:" << bool(flags & Flag::SecondaryJoints);

    if(!link()) {
        Error{} << "SkinningShader: linking shader failed.";
        // Both uniform locations stay -1, which turns setSkinList() and setIdOffset() into no-ops.
        return;
    }

    /* Either uniform may be optimized out or absent from the project's source: look up silently */
    Warning silence{nullptr};
    if(!(flags & Flag::MultiDraw)) _idOffsetUniform = uniformLocation("idOffset");
    _skinListUniform = uniformLocation("skinList");
    // The same unit that Skinning::prepare() binds the joint texture to; change both together.
    setUniform(uniformLocation("skinDataTexture"), std::int32_t{6});
}

// Indices 3 and 7 become 3 | 7 << 16 = 458755, so a list of n indices uploads n/2 values.
SkinningShader& SkinningShader::setSkinList(const std::span<const std::uint16_t> skinList) {
    if(_skinListUniform == -1) return *this;
    LUMARA_ASSERT(skinList.size() % 2 == 0,
        "SkinningShader::setSkinList(): skinList size needs to be even for packing to int");
    std::vector<std::uint32_t> packed(skinList.size()/2);
    for(std::size_t i = 0; i != packed.size(); ++i)
        packed[i] = std::uint32_t(skinList[2*i]) | std::uint32_t(skinList[2*i + 1]) << 16;
    // glUniform1uiv writes to the current program. This also means the call must not happen during
    // an active transform feedback.
    use();
    glUniform1uiv(_skinListUniform, GLsizei(packed.size()), packed.data());
    return *this;
}

SkinningShader& SkinningShader::setIdOffset(const std::uint32_t offset) {
    if(_idOffsetUniform != -1) setUniform(_idOffsetUniform, offset);
    return *this;
}

}
