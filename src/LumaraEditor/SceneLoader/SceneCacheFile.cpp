#include "LumaraEditor/SceneLoader/SceneCacheFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <variant>
#include <limits>
#include <memory>
#include <type_traits>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include "Base/Format.h"
#include "Base/ImageFileImporter.h"
#include "Base/RegularFile.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

/* The data after the lines, in this order (counts are u32, ids and enums as the types hold them):
   images (name, u8 compressed, u32 format, i32 width and height, u32 row alignment, pixel bytes as
   a u64 length and the bytes), textures (name, u8 type, u32 minification, magnification and mipmap
   filters, u32 × 3 wrapping, u32 image), materials (name, u32 types, attributes: name, u8 kind
   (the value's place among bool, float, u32, i32, Vector2, Vector3, Vector4, string) and the
   value), meshes (name, u8: 0 skipped (the mesh as imported follows), 1 packed (the packed mesh
   follows); a mesh: u32 primitive, u32 index type, index bytes, u32 vertex count, attributes (u16
   name, u32 format, u64 offset, u32 vertex count, i32 stride, u16 array size), vertex bytes), skins
   (name, joints: u32 count and the ids, then the count's matrices, 16 floats each), animations
   (name, float duration min and max, tracks: u8 type, u8 result type, u16 target name, u64 target,
   u8 interpolation, u8 extrapolation before and after, u32 key count, the keys as floats, the
   values' bytes), cameras (u8 type, float fov, Vector2 size, float aspect ratio, near, far),
   lights (u8 type, Vector3 colour, float intensity, Vector3 attenuation, float range, inner and
   outer cone angle), object names, u8 the loader's flag, then the objects: u64 count, roots (u64
   each), hierarchy (u32 object, i32 parent), transformations (u32 object, Vector3 translation,
   Quaternion rotation x y z w, Vector3 scaling), mesh assignments (u32 object, u32 mesh, i32
   material), skin, camera and light assignments (u32 object, u32 id). Byte arrays are a u64
   length and the bytes. */

