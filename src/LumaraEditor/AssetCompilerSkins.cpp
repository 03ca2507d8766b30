/*
 * Turns skin records of the project file into runtime skin data in the scene. Each record's link
 * is resolved to an imported skin, its joint keys are mapped to object indices, and its inverse
 * bind matrices are split into dual quaternions and scalings. The packed result goes into the
 * scene's skin array, with its index kept in the key map. The two short overloads only choose the
 * records and leave the work to the range overload.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Assert.h"
#include "Base/DualQuaternion.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/ValueAccess.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Tools/Decompose.h"

namespace LumaraEngine {

bool AssetCompiler::compileSkins() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileSkins(_data->projectFile.sections().skins.range());
}

bool AssetCompiler::compileSkins(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileSkins(_data->projectFile.sections().skins.rangeForKey(key));
}

bool AssetCompiler::compileSkins(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    ResourceManager<Trade::SkinData3D>& skins = _data->resources->skins;

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();

        const Resource<Trade::SkinData3D> resource = skins.resolveLink(ValueAccess{record}.fileLink());
        // The link may resolve to nothing or to an id past the end of the skins, so both are
        // checked before the resource is dereferenced. A skin that fails is skipped with a
        // warning, and the other records still compile.
        const Trade::SkinData3D* source = resource.valid() && resource.id() < skins.size() ? resource.get() : nullptr;
        if(!source) {
            Warning{} << "Skin" << key << "was no longer found in scene files.";
            continue;
        }

        /* One object per joint, in joint order; a joint object that is not compiled yet is
           compiled now, with its components. Joints the list does not reach, and keys that
           name no object, stay 0. */
        const std::size_t jointCount = source->joints().size();
        std::vector<std::uint16_t> jointIds(jointCount, 0);
        const RecordAccess jointKeys = record["joints"];
        const std::size_t listed = jointKeys.size();
        for(std::size_t i = 0; i < jointCount && i < listed; ++i) {
            const std::string_view joint = jointKeys.elementAsString(i);
            std::uint16_t id = objectInstance(joint);
            // An index of 0 means the object has no compiled instance. Only then is it compiled,
            // and the lookup is repeated because it can still give 0, for instance when no object
            // has that key.
            if(!id && !joint.empty()) {
                compileObjects(_data->projectFile.sections().objects.rangeForKey(joint), true);
                id = objectInstance(joint);
            }
            jointIds[i] = id;
        }

        /* Each inverse bind matrix as a unit dual quaternion of its rotation and translation,
           with its scaling apart */
        std::vector<DualQuaternion> transformations(jointCount);
        std::vector<Vector3> scalings(jointCount, Vector3{0.0f});
        const std::vector<Matrix4>& inverseBindMatrices = source->inverseBindMatrices();
        for(std::size_t j = 0; j != jointCount; ++j) {
            Vector3 translation, scaling;
            Quaternion rotation;
            Math::decompose(inverseBindMatrices[j], translation, rotation, scaling);
            // The product rotates first and then translates. A unit dual quaternion cannot hold
            // scaling, which is why that part travels in its own array at the same joint index.
            transformations[j] = (DualQuaternion::translation(translation)*DualQuaternion::rotation(rotation)).normalized();
            scalings[j] = scaling;
        }

        Data::Owning<Data::SkinData> skin{Data::createSkinData(transformations, scalings, jointIds)};
        const auto found = _maps->skins.find(key);
        // A known nonzero index is reused, so that recompiling a skin replaces its data in place
        // and indices already handed out stay valid. A missing or 0 entry appends instead, and the
        // array size before the push becomes the new index.
        if(found != _maps->skins.end() && found->second) {
            sceneData._skinDatas[found->second] = std::move(skin);
        } else {
            _maps->skins[std::string{key}] = std::uint16_t(sceneData._skinDatas.size());
            sceneData._skinDatas.push_back(std::move(skin));
        }
    }

    // Runs once per call, even when every record was skipped.
    sceneData._revision = ++sceneData._skinsRevision;
    return true;
}

}
