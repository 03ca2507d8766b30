/*
 * Turns an imported scene, or a single image, into project data: records and originals in the
 * project file's JSON sections, and payloads in the resource managers, tied together by links of
 * file and entry name. Records come first, because the originals refer to other resources by
 * record key; keys are then picked from lists parallel to the importer's own numbering. Payloads
 * are moved out of the scene as they are installed, so whatever an original needs from one is read
 * before that move. What remains of the import data goes into the scene data manager last.
 */
#include <cmath>
#include <unordered_map>
#include <utility>

#include <rapidjson/document.h>

#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/SceneLoader/BuiltScene.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

using Allocator = rapidjson::Document::AllocatorType;
using Value = rapidjson::Value;

/* -- Building JSON values -------------------------------------------------- */

/* An object being filled; members whose values are not finite numbers are left out, so that the
   defaults apply and the project stays writable as JSON */
class Members {
public:
    explicit Members(Allocator& allocator): _allocator{allocator}, _value{rapidjson::kObjectType} {}

    Members& string(std::string_view key, std::string_view text) {
        return add(key, RapidJsonUtils::stringValue(text, _allocator));
    }
    Members& number(std::string_view key, float value) {
        // A NaN or infinite value adds no member at all: a range of infinity, for instance, leaves
        // "far" out of a view component instead of writing something JSON cannot hold.
        if(!std::isfinite(value)) return *this;
        return add(key, Value{RapidJsonUtils::shortestDouble(value)});
    }
    Members& integer(std::string_view key, int value) { return add(key, Value{value}); }
    Members& floats(std::string_view key, std::initializer_list<float> values) {
        Value array{rapidjson::kArrayType};
        for(float v: values) {
            // One bad element drops the whole member, not just that element: {1, NaN, 3} must not
            // turn into a two-element array whose later values have shifted places.
            if(!std::isfinite(v)) return *this;
            array.PushBack(RapidJsonUtils::shortestDouble(v), _allocator);
        }
        return add(key, std::move(array));
    }
    Members& integers(std::string_view key, std::initializer_list<int> values) {
        Value array{rapidjson::kArrayType};
        for(int v: values) array.PushBack(v, _allocator);
        return add(key, std::move(array));
    }
    Members& strings(std::string_view key, const std::vector<std::string>& values) {
        Value array{rapidjson::kArrayType};
        array.Reserve(rapidjson::SizeType(values.size()), _allocator);
        for(const std::string& v: values) array.PushBack(RapidJsonUtils::stringValue(v, _allocator), _allocator);
        return add(key, std::move(array));
    }
    Members& add(std::string_view key, Value&& value) {
        // AddMember() does not look for an existing member of that name, so a key has to be added
        // once per object; a second add would leave a duplicate beside the first.
        _value.AddMember(RapidJsonUtils::stringValue(key, _allocator), std::move(value), _allocator);
        return *this;
    }

    // Moves the value out and leaves a null one behind, so this is the last call on an object;
    // adding members afterwards would work on something that is no longer an object.
    Value take() { return std::move(_value); }

private:
    Allocator& _allocator;
    Value _value;
};

/* One element of an object's "components": {"type": type, type: data} */
Value component(std::string_view type, Members&& data, Allocator& allocator) {
    return Members{allocator}.string("type", type).add(type, data.take()).take();
}

/* Rewrites the original of `link` in `section` whole */
void setOriginal(ProjectSection& section, const FileLink& link, Value&& value) {
    *section.getOrAddOriginal(link).value() = std::move(value);
}

/* Makes room for `count` more entries, so that no import grows a manager on the fly */
void reserve(AbstractResourceManager& manager, std::size_t count) {
    // Either capacity being too small triggers the allocation. This runs before the first add() of
    // an import, with the count of everything that may be added; skipped meshes make the real
    // number smaller, not larger.
    if(manager.remainingDataCapacity() < count || manager.remainingCapacity() < count) manager.allocate(count);
}

/* -- Records ---------------------------------------------------------------- */

/* The records of one section linked to entries of one file: the first record per entry name.
   Looked up once per import, as the sections can be large. */
