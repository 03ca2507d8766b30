/* The scene file writer of packaging: which chunks the scene file holds, in which order, the
   payloads packaging composes itself (rendering settings, the scene with its component managers,
   the JavaScript parameters), the XR eye and view object checks, and the mesh encoding. The other
   payloads are the asset compiler's compiled data, copied as they are. */

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <meshoptimizer.h>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/Package.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/AssetChunk.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Data/ParamData.h"
#include "LumaraEngine/Utils/StaticMap.h"

namespace LumaraEngine {

namespace {

using Data::Magic;
using Data::ParamType;

// Doubles as the value written for both eyes when neither vr nor ar applies, so findViews() can
// store it in the header as it is.
constexpr std::uint16_t NoComponent = 0xffff;

// Read once in createSceneData() and handed down, so that the chunk choice, the manager blocks and
// the view checks agree on the same two values.
struct SceneSettings {
    bool streaming;
    bool physx;
};

// Adding 3 and clearing the two low bits rounds up: 5 becomes 8 and 8 stays 8, so a size that is
// already aligned gains nothing.
std::size_t align4(std::size_t size) { return (size + 3) & ~std::size_t{3}; }

// Decimal kilobytes, for the log lines only: 1500 bytes read as 1.5.
float kilobytes(std::size_t bytes) { return float(bytes)/1000.0f; }

/* One 8-bit channel: clamped to [0, 1] first (NaN counts as 0), then × 255 truncated */
std::uint8_t colorChannel(float value) {
    // Negated instead of written as value <= 0, because comparisons with NaN are false: this form
    // catches NaN before the cast below, which would be undefined for it.
    if(!(value > 0.0f)) return 0;
    if(value >= 1.0f) return 255;
    // Truncated, not rounded: 0.5 gives 127.5 and is stored as 127.
    return std::uint8_t(value*255.0f);
}

// Shared by the clear color and the JavaScript color parameters, so both round and clamp alike.
Vector4ub packColor(const glm::vec4& color) {
    return {colorChannel(color.x), colorChannel(color.y), colorChannel(color.z), colorChannel(color.w)};
}

// Copies the value's bytes as they lie in memory, in the byte order of the machine. The argument's
// type alone decides how many bytes go out, which is why callers spell out types such as
// std::uint16_t{0}; T must be trivially copyable and free of padding.
template<class T> void appendValue(Array<char>& out, const T& value) {
    arrayAppend(out, std::span<const char>{reinterpret_cast<const char*>(&value), sizeof(T)});
}

// Adds 0 to 3 bytes and never shrinks, as align4() returns at least the size it was given.
void padTo4(Array<char>& out) {
    arrayResize(out, align4(out.size()));
}

// Tests where the next chunk would start, counted from the start of the array, so it belongs
// before an append, not after it.
void checkAligned(const Array<char>& out, const char* message) {
    LUMARA_ASSERT(out.size() % 4 == 0, message);
}

/* A manager name as registered (at most 11 characters, NUL-padded) */
std::string_view managerName(const Data::DynamicSceneGraph<unsigned short>::Name& name) {
    // A name that fills the whole array has no NUL; find() then returns the end and the full
    // length is used. The view points into the graph's name and must not outlive it.
    return {name.data(), std::size_t(std::find(name.begin(), name.end(), '\0') - name.begin())};
}

/* Whether the scene chunk carries an empty block for this manager instead of its data. Asked once
   for the sizes and once for the blocks, so each streaming warning is given twice. */
bool isExcludedManager(std::string_view name, const SceneSettings& settings) {
    // These two are left empty in all packages, without a warning.
    if(name == "ids" || name == "skins") return true;
    // Listed here as well as below, "physx" is excluded from streamed files even when PhysX is
    // enabled, and then with a warning.
    if(settings.streaming) for(const std::string_view unsupported: {"physx", "animation", "view", "input", "text"}) {
        if(name != unsupported) continue;
        Warning{} << name << Debug::nospace << " components unsupported in streamed .bin files";
        return true;
    }
    // Outside streaming, the PhysX manager keeps its data only when the project enables PhysX;
    // leaving it out is the project's setting and gives no warning.
    return name == "physx" && !settings.physx;
}

/* The first component of the manager `managerIndex` on `object`, or NoComponent */
std::uint16_t findComponent(const Data::DynamicSceneGraph<unsigned short>& graph, Data::Id object,
    std::uint16_t managerIndex)
{
    // An object the graph does not hold is treated like one without the component, so the caller
    // reports both the same way.
    if(!graph.isValid(object)) return NoComponent;
    const std::span<const Data::Id> components = graph.components(object);
    const std::span<const std::uint8_t> types = graph.componentTypes(object);
    // The two spans run in parallel: types[i] is the manager of components[i]. Types are 8 bits
    // wide, so a managerIndex above 255 matches nothing and the result is NoComponent.
    for(std::size_t i = 0; i != components.size(); ++i)
        if(types[i] == managerIndex) return std::uint16_t(components[i]);
    return NoComponent;
}

/* One group of chunks, one per payload, with the log lines before and after */
template<class Payload> void appendGroup(Array<char>& out, std::size_t count, const char* kind, const char* label,
    const char* alignment, const Payload& payload)
{
    // The payload callback gets indices from 0; where a list keeps its entry 0 out of the file,
    // the caller passes size() - 1 and adds 1 inside the callback. A count of 0 still logs both
    // lines.
    Debug{} << "Packaging" << count << kind;
    // The logged size is how far the array grew, so it covers whatever the callback wrote, not
    // just the raw payloads.
    const std::size_t start = out.size();
    for(std::size_t i = 0; i != count; ++i) {
        // Checked before each payload; the end of a group's last chunk is therefore checked by
        // whatever is appended next.
        checkAligned(out, alignment);
        payload(i, out);
    }
    Debug{} << label << kilobytes(out.size() - start) << "kB";
}

// Composes the payload at fixed byte offsets instead of through a struct, so the layout does not
// depend on compiler padding. The asset compiler must exist, as the sky material's index comes
// from it.
void appendRenderingSettings(LumaraEditor& editor, Array<char>& out) {
    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    const EditorSceneData& sceneData = *editor._editorData.sceneData;

    // Zeroed up front: the last value goes to offset 50, and byte 51 stays 0 as filler up to a
    // size divisible by 4.
    char payload[52]{};
    const auto put = [&payload](std::size_t offset, const auto& value) {
        // The size of the argument's type is the number of bytes written. Dropping one of the
        // casts below could write a wider value over the next field.
        std::memcpy(payload + offset, &value, sizeof(value));
    };
    const Vector4ub clear = packColor(settings["rendering/clearColor"].asVector4());
    // x lands in the lowest byte and w in the highest: (1, 0.5, 0, 1) packs to 255, 127, 0, 255
    // and gives 0xff007fff.
    put(0, std::uint32_t(clear.x) | std::uint32_t(clear.y) << 8 | std::uint32_t(clear.z) << 16 |
        std::uint32_t(clear.w) << 24);
    const glm::ivec2 atlas = settings["rendering/textureAtlasSize"].asVector2i();
    const glm::ivec2 compressedAtlas = settings["rendering/compressedTextureAtlasSize"].asVector2i();
    put(4, std::int32_t(atlas.x));
    put(8, std::int32_t(atlas.y));
    put(12, std::int32_t(compressedAtlas.x));
    put(16, std::int32_t(compressedAtlas.y));
    put(20, std::uint32_t(sceneData._layoutFlags.value()));
    put(24, std::uint32_t(editor._assetCompiler->materialInstance(settings["rendering/sky/material"].asString())));
    const RecordAccess bloom = settings["rendering/bloom"];
    // Disabled bloom is expressed as 0 passes; its kernel size, threshold and intensity are still
    // written.
    put(28, std::int32_t(bloom["enabled"].asBool() ? bloom["passes"].asInt() : 0));
    // The setting is an integer, but the field holds a float, so the conversion must stay.
    put(32, float(bloom["kernelSize"].asInt()));
    put(36, bloom["threshold"].asFloat());
    put(40, settings["rendering/hdr/exposure"].asFloat());
    put(44, bloom["intensity"].asFloat());
    payload[48] = char(settings["rendering/usePreZ"].asBool());
    payload[49] = char(settings["rendering/useMultiDraw"].asBool());
    payload[50] = char(settings["rendering/useFrustumCulling"].asBool());
    Data::AssetChunk::create(Magic::Rendering, {std::span<const char>{payload}}, out);
}

/* The view component ids of the header: the view object's at 12, the eyes' at 14 and 16. False,
   with the error lines, when the objects are not set up. */
bool findViews(LumaraEditor& editor, const SceneSettings& scene, std::uint16_t (&views)[3]) {
    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    const Scene& main = editor._editorData.sceneData->main();
    const Data::DynamicSceneGraph<unsigned short>& graph = main.sceneGraph;
    const AssetCompiler& compiler = *editor._assetCompiler;
    const std::uint16_t viewManager = graph.componentManagerIndex("view");
    views[0] = views[1] = views[2] = 0;

    // Either mode needs both eyes. Streamed files skip the check because their view manager is
    // written as an empty block, leaving nothing for an eye id to refer to.
    if((settings["vr/enable"].asBool() || settings["ar/enable"].asBool()) && !scene.streaming) {
        const std::string_view left = settings["vr/leftEyeObject"].asString();
        const std::string_view right = settings["vr/rightEyeObject"].asString();
        if(left.empty() || right.empty()) {
            Error{} << "Left and right eye objects need to be set in 'Project Config'.";
            Error{} << "Either set the objects or disable both vr and ar.";
            return false;
        }
        // The setting names an object; the asset compiler turns the name into the object's id, and
        // the first view component on that object is the eye.
        const std::uint16_t leftView = findComponent(graph, Data::Id{compiler.objectInstance(left)}, viewManager);
        const std::uint16_t rightView = findComponent(graph, Data::Id{compiler.objectInstance(right)}, viewManager);
        if(leftView == NoComponent || rightView == NoComponent) {
            // Both eyes are tested before giving up, so that a project with two wrong objects gets
            // both messages in one run.
            if(leftView == NoComponent) Error{} << "Left eye object does not have a view component attached to it.";
            if(rightView == NoComponent) Error{} << "Right eye object does not have a view component attached to it.";
            Error{} << "Either add a view component or disable both vr and ar.";
            return false;
        }
        views[1] = leftView;
        views[2] = rightView;
    } else {
        // With the eyes at NoComponent, the search further down skips no view, since a real id
        // never equals this value.
        views[1] = views[2] = NoComponent;
    }

    // A streamed file leaves here with views[0] at 0 and both eyes at NoComponent.
    if(scene.streaming) return true;
    const std::string_view viewObject = settings["runtime/viewObject"].asString();
    if(!viewObject.empty()) {
        const std::uint16_t view = findComponent(graph, Data::Id{compiler.objectInstance(viewObject)}, viewManager);
        if(view == NoComponent) {
            Error{} << "View object does not have a view component attached to it.";
            return false;
        }
        views[0] = view;
        return true;
    }
    // Without a named view object, this only establishes that some view besides the two eyes
    // exists. It stores no id, so views[0] keeps the 0 it got above.
    for(std::uint16_t i = 0; i != main.viewManager.size(); ++i) {
        const std::uint16_t id = std::uint16_t(main.viewManager.toId(i));
        if(id == NoComponent) break;
        if(id == views[1] || id == views[2]) continue;
        return true;
    }
    Error{} << "View object could not be detected: No object with view component was found that is not already "
        "set as leftEyeObject or rightEyeObject.";
    return false;
}

// Builds the scene payload in an array of its own: a 20 byte header, the scene graph, then one
// block per component manager in the graph's order. The sizes are summed first because the header
// precedes the blocks. The only failure comes from findViews(), before anything is appended to
// `out`.
bool appendScene(LumaraEditor& editor, const SceneSettings& settings, Array<char>& out) {
    const Scene& main = editor._editorData.sceneData->main();
    const Data::DynamicSceneGraph<unsigned short>& graph = main.sceneGraph;
    Debug{} << "Packaging scene graph," << main.lightManager.lightsCount(Data::LightType::Point) << "point lights,"
        << main.lightManager.lightsCount(Data::LightType::Spot) << "spot lights,"
        << main.lightManager.lightsCount(Data::LightType::Sun) << "sun lights";

    /* The name manager holds a name per id slot; the file counts only the objects. Lowered in the
       written bytes below, never in the editor's manager. */
    const std::uint16_t objectCount = graph.header().objectCount;

    // Indexed like the managers: names[i] belongs to componentManager(i).
    const std::span<const Data::DynamicSceneGraph<unsigned short>::Name> names = graph.componentManagerNames();
    const std::size_t managerCount = graph.numComponentManagers();
    std::size_t managersSize = 0;
    for(std::size_t i = 0; i != managerCount; ++i) {
        const Data::ComponentManager<unsigned short>* manager = graph.componentManager((unsigned short)i);
        LUMARA_ASSERT(manager, "package(): a component manager was nullptr");
        // Must mirror what the block loop below writes, as the sum is stored in the header: 12
        // bytes for an excluded manager, otherwise the data rounded up. A manager of 30 bytes and
        // an excluded one give 32 + 12 = 44.
        managersSize += isExcludedManager(managerName(names[i]), settings) ? 12 : align4(manager->data().size());
    }

    // Left uninitialised because findViews() sets all three before it can return.
    std::uint16_t views[3];
    if(!findViews(editor, settings, views)) return false;

    // The rounded size, which is what the graph takes up once padTo4() has run after it.
    const std::size_t graphSize = align4(graph.buffer().size());
    Debug{} << "SceneGraph:" << kilobytes(graphSize) << "kB";
    Debug{} << "Components:" << kilobytes(managersSize) << "kB";

    Array<char> payload = ArrayAllocator<char>::allocate(0);
    // The header is 1 + 1 + 2 + 4 + 4 + 3 × 2 + 2 = 20 bytes. Together with the two sums this is
    // the final size, so the appends below should not need to reallocate.
    arrayReserve(payload, 20 + graphSize + managersSize);
    appendValue(payload, std::uint8_t{1});
    appendValue(payload, std::uint8_t{1});
    appendValue(payload, std::uint16_t{0});
    appendValue(payload, std::uint32_t(graphSize));
    appendValue(payload, std::uint32_t(managersSize));
    // Twelve bytes are written by now, which puts the three view ids at offsets 12, 14 and 16.
    appendValue(payload, views[0]);
    appendValue(payload, views[1]);
    appendValue(payload, views[2]);
    // Fills the header from 18 to 20 bytes, so that the graph behind it starts at a multiple of 4.
    appendValue(payload, std::uint16_t{0});
    arrayAppend(payload, graph.buffer());
    padTo4(payload);

    for(std::size_t i = 0; i != managerCount; ++i) {
        const std::string_view name = managerName(names[i]);
        LUMARA_ASSERT(payload.size() % 4 == 0, "package(): ComponentManager" << name << "is not aligned");
        if(isExcludedManager(name, settings)) {
            // The empty block: its own length, 4 + 4 × 2 = 12 bytes, followed by three 0xffff and
            // a 0. Changing its length means changing the 12 in the size loop too.
            appendValue(payload, std::uint32_t{12});
            // The braces on each value keep the element type at 16 bits; as plain integers they
            // would be appended with 4 bytes each.
            for(const std::uint16_t value: {std::uint16_t{0xffff}, std::uint16_t{0xffff}, std::uint16_t{0xffff}, std::uint16_t{0}})
                appendValue(payload, value);
            continue;
        }
        const std::span<const char> data = graph.componentManager((unsigned short)i)->data();
        Debug{} << "  +" << Debug::nospace << name << Debug::nospace << ":\t" << Debug::nospace
            << kilobytes(data.size()) << Debug::nospace << "kB";
        // Kept as an offset, not a pointer, since appending may move the array's memory.
        const std::size_t start = payload.size();
        arrayAppend(payload, data);
        // The count is a 16-bit value at byte 8 of the block, so the data must have at least 10
        // bytes before it is touched.
        if(name == "name" && data.size() >= 10) {
            std::uint16_t count;
            std::memcpy(&count, payload.data() + start + 8, 2);
            // Only ever lowered: 120 name slots with 90 objects are written as 90, while a count
            // of 80 stays 80. memcpy() avoids reading a 16-bit value through a char pointer.
            if(count > objectCount) std::memcpy(payload.data() + start + 8, &objectCount, 2);
        }
        padTo4(payload);
    }

    checkAligned(out, "package(): Scene chunk is not aligned");
    Data::AssetChunk::create(Magic::Scene, {payload.span()}, out);
    return true;
}

// Works in two passes: the first takes the worst-case encoded sizes to size the buffers, the
// second encodes each mesh into one shared scratch buffer and builds its chunk from there. Entry 0
// of the mesh list is not written.
void appendMeshes(const EditorSceneData& sceneData, Array<char>& out) {
    // meshoptimizer keeps these versions as global state, so they are set again on each call,
    // before any encoding. They decide the format of the encoded bytes, and whatever decodes the
    // file must support them.
    meshopt_encodeVertexVersion(0);
    meshopt_encodeIndexVersion(1);

    const std::size_t count = sceneData._meshes.size();
    std::size_t reserved = 0, maxVertexBound = 0, maxIndexBound = 0;
    std::vector<std::pair<std::size_t, std::size_t>> bounds(count);
    for(std::size_t i = 1; i < count; ++i) {
        const MeshData& mesh = sceneData._meshes[i];
        // The stride of attribute 0 stands for the size of a whole vertex, so the attributes must
        // be interleaved with one common stride. meshoptimizer accepts vertex sizes that are a
        // multiple of 4 and at most 256 bytes.
        const std::size_t vertexBound = meshopt_encodeVertexBufferBound(mesh.vertexCount(),
            std::size_t(mesh.attributeStride(0)));
        const std::size_t indexBound = mesh.isIndexed() ?
            meshopt_encodeIndexBufferBound(mesh.indexCount(), mesh.vertexCount()) : 0;
        // Kept for the second pass, where the encoders need the room they may use. Entry 0 stays
        // at zero.
        bounds[i] = {vertexBound, indexBound};
        // Adds up worst cases, so the reservation is usually larger than what gets written; it
        // serves to avoid repeated growth of the output.
        reserved += Data::calulateAssetChunkSizePadded(align4(52 + vertexBound) + align4(indexBound) +
            20*std::size_t(mesh.attributeCount()));
        maxVertexBound = std::max(maxVertexBound, vertexBound);
        maxIndexBound = std::max(maxIndexBound, indexBound);
    }
    arrayReserve(out, out.size() + reserved);
    // Split at maxVertexBound for all meshes: with bounds of (100, 40) and (300, 20) it has 340
    // bytes, and the indices of both meshes start at 300. Neither part can run into the other.
    std::vector<unsigned char> scratch(maxVertexBound + maxIndexBound);

    // Subtracting from an empty list would wrap the unsigned count around, hence the test for 0.
    appendGroup(out, count ? count - 1 : 0, "meshes", "Meshes:", "package(): Mesh chunk is not aligned",
        [&](std::size_t i, Array<char>& out) {
            const MeshData& mesh = sceneData._meshes[i + 1];
            const auto [vertexBound, indexBound] = bounds[i + 1];
            // The encoder returns 0 when its output does not fit. The bound makes that impossible
            // for valid input, so the result is asserted instead of reported.
            const std::size_t vertexBufferSize = meshopt_encodeVertexBuffer(scratch.data(), vertexBound,
                mesh.vertexData().data(), mesh.vertexCount(), std::size_t(mesh.attributeStride(0)));
            LUMARA_INTERNAL_ASSERT(vertexBufferSize > 0);

            std::size_t indexBufferSize = 0;
            if(mesh.isIndexed()) {
                unsigned char* indexOut = scratch.data() + maxVertexBound;
                switch(mesh.indexType()) {
                    case MeshIndexType::UnsignedInt: {
                        // 32-bit indices can be encoded straight from the mesh. The encoder
                        // expects triangle lists, so the index count must be a multiple of 3.
                        const std::span<const std::uint32_t> indices = mesh.indices<std::uint32_t>();
                        indexBufferSize = meshopt_encodeIndexBuffer(indexOut, indexBound, indices.data(), indices.size());
                        break;
                    }
                    case MeshIndexType::UnsignedShort:
                    case MeshIndexType::UnsignedByte: {
                        // Narrower indices are widened to 32 bits in a temporary array, so both
                        // cases encode the same element type.
                        const std::vector<std::uint32_t> indices = mesh.indicesAsArray();
                        indexBufferSize = meshopt_encodeIndexBuffer(indexOut, indexBound, indices.data(), indices.size());
                        break;
                    }
                    default:
                        LUMARA_ASSERT_UNREACHABLE("Reached unreachable code");
                }
                LUMARA_INTERNAL_ASSERT(indexBufferSize > 0);
            }

            // The spans point into the scratch buffer, which the next mesh overwrites, so they
            // must not be kept beyond this call. A mesh without indices passes an empty second
            // span. The bounding spheres are indexed like the meshes, hence i + 1.
            Data::createMeshChunk(mesh,
                std::span<const char>{reinterpret_cast<const char*>(scratch.data()), vertexBufferSize},
                std::span<const char>{reinterpret_cast<const char*>(scratch.data() + maxVertexBound), indexBufferSize},
                sceneData._boundingSpheres[i + 1], out);
        });
}

/* The record values of one JavaScript component into its slots of `params` */
class ParamWriter {
public:
    // Holds references only, so the editor and its scene must outlive the writer. The JavaScript
    // runtime may be null; metadata() then finds nothing and write() refuses the first component
    // that has a defined type.
    explicit ParamWriter(LumaraEditor& editor): _editor{editor}, _scene{editor._editorData.sceneData->main()},
        _scripts{_scene.jsManager}, _javaScripting{JavaScripting::of(editor)} {}