namespace {

constexpr char Magic[8]{'L', 'M', 'E', 'S', 'C', 'E', 'N', 'E'};
constexpr std::size_t HeaderSize = 8 + 4 + 4 + 8 + 16;
/* Far above a key of a few hundred files */
constexpr std::uint32_t MaxKeySize = 16 << 20;
/* What reading an entry may take: four bytes of memory per byte of it, and a little for the
   arrays of a small one. A real entry's arrays take about one to two times its bytes (mesh and
   image data once, a few dozen bytes per entry and name). */
constexpr std::uint64_t ReadMemoryPerByte = 4;
constexpr std::uint64_t ReadMemoryAllowance = 1 << 20;

/* -- Writing -------------------------------------------------------------------------------- */

class Writer {
public:
    template<class T> void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const char* bytes = reinterpret_cast<const char*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof(T));
    }
    void bytes(std::span<const char> data) {
        put(std::uint64_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    void string(std::string_view text) {
        put(std::uint32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }
    void count(std::size_t n) { put(std::uint32_t(n)); }

    std::vector<char> out;
};

void writeStamp(Writer& w, const SceneFileStamp& stamp) {
    w.string(stamp.path);
    w.put(std::uint8_t(stamp.present));
    if(!stamp.present) return;
    w.put(stamp.size);
    w.put(stamp.modified);
    w.put(stamp.digest);
}

void writeMesh(Writer& w, const MeshData& mesh) {
    w.put(std::uint32_t(mesh.primitive()));
    w.put(std::uint32_t(mesh.indexType()));
    w.bytes(mesh.indexData());
    w.put(mesh.vertexCount());
    w.count(mesh.attributeCount());
    for(const MeshAttributeData& attribute: mesh.attributeData()) {
        w.put(std::uint16_t(attribute.name));
        w.put(std::uint32_t(attribute.format));
        w.put(std::uint64_t(attribute.offset));
        w.put(attribute.vertexCount);
        w.put(attribute.stride);
        w.put(attribute.arraySize);
    }
    w.bytes(mesh.vertexData());
}

template<class T> void writePairs(Writer& w, const std::vector<std::pair<std::uint32_t, T>>& pairs) {
    w.count(pairs.size());
    for(const auto& [object, value]: pairs) {
        w.put(object);
        w.put(value);
    }
}

/* False when the scene holds what the format does not keep */
bool writeScene(Writer& w, const BuiltScene& scene) {
    const ImportedSceneCache& cache = scene.cache;
    w.count(cache.images.size());
    for(std::size_t i = 0; i != cache.images.size(); ++i) {
        const Trade::ImageData2D& image = *cache.images[i];
        w.string(cache.imageNames[i]);
        w.put(std::uint8_t(image.isCompressed()));
        if(image.isCompressed()) {
            w.put(std::uint32_t(image.compressedFormat()));
            w.put(std::uint32_t(0));
        } else {
            const PixelStorage& storage = image.storage();
            if(storage.rowLength() || storage.imageHeight() || storage.skip() != Vector3i{0}) return false;
            w.put(std::uint32_t(image.format()));
            w.put(std::uint32_t(storage.alignment()));
        }
        w.put(image.size().x);
        w.put(image.size().y);
        w.bytes(image.data());
    }
    w.count(cache.textures.size());
    for(std::size_t i = 0; i != cache.textures.size(); ++i) {
        const Trade::TextureData& texture = *cache.textures[i];
        w.string(cache.textureNames[i]);
        w.put(std::uint8_t(texture.type()));
        w.put(std::uint32_t(texture.minificationFilter()));
        w.put(std::uint32_t(texture.magnificationFilter()));
        w.put(std::uint32_t(texture.mipmapFilter()));
        for(const SamplerWrapping wrapping: texture.wrapping()) w.put(std::uint32_t(wrapping));
        w.put(texture.image());
    }
    w.count(cache.materials.size());
    for(std::size_t i = 0; i != cache.materials.size(); ++i) {
        const Trade::MaterialData& material = *cache.materials[i];
        w.string(cache.materialNames[i]);
        w.put(std::uint32_t(material.types()));
        w.count(material.attributes().size());
        for(const Trade::MaterialAttributeData& attribute: material.attributes()) {
            w.string(attribute.name);
            w.put(std::uint8_t(attribute.value.index()));
            std::visit([&](const auto& value) {
                if constexpr(std::is_same_v<std::decay_t<decltype(value)>, std::string>) w.string(value);
                else if constexpr(std::is_same_v<std::decay_t<decltype(value)>, bool>) w.put(std::uint8_t(value));
                else w.put(value);
            }, attribute.value);
        }
    }
    w.count(cache.meshes.size());
    for(std::size_t i = 0; i != cache.meshes.size(); ++i) {
        w.string(cache.meshNames[i]);
        const bool packed = i < scene.meshes.size() && scene.meshes[i];
        if(!packed && !cache.meshes[i]) return false;
        w.put(std::uint8_t(packed));
        writeMesh(w, packed ? *scene.meshes[i] : *cache.meshes[i]);
    }
    w.count(cache.skins.size());
    for(std::size_t i = 0; i != cache.skins.size(); ++i) {
        const Trade::SkinData3D& skin = *cache.skins[i];
        w.string(cache.skinNames[i]);
        w.count(skin.joints().size());
        for(const std::uint32_t joint: skin.joints()) w.put(joint);
        for(const Matrix4& matrix: skin.inverseBindMatrices()) w.put(matrix);
    }
    w.count(cache.animations.size());
    for(std::size_t i = 0; i != cache.animations.size(); ++i) {
        const Trade::AnimationData& animation = *cache.animations[i];
        w.string(cache.animationNames[i]);
        w.put(animation.duration().min());
        w.put(animation.duration().max());
        w.count(animation.trackCount());
        for(std::size_t t = 0; t != animation.trackCount(); ++t) {
            const Trade::AnimationTrackData& track = animation.track(t);
            w.put(std::uint8_t(track.type));
            w.put(std::uint8_t(track.resultType));
            w.put(std::uint16_t(track.targetName));
            w.put(track.target);
            w.put(std::uint8_t(track.interpolation));
            w.put(std::uint8_t(track.before));
            w.put(std::uint8_t(track.after));
            w.count(track.keys.size());
            for(std::size_t k = 0; k != track.keys.size(); ++k) w.put(track.keys[k]);
            const std::uint32_t size = Trade::animationTrackTypeSize(track.type);
            for(std::size_t k = 0; k != track.values.size(); ++k) w.out.insert(w.out.end(), &track.values[k], &track.values[k] + size);
        }
    }
    w.count(cache.cameras.size());
    for(const std::optional<Trade::CameraData>& camera: cache.cameras) {
        if(camera->type() == Trade::CameraType::Orthographic2D) return false;
        w.put(std::uint8_t(camera->type()));
        w.put(camera->fov());
        w.put(camera->size());
        w.put(camera->aspectRatio());
        w.put(camera->near());
        w.put(camera->far());
    }
    w.count(cache.lights.size());
    for(const std::optional<Trade::LightData>& light: cache.lights) {
        w.put(std::uint8_t(light->type()));
        w.put(light->color());
        w.put(light->intensity());
        w.put(light->attenuation());
        w.put(light->range());
        w.put(light->innerConeAngle());
        w.put(light->outerConeAngle());
    }
    w.count(cache.objectNames.size());
    for(const std::string& name: cache.objectNames) w.string(name);
    w.put(std::uint8_t(cache.sceneLoaderFlag));

    const ImportedSceneCache::Objects& objects = cache.objects;
    w.put(objects.count);
    w.count(objects.roots.size());
    for(const std::uint64_t root: objects.roots) w.put(root);
    writePairs(w, objects.hierarchy);
    w.count(objects.transformations.size());
    for(const ImportedSceneCache::Objects::Transformation& t: objects.transformations) {
        w.put(t.object);
        w.put(t.translation);
        w.put(t.rotation);
        w.put(t.scaling);
    }
    w.count(objects.meshMaterials.size());
    for(const auto& [object, meshMaterial]: objects.meshMaterials) {
        w.put(object);
        w.put(meshMaterial.first);
        w.put(meshMaterial.second);
    }
    writePairs(w, objects.objectSkins);
    writePairs(w, objects.objectCameras);
    writePairs(w, objects.objectLights);
    return true;
}

/* -- Reading -------------------------------------------------------------------------------- */

/* A cursor over untrusted bytes: every read checks what is left, and the first failure sticks.
   What the read makes of the bytes comes out of a memory budget, a multiple of their size: every
   count is checked against the budget before its array is made, so no count makes the reader take
   more memory than the entry could fill. */
class Reader {
public:
    explicit Reader(std::span<const char> bytes): _next{bytes.data()}, _end{bytes.data() + bytes.size()},
        _budget{ReadMemoryAllowance + ReadMemoryPerByte*std::uint64_t(bytes.size())} {}

    bool ok() const { return _ok; }
    std::size_t left() const { return std::size_t(_end - _next); }
    bool fail(const char* what) {
        if(_ok) _error = what;
        _ok = false;
        return false;
    }
    const std::string& error() const { return _error; }

    // Takes `bytes` of memory from the budget; false, failing the read, when it has run out.
    bool spend(std::uint64_t bytes) {
        if(!_ok) return false;
        if(bytes > _budget) return fail("more memory than an entry of its size may take");
        _budget -= bytes;
        return true;
    }

    template<class T> bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if(!_ok || left() < sizeof(T)) return fail("truncated");
        std::memcpy(&value, _next, sizeof(T));
        _next += sizeof(T);
        return true;
    }
    template<class T> T get() {
        T value{};
        get(value);
        return value;
    }
    // A count of entries that take at least `minimum` bytes each and `memory` bytes of memory
    // each once read (the arrays the count sizes); 0 when the bytes left or the budget hold fewer.
    std::uint32_t count(std::size_t minimum, std::size_t memory) {
        const std::uint32_t n = get<std::uint32_t>();
        if(_ok && std::uint64_t(n)*std::max<std::size_t>(minimum, 1) > left()) {
            fail("a count larger than the bytes left");
            return 0;
        }
        return spend(std::uint64_t(n)*memory) ? n : 0;
    }
    // `values` sized by a count of entries that take at least `minimum` bytes each.
    template<class T> void sized(std::vector<T>& values, std::size_t minimum) {
        values.resize(count(minimum, sizeof(T)));
    }
    bool string(std::string& text) {
        const std::uint32_t size = get<std::uint32_t>();
        if(!_ok || size > left()) return fail("truncated");
        if(!spend(size)) return false;
        text.assign(_next, size);
        _next += size;
        return true;
    }
    std::string string() {
        std::string text;
        string(text);
        return text;
    }
    bool bytes(std::vector<char>& data) {
        const std::uint64_t size = get<std::uint64_t>();
        if(!_ok || size > left()) return fail("truncated");
        if(!spend(size)) return false;
        data.assign(_next, _next + size);
        _next += size;
        return true;
    }
    // `size` bytes in place, valid while the reader's bytes live.
    const char* skip(std::size_t size) {
        if(!_ok || size > left()) {
            fail("truncated");
            return nullptr;
        }
        const char* at = _next;
        _next += size;
        return at;
    }

private:
    const char* _next;
    const char* _end;
    bool _ok = true;
    std::string _error;
    std::uint64_t _budget;
};

bool readStamp(Reader& r, SceneFileStamp& stamp) {
    r.string(stamp.path);
    stamp.present = r.get<std::uint8_t>() != 0;
    if(stamp.present) {
        r.get(stamp.size);
        r.get(stamp.modified);
        r.get(stamp.digest);
    }
    return r.ok();
}

bool readKey(Reader& r, SceneCacheKey& key) {
    r.string(key.build);
    /* A file takes at least its path's length and the flag */
    r.sized(key.files, 5);
    for(SceneFileStamp& stamp: key.files) if(!readStamp(r, stamp)) break;
    if(r.ok() && key.files.empty()) r.fail("no scene file");
    return r.ok();
}

/* The overflow-safe checks of `MeshData`'s constructor, which aborts where this fails */
bool readMesh(Reader& r, std::optional<MeshData>& out) {
    const auto primitive = MeshPrimitive(r.get<std::uint32_t>());
    const auto indexType = MeshIndexType(r.get<std::uint32_t>());
    std::vector<char> indexData;
    r.bytes(indexData);
    const std::uint32_t vertexCount = r.get<std::uint32_t>();
    std::vector<MeshAttributeData> attributes;
    r.sized(attributes, 24);
    for(MeshAttributeData& attribute: attributes) {
        attribute.name = MeshAttribute(r.get<std::uint16_t>());
        attribute.format = VertexFormat(r.get<std::uint32_t>());
        attribute.offset = std::size_t(r.get<std::uint64_t>());
        attribute.vertexCount = r.get<std::uint32_t>();
        attribute.stride = r.get<std::int32_t>();
        attribute.arraySize = r.get<std::uint16_t>();
    }
    std::vector<char> vertexData;
    r.bytes(vertexData);
    if(!r.ok()) return false;

    if(std::uint32_t(primitive) < std::uint32_t(MeshPrimitive::Points) || std::uint32_t(primitive) > std::uint32_t(MeshPrimitive::Meshlets))
        return r.fail("an invalid mesh primitive");
    if(std::uint32_t(indexType) > std::uint32_t(MeshIndexType::UnsignedInt)) return r.fail("an invalid index type");
    if(indexType == MeshIndexType{} && !indexData.empty()) return r.fail("index data without an index type");
    if(indexType != MeshIndexType{} && indexData.size() % meshIndexTypeSize(indexType)) return r.fail("a partial index");
    if(attributes.empty() && vertexCount == MeshData::ImplicitVertexCount) return r.fail("an invalid vertex count");
    for(const MeshAttributeData& attribute: attributes) {
        if(!isVertexFormatKnown(attribute.format)) return r.fail("an invalid vertex format");
        if(attribute.vertexCount != vertexCount) return r.fail("attributes of different vertex counts");
        if(attribute.stride <= 0) return r.fail("an attribute of no stride");
        if(!vertexCount) continue;
        const std::int64_t last = std::int64_t(vertexCount - 1)*attribute.stride;
        if(attribute.offset > vertexData.size()) return r.fail("an attribute outside the vertex data");
        const std::int64_t begin = std::int64_t(attribute.offset) + std::min<std::int64_t>(0, last);
        const std::int64_t end = std::int64_t(attribute.offset) + std::max<std::int64_t>(0, last) + attribute.elementSize();
        if(begin < 0 || end > std::int64_t(vertexData.size())) return r.fail("an attribute outside the vertex data");
    }
    /* Every index names a vertex, as the importers make sure */
    const std::size_t indexSize = indexType == MeshIndexType{} ? 0 : meshIndexTypeSize(indexType);
    for(std::size_t at = 0; indexSize && at != indexData.size(); at += indexSize) {
        std::uint32_t index = 0;
        std::memcpy(&index, indexData.data() + at, indexSize);
        if(index >= vertexCount) return r.fail("an index past the vertices");
    }
    if(indexType == MeshIndexType{})
        out.emplace(primitive, std::move(vertexData), std::move(attributes), vertexCount);
    else
        out.emplace(primitive, std::move(indexData), indexType, std::move(vertexData), std::move(attributes), vertexCount);
    return true;
}

bool readImage(Reader& r, std::optional<Trade::ImageData2D>& out) {
    const bool compressed = r.get<std::uint8_t>() != 0;
    const std::uint32_t format = r.get<std::uint32_t>();
    const std::uint32_t alignment = r.get<std::uint32_t>();
    Vector2i size;
    r.get(size.x);
    r.get(size.y);
    std::vector<char> data;
    r.bytes(data);
    if(!r.ok()) return false;
    if(size.x < 0 || size.y < 0) return r.fail("a negative image size");
    if(compressed) {
        if(!isCompressedPixelFormatKnown(CompressedPixelFormat(format))) return r.fail("an invalid compressed pixel format");
        const Vector3i block = compressedPixelFormatBlockSize(CompressedPixelFormat(format));
        /* Widened: a size near the int's end would overflow rounding up to whole blocks */
        const std::uint64_t blocks = (std::uint64_t(size.x) + std::uint64_t(block.x) - 1)/std::uint64_t(block.x)*
            ((std::uint64_t(size.y) + std::uint64_t(block.y) - 1)/std::uint64_t(block.y));
        const std::uint64_t bytes = blocks*compressedPixelFormatBlockDataSize(CompressedPixelFormat(format));
        if(bytes > Trade::ImageFileImporter::MaxImageDataSize) return r.fail("an image of more than 1 GiB");
        if(bytes > data.size()) return r.fail("too little image data");
        out.emplace(CompressedPixelFormat(format), size, std::move(data));
        return true;
    }
    if(!isPixelFormatKnown(PixelFormat(format))) return r.fail("an invalid pixel format");
    if(alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) return r.fail("an invalid row alignment");
    const std::uint64_t pixelSize = pixelFormatSize(PixelFormat(format));
    const std::uint64_t rowBytes = (std::uint64_t(size.x)*pixelSize + alignment - 1)/alignment*alignment;
    if(rowBytes*std::uint64_t(size.y) > Trade::ImageFileImporter::MaxImageDataSize) return r.fail("an image of more than 1 GiB");
    if(rowBytes*std::uint64_t(size.y) > data.size()) return r.fail("too little image data");
    out.emplace(PixelStorage{}.setAlignment(int(alignment)), PixelFormat(format), size, std::move(data));
    return true;
}

bool readMaterial(Reader& r, std::optional<Trade::MaterialData>& out) {
    const std::uint32_t types = r.get<std::uint32_t>();
    std::vector<Trade::MaterialAttributeData> attributes;
    r.sized(attributes, 6);
    for(Trade::MaterialAttributeData& attribute: attributes) {
        r.string(attribute.name);
        switch(r.get<std::uint8_t>()) {
            case 0: attribute.value = r.get<std::uint8_t>() != 0; break;
            case 1: attribute.value = r.get<float>(); break;
            case 2: attribute.value = r.get<std::uint32_t>(); break;
            case 3: attribute.value = r.get<std::int32_t>(); break;
            case 4: attribute.value = r.get<Vector2>(); break;
            case 5: attribute.value = r.get<Vector3>(); break;
            case 6: attribute.value = r.get<Vector4>(); break;
            case 7: attribute.value = r.string(); break;
            default: return r.fail("an invalid material attribute type");
        }
    }
    if(!r.ok()) return false;
    if(types & ~std::uint32_t{0x1f}) return r.fail("invalid material types");
    out.emplace(Trade::MaterialTypes{types, 0}, std::move(attributes));
    return true;
}

/* The type an interpolated value of `type` has */
Trade::AnimationTrackType resultTypeOf(Trade::AnimationTrackType type) {
    using T = Trade::AnimationTrackType;
    switch(type) {
        case T::CubicHermite1D: return T::Float;
        case T::CubicHermite2D: return T::Vector2;
        case T::CubicHermite3D: return T::Vector3;
        case T::CubicHermiteComplex: return T::Complex;
        case T::CubicHermiteQuaternion: return T::Quaternion;
        default: return type;
    }
}

bool readAnimation(Reader& r, std::optional<Trade::AnimationData>& out) {
    const float begin = r.get<float>(), end = r.get<float>();
    /* Where each track's keys and values are in the entry, beside the views the animation takes */
    struct Track {
        const char* keys;
        const char* values;
        std::uint32_t count;
    };
    const std::uint32_t trackCount = r.count(19, sizeof(Track) + sizeof(Trade::AnimationTrackData));
    std::vector<Track> tracks(trackCount);
    std::vector<Trade::AnimationTrackData> views(trackCount);
    std::uint64_t bytes = 0;
    for(std::uint32_t t = 0; t != trackCount; ++t) {
        Track& track = tracks[t];
        Trade::AnimationTrackData& data = views[t];
        data.type = Trade::AnimationTrackType(r.get<std::uint8_t>());
        data.resultType = Trade::AnimationTrackType(r.get<std::uint8_t>());
        data.targetName = Trade::AnimationTrackTarget(r.get<std::uint16_t>());
        data.target = r.get<std::uint64_t>();
        data.interpolation = Trade::AnimationInterpolation(r.get<std::uint8_t>());
        data.before = Trade::AnimationExtrapolation(r.get<std::uint8_t>());
        data.after = Trade::AnimationExtrapolation(r.get<std::uint8_t>());
        /* Its keys and values are charged below, as the animation's data */
        track.count = r.count(4, 0);
        if(!r.ok()) return false;
        if(std::uint8_t(data.type) > std::uint8_t(Trade::AnimationTrackType::CubicHermiteQuaternion) ||
           data.resultType != resultTypeOf(data.type))
            return r.fail("an invalid animation track type");
        if(std::uint16_t(data.targetName) < std::uint16_t(Trade::AnimationTrackTarget::Translation2D) ||
           std::uint16_t(data.targetName) > std::uint16_t(Trade::AnimationTrackTarget::Scaling3D))
            return r.fail("an invalid animation track target");
        if(std::uint8_t(data.interpolation) > std::uint8_t(Trade::AnimationInterpolation::Custom) ||
           std::uint8_t(data.before) > std::uint8_t(Trade::AnimationExtrapolation::Extrapolated) ||
           std::uint8_t(data.after) > std::uint8_t(Trade::AnimationExtrapolation::Extrapolated))
            return r.fail("an invalid animation interpolation");
        const std::uint32_t size = Trade::animationTrackTypeSize(data.type);
        track.keys = r.skip(std::size_t(track.count)*sizeof(float));
        track.values = r.skip(std::size_t(track.count)*size);
        if(!r.ok()) return false;
        /* Keys, then values padded to four bytes, track after track */
        bytes += std::uint64_t(track.count)*sizeof(float) + (std::uint64_t(track.count)*size + 3)/4*4;
    }
    if(!r.spend(bytes)) return false;
    std::vector<char> data(bytes);
    std::size_t offset = 0;
    for(std::uint32_t t = 0; t != trackCount; ++t) {
        const Track& track = tracks[t];
        const std::uint32_t size = Trade::animationTrackTypeSize(views[t].type);
        char* keys = data.data() + offset;
        std::memcpy(keys, track.keys, std::size_t(track.count)*sizeof(float));
        offset += std::size_t(track.count)*sizeof(float);
        char* values = data.data() + offset;
        std::memcpy(values, track.values, std::size_t(track.count)*size);
        offset += (std::size_t(track.count)*size + 3)/4*4;
        views[t].keys = StridedArrayView<const float>{reinterpret_cast<const float*>(keys), track.count, sizeof(float)};
        views[t].values = StridedArrayView<const char>{values, track.count, std::ptrdiff_t(size)};
    }
    out.emplace(std::move(data), std::move(views), Range1D{begin, end});
    return true;
}

template<class T> void readPairs(Reader& r, std::vector<std::pair<std::uint32_t, T>>& pairs) {
    r.sized(pairs, 4 + sizeof(T));
    for(auto& [object, value]: pairs) {
        r.get(object);
        r.get(value);
    }
}

/* A count of named entries, each taking at least `minimum` bytes, with their arrays sized */
template<class T> std::uint32_t readNamedCount(Reader& r, std::size_t minimum, std::vector<std::optional<T>>& entries,
    std::vector<std::string>& names)
{
    const std::uint32_t count = r.count(minimum, sizeof(std::optional<T>) + sizeof(std::string));
    entries.resize(count);
    names.resize(count);
    return count;
}

/* Named entries, each taking at least `minimum` bytes: a name, then what `readEntry` reads */
template<class T> void readNamedEntries(Reader& r, std::size_t minimum, std::vector<std::optional<T>>& entries,
    std::vector<std::string>& names, bool(*readEntry)(Reader&, std::optional<T>&))
{
    const std::uint32_t count = readNamedCount(r, minimum, entries, names);
    for(std::uint32_t i = 0; i != count && r.ok(); ++i) {
        r.string(names[i]);
        readEntry(r, entries[i]);
    }
}

void readTextures(Reader& r, ImportedSceneCache& cache) {
    const std::uint32_t count = readNamedCount(r, 33, cache.textures, cache.textureNames);
    for(std::uint32_t i = 0; i != count && r.ok(); ++i) {
        r.string(cache.textureNames[i]);
        const auto type = Trade::TextureType(r.get<std::uint8_t>());
        const auto minification = SamplerFilter(r.get<std::uint32_t>());
        const auto magnification = SamplerFilter(r.get<std::uint32_t>());
        const auto mipmap = SamplerMipmap(r.get<std::uint32_t>());
        std::array<SamplerWrapping, 3> wrapping;
        for(SamplerWrapping& w: wrapping) {
            w = SamplerWrapping(r.get<std::uint32_t>());
            if(std::uint32_t(w) > std::uint32_t(SamplerWrapping::MirrorClampToEdge)) r.fail("an invalid texture wrapping");
        }
        const std::uint32_t image = r.get<std::uint32_t>();
        if(!r.ok()) return;
        if(std::uint8_t(type) > std::uint8_t(Trade::TextureType::CubeMapArray) ||
           std::uint32_t(minification) > std::uint32_t(SamplerFilter::Linear) ||
           std::uint32_t(magnification) > std::uint32_t(SamplerFilter::Linear) ||
           std::uint32_t(mipmap) > std::uint32_t(SamplerMipmap::Linear))
        {
            r.fail("an invalid texture");
            return;
        }
        cache.textures[i].emplace(type, minification, magnification, mipmap, wrapping, image);
    }
}

/* Meshes, each the packed one or the one as imported */
void readMeshes(Reader& r, CachedScene& scene) {
    ImportedSceneCache& cache = scene.cache;
    /* The packed meshes' array is the third of them */
    const std::uint32_t count = readNamedCount(r, 37, cache.meshes, cache.meshNames);
    if(!r.spend(std::uint64_t(count)*sizeof(std::optional<MeshData>))) return;
    scene.meshes.resize(count);
    for(std::uint32_t i = 0; i != count && r.ok(); ++i) {
        r.string(cache.meshNames[i]);
        const bool packed = r.get<std::uint8_t>() != 0;
        if(readMesh(r, packed ? scene.meshes[i] : cache.meshes[i]) && packed && !scene.meshes[i]->attributeCount())
            r.fail("a packed mesh without attributes");
    }
}

void readSkins(Reader& r, ImportedSceneCache& cache) {
    const std::uint32_t count = readNamedCount(r, 8, cache.skins, cache.skinNames);
    for(std::uint32_t i = 0; i != count && r.ok(); ++i) {
        r.string(cache.skinNames[i]);
        std::vector<std::uint32_t> joints(r.count(4 + sizeof(Matrix4), 4 + sizeof(Matrix4)));
        for(std::uint32_t& joint: joints) r.get(joint);
        std::vector<Matrix4> matrices(joints.size());
        for(Matrix4& matrix: matrices) r.get(matrix);
        if(r.ok()) cache.skins[i].emplace(std::move(joints), std::move(matrices));
    }
}

void readCameras(Reader& r, ImportedSceneCache& cache) {
    r.sized(cache.cameras, 25);
    for(std::optional<Trade::CameraData>& camera: cache.cameras) {
        const auto type = Trade::CameraType(r.get<std::uint8_t>());
        const float fov = r.get<float>();
        const Vector2 size = r.get<Vector2>();
        const float aspectRatio = r.get<float>(), near = r.get<float>(), far = r.get<float>();
        if(!r.ok()) return;
        if(type == Trade::CameraType::Perspective3D) camera = Trade::CameraData::perspective(fov, aspectRatio, near, far);
        else if(type == Trade::CameraType::Orthographic3D) camera = Trade::CameraData::orthographic(size, near, far);
        else r.fail("an invalid camera type");
    }
}

void readLights(Reader& r, ImportedSceneCache& cache) {
    r.sized(cache.lights, 41);
    for(std::optional<Trade::LightData>& light: cache.lights) {
        const auto type = Trade::LightType(r.get<std::uint8_t>());
        const Color3 color = r.get<Color3>();
        const float intensity = r.get<float>();
        const Vector3 attenuation = r.get<Vector3>();
        const float range = r.get<float>(), inner = r.get<float>(), outer = r.get<float>();
        if(!r.ok()) return;
        if(std::uint8_t(type) > std::uint8_t(Trade::LightType::Spot)) r.fail("an invalid light type");
        else light.emplace(type, color, intensity, attenuation, range, inner, outer);
    }
}

void readObjects(Reader& r, ImportedSceneCache::Objects& objects) {
    r.get(objects.count);
    r.sized(objects.roots, 8);
    for(std::uint64_t& root: objects.roots) r.get(root);
    readPairs(r, objects.hierarchy);
    r.sized(objects.transformations, 4 + 40);
    for(ImportedSceneCache::Objects::Transformation& t: objects.transformations) {
        r.get(t.object);
        r.get(t.translation);
        r.get(t.rotation);
        r.get(t.scaling);
    }
    r.sized(objects.meshMaterials, 12);
    for(auto& [object, meshMaterial]: objects.meshMaterials) {
        r.get(object);
        r.get(meshMaterial.first);
        r.get(meshMaterial.second);
    }
    readPairs(r, objects.objectSkins);
    readPairs(r, objects.objectCameras);
    readPairs(r, objects.objectLights);
}

bool readScene(Reader& r, CachedScene& scene) {
    ImportedSceneCache& cache = scene.cache;
    readNamedEntries(r, 29, cache.images, cache.imageNames, readImage);
    readTextures(r, cache);
    readNamedEntries(r, 12, cache.materials, cache.materialNames, readMaterial);
    readMeshes(r, scene);
    readSkins(r, cache);
    readNamedEntries(r, 16, cache.animations, cache.animationNames, readAnimation);
    readCameras(r, cache);
    readLights(r, cache);
    r.sized(cache.objectNames, 4);
    for(std::string& name: cache.objectNames) if(!r.string(name)) break;
    cache.sceneLoaderFlag = r.get<std::uint8_t>() != 0;
    readObjects(r, cache.objects);
    if(r.ok() && r.left()) r.fail("bytes after the scene");
    if(!r.ok()) return false;

    /* Every entry is there, as after a successful import */
    const auto allThere = [](const auto& entries) {
        for(const auto& entry: entries) if(!entry) return false;
        return true;
    };
    for(std::size_t i = 0; i != scene.meshes.size(); ++i) if(!scene.meshes[i] && !cache.meshes[i]) return r.fail("a missing mesh");
    if(!allThere(cache.images) || !allThere(cache.textures) || !allThere(cache.materials) || !allThere(cache.skins) ||
       !allThere(cache.animations) || !allThere(cache.cameras) || !allThere(cache.lights))
        return r.fail("a missing entry");
    return true;
}

void put(char* at, const auto& value) { std::memcpy(at, &value, sizeof(value)); }

/* The header's fields; false when the bytes are no entry of this format */
bool readHeader(std::span<const char> bytes, std::uint32_t& keySize, std::uint64_t& dataSize, std::string& error) {
    if(bytes.size() < HeaderSize || std::memcmp(bytes.data(), Magic, 8) != 0) {
        error = "not an imported-scene cache entry";
        return false;
    }
    std::uint32_t version;
    std::memcpy(&version, bytes.data() + 8, 4);
    if(version != SceneCacheVersion) {
        error = format("format version {} instead of {}", version, SceneCacheVersion);
        return false;
    }
    std::memcpy(&keySize, bytes.data() + 12, 4);
    std::memcpy(&dataSize, bytes.data() + 16, 8);
    return true;
}

/* Identity of the shared library holding `address`: its path, size and modification time */
std::string libraryIdentity(const void* address) {
    Dl_info info{};
    if(!dladdr(address, &info) || !info.dli_fname) return "unknown";
    struct stat status{};
    if(stat(info.dli_fname, &status) != 0) return std::string{info.dli_fname};
    return format("{} {} {}.{}", info.dli_fname, std::uint64_t(status.st_size), std::int64_t(status.st_mtim.tv_sec),
        std::int64_t(status.st_mtim.tv_nsec));
}

}

