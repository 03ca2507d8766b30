#pragma once
// `Data::Pipeline`: the GL state a pipeline's draws run with, as the asset compiler fills it, the
// scene file stores it (64 bytes, the same in memory and on disk) and the renderer applies it.
// Functions, factors, equations and operations are indices into the renderer's fixed tables.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace LumaraEngine::Data {

struct Pipeline {
    std::uint32_t shader = 0;              // program index; 0: the pipeline is not drawn
    std::uint8_t doubleSided = 0;          // non-zero disables face culling
    std::uint8_t castShadows = 0;          // drawn into shadow maps
    std::uint8_t depthTest = 1;
    std::uint8_t depthWrite = 1;
    std::uint8_t stencilTest = 0;
    std::uint8_t padding0[3]{};
    std::uint32_t stencilFunction = 1;     // comparison index (Always)
    std::uint8_t stencilReference = 0;
    std::uint8_t stencilMask = 0xff;
    std::uint8_t padding1[2]{};
    std::uint32_t stencilFail = 0;         // stencil operation indices (Keep)
    std::uint32_t stencilDepthFail = 0;
    std::uint32_t stencilPass = 0;
    std::uint32_t depthFunction = 2;       // comparison index (Less)
    std::uint8_t blending = 0;
    std::uint8_t sampleAlphaToCoverage = 0;
    std::uint8_t depthPrepass = 0;         // set by the renderer's pipeline registry only; 0 when stored
    std::uint8_t padding2 = 0;
    std::uint32_t blendSrcRgb = 1;         // blend factor indices (One, One, Zero, Zero)
    std::uint32_t blendSrcAlpha = 1;
    std::uint32_t blendDestRgb = 0;
    std::uint32_t blendDestAlpha = 0;
    std::uint32_t blendEqRgb = 0;          // blend equation indices (Add)
    std::uint32_t blendEqAlpha = 0;

    bool operator==(const Pipeline&) const = default;
};

static_assert(sizeof(Pipeline) == 64 && std::is_trivially_copyable_v<Pipeline>, "a pipeline record is 64 bytes");
static_assert(offsetof(Pipeline, stencilFunction) == 12 && offsetof(Pipeline, stencilReference) == 16 &&
    offsetof(Pipeline, stencilFail) == 20 && offsetof(Pipeline, depthFunction) == 32 &&
    offsetof(Pipeline, blending) == 36 && offsetof(Pipeline, blendSrcRgb) == 40 &&
    offsetof(Pipeline, blendEqAlpha) == 60, "the pipeline record layout is stored in scene files");

}
