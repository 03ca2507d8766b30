#include "LumaraEditor/AssetCompiler.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "LumaraEditor/AssetCompilerComponentEntry.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

namespace {

using StringMap = std::unordered_map<std::string, std::string, StrHash, StrEq>;

constexpr std::uint16_t NoTarget = 0xffff;

/* The "name" of an object record, read with its defaults */
std::string_view objectName(const ProjectSection& objects, std::string_view key) {
    return objects.subValue(key)["name"].asString();
}

/* The "parent" key of an object record; empty for the root */
std::string_view objectParent(const ProjectSection& objects, std::string_view key) {
    return objects.subValue(key)["parent"].asString();
}

/* The target ids of `animation` moved onto the joints of the skin record `skinKey`, matched by
   object name: a target object takes the id of the joint (or joint ancestor) whose object has its
   name. The ids follow the animation's joint tracks, one per distinct target object, which the
   encoder made in order of first appearance; a track that finds no match targets nothing. */
std::vector<Data::Id> retargetedTargets(const AssetCompiler& compiler, const EditorData& editorData,
    const Data::TargetedAnimation& animation, const RecordAccess& targetKeys, std::string_view skinKey)
{
    const ProjectFile::Sections& sections = editorData.projectFile.sections();
    const ProjectSection& objects = sections.objects;

    /* N: object name to object key, over the joints and their ancestors. A walk up stops at a
       name seen before, so it ends also on a cycle of parents. */
    StringMap keyOfName;
    const RecordAccess joints = sections.skins.subValue(skinKey)["joints"];
    for(std::size_t i = 0, count = joints.size(); i != count; ++i) {
        const std::string_view joint = joints.elementAsString(i);
        keyOfName[std::string{objectName(objects, joint)}] = joint;
        for(std::string_view parent = objectParent(objects, joint); !parent.empty(); parent = objectParent(objects, parent)) {
            const auto [it, inserted] = keyOfName.try_emplace(std::string{objectName(objects, parent)}, parent);
            if(!inserted) break;
        }
    }

    /* T: target key to the id of the joint object of the same name. A joint object that is not
       compiled gives no match: id 0 would animate the scene root. */
    std::unordered_map<std::string, std::uint16_t, StrHash, StrEq> idOfTarget;
    for(std::size_t i = 0, count = targetKeys.size(); i != count; ++i) {
        const std::string_view target = targetKeys.elementAsString(i);
        const auto found = keyOfName.find(objectName(objects, target));
        if(found == keyOfName.end() || found->second.empty()) continue;
        if(const std::uint16_t id = compiler.objectInstance(found->second)) idOfTarget[std::string{target}] = id;
    }

    /* Each joint track's target object is known by id; its record key is what "targets" listed */
    const Data::NameManager<unsigned short>& recordKeys = editorData.sceneData->main().idManager;
    std::vector<Data::Id> ids(animation.trackCount(), Data::Id{NoTarget});
    for(std::size_t track = 0; track != ids.size(); ++track) {
        const std::uint16_t original = std::uint16_t(animation.trackTarget(track));
        const std::string_view target = original < recordKeys.names().size() ? recordKeys.nameOf(original) : std::string_view{};
        const auto found = idOfTarget.find(target);
        if(found != idOfTarget.end()) ids[track] = Data::Id{found->second};
        else Warning{} << "While retargeting animation, could not find a match for joint" << target;
    }
    return ids;
}

}

void AssetCompiler::compileAnimationComponent(ComponentEntry& entry) {
    EditorSceneData& sceneData = *_data->sceneData;
    Data::AnimationManager<unsigned short>& manager = sceneData.main().animationManager;
    const RecordAccess& data = entry.data;

    const bool active = entry.entry["active"].asBool(true);
    const bool preview = data["preview"].asBool();
    const std::string_view skinKey = data["skin"].asString();

    if(!entry.component) entry.component = manager.addComponent(entry.object);
    const Data::Id id = *entry.component;

    manager.playCount(id) = std::uint32_t(data["playCount"].asInt(0));
    manager.setSpeed(id, data["speed"].asFloat(1.0f));
    const bool retarget = data["retarget"].asBool();
    manager.setRetarget(id, retarget);
    manager.skin(id) = skinInstance(skinKey);

    const RecordAccess animationAccess = data["animation"];
    if(animationAccess.isNull()) {
        manager.deactivate(id);
        return;
    }

    const bool wasPlaying = manager.isPlaying(id);
    manager.player(id) = Data::OzzPlayer{};

    const std::string_view animationKey = animationAccess.asString();
    const std::uint16_t animation = animationInstance(animationKey);
    if(!animation || animation >= sceneData._animations.size()) {
        Warning{} << "Animation not compiled yet.";
    } else {
        manager.animation(id) = animation;
        const Data::TargetedAnimation& compiled = sceneData._animations[animation];
        const RecordAccess targets = std::as_const(_data->projectFile.sections().animations).subValue(animationKey)["targets"];
        if(!retarget) {
            manager.setAnimation(id, compiled);
        } else if(skinKey.empty()) {
            Warning{} << "No skin selected on animation with retarget enabled, this may produce an invalid animation";
            manager.setAnimation(id, Data::TargetedAnimation{compiled, std::vector<Data::Id>(compiled.trackCount(), entry.object)});
        } else {
            manager.setAnimation(id, Data::TargetedAnimation{compiled, retargetedTargets(*this, *_data, compiled, targets, skinKey)});
        }

        /* A preview that stops, or a component switched off, leaves its objects where their
           records put them */
        if((wasPlaying && !preview) || (manager.isActive(id) && !active)) {
            const std::vector<std::string_view> keys = targets.asStringViewArray();
            compileObjects(StringIterable{keys}, false);
        }
    }

    manager.setAutoplay(id, data["autoplay"].asBool());
    if(preview) manager.play(id);
    manager.setActive(id, active);
}

}