SceneFileStamp stampFile(const std::string& path) {
    SceneFileStamp stamp;
    stamp.path = path;
    const int descriptor = openRegularFile(path);
    if(descriptor < 0) return stamp;
    struct stat status{};
    XXH3_state_t* const state = XXH3_createState();
    bool read = state && fstat(descriptor, &status) == 0 && XXH3_128bits_reset(state) == XXH_OK;
    /* In pieces, so that a large scene file takes no memory of its size */
    std::uint64_t size = 0;
    std::unique_ptr<char[]> buffer{new char[1 << 20]};
    while(read) {
        const ssize_t n = ::read(descriptor, buffer.get(), 1 << 20);
        if(n > 0) {
            XXH3_128bits_update(state, buffer.get(), std::size_t(n));
            size += std::uint64_t(n);
        } else if(n == 0) break;
        else read = errno == EINTR;
    }
    close(descriptor);
    if(read) {
        const XXH128_hash_t hash = XXH3_128bits_digest(state);
        stamp.present = true;
        stamp.size = size;
        stamp.modified = std::int64_t(status.st_mtim.tv_sec)*1000000000 + status.st_mtim.tv_nsec;
        stamp.digest = {hash.low64, hash.high64};
    }
    XXH3_freeState(state);
    return stamp;
}

