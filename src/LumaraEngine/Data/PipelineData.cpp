/*
 * Decodes a pipeline payload in place, without copying its strings or its record. read() is the
 * gate: the other methods do no range checks and rely on the 144 header bytes and the counted
 * names it has verified.
 */
#include "LumaraEngine/Data/PipelineData.h"

#include <algorithm>
#include <cstring>

#include "Base/Debug.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine::Data {

std::optional<PipelineData> PipelineData::read(std::span<const char> payload) {
    const char* reason = nullptr;
    // The length test comes first because featureCount() and subspan(144) below need the whole
    // header to be there.
    if(payload.size() < 144) reason = "smaller than the 144-byte header";
    /* The pipeline record is read in place */
    else if(reinterpret_cast<std::uintptr_t>(payload.data()) % 4 != 0) reason = "not 4-byte aligned";
    else if(!StringArrayView::holdsStrings(payload.subspan(144), PipelineData{payload}.featureCount()))
        reason = "its feature names are cut short";
    if(reason) {
        Error{} << "Data::PipelineData::read(): damaged pipeline payload of" << payload.size() << "bytes:" << reason;
        return std::nullopt;
    }
    return PipelineData{payload};
}

std::int32_t PipelineData::index() const {
    std::int32_t value;
    std::memcpy(&value, _payload.data(), 4);
    return value;
}

std::uint32_t PipelineData::featureCount() const {
    std::uint32_t value;
    std::memcpy(&value, _payload.data() + 4, 4);
    return value;
}

std::string_view PipelineData::name() const {
    const char* name = _payload.data() + 8;
    // strnlen() stops at the end of the 64-byte field, so a name that fills it without a NUL stays
    // bounded.
    return {name, strnlen(name, 64)};
}

std::int32_t PipelineData::viewVertexShader() const {
    std::int32_t value;
    std::memcpy(&value, _payload.data() + 76, 4);
    return value;
}

std::vector<const char*> PipelineData::enabledFeatures() const {
    const std::uint32_t count = featureCount();
    std::vector<const char*> features;
    // A name takes at least its NUL, so the stored bytes cap the reservation however large the
    // count is.
    features.reserve(std::min<std::size_t>(count, _payload.size() - 144));
    if(count == 0) return features;
    bool atStart = true;
    // With a count of 2, the bytes a, b, NUL, c, NUL give pointers to offsets 144 and 147. A NUL
    // where a string starts is an empty name and gets its own pointer.
    for(std::size_t i = 144; i < _payload.size(); ++i) {
        if(atStart) {
            features.push_back(_payload.data() + i);
            if(features.size() == count) break;
        }
        atStart = _payload[i] == '\0';
    }
    return features;
}

}
