#pragma once
// The vertex-only program of GPU skinning: reads each vertex of a skinned mesh in its packed layout,
// blends the dual-quaternion transforms of four or eight joints from the skin data texture (unit 6)
// and writes the deformed vertex through transform feedback. Built by Skinning twice (four and
// eight joints per vertex) from the project's skinning vertex shader.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/EnumSet.h"
#include "Base/GL/AbstractShaderProgram.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine::Shaders {

class SkinningShader: public GL::AbstractShaderProgram {
public:
    enum class Flag: std::uint8_t {
        // Eight joints per vertex.
        SecondaryJoints = 0x1,
        // Vertex draws come from one multi-draw call: no object id output, no "idOffset".
        MultiDraw = 0x2,
    };
    using Flags = EnumSet<Flag>;

    // The transform-feedback outputs of a program for `layoutFlags` and `flags`, in capture order.
    static std::vector<std::string> outputs(MeshDataFlags layoutFlags, Flags flags);

    // Compiles `vertexSource` after a header of defines (SKIN_COUNT, NUM_ROWS_LOG2, SECONDARY_JOINTS,
    // MULTIDRAW and one per captured attribute) and links it with interleaved outputs. rowsPerLayer
    // must be a non-zero power of two and the layout must have positions (both fatal). A link
    // failure is printed and leaves an unusable program. Needs a current GL context.
    SkinningShader(std::string_view vertexSource, std::uint16_t skinCount, std::uint32_t rowsPerLayer,
        MeshDataFlags layoutFlags, Flags flags = {});

    std::uint32_t rowsPerLayer() const { return _rowsPerLayer; }
    Flags flags() const { return _flags; }
    // -1 when the program has no such uniform (or, for "idOffset", with MultiDraw).
    GLint idOffsetUniform() const { return _idOffsetUniform; }
    GLint skinListUniform() const { return _skinListUniform; }

    // Uploads the skin indices packed two per 32-bit value (first index in the low half); nothing
    // when the program has no "skinList". An odd count is fatal.
    SkinningShader& setSkinList(std::span<const std::uint16_t> skinList);
    // Sets "idOffset" when the program has it.
    SkinningShader& setIdOffset(std::uint32_t offset);

private:
    std::uint32_t _rowsPerLayer = 0;
    GLint _idOffsetUniform = -1;
    GLint _skinListUniform = -1;
    Flags _flags;
};

LUMARA_ENUM_FLAGS(SkinningShader::Flag)

}