std::string sceneCacheEntryPath(std::string_view cacheFolder, std::string_view scenePath) {
    const XXH128_hash_t hash = XXH3_128bits(scenePath.data(), scenePath.size());
    return Path::join(Path::join(cacheFolder, "scenes"), format("{:.16x}{:.16x}.bin", hash.high64, hash.low64));
}

const std::string& sceneImportBuild() {
    static const std::string build = format("{}; {}; {}", SceneCacheVersion,
        libraryIdentity(reinterpret_cast<const void*>(&sceneCacheEntryPath)),
        libraryIdentity(reinterpret_cast<const void*>(&ImportedSceneCache::processMesh)));
    return build;
}

std::vector<char> sceneCacheEntry(const SceneCacheKey& key, const SceneImportLines& lines, const BuiltScene& scene) {
    /* Sized once for the arrays, which are most of it */
    std::size_t arrays = 0;
    for(const std::optional<Trade::ImageData2D>& image: scene.cache.images) if(image) arrays += image->data().size();
    for(const std::optional<MeshData>& mesh: scene.meshes) if(mesh) arrays += mesh->indexData().size() + mesh->vertexData().size();
    for(const std::optional<MeshData>& mesh: scene.cache.meshes) if(mesh) arrays += mesh->indexData().size() + mesh->vertexData().size();
    for(const std::optional<Trade::AnimationData>& animation: scene.cache.animations) if(animation) arrays += animation->data().size();
    Writer w;
    w.out.reserve(arrays + (std::size_t{1} << 16));
    w.out.resize(HeaderSize);
    w.string(key.build);
    w.count(key.files.size());
    for(const SceneFileStamp& stamp: key.files) writeStamp(w, stamp);
    const std::size_t keySize = w.out.size() - HeaderSize;
    w.string(lines.debug);
    w.string(lines.warnings);
    w.string(lines.errors);
    if(!writeScene(w, scene)) return {};

    char* header = w.out.data();
    std::memcpy(header, Magic, 8);
    put(header + 8, SceneCacheVersion);
    put(header + 12, std::uint32_t(keySize));
    put(header + 16, std::uint64_t(w.out.size() - HeaderSize - keySize));
    const XXH128_hash_t hash = XXH3_128bits(w.out.data() + HeaderSize, w.out.size() - HeaderSize);
    put(header + 24, hash.low64);
    put(header + 32, hash.high64);
    return std::move(w.out);
}