class LinkedRecords {
public:
    // The file is passed through a FileLink so that the comparison below sees it in the same form
    // as the links read from the records.
    LinkedRecords(ProjectSection& section, std::string_view relativePath):
        _section{section}, _relativePath{relativePath}, _file{FileLink{relativePath, {}}.file()}
    {
        // A section without a value, or whose value is not an object, counts as having no records.
        const Value* records = section.sectionValue();
        const unsigned count = records && records->IsObject() ? records->MemberCount() : 0;
        for(unsigned i = 0; i != count; ++i) {
            const RecordAccess record = std::as_const(section).subValue(i);
            const FileLink link = ValueAccess{record}.fileLink();
            // try_emplace() keeps the earlier key, which makes the first record win: with records
            // "a" and "b" both linked to the entry "Cube", the map holds "a".
            if(!link.empty() && link.file() == _file) _keys.try_emplace(std::string{link.name()}, record.key());
        }
    }

    // The key of the first record linked to `name`; empty when none is.
    std::string find(std::string_view name) const {
        // The name takes the same way through FileLink as the names stored in the map; a raw name
        // could miss its entry if the link alters it.
        const auto found = _keys.find(std::string{FileLink{_relativePath, name}.name()});
        return found == _keys.end() ? std::string{} : found->second;
    }

    // The key of the first record linked to `name`, adding a linked record when none is.
    std::string getOrAdd(std::string_view name) {
        // Reusing the linked record is what lets a repeated import of a file keep its keys, and
        // with them the references other records hold.
        const FileLink link{_relativePath, name};
        const auto found = _keys.find(std::string{link.name()});
        if(found != _keys.end()) return found->second;
        return add(link);
    }

    // Adds a record linked to `name` whatever is linked already; returns its key.
    std::string add(std::string_view name) { return add(FileLink{_relativePath, name}); }

private:
    std::string add(const FileLink& link) {
        /* Copied at once: a short key lives inside the member, which later additions move */
        std::string key{_section.addResource(link).key()};
        // Has no effect when the name already has a key, so after add() of an entry that was
        // linked before, find() still returns the older record and not the one just made.
        _keys.try_emplace(std::string{link.name()}, key);
        return key;
    }

    ProjectSection& _section;
    std::string _relativePath;
    std::string _file;
    // Entry name, as FileLink gives it, to the key of the first record linked to it. Filled by the
    // constructor and extended by add(); records added to the section by other means are not seen.
    std::unordered_map<std::string, std::string> _keys;
};

/* -- Materials -------------------------------------------------------------- */

constexpr float Degrees = 180.0f/float(M_PI);

// Unlike Members::floats(), a component that is not finite becomes 0 here and the array keeps its
// four elements: (1, NaN, 0.5, 1) gives [1, 0, 0.5, 1].
Value colour4(const Vector4& c, Allocator& allocator) {
    Value array{rapidjson::kArrayType};
    for(float v: {c.x, c.y, c.z, c.w}) array.PushBack(RapidJsonUtils::shortestDouble(std::isfinite(v) ? v : 0.0f), allocator);
    return array;
}

