#pragma once
// `Data::PipelineData`: reads a pipeline payload (kind p, see `createPipelineData`): the header,
// the pipeline record at offset 80 and the enabled feature names from offset 144. Packaging reads
// the name to map materials to pipeline indices; the renderer reads the record and features.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "LumaraEngine/Data/Pipeline.h"

namespace LumaraEngine::Data {

class PipelineData {
public:
    // A reader of a whole pipeline payload, which must outlive the reader. Payloads come from
    // scene files: one shorter than 144 bytes, not 4-byte aligned (as chunk payloads are) or
    // without its counted feature names is one logged error and gives nothing.
    static std::optional<PipelineData> read(std::span<const char> payload);

    std::int32_t index() const;
    std::uint32_t featureCount() const;
    // The NUL-terminated name at offset 8.
    std::string_view name() const;
    bool alphaMasked() const { return _payload[72] != 0; }
    std::int32_t viewVertexShader() const;

    // The pipeline record stored at offset 80.
    const Pipeline* pipeline() const { return reinterpret_cast<const Pipeline*>(_payload.data() + 80); }

    // Pointers to the NUL-terminated feature names, in stored order: a string starts at offset 144
    // and after every NUL, until the stored count is collected.
    std::vector<const char*> enabledFeatures() const;

private:
    explicit PipelineData(std::span<const char> payload): _payload{payload} {}

    std::span<const char> _payload;
};

}