std::optional<SceneCacheKey> readSceneCacheKey(std::span<const char> bytes, std::string& error) {
    std::uint32_t keySize;
    std::uint64_t dataSize;
    if(!readHeader(bytes, keySize, dataSize, error)) return std::nullopt;
    if(keySize > bytes.size() - HeaderSize) {
        error = "truncated";
        return std::nullopt;
    }
    Reader r{bytes.subspan(HeaderSize, keySize)};
    SceneCacheKey key;
    if(!readKey(r, key) || r.left()) {
        error = r.ok() ? "bytes after the key" : r.error();
        return std::nullopt;
    }
    return key;
}

std::optional<CachedScene> readSceneCacheEntry(std::span<const char> bytes, std::string& error) {
    std::uint32_t keySize;
    std::uint64_t dataSize;
    if(!readHeader(bytes, keySize, dataSize, error)) return std::nullopt;
    if(std::uint64_t(keySize) + dataSize != bytes.size() - HeaderSize) {
        error = "truncated";
        return std::nullopt;
    }
    std::uint64_t low, high;
    std::memcpy(&low, bytes.data() + 24, 8);
    std::memcpy(&high, bytes.data() + 32, 8);
    const XXH128_hash_t hash = XXH3_128bits(bytes.data() + HeaderSize, bytes.size() - HeaderSize);
    if(hash.low64 != low || hash.high64 != high) {
        error = "its digest does not match its content";
        return std::nullopt;
    }

    CachedScene scene;
    Reader key{bytes.subspan(HeaderSize, keySize)};
    if(!readKey(key, scene.key) || key.left()) {
        error = key.ok() ? "bytes after the key" : key.error();
        return std::nullopt;
    }
    Reader r{bytes.subspan(HeaderSize + keySize)};
    r.string(scene.lines.debug);
    r.string(scene.lines.warnings);
    r.string(scene.lines.errors);
    if(!readScene(r, scene)) {
        error = r.error();
        return std::nullopt;
    }
    return scene;
}