// Builds {"name", "pipeline", shader name: parameters}. The flat material type selects the "Flat"
// shader and its two parameters, every other material gets "Physical". `textureKeys` must be in
// the order of the importer's texture ids, since the attributes hold such ids and are translated
// by index.
Value materialOriginal(const Trade::MaterialData& material, std::string_view name, const std::vector<std::string>& textureKeys,
    const ProjectSection& pipelines, Allocator& allocator)
{
    namespace A = Trade::MaterialAttribute;
    const bool unlit = bool(material.types() & Trade::MaterialType::Flat);
    const bool textured = material.hasAttribute(A::BaseColorTexture);

    Members parameters{allocator};
    // An absent attribute, or an id beyond the known textures, leaves the parameter out instead of
    // naming a record that does not exist.
    const auto texture = [&](std::string_view key, std::string_view attribute) {
        const std::optional<std::uint32_t> id = material.findAttribute<std::uint32_t>(attribute);
        if(id && *id < textureKeys.size()) parameters.string(key, textureKeys[*id]);
    };
    // Opaque white when the material has no base colour, so that a texture multiplied by it would
    // keep its own colours. This parameter is written in both branches, while the optional factors
    // below appear just when the material sets them.
    const Vector4 baseColor = material.findAttribute<Vector4>(A::BaseColor).value_or(Vector4{1.0f});
    if(unlit) {
        parameters.add("color", colour4(baseColor, allocator));
        texture("flatTexture", A::BaseColorTexture);
    } else {
        parameters.add("albedoColor", colour4(baseColor, allocator));
        texture("albedoTexture", A::BaseColorTexture);
        if(const auto metalness = material.findAttribute<float>(A::Metalness)) parameters.number("metallicFactor", *metalness);
        if(const auto roughness = material.findAttribute<float>(A::Roughness)) parameters.number("roughnessFactor", *roughness);
        texture("roughnessMetallicTexture", A::NoneRoughnessMetallicTexture);
        texture("normalTexture", A::NormalTexture);
        texture("occlusionTexture", A::OcclusionTexture);
        if(const auto strength = material.findAttribute<float>(A::OcclusionTextureStrength)) parameters.number("occlusionFactor", *strength);
        // The attribute has three components but the parameter is a four-component colour, so
        // alpha is filled with 1.
        if(const auto emissive = material.findAttribute<Vector3>(A::EmissiveColor))
            parameters.add("emissiveColor", colour4(Vector4{emissive->x, emissive->y, emissive->z, 1.0f}, allocator));
        texture("emissiveTexture", A::EmissiveTexture);
    }
    // Only masked materials carry a threshold; for the other alpha modes the member is absent.
    if(material.alphaMode() == Trade::MaterialAlphaMode::Mask) parameters.number("alphaMaskThreshold", material.alphaMask());

    const std::string_view shader = unlit ? "Flat" : "Physical";
    // The name has to match a pipeline of the project exactly. A lit material with a base colour
    // texture looks for "Physical Opaque Textured", an unlit one without for "Flat Opaque". When
    // the project has none of that name, the "pipeline" member is left out below.
    const std::string pipelineName = std::string{shader} + (textured ? " Opaque Textured" : " Opaque");
    const std::string_view pipeline = pipelines.resourceByName(pipelineName);

    Members original{allocator};
    original.string("name", name);
    if(!pipeline.empty()) original.string("pipeline", pipeline);
    original.add(shader, parameters.take());
    return original.take();
}

/* -- Objects ---------------------------------------------------------------- */

Value lightComponent(const Trade::LightData& light, Allocator& allocator) {
    Members data{allocator};
    // Anything that is neither spot nor directional comes out as "point", which is why
    // installScene() sorts out ambient lights before calling this.
    data.string("type", light.type() == Trade::LightType::Spot ? "spot" :
        light.type() == Trade::LightType::Directional ? "sun" : "point");
    data.floats("color", {light.color().x, light.color().y, light.color().z});
    data.number("intensity", light.intensity());
    if(light.type() == Trade::LightType::Spot) {
        // The importer's cone angles are in radians and the component's in degrees: 0.7854 becomes
        // about 45. The angles are written for spot lights alone.
        data.number("outerAngle", light.outerConeAngle()*Degrees);
        data.number("innerAngle", light.innerConeAngle()*Degrees);
    }
    return component("light", std::move(data), allocator);
}

// Expects a perspective camera, as the field of view has no meaning for an orthographic one;
// installScene() checks the type first. The angle is converted from radians to degrees.
Value viewComponent(const Trade::CameraData& camera, Allocator& allocator) {
    Members data{allocator};
    data.number("fov", camera.fov()*Degrees);
    data.number("near", camera.near());
    data.number("far", camera.far());
    return component("view", std::move(data), allocator);
}