    // The parameter data of every JavaScript component; nothing, with an error line, when a type
    // has no metadata or the data would exceed its limits.
    std::optional<Data::ParamData<unsigned short>> write();

private:
    // The type of component `index`, or nothing for a type that vanished from the scripts.
    std::optional<unsigned short> typeOf(std::uint16_t index) const {
        // The type indices known to the scripts run from 0 to componentTypeCount - 1; anything
        // from there on has no names or parameters to ask for.
        const unsigned short type = _scripts.componentType(index);
        if(type >= _scripts.jsHeader().componentTypeCount) return std::nullopt;
        return type;
    }
    // Null when there is no runtime or it does not know the type. write() rules this out for each
    // type it goes on to use.
    const ComponentMetadata* metadata(std::string_view typeName) const {
        if(!_javaScripting) return nullptr;
        const int index = _javaScripting->componentTypeIndex(typeName);
        return index < 0 ? nullptr : &_javaScripting->componentTypeInfo(index);
    }
    bool writeComponent(Data::ParamData<unsigned short>& params, std::uint16_t index, unsigned short type,
        std::size_t first);
    bool writeParam(Data::ParamData<unsigned short>& params, std::size_t slot, ParamType type,
        std::string_view typeName, std::string_view name, const RecordAccess& value);