bool sceneCacheKeyHolds(const SceneCacheKey& key) {
    if(key.build != sceneImportBuild()) return false;
    for(const SceneFileStamp& stamp: key.files) {
        /* Size and time first, so that a changed file is not read for its digest */
        struct stat status{};
        const bool present = stat(stamp.path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        if(present != stamp.present) return false;
        if(!present) continue;
        const std::int64_t modified = std::int64_t(status.st_mtim.tv_sec)*1000000000 + status.st_mtim.tv_nsec;
        if(std::uint64_t(status.st_size) != stamp.size || modified != stamp.modified) return false;
        if(stampFile(stamp.path) != stamp) return false;
    }
    return true;
}

bool sceneCacheKeyInside(const SceneCacheKey& key, std::span<const std::string> roots) {
    std::vector<ConfinedFolder> folders;
    for(const std::string& root: roots) if(!root.empty()) folders.emplace_back(root);
    return std::all_of(key.files.begin(), key.files.end(), [&](const SceneFileStamp& stamp) {
        return std::any_of(folders.begin(), folders.end(), [&](const ConfinedFolder& folder) {
            return folder.contains(stamp.path);
        });
    });
}

namespace {

/* Up to `size` bytes from the start of the file open as `fd`; nothing when a read fails */
std::optional<std::string> readPrefix(int fd, std::size_t size) {
    std::string out(size, '\0');
    std::size_t done = 0;
    while(done < size) {
        const ssize_t got = pread(fd, out.data() + done, size - done, off_t(done));
        if(got < 0 && errno == EINTR) continue;
        if(got < 0) return std::nullopt;
        if(got == 0) break;
        done += std::size_t(got);
    }
    out.resize(done);
    return out;
}

/* Closes a descriptor with its owner */
struct OpenEntry {
    ~OpenEntry() { if(fd >= 0) close(fd); }
    int fd;
};

}

std::optional<CachedScene> readSceneCache(const ConfinedFolder& project, const std::string& entryPath,
    const std::string& scenePath, std::span<const std::string> roots, std::string& error)
{
    error.clear();
    const OpenEntry entry{project.openForReading(entryPath)};
    if(entry.fd < 0) return std::nullopt;
    /* The header and the key first: a stale entry is not read further */
    const std::optional<std::string> header = readPrefix(entry.fd, HeaderSize);
    if(!header) return std::nullopt;
    std::uint32_t keySize;
    std::uint64_t dataSize;
    if(!readHeader(*header, keySize, dataSize, error)) return std::nullopt;
    if(keySize > MaxKeySize) {
        error = "a key too large";
        return std::nullopt;
    }
    const std::optional<std::string> head = readPrefix(entry.fd, HeaderSize + keySize);
    if(!head) return std::nullopt;
    const std::optional<SceneCacheKey> key = readSceneCacheKey(*head, error);
    if(!key) return std::nullopt;
    if(key->files.front().path != scenePath) return std::nullopt;
    /* Files elsewhere are none of the project's: not even looked at */
    if(!sceneCacheKeyInside(*key, roots)) {
        error = "its key names files outside the project";
        return std::nullopt;
    }
    if(!sceneCacheKeyHolds(*key)) return std::nullopt;

    /* No more than an import of these files may take */
    std::uint64_t limit = std::uint64_t{1} << 30;
    for(const SceneFileStamp& stamp: key->files) limit += 64*stamp.size;
    if(dataSize > limit) {
        error = format("{} bytes of data, more than the import of its files could make", dataSize);
        return std::nullopt;
    }
    /* Mapped rather than read: the scene's arrays are copied out of it once */
    struct stat status{};
    if(fstat(entry.fd, &status) != 0) return std::nullopt;
    /* Checked before the mapping, which reads all of it */
    const std::uint64_t size = std::uint64_t(status.st_size);
    if(size != HeaderSize + keySize + dataSize) {
        error = format("its header says {} bytes where the file has {}", HeaderSize + keySize + dataSize, size);
        return std::nullopt;
    }
    void* const mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE|MAP_POPULATE, entry.fd, 0);
    if(mapped == MAP_FAILED) {
        error = std::string{"cannot map it: "} + std::strerror(errno);
        return std::nullopt;
    }
    std::optional<CachedScene> scene = readSceneCacheEntry({static_cast<const char*>(mapped), size}, error);
    munmap(mapped, size);
    /* Replaced since the key was read: taken up by the next import */
    if(scene && scene->key.files != key->files) return std::nullopt;
    return scene;
}

bool writeSceneCache(const ConfinedFolder& project, const std::string& entryPath, std::span<const char> bytes,
    std::string& error)
{
    /* Under a new name, renamed over the entry: a reader sees the old entry or the new one */
    return project.createFolders(std::filesystem::path{entryPath}.parent_path().string(), &error) &&
        project.writeFile(entryPath, {bytes}, &error, AtomicWriteFlag::NoSync);
}

}