/* The values of a scene field (object, value) grouped by object, each object's in field order */
template<class T> std::unordered_map<std::uint32_t, std::vector<T>> byObject(const std::vector<std::pair<std::uint32_t, T>>& entries) {
    // The entries (3, a), (5, b), (3, c) become 3: [a, c] and 5: [b]. Grouping once saves a scan
    // of the whole field for each object in installScene().
    std::unordered_map<std::uint32_t, std::vector<T>> out;
    for(const auto& [object, value]: entries) out[object].push_back(value);
    return out;
}

/* The values of `object`, none when it has none */
template<class T> const std::vector<T>& valuesOf(const std::unordered_map<std::uint32_t, std::vector<T>>& grouped, std::uint32_t object) {
    // A shared empty vector, so that a reference can be returned for an object without values too.
    // Otherwise the reference points into `grouped` and lasts as long as that map does.
    static const std::vector<T> none;
    const auto found = grouped.find(object);
    return found == grouped.end() ? none : found->second;
}

}

// Takes the scene apart: its payloads and finally its cache are moved into the managers, so the
// caller must not use them afterwards. Originals and payloads are installed in every mode; object
// records are created just for LoadMode::Drop, the sole mode in which `name`, the object to import
// under, is read.
SceneLoader::Result installScene(BuiltScene&& scene, EditorData& data, LoadMode mode, std::string_view name) {
    ProjectFile::Sections& sections = data.projectFile.sections();
    ResourceManagers& resources = *data.resources;
    Allocator& allocator = data.projectFile.allocator();
    ImportedSceneCache& cache = scene.cache;
    const std::string& relativePath = scene.relativePath;
    const std::string linkFile{FileLink{relativePath, {}}.file()};

    reserve(resources.images, cache.images.size());
    reserve(resources.textures, cache.textures.size());
    reserve(resources.materials, cache.materials.size());
    reserve(resources.meshes, cache.meshes.size());
    reserve(resources.skins, cache.skins.size());
    reserve(resources.animations, cache.animations.size());
    reserve(resources.objects, scene.objects.size());
    reserve(resources.sceneDatas, 1);

    /* Every record first, so that originals can name any of them */
    LinkedRecords imageRecords{sections.images, relativePath}, textureRecords{sections.textures, relativePath},
        materialRecords{sections.materials, relativePath}, meshRecords{sections.meshes, relativePath},
        skinRecords{sections.skins, relativePath}, animationRecords{sections.animations, relativePath},
        objectRecords{sections.objects, relativePath};
    // The result is parallel to `names`, so an importer id indexes it directly. This is what later
    // turns the image id of a texture or the skin id of an object into a record key.
    const auto keys = [](LinkedRecords& records, const std::vector<std::string>& names) {
        std::vector<std::string> out;
        out.reserve(names.size());
        for(const std::string& entry: names) out.push_back(records.getOrAdd(entry));
        return out;
    };
    SceneLoader::Result result{true, keys(imageRecords, scene.imageNames), keys(textureRecords, scene.textureNames)};
    const std::vector<std::string> materialKeys = keys(materialRecords, scene.materialNames);
    const std::vector<std::string> skinKeys = keys(skinRecords, scene.skinNames);
    const std::vector<std::string> animationKeys = keys(animationRecords, scene.animationNames);
    // Stays parallel to the scene's meshes by leaving an empty key for a skipped one. The object
    // loop below tests for that empty key and makes no component for such a mesh.
    std::vector<std::string> meshKeys(scene.meshes.size());
    for(std::size_t i = 0; i != scene.meshes.size(); ++i)
        if(scene.meshes[i]) meshKeys[i] = meshRecords.getOrAdd(scene.meshNames[i]);

    if(mode == LoadMode::Drop) {
        std::string target;
        if(!name.empty()) {
            /* The hierarchy view names its target by the record key, which stays unambiguous
               where names repeat; a name is looked up when no record has that key */
            target = std::as_const(sections.objects)[name].readValueNoDefault() ? std::string{name} :
                std::string{sections.objects.resourceByName(name)};
            if(target.empty())
                Warning{} << "[SceneLoader] No object named" << name << Debug::nospace << ", importing" << scene.fileName << "under the scene root";
        }
        std::vector<std::string> added;
        added.reserve(scene.objects.size());
        for(const BuiltScene::Object& object: scene.objects) {
            // add() and not getOrAdd(): each drop creates a new set of objects, even when the same
            // scene was dropped before, while images, meshes and the other resources above are
            // shared through their existing records.
            added.push_back(objectRecords.add(object.chain));
            // `added` grows in step with the scene's objects, so a parent has to come before its
            // children there. With parents -1, 0, 0 and the target "7", the first object goes
            // under "7" and the other two under the first. An empty target writes no parent.
            const std::string& parent = object.parent < 0 ? target : added[std::size_t(object.parent)];
            if(!parent.empty()) std::as_const(sections.objects).subValue(added.back())["parent"].setString(parent);
        }
    }
    /* Skins and animations name the first record linked to each object ("" when none is) */
    const auto objectKey = [&](std::uint64_t id) {
        // Goes from the importer's object id to the position in the scene's objects, then to the
        // record. An id out of range or with position -1 was not built and gives an empty key, as
        // does an object without a linked record, which is possible outside of Drop mode.
        const std::int32_t position = id < scene.objectPositions.size() ? scene.objectPositions[std::size_t(id)] : -1;
        return position < 0 ? std::string{} : objectRecords.find(scene.objects[std::size_t(position)].chain);
    };

    /* Originals and payloads */
    const std::pair<ProjectSection*, std::size_t> originalCounts[]{{&sections.images, cache.images.size()},
        {&sections.textures, cache.textures.size()}, {&sections.materials, cache.materials.size()},
        {&sections.meshes, scene.meshes.size()}, {&sections.skins, cache.skins.size()},
        {&sections.animations, cache.animations.size()}, {&sections.objects, scene.objects.size()}};
    // The counts are upper bounds, as skipped meshes are included in theirs. Sections that get
    // nothing from this import are left untouched.
    for(const auto& [section, count]: originalCounts) if(count) section->reserveOriginals(linkFile, unsigned(count));

    for(std::size_t i = 0; i != cache.images.size(); ++i) {
        const FileLink link{relativePath, scene.imageNames[i]};
        setOriginal(sections.images, link, Members{allocator}.string("name", scene.imageNames[i]).take());
        resources.images.add(FileLink{link}, std::move(*cache.images[i]));
        // Moving from an optional leaves it engaged with a hollowed-out value; the reset empties
        // it, so that the cache stored at the end does not appear to hold the image still.
        cache.images[i].reset();
    }
    for(std::size_t i = 0; i != cache.textures.size(); ++i) {
        const Trade::TextureData& texture = *cache.textures[i];
        const FileLink link{relativePath, scene.textureNames[i]};
        // The importer's image id is used as an index into the keys without a test, so it must be
        // below the number of images. Filters and wrapping are stored as the integer values of
        // their enumerations.
        setOriginal(sections.textures, link, Members{allocator}
            .string("name", scene.textureNames[i])
            .string("image", result.images[texture.image()])
            .integer("minFilter", int(texture.minificationFilter()))
            .integer("magFilter", int(texture.magnificationFilter()))
            .integer("mipFilter", int(texture.mipmapFilter()))
            .integers("wrapping", {int(texture.wrapping()[0]), int(texture.wrapping()[1]), int(texture.wrapping()[2])})
            .take());
        // The manager gets a default payload; what the import knows about the texture is in the
        // original above. Materials and objects are handled the same way.
        resources.textures.add(FileLink{link}, TextureData{});
    }
    for(std::size_t i = 0; i != cache.materials.size(); ++i) {
        const FileLink link{relativePath, scene.materialNames[i]};
        setOriginal(sections.materials, link,
            materialOriginal(*cache.materials[i], scene.materialNames[i], result.textures, sections.pipelines, allocator));
        resources.materials.add(FileLink{link}, MaterialData{});
    }
    for(std::size_t i = 0; i != scene.meshes.size(); ++i) {
        // A skipped mesh gets no original and no payload, matching the empty key it has in
        // `meshKeys`.
        if(!scene.meshes[i]) continue;
        const FileLink link{relativePath, scene.meshNames[i]};
        setOriginal(sections.meshes, link, Members{allocator}.string("name", scene.meshNames[i]).take());
        resources.meshes.add(FileLink{link}, std::move(*scene.meshes[i]));
    }
    for(std::size_t i = 0; i != cache.skins.size(); ++i) {
        const FileLink link{relativePath, scene.skinNames[i]};
        std::vector<std::string> joints;
        // A joint whose object has no record still adds an empty string. Leaving it out would
        // shift the later joints against the skin's own joint data, which goes by position.
        for(const std::uint32_t joint: cache.skins[i]->joints()) joints.push_back(objectKey(joint));
        setOriginal(sections.skins, link, Members{allocator}.string("name", scene.skinNames[i]).strings("joints", joints).take());
        resources.skins.add(FileLink{link}, std::move(*cache.skins[i]));
        cache.skins[i].reset();
    }
    /* Each animation goes on the top-level object above its first track's target */
    std::vector<std::vector<std::string>> animationsOfObject(scene.objects.size());
    for(std::size_t i = 0; i != cache.animations.size(); ++i) {
        const Trade::AnimationData& animation = *cache.animations[i];
        const FileLink link{relativePath, scene.animationNames[i]};
        std::vector<std::string> targets;
        // One entry per track, empty ones included, so that a track's index also finds its target.
        // This has to be read before the animation is moved out below.
        for(std::size_t track = 0; track != animation.trackCount(); ++track) targets.push_back(objectKey(animation.trackTarget(track)));
        setOriginal(sections.animations, link, Members{allocator}.string("name", scene.animationNames[i]).strings("targets", targets).take());

        // The fallback for an animation without tracks, or whose first target was not built, is
        // the first object; with no objects at all, no one holds it. From there the loop climbs
        // the parents: a target at position 5 with parent 2, whose parent is the top-level object
        // 0, ends at 0.
        std::int32_t holder = scene.objects.empty() ? -1 : 0;
        if(animation.trackCount() && animation.trackTarget(0) < scene.objectPositions.size()) {
            const std::int32_t target = scene.objectPositions[std::size_t(animation.trackTarget(0))];
            if(target >= 0) holder = target;
        }
        while(holder >= 0 && scene.objects[std::size_t(holder)].parent >= 0) holder = scene.objects[std::size_t(holder)].parent;
        // Stored by position in the scene's objects, not by importer id; the object loop below
        // picks it up by the same position to make the "animation" components.
        if(holder >= 0) animationsOfObject[std::size_t(holder)].push_back(animationKeys[i]);

        resources.animations.add(FileLink{link}, std::move(*cache.animations[i]));
        cache.animations[i].reset();
    }

    /* Objects: transformation, skin and components */
    std::unordered_map<std::uint32_t, const ImportedSceneCache::Objects::Transformation*> transformations;
    // The first transformation of an object wins, as emplace() does not replace. The pointers lead
    // into `cache`, so they must not be used once it is moved into the manager.
    for(const ImportedSceneCache::Objects::Transformation& t: cache.objects.transformations) transformations.emplace(t.object, &t);
    const auto meshesOfObject = byObject(cache.objects.meshMaterials);
    const auto skinsOfObject = byObject(cache.objects.objectSkins);
    const auto lightsOfObject = byObject(cache.objects.objectLights);
    const auto camerasOfObject = byObject(cache.objects.objectCameras);
    for(std::size_t position = 0; position != scene.objects.size(); ++position) {
        const BuiltScene::Object& object = scene.objects[position];
        const FileLink link{relativePath, object.chain};

        // An object without an entry in the transformation field keeps the defaults of the struct.
        ImportedSceneCache::Objects::Transformation trs{object.id};
        if(const auto found = transformations.find(object.id); found != transformations.end()) trs = *found->second;
        Members original{allocator};
        original.string("name", object.name)
            .floats("translation", {trs.translation.x, trs.translation.y, trs.translation.z})
            .floats("rotation", {trs.rotation.x, trs.rotation.y, trs.rotation.z, trs.rotation.w})
            .floats("scaling", {trs.scaling.x, trs.scaling.y, trs.scaling.z});
        std::string skin;
        // An object has one skin, the first whose id is in range: with three skins and the ids 9
        // and 1, it is skin 1.
        for(const std::uint32_t id: valuesOf(skinsOfObject, object.id)) if(id < skinKeys.size()) {
            skin = skinKeys[id];
            break;
        }
        if(!skin.empty()) original.string("skin", skin);

        Value components{rapidjson::kArrayType};
        // An object may have several meshes, each becoming a component of its own. A negative or
        // out-of-range material leaves the "material" member out, and the object's skin is
        // repeated in every mesh component.
        for(const auto& [mesh, material]: valuesOf(meshesOfObject, object.id)) {
            if(mesh >= meshKeys.size() || meshKeys[mesh].empty()) continue;
            Members data{allocator};
            data.string("mesh", meshKeys[mesh]);
            if(material >= 0 && std::size_t(material) < materialKeys.size()) data.string("material", materialKeys[std::size_t(material)]);
            if(!skin.empty()) data.string("skin", skin);
            components.PushBack(component("mesh", std::move(data), allocator), allocator);
        }
        for(const std::uint32_t id: valuesOf(lightsOfObject, object.id)) {
            if(id >= cache.lights.size()) continue;
            // The "light" component has no ambient type, and lightComponent() would turn this one
            // into a point light, so it is skipped with a warning.
            if(cache.lights[id]->type() == Trade::LightType::Ambient) {
                Warning{} << "[SceneLoader] Skipping ambient light on object" << object.name;
                continue;
            }
            components.PushBack(lightComponent(*cache.lights[id], allocator), allocator);
        }
        for(const std::uint32_t id: valuesOf(camerasOfObject, object.id)) {
            if(id >= cache.cameras.size()) continue;
            if(cache.cameras[id]->type() != Trade::CameraType::Perspective3D) {
                Warning{} << "[SceneLoader] Skipping orthographic camera on object" << object.name;
                continue;
            }
            components.PushBack(viewComponent(*cache.cameras[id], allocator), allocator);
        }
        for(const std::string& animation: animationsOfObject[position])
            components.PushBack(component("animation", std::move(Members{allocator}.string("animation", animation)), allocator), allocator);
        // Added even when the array is empty, so an object without components still has the
        // member.
        original.add("components", std::move(components));

        setOriginal(sections.objects, link, original.take());
        resources.objects.add(FileLink{link}, ObjectData{});
    }

    // Has to stay the last step, since the names, transformations, lights and cameras used above
    // live in the scene and its cache. Images, skins and animations are already gone from it by
    // now.
    resources.sceneDatas.add(FileLink{relativePath, scene.fileName}, std::move(cache));
    return result;
}

