#include "LumaraEditor/AssetCompiler.h"

#include <cmath>
#include <cstring>
#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/ValueAccess.h"
#include "LumaraEngine/Data/AnimationData.h"

namespace LumaraEngine {

namespace {

/* A track without a target object: the encoder leaves it out */
constexpr std::uint16_t NoAnimationTarget = 0xffff;

/* Whether every rotation of a 3D rotation track is a unit quaternion, to the tolerance of the
   normalisation test: |q|² within 0.00002 of 1. The packed encoding can only hold unit
   quaternions, and reading back a packed one that was not would fail. Written so that NaN fails. */
bool rotationsAreNormalized(const Trade::AnimationTrackData& track) {
    if(track.targetName != Trade::AnimationTrackTarget::Rotation3D) return true;
    /* A cubic Hermite key is in-tangent, value, out-tangent; only the value is played */
    std::size_t offset;
    if(track.type == Trade::AnimationTrackType::Quaternion) offset = 0;
    else if(track.type == Trade::AnimationTrackType::CubicHermiteQuaternion) offset = sizeof(Quaternion);
    else return true;
    for(std::size_t i = 0; i != track.values.size(); ++i) {
        Quaternion q;
        std::memcpy(&q, &track.values[i] + offset, sizeof(q));
        const float lengthSquared = q.x*q.x + q.y*q.y + q.z*q.z + q.w*q.w;
        if(!(std::abs(lengthSquared - 1.0f) < 0.00002f)) return false;
    }
    return true;
}

}

bool AssetCompiler::compileAnimations() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileAnimations(_data->projectFile.sections().animations.range());
}

bool AssetCompiler::compileAnimations(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileAnimations(_data->projectFile.sections().animations.rangeForKey(key));
}

bool AssetCompiler::compileAnimations(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    ResourceManager<Trade::AnimationData>& animations = _data->resources->animations;

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();

        const FileLink link = ValueAccess{record}.fileLink();
        const Resource<Trade::AnimationData> resource = animations.resolveLink(link);
        const Trade::AnimationData* source = resource.valid() && resource.id() < animations.size() ? resource.get() : nullptr;
        if(!source) {
            Warning{} << "AssetCompiler::compileAnimations(): missing animation" << link.name();
            continue;
        }

        /* One object per track, in track order; a track the list does not reach, or whose key
           names no compiled object, animates nothing (0 would be the scene root) */
        const std::size_t trackCount = source->trackCount();
        std::vector<std::uint16_t> targets(trackCount, NoAnimationTarget);
        const RecordAccess targetKeys = record["targets"];
        const std::size_t listed = targetKeys.size();
        bool normalized = true;
        for(std::size_t i = 0; i < trackCount && i < listed; ++i) {
            const std::string_view target = targetKeys.elementAsString(i);
            if(const std::uint16_t id = objectInstance(target)) targets[i] = id;
            else Warning{} << "AssetCompiler::compileAnimations(): missing animation target" << target << "in animation" << key;

            if(!rotationsAreNormalized(source->track(i))) {
                Error{} << "Quaternion not normalized in track" << i;
                normalized = false;
            }
        }
        /* Such an animation cannot be encoded: the record keeps what it compiled to before */
        if(!normalized) continue;

        Array<char> bytes = Data::createAnimationData(*source, targets, !record["pack"].asBool(true));
        if(bytes.empty()) continue;
        Data::TargetedAnimation animation = Data::AnimationData{bytes.span()}.animation();

        const auto found = _maps->animations.find(key);
        if(found != _maps->animations.end() && found->second) {
            sceneData._animationDatas[found->second] = std::move(bytes);
            sceneData._animations[found->second] = std::move(animation);
        } else {
            _maps->animations[std::string{key}] = std::uint16_t(sceneData._animationDatas.size());
            sceneData._animationDatas.push_back(std::move(bytes));
            sceneData._animations.push_back(std::move(animation));
        }
    }

    sceneData._revision = ++sceneData._animationsRevision;
    return true;
}

}