    // The declaration order matters: members are initialised in it, and _scripts is taken from
    // _scene.
    LumaraEditor& _editor;
    const Scene& _scene;
    const Data::JavaScriptManager<unsigned short>& _scripts;
    JavaScripting* _javaScripting;
};

// Runs over the components twice: first to refuse what cannot be written and to add up the
// parameters, then to fill the slots. A failure in either pass discards the result as a whole.
std::optional<Data::ParamData<unsigned short>> ParamWriter::write() {
    using Params = Data::ParamData<unsigned short>;
    const std::size_t componentCount = _scripts.size();
    Debug{} << "Collecting JavaScript parameters";

    /* The types first: each needs its metadata, and the counts must stay within the format.
       Knowing the totals, the buffer is sized once for the counts; only the strings grow. */
    std::size_t total = 0;
    for(std::uint16_t j = 0; j != componentCount; ++j) {
        const std::optional<unsigned short> type = typeOf(j);
        // A vanished type adds nothing to the total, matching the 0 slots it gets in the second
        // pass.
        if(!type) continue;
        const std::string_view typeName = _scripts.typeName(*type);
        // Required even of a type without parameters. writeParam() later dereferences the metadata
        // of an enumeration without testing it and relies on this check.
        if(!metadata(typeName)) {
            Error{} << "JavaScript component type" << typeName << "has no metadata; its scripts did not load";
            return std::nullopt;
        }
        const std::size_t count = _scripts.paramsCount(*type);
        // Parameter indices within a component are 8 bits wide, so 0 to 255 are the only ones;
        // writeComponent() narrows its index on the strength of this limit.
        if(count > 256) {
            Error{} << "JavaScript component type" << typeName << "has" << count
                << "parameters, more than the 256 a packaged component can have";
            return std::nullopt;
        }
        total += count;
        // Tested after each component rather than once at the end, so the message can name the
        // type that crossed the limit.
        if(total > Params::MaxCount) {
            Error{} << "JavaScript component type" << typeName << "takes the JavaScript parameters beyond"
                << Params::MaxCount << "in one scene";
            return std::nullopt;
        }
    }

    Params params{componentCount, total, 0};
    Debug{} << "Packaging parameters for" << componentCount << "javascript components";

    for(std::uint16_t j = 0; j != componentCount; ++j) {
        const std::optional<unsigned short> type = typeOf(j);
        const std::size_t count = type ? _scripts.paramsCount(*type) : 0;
        const std::size_t newTotal = params.usedParamCount() + count;
        // Makes room before slots are claimed. The first pass sized the buffer from the same
        // counts, so growing here is the exception.
        if(j >= params.componentCount() || newTotal > params.paramCount())
            params.resize(std::max<std::size_t>(params.componentCount(), j + 1u), newTotal, params.stringCapacity());
        // Called for components of vanished types too, with a count of 0, so that each component
        // is registered under its own index.
        const std::size_t first = params.addParams(j, count);
        // A vanished type costs only its parameters, with a warning; packaging goes on.
        if(!type) {
            Warning{} << "JavaScript component" << _scripts.toId(j) << "on object"
                << _scene.nameManager.nameOf(_scripts.object(j)) << "has a type that is no longer defined; it gets no parameters";
            continue;
        }
        if(!writeComponent(params, j, *type, first)) return std::nullopt;
    }
    return params;
}

bool ParamWriter::writeComponent(Data::ParamData<unsigned short>& params, std::uint16_t index, unsigned short type,
    std::size_t first)
{
    const Data::Id component = _scripts.toId(index);
    const Data::Id object = _scripts.object(index);
    const std::string_view typeName = _scripts.typeName(type);

    /* The component's entry in its object record, where the asset compiler compiled it from */
    const std::string_view key = _scene.idManager.nameOf(object);
    // Objects are stored in the project file under the name that the id manager holds for them,
    // not under their display name.
    const RecordAccess record = std::as_const(_editor._editorData.projectFile.sections().objects).subValue(key);
    const RecordAccess components = std::as_const(record).subValue("components");
    const rapidjson::Value* comps = components.exists() ? components.readValue() : nullptr;
    // The component was compiled from this very array, so its absence means that project and
    // compiled scene are out of step, which is an internal error rather than a user's mistake.
    if(!comps || !comps->IsArray()) LUMARA_INTERNAL_ASSERT_FAILED("comps.IsArray()");
    const std::span<const std::pair<std::string, int>> sources = _editor._assetCompiler->javaScriptComponentSources();
    LUMARA_INTERNAL_ASSERT(std::uint16_t(component) < sources.size());
    // The sources are indexed by component id, not by `index`, which is the position in the
    // manager. The second value of a source is the position of the entry in the object's
    // "components" array.
    const RecordAccess entry = components[unsigned(sources[std::uint16_t(component)].second)];
    const std::string_view recordType = std::as_const(entry).subValue("type").asString();
    // Guards against reading another component's values when the array changed after compiling.
    LUMARA_ASSERT(recordType == typeName, "createParamData(): Expected JavaScript component" << component
        << "on object" << _scene.nameManager.nameOf(object) << "to be of type" << recordType << "but was" << typeName);

    // The values sit under a key equal to the type name: an entry whose type is "spin" keeps its
    // parameters under "spin".
    const RecordAccess values = std::as_const(entry).subValue(typeName);
    const StringArrayView names = _scripts.paramNames(type);
    const std::span<const ParamType> types = _scripts.paramTypes(type);
    for(std::size_t i = 0; i != types.size(); ++i) {
        const std::string_view name = names.get(i);
        // The slots of a component are consecutive: with `first` at 10, parameter 3 goes to slot
        // 13. The narrowing to 8 bits loses nothing, because write() refused types with more than
        // 256 parameters.
        if(!writeParam(params, first + std::uint8_t(i), types[i], typeName, name, std::as_const(values).subValue(name)))
            return false;
    }
    return true;
}

bool ParamWriter::writeParam(Data::ParamData<unsigned short>& params, std::size_t slot, ParamType type,
    std::string_view typeName, std::string_view name, const RecordAccess& value)
{
    const AssetCompiler& compiler = *_editor._assetCompiler;
    switch(type) {
        case ParamType::Bool: params.setInt(slot, value.asBool() ? 1 : 0); return true;
        case ParamType::Int: params.setInt(slot, value.asInt(0)); return true;
        case ParamType::Float: params.setFloat(slot, value.asFloat()); return true;
        case ParamType::String:
            // Strings are the one kind whose storage grows while writing, as the buffer was
            // created with no room for them, so this limit can only be noticed here.
            if(!params.setString(slot, value.asString())) {
                Error{} << "JavaScript component type" << typeName << "takes the JavaScript string parameters beyond"
                    << Data::ParamData<unsigned short>::MaxCount << "bytes in one scene";
                return false;
            }
            return true;
        case ParamType::Enum: {
            // An enumeration is stored as the position of its name: with the values low, mid and
            // high, "mid" becomes 1. A missing value or an unknown name gives -1 without a
            // message.
            const rapidjson::Value* stored = value.exists() ? value.readValue() : nullptr;
            std::int32_t number = -1;
            if(stored && stored->IsString()) {
                const ComponentMetadata& meta = *metadata(typeName);
                const int param = meta.paramIndex(name);
                // Unlike an unknown value, a parameter that the metadata lacks or types
                // differently fails the packaging, since there is no list of names to look in.
                if(param < 0 || meta.params()[std::size_t(param)].type() != ParamType::Enum) {
                    Error{} << "JavaScript component type" << typeName << "has no enumeration parameter" << name
                        << "in its metadata";
                    return false;
                }
                const std::span<const std::string> names = meta.params()[std::size_t(param)].enumValues();
                const std::string_view text{stored->GetString(), stored->GetStringLength()};
                const auto found = std::find(names.begin(), names.end(), text);
                if(found != names.end()) number = std::int32_t(found - names.begin());
            } else if(stored && stored->IsNumber()) {
                // A number is taken over as it is, without comparing it to the count of names.
                number = value.asInt();
            }
            params.setInt(slot, number);
            return true;
        }
        // This and the following resource kinds store the compiled index of the resource that the
        // value names.
        case ParamType::Object: params.setInt(slot, compiler.objectInstance(value.asString())); return true;
        case ParamType::Mesh: params.setInt(slot, compiler.meshInstance(value.asString())); return true;
        case ParamType::Texture: params.setInt(slot, compiler.textureInstance(value.asString())); return true;
        case ParamType::Material: params.setInt(slot, compiler.materialInstance(value.asString())); return true;
        case ParamType::Animation: params.setInt(slot, compiler.animationInstance(value.asString())); return true;
        case ParamType::Skin: params.setInt(slot, compiler.skinInstance(value.asString())); return true;
        case ParamType::Color: params.setColor(slot, packColor(value.asVector4())); return true;
        // A type without a case here leaves its slot as addParams() set it up and counts as
        // written.
        default: return true;
    }
}

/* The name of the material compiled to `index`, for messages */
std::string materialName(LumaraEditor& editor, std::size_t index) {
    // A linear search through the records, which is fine because it runs only for an error
    // message. A material without a name is shown by its key, and an index without a record by its
    // number.
    ProjectSection& materials = editor._editorData.projectFile.sections().materials;
    for(const RecordAccess record: materials) {
        const std::string_view key = record.key();
        if(editor._assetCompiler->materialInstance(key) == index) {
            const std::string_view name = record["name"].asString();
            return std::string{name.empty() ? key : name};
        }
    }
    return std::to_string(index);
}

}

// Appends the whole scene file to `out` in chunk order. The scene must be compiled already, and
// the lists counted with size() - 1 must hold their entry 0, or the unsigned count would wrap
// around. On false, `out` may hold the chunks written so far and has to be discarded.
bool createSceneData(LumaraEditor& editor, Array<char>& out, std::span<const LanguageFile> languages) {
    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    const EditorSceneData& sceneData = *editor._editorData.sceneData;
    const SceneSettings scene{settings["project/packageForStreaming"].asBool(), settings["physx/enable"].asBool()};
    const auto single = [](Magic magic, std::span<const char> payload, Array<char>& out) {
        Data::AssetChunk::create(magic, {payload}, out);
    };

    Data::appendVersionData(out);
    if(!scene.streaming) appendRenderingSettings(editor, out);

    appendGroup(out, sceneData._imageDatas.size() - 1, "images", "Images:",
        "package(): Image chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            single(Magic::Image, sceneData._imageDatas[i + 1].span(), out);
        });
    // Textures have no entry to skip, so the whole list is written from index 0.
    appendGroup(out, sceneData._textureDatas.size(), "textures", "Textures:",
        "package(): Texture chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            single(Magic::Texture, sceneData._textureDatas[i].span(), out);
        });
    if(!scene.streaming) appendGroup(out, sceneData._fontDatas.size() - 1, "fonts", "Fonts:",
        "package(): Font chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            single(Magic::Font, sceneData._fontDatas[i + 1].bytes(), out);
        });

    if(scene.physx) {
        /* Each cooked buffer is stored padded with 1 to 4 zero bytes to a multiple of 4; the padding
           is a piece of the chunk, the compiled buffers stay as they are */
        const std::size_t convexCount = sceneData._physxConvexMeshes.size();
        // Convex and triangle meshes share one run of indices: with 2 convex meshes, i = 3 picks
        // triangle mesh 1.
        appendGroup(out, convexCount + sceneData._physxTriangleMeshes.size(), "PhysX collision shapes",
            "PhysX shapes:", "package(): PhysX chunk is not aligned", [&](std::size_t i, Array<char>& out) {
                const Array<char>& cooked = i < convexCount ? sceneData._physxConvexMeshes[i] :
                    sceneData._physxTriangleMeshes[i - convexCount];
                constexpr char Zeros[4]{};
                // Adding 4 instead of 3 gives at least one byte: 9 bytes get 3, 11 get 1, and 8
                // get a full 4.
                const std::size_t padding = ((cooked.size() + 4) & ~std::size_t{3}) - cooked.size();
                Data::AssetChunk::create(Magic::PhysX, {cooked.span(), std::span<const char>{Zeros, padding}}, out);
            });
    }

    if(!appendScene(editor, scene, out)) return false;
    appendMeshes(sceneData, out);

    appendGroup(out, sceneData._skinDatas.size() - 1, "skins", "Skins:",
        "package(): Skin chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            single(Magic::Skin, sceneData._skinDatas[i + 1].bytes(), out);
        });
    if(!scene.streaming) {
        // Includes and shaders use the same chunk kind; includes are written first.
        appendGroup(out, sceneData._shaderIncludeDatas.size() - 1, "shader includes", "Shader Includes:",
            "package(): Shader include chunk is not aligned", [&](std::size_t i, Array<char>& out) {
                single(Magic::Shader, sceneData._shaderIncludeDatas[i + 1].span(), out);
            });
        appendGroup(out, sceneData._shaderDatas.size() - 1, "shaders", "Shaders:",
            "package(): Shader chunk is not aligned", [&](std::size_t i, Array<char>& out) {
                single(Magic::Shader, sceneData._shaderDatas[i + 1].span(), out);
            });
    }

    /* Pipelines, and their indices by name for the materials */
    const std::size_t pipelineCount = sceneData._pipelineDatas.size() - 1;
    // Filled as a side effect of the group below, so the group must run before any material is
    // looked up.
    StaticMap<int> pipelines{pipelineCount};
    appendGroup(out, pipelineCount, "pipelines", "Pipelines:",
        "package(): Pipeline chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            const Array<char>& pipeline = sceneData._pipelineDatas[i + 1];
            single(Magic::Pipeline, pipeline.span(), out);
            // The pipeline's name starts at byte 8 and ends at the first NUL. min() keeps
            // subspan() within a shorter blob, which then yields an empty name.
            const std::span<const char> name = pipeline.span().subspan(std::min<std::size_t>(8, pipeline.size()));
            pipelines.put({name.data(), std::size_t(std::find(name.begin(), name.end(), '\0') - name.begin())},
                int(i + 1));
        });
    // Must come after the last put() and before the first find() below.
    if(!pipelines.isCompiled()) pipelines.compile();

    appendGroup(out, sceneData._draws.size() - 1, "draws", "Draws:",
        "package(): Draw chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            single(Magic::Draw, Data::createDrawData(sceneData._draws[i + 1]).span(), out);
        });

    /* Every material's pipeline must be among the packaged ones */
    for(std::size_t i = 1; i < sceneData._materials.size(); ++i) {
        const std::string& pipeline = sceneData.materialDefinition(sceneData._materials[i]).name();
        if(!pipelines.find(pipeline)) {
            Error{} << "Material" << materialName(editor, i) << "uses the pipeline" << pipeline
                << "which was not packaged";
            return false;
        }
    }
    appendGroup(out, sceneData._materials.size() - 1, "materials", "Materials:",
        "package(): Material chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            const SceneMaterial& material = sceneData._materials[i + 1];
            // Dereferenced without a test, as the loop above has already returned for a pipeline
            // that is not found.
            const int pipeline = *pipelines.find(sceneData.materialDefinition(material).name());
            single(Magic::Material,
                Data::createMaterialData(pipeline, sceneData._alphaMaterials[i + 1], material.data()).span(), out);
        });

    appendGroup(out, sceneData._animationDatas.size() - 1, "animations", "Animations:",
        "package(): Animation chunk is not aligned", [&](std::size_t i, Array<char>& out) {
            single(Magic::Animation, sceneData._animationDatas[i + 1].span(), out);
        });

    // The parameters refer to compiled objects, meshes, materials and other resources by index, so
    // the same compiled state must be in place as for the chunks above.
    std::optional<Data::ParamData<unsigned short>> params = ParamWriter{editor}.write();
    if(!params) return false;
    checkAligned(out, "package(): JsParam chunk is not aligned");
    single(Magic::JsParams, params->data(), out);

    if(!languages.empty()) {
        // The table, the names and the links hold views into the languages and the scene data, so
        // both must stay unchanged until the chunk is built.
        std::vector<std::pair<std::string_view, std::string_view>> table;
        for(const LanguageFile& language: languages) table.emplace_back(language.first, language.second);
        std::vector<std::string_view> names;
        // Entry 0 is skipped, just as collectLanguageFiles() starts at 1, so names[0] belongs to
        // languages[0]. The loop stops at the shorter list: with 2 language files and 5 entries,
        // only entries 1 and 2 are taken.
        for(std::size_t i = 1; i <= languages.size() && i < sceneData._localeLanguages.size(); ++i)
            names.push_back(sceneData._localeLanguages[i]);
        std::vector<std::pair<std::string_view, std::string_view>> links;
        for(const auto& [term, path]: sceneData._localePairs) links.emplace_back(term, path);
        single(Magic::Locale, Data::createLocaleData(table, names, links, sceneData._localeLinks).span(), out);
    }
    return true;
}

// Builds the complete file in memory first, so a failure in createSceneData() writes nothing at
// the path.
bool createSceneFile(LumaraEditor& editor, std::string_view path, std::span<const LanguageFile> languages) {
    Array<char> out = ArrayAllocator<char>::allocate(0);
    if(!createSceneData(editor, out, languages)) return false;
    Debug{} << "Writing" << path;
    std::string error;
    // Written without the NoSync flag that writeLanguageFiles() passes for the language files.
    if(!writeFileAtomically(path, std::string_view{out.data(), out.size()}, &error)) {
        Error{} << "Could not write the scene file" << path << Debug::nospace << ":" << error;
        return false;
    }
    return true;
}

}