// Installs a lone image as two linked resources, an image and a texture showing it, both under the
// file's name as entry name. They do not clash, as each lives in its own section and manager.
// Importing the file again finds the same two records and rewrites their originals.
SceneLoader::Result installImage(Trade::ImageData2D&& image, std::string_view relativePath, std::string_view fileName,
    EditorData& data)
{
    ProjectFile::Sections& sections = data.projectFile.sections();
    ResourceManagers& resources = *data.resources;
    Allocator& allocator = data.projectFile.allocator();
    reserve(resources.images, 1);
    reserve(resources.textures, 1);

    LinkedRecords imageRecords{sections.images, relativePath}, textureRecords{sections.textures, relativePath};
    SceneLoader::Result result{true, {imageRecords.getOrAdd(fileName)}, {textureRecords.getOrAdd(fileName)}};

    const FileLink link{relativePath, fileName};
    setOriginal(sections.images, link, Members{allocator}.string("name", fileName).take());
    // The texture refers to its image by record key, which is why both records are made before
    // either original. No filters or wrapping are written, since a plain image file brings none.
    setOriginal(sections.textures, link, Members{allocator}.string("name", fileName).string("image", result.images[0]).take());
    resources.images.add(FileLink{link}, std::move(image));
    resources.textures.add(FileLink{link}, TextureData{});
    return result;
}

}
