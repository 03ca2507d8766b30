/*
 * Copies resources and the default scene's object tree out of an importer, and converts single
 * meshes to one float layout before packing them. cacheResources sends each kind of resource
 * through cacheKind, while cacheScene checks the parent field, walks the tree and only then fills
 * `objects`. processMesh stands apart, as it touches no cache state: it settles a set of attribute
 * flags, allocates an output mesh for them, fills it attribute by attribute and hands it to
 * packMesh. Order matters there, since normals are generated from the output's positions, and
 * tangents from its positions, normals and texture coordinates.
 */
#include "LumaraEngine/Tools/ImportedSceneCache.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Base/Assert.h"
#include "Base/Format.h"
#include "Base/Packing.h"
#include "LumaraEngine/Tools/Decompose.h"
#include "LumaraEngine/Tools/MeshAttributeTools.h"

namespace LumaraEngine {

ImportedSceneCache::ImportedSceneCache() = default;
// The defaulted constructor moves the vectors out but only copies the flag and the object count,
// so a moved-from cache has empty arrays beside an unchanged count.
ImportedSceneCache::ImportedSceneCache(ImportedSceneCache&& other) noexcept = default;
ImportedSceneCache::~ImportedSceneCache() = default;

// Written out member by member, so a new member needs its own line here or it stays behind on
// assignment. The swaps leave this cache's former arrays in `other`, where they live until it is
// destroyed or assigned again, beside `other`'s own count, which need not match them. Assigning a
// cache to itself changes nothing.
ImportedSceneCache& ImportedSceneCache::operator=(ImportedSceneCache&& other) noexcept {
    std::swap(images, other.images);
    std::swap(imageNames, other.imageNames);
    std::swap(textures, other.textures);
    std::swap(textureNames, other.textureNames);
    std::swap(meshes, other.meshes);
    std::swap(meshNames, other.meshNames);
    std::swap(skins, other.skins);
    std::swap(skinNames, other.skinNames);
    std::swap(materials, other.materials);
    std::swap(materialNames, other.materialNames);
    std::swap(animations, other.animations);
    std::swap(animationNames, other.animationNames);
    std::swap(cameras, other.cameras);
    std::swap(lights, other.lights);
    std::swap(objectNames, other.objectNames);
    sceneLoaderFlag = other.sceneLoaderFlag;
    objects.count = other.objects.count;
    std::swap(objects.roots, other.objects.roots);
    std::swap(objects.hierarchy, other.objects.hierarchy);
    std::swap(objects.transformations, other.objects.transformations);
    std::swap(objects.meshMaterials, other.objects.meshMaterials);
    std::swap(objects.objectSkins, other.objects.objectSkins);
    std::swap(objects.objectCameras, other.objects.objectCameras);
    std::swap(objects.objectLights, other.objects.objectLights);
    return *this;
}

namespace {

/* Resizes the resource and name arrays of one kind to the importer's count and fills them */
template<class T, class Load, class Name>
void cacheKind(std::vector<std::optional<T>>& resources, std::vector<std::string>* names, std::uint32_t count,
    const char* unnamedFormat, Load load, Name name)
{
    // Each slot is assigned below, so entries of an earlier import don't survive, and a shorter
    // import drops the surplus. `names` is null for kinds without a name array, and then `name` is
    // not called.
    resources.resize(count);
    if(names) names->resize(count);
    for(std::uint32_t i = 0; i != count; ++i) {
        resources[i] = load(i);
        if(!names) continue;
        // Names are not made unique: a file that itself calls another image "image_3" gives the
        // same name as an unnamed image 3, so the index is what identifies a resource.
        std::string resourceName = name(i);
        (*names)[i] = resourceName.empty() ? format(unnamedFormat, i) : std::move(resourceName);
    }
}

}

void ImportedSceneCache::cacheResources(Trade::AbstractImporter& importer) {
    cacheKind(images, &imageNames, importer.image2DCount(), "image_{}",
        [&](std::uint32_t i) { return importer.image2D(i, 0); }, [&](std::uint32_t i) { return importer.image2DName(i); });
    cacheKind(textures, &textureNames, importer.textureCount(), "texture_{}",
        [&](std::uint32_t i) { return importer.texture(i); }, [&](std::uint32_t i) { return importer.textureName(i); });
    cacheKind(materials, &materialNames, importer.materialCount(), "material_{}",
        [&](std::uint32_t i) { return importer.material(i); }, [&](std::uint32_t i) { return importer.materialName(i); });
    cacheKind(meshes, &meshNames, importer.meshCount(), "mesh_{}",
        [&](std::uint32_t i) { return importer.mesh(i, 0); }, [&](std::uint32_t i) { return importer.meshName(i); });
    cacheKind(skins, &skinNames, importer.skin3DCount(), "skin_{}",
        [&](std::uint32_t i) { return importer.skin3D(i); }, [&](std::uint32_t i) { return importer.skin3DName(i); });
    // Cameras and lights have no name array, so cacheKind uses neither the format nor the name
    // callback passed for them.
    cacheKind(cameras, static_cast<std::vector<std::string>*>(nullptr), importer.cameraCount(), "",
        [&](std::uint32_t i) { return importer.camera(i); }, [&](std::uint32_t) { return std::string{}; });
    cacheKind(lights, static_cast<std::vector<std::string>*>(nullptr), importer.lightCount(), "",
        [&](std::uint32_t i) { return importer.light(i); }, [&](std::uint32_t) { return std::string{}; });
    cacheKind(animations, &animationNames, importer.animationCount(), "animation_{}",
        [&](std::uint32_t i) { return importer.animation(i); }, [&](std::uint32_t i) { return importer.animationName(i); });
}

namespace {

/* Each transformation of the scene in field order, as the object's first translation, rotation and
   scaling entry where it has one (found through a map, as a scene can have many objects), else
   split from its matrix */
std::vector<ImportedSceneCache::Objects::Transformation> transformationsOf(const Trade::SceneData& scene) {
    // The transformation field alone decides which objects get an entry and in what order; the
    // separate translation, rotation and scaling entries only supply values for them.
    std::vector<ImportedSceneCache::Objects::Transformation> out;
    if(!scene.transformations) return out;
    std::unordered_map<std::uint32_t, const Trade::SceneObjectTrs*> firstTrs;
    // try_emplace leaves an existing entry alone, which is what makes the first one of an object
    // win. The map holds pointers into the scene's own array, which stays unchanged while this
    // function runs.
    if(scene.translationsRotationsScalings) for(const Trade::SceneObjectTrs& trs: *scene.translationsRotationsScalings)
        firstTrs.try_emplace(trs.object, &trs);
    out.reserve(scene.transformations->size());
    for(const Trade::SceneObjectTransformation& entry: *scene.transformations) {
        ImportedSceneCache::Objects::Transformation transformation{entry.object};
        // A matrix doesn't determine its parts uniquely: scaling by −1 on two axes equals half a
        // turn about the third. Separately stored parts are therefore taken where the object has
        // them, and the matrix is split only for the rest.
        if(const auto found = firstTrs.find(entry.object); found != firstTrs.end()) {
            transformation.translation = found->second->translation;
            transformation.rotation = found->second->rotation;
            transformation.scaling = found->second->scaling;
        } else Math::decompose(entry.transformation, transformation.translation, transformation.rotation, transformation.scaling);
        out.push_back(transformation);
    }
    return out;
}

}

bool ImportedSceneCache::cacheScene(Trade::AbstractImporter& importer) {
    // Covers every object of the importer, not just those of the default scene. The names are
    // filled before the first check, so they are replaced even when the function then returns
    // false.
    const std::uint64_t objectCount = importer.objectCount();
    objectNames.resize(objectCount);
    for(std::uint64_t i = 0; i != objectCount; ++i) objectNames[i] = importer.objectName(i);

    const std::int32_t sceneId = importer.defaultScene();
    if(sceneId < 0) {
        Error{} << "No scene found in file";
        return false;
    }
    const std::optional<Trade::SceneData> scene = importer.scene(std::uint32_t(sceneId));
    if(!scene) {
        Error{} << "Cannot load scene";
        return false;
    }
    if(!scene->is3D()) {
        Error{} << "Scene is not 3D";
        return false;
    }

    /* Children of each parent in field order, parent −1 in slot 0 */
    const std::uint64_t bound = scene->mappingBound();
    // Slot p + 1 holds the children of object p: object 5 under parent 2 goes into children[3].
    std::vector<std::vector<std::uint32_t>> children(std::size_t(bound) + 1);
    if(scene->parents) for(const auto& [object, parent]: *scene->parents) {
        // With a bound of 4, objects 0 to 3 and parents −1 to 3 pass. These limits keep the index
        // parent + 1, and later visited[child], inside their arrays. The parent is compared as a
        // signed 64-bit number because against the unsigned bound −1 would turn into a huge value
        // and each top-level object would be rejected.
        if(object >= bound || parent < -1 || std::int64_t(parent) >= std::int64_t(bound)) {
            Error{} << "Object" << object << "with parent" << parent << "is out of range for a scene of" << bound << "objects";
            return false;
        }
        children[std::size_t(parent + 1)].push_back(object);
    }

    /* Depth-first pre-order without recursion: the stack holds (parent, next child position).
       An object reached a second time means a cycle or an object with two parents. */
    std::vector<std::pair<std::uint32_t, std::int32_t>> hierarchy(std::size_t(bound), {0u, 0});
    // As an object is written at most once, `written` can't pass the bound and the hierarchy never
    // has to grow.
    std::vector<bool> visited(bound);
    std::size_t written = 0;
    std::vector<std::pair<std::int64_t, std::size_t>> stack{{-1, 0}};
    std::vector<std::uint32_t> unnamedCounts(std::size_t(bound) + 1);
    // Each turn looks only at the top of the stack: it either drops a parent whose children are
    // done, or takes that parent's next child and pushes it, so the child's subtree is written
    // before its next sibling. With roots [0, 3] and children [2, 1] under object 0, the hierarchy
    // becomes (0, −1), (2, 0), (1, 0), (3, −1).
    while(!stack.empty()) {
        const std::int64_t parent = stack.back().first;
        const std::vector<std::uint32_t>& siblings = children[std::size_t(parent + 1)];
        if(stack.back().second == siblings.size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push below, so the walk resumes at the next sibling
        // when it returns to this parent. `parent` and `child` are copies and `siblings` refers to
        // `children`, so none of them is affected when the stack reallocates.
        const std::uint32_t child = siblings[stack.back().second++];
        if(visited[child]) {
            Error{} << "Object" << child << "appears more than once in the scene hierarchy";
            return false;
        }
        visited[child] = true;
        hierarchy[written++] = {child, std::int32_t(parent)};
        // The names are sized by the importer's object count, which need not equal the scene's
        // bound, hence the size check. The counter belongs to the parent and only unnamed children
        // advance it: two of them under object 4 become "object_0" and "object_1", and those under
        // object 7 start at "object_0" again.
        if(child < objectNames.size() && objectNames[child].empty())
            objectNames[child] = format("object_{}", unnamedCounts[std::size_t(parent + 1)]++);
        stack.emplace_back(child, 0);
    }

    // Nothing below returns false. `objects` is not touched before this point, so after an error
    // above it still holds what it held before the call.
    objects.count = bound;
    // The child lists hold 32-bit ids and the roots 64-bit ones, so the elements are converted one
    // by one instead of moving the vector.
    objects.roots.assign(children[0].begin(), children[0].end());
    objects.hierarchy = std::move(hierarchy);

    objects.transformations = transformationsOf(*scene);

    if(scene->meshesMaterials) {
        objects.meshMaterials.clear();
        for(const Trade::SceneObjectMesh& entry: *scene->meshesMaterials)
            objects.meshMaterials.push_back({entry.object, {entry.mesh, entry.material}});
    }
    if(scene->skins) objects.objectSkins = *scene->skins;
    if(scene->cameras) objects.objectCameras = *scene->cameras;
    if(scene->lights) objects.objectLights = *scene->lights;
    return true;
}

// processMesh doesn't repeat these checks: it asks for the format of the position attribute
// straight after the triangle conversion, so a mesh refused here must not be passed to it.
bool ImportedSceneCache::canProcessMesh(const MeshData& mesh) const {
    if(mesh.primitive() != MeshPrimitive::Triangles && mesh.primitive() != MeshPrimitive::TriangleStrip &&
       mesh.primitive() != MeshPrimitive::TriangleFan) {
        Warning{} << "[SceneLoader] Skipping mesh: Only triangle primitives are supported";
        return false;
    }
    if(!mesh.hasAttribute(MeshAttribute::Position)) {
        Warning{} << "[SceneLoader] Skipping mesh: Missing position attribute";
        return false;
    }
    return true;
}

namespace {

bool isOneOf(VertexFormat format, std::initializer_list<VertexFormat> formats) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

/* Drops the indices (or vertices) of an incomplete last triangle */
MeshData cutIncompleteTriangles(MeshData&& mesh) {
    // Triangles are formed by the indices in an indexed mesh and by the vertices otherwise, so
    // that is the count to cut.
    const std::uint32_t count = mesh.isIndexed() ? mesh.indexCount() : mesh.vertexCount();
    if(count % 3 == 0) return std::move(mesh);
    // Integer division rounds down to whole triangles: 8 becomes 8/3*3 = 6, and 2 becomes 0, a
    // mesh without a triangle.
    const std::uint32_t kept = count/3*3;
    const MeshPrimitive primitive = mesh.primitive();
    std::vector<MeshAttributeData> attributes = mesh.releaseAttributeData();
    if(mesh.isIndexed()) {
        const MeshIndexType indexType = mesh.indexType();
        // The index type and vertex count are read before the release calls take the mesh apart.
        // The vertices all stay, as the remaining indices may refer to any of them.
        const std::uint32_t vertexCount = mesh.vertexCount();
        std::vector<char> indices = mesh.releaseIndexData();
        indices.resize(std::size_t(kept)*meshIndexTypeSize(indexType));
        return MeshData{primitive, std::move(indices), indexType, mesh.releaseVertexData(), std::move(attributes), vertexCount};
    }
    // Each attribute carries a vertex count of its own, which has to agree with the shortened
    // mesh. The vertex data keeps its full length; the attributes just no longer reach its last
    // vertices.
    for(MeshAttributeData& attribute: attributes) attribute.vertexCount = kept;
    return MeshData{primitive, mesh.releaseVertexData(), std::move(attributes), kept};
}

/* Element e of vertex v of an array attribute, as a 16-bit joint id or a float weight */
std::uint16_t jointId(const MeshData& mesh, std::uint32_t attribute, std::size_t v, std::size_t e) {
    // The default case means UnsignedInt, as processMesh gives up skinning for other formats
    // before this is reached. Its cast keeps the low 16 bits, so id 65537 becomes 1.
    switch(mesh.attributeFormat(attribute)) {
        case VertexFormat::UnsignedByte: return mesh.arrayAttribute<std::uint8_t>(attribute)(v, e);
        case VertexFormat::UnsignedShort: return mesh.arrayAttribute<std::uint16_t>(attribute)(v, e);
        default: return std::uint16_t(mesh.arrayAttribute<std::uint32_t>(attribute)(v, e));
    }
}

// Normalized integers are scaled to the range 0 to 1, so a byte of 51 gives 51/255 = 0.2, while
// floats pass through. The default case means Float and relies on the format check in processMesh.
float weight(const MeshData& mesh, std::uint32_t attribute, std::size_t v, std::size_t e) {
    switch(mesh.attributeFormat(attribute)) {
        case VertexFormat::UnsignedByteNormalized: return Math::unpack(mesh.arrayAttribute<std::uint8_t>(attribute)(v, e));
        case VertexFormat::UnsignedShortNormalized: return Math::unpack(mesh.arrayAttribute<std::uint16_t>(attribute)(v, e));
        default: return mesh.arrayAttribute<float>(attribute)(v, e);
    }
}

// Brings a whole joint id array to 16 bits per element. It is for sources of at most eight joints,
// because the functions it calls assert that the destination has room for each source element.
void importJointIds(const MeshData& source, MeshData& destination) {
    switch(source.attributeFormat(MeshAttribute::JointIds)) {
        case VertexFormat::UnsignedShort: MeshTools::copyAttribute(source, destination, MeshAttribute::JointIds, 0); break;
        case VertexFormat::UnsignedByte: MeshTools::castArrayAttribute<std::uint8_t, std::uint16_t>(source, destination, MeshAttribute::JointIds, 0); break;
        default: MeshTools::castArrayAttribute<std::uint32_t, std::uint16_t>(source, destination, MeshAttribute::JointIds, 0);
    }
}

// The default case is UnsignedByteNormalized here but Float in weight(), so a weight format newly
// accepted by processMesh needs a case of its own in both.
void importWeights(const MeshData& source, MeshData& destination) {
    switch(source.attributeFormat(MeshAttribute::Weights)) {
        case VertexFormat::Float: MeshTools::copyAttribute(source, destination, MeshAttribute::Weights, 0); break;
        case VertexFormat::UnsignedShortNormalized: MeshTools::unpackArrayAttribute<std::uint16_t, float>(source, destination, MeshAttribute::Weights, 0); break;
        default: MeshTools::unpackArrayAttribute<std::uint8_t, float>(source, destination, MeshAttribute::Weights, 0);
    }
}

/* The first (at most) eight elements of the source's joint ids and weights; the weights are
   renormalized when the joints were cut. A vertex whose kept weights sum to zero keeps them as
   they are rather than dividing by zero. */
void importFirstEightJoints(const MeshData& source, MeshData& destination, bool cutJoints, bool renormalize) {
    const std::uint32_t sourceJoints = source.attributeId(MeshAttribute::JointIds);
    const std::uint32_t sourceWeights = source.attributeId(MeshAttribute::Weights);
    const StridedArrayView2D<std::uint16_t> joints = destination.mutableArrayAttribute<std::uint16_t>(MeshAttribute::JointIds);
    const StridedArrayView2D<float> weights = destination.mutableArrayAttribute<float>(MeshAttribute::Weights);
    // Joint ids and weights can differ in array size, so each is limited on its own: 12 joints
    // with 4 weights are read as 8 and 4.
    const std::size_t jointCount = std::min<std::size_t>(8, source.attributeArraySize(sourceJoints));
    const std::size_t weightCount = std::min<std::size_t>(8, source.attributeArraySize(sourceWeights));
    for(std::size_t v = 0; v != source.vertexCount(); ++v) {
        if(cutJoints) for(std::size_t e = 0; e != jointCount; ++e) joints(v, e) = jointId(source, sourceJoints, v, e);
        float sum = 0.0f;
        for(std::size_t e = 0; e != weightCount; ++e) sum += weights(v, e) = weight(source, sourceWeights, v, e);
        // If the kept weights sum to 0.8, a weight of 0.4 becomes 0.5 and the total is 1 again.
        if(renormalize && sum > 0.0f) for(std::size_t e = 0; e != weightCount; ++e) weights(v, e) /= sum;
    }
}

}

// `flags` carries the decisions through the function: getMeshFlags gives the starting set, the
// format checks remove what can't be converted and add what will be generated, and the output is
// allocated from the result. `target` is applied only at the end, so normals and tangents can be
// generated even when the packed mesh then leaves them out.
MeshData ImportedSceneCache::processMesh(MeshDataFlags target, MeshData&& input, std::string_view name) {
    LUMARA_ASSERT(input.vertexDataFlags().contains(DataFlag::Owned), "SceneLoader::addMesh(): MeshData vertex data is not owned");
    LUMARA_ASSERT(!input.isIndexed() || input.indexDataFlags().contains(DataFlag::Owned),
        "SceneLoader::addMesh(): MeshData index data is not owned");

    // The conversion has to precede the cut, because a count divisible by three means whole
    // triangles only in a triangle list: a strip of 4 vertices has two complete triangles and must
    // not lose its last vertex.
    MeshData mesh = input.primitive() == MeshPrimitive::Triangles ? std::move(input) : MeshTools::convertToTriangles(std::move(input));
    mesh = cutIncompleteTriangles(std::move(mesh));

    MeshDataFlags flags = getMeshFlags(mesh);

    const VertexFormat positionFormat = mesh.attributeFormat(MeshAttribute::Position);
    // Positions can't be generated from anything else, so an unsupported format ends the work
    // here. The caller gets the triangle list made above, unpacked and with its formats unchanged.
    if(!isOneOf(positionFormat, {VertexFormat::Vector3, VertexFormat::Vector3ub, VertexFormat::Vector3ubNormalized,
        VertexFormat::Vector3b, VertexFormat::Vector3bNormalized, VertexFormat::Vector3us, VertexFormat::Vector3usNormalized,
        VertexFormat::Vector3s, VertexFormat::Vector3sNormalized}))
    {
        Warning{} << "[SceneLoader] Skipping mesh" << name << ": Unsupported position format" << positionFormat;
        return mesh;
    }

    // Normals in an unsupported format are treated like missing ones, since they can be rebuilt
    // from the positions. Setting the flag reserves room for them in the output.
    bool generateNormals = false;
    if(!mesh.hasAttribute(MeshAttribute::Normal) || !isOneOf(mesh.attributeFormat(MeshAttribute::Normal),
        {VertexFormat::Vector3, VertexFormat::Vector3bNormalized, VertexFormat::Vector3sNormalized}))
    {
        Warning{} << "[SceneLoader] Generating normals: Unsupported/missing normals in mesh" << name;
        flags |= MeshDataFlag::Normals;
        generateNormals = true;
    }

    // Dropping the flag isn't final: if the texture coordinates pass the next check, tangents are
    // generated anew further down.
    if(mesh.hasAttribute(MeshAttribute::Tangent) && !isOneOf(mesh.attributeFormat(MeshAttribute::Tangent),
        {VertexFormat::Vector4, VertexFormat::Vector4bNormalized, VertexFormat::Vector4sNormalized}))
    {
        Warning{} << "[SceneLoader] Unsupported tangents format in mesh" << name << ", ignoring";
        flags &= ~MeshDataFlags{MeshDataFlag::Tangents};
    }

    // Sets beyond the second are not looked at. One unsupported set drops both, which also rules
    // out generating tangents, and the loop ends because nothing is left to decide.
    for(std::uint32_t set = 0; set != std::min<std::uint32_t>(2, mesh.attributeCount(MeshAttribute::TextureCoordinates)); ++set) {
        if(isOneOf(mesh.attributeFormat(MeshAttribute::TextureCoordinates, set), {VertexFormat::Vector2,
            VertexFormat::Vector2ub, VertexFormat::Vector2ubNormalized, VertexFormat::Vector2b, VertexFormat::Vector2bNormalized,
            VertexFormat::Vector2us, VertexFormat::Vector2usNormalized, VertexFormat::Vector2s, VertexFormat::Vector2sNormalized}))
            continue;
        Warning{} << "[SceneLoader] Unsupported texture coordinates format in mesh" << name << ", ignoring";
        flags &= ~(MeshDataFlag::TextureCoordinates | MeshDataFlag::TextureCoordinates1);
        break;
    }

    // Clearing the skinning flags drops the weights along with the joint ids, as both are imported
    // under the one Skinning flag. The weight check below does the same in the other direction.
    if(mesh.hasAttribute(MeshAttribute::JointIds)) {
        const VertexFormat format = mesh.attributeFormat(MeshAttribute::JointIds);
        if(format == VertexFormat::UnsignedInt)
            Warning{} << "[SceneLoader] Casting joint ids down to UnsignedShort. If the skeleton has more than 65535 bones, this is will lose information.";
        else if(format != VertexFormat::UnsignedByte && format != VertexFormat::UnsignedShort) {
            Warning{} << "[SceneLoader] Unsupported joint ids format in mesh" << name << ", ignoring";
            flags &= ~(MeshDataFlag::Skinning | MeshDataFlag::SecondaryJoints);
        }
    }
    if(mesh.hasAttribute(MeshAttribute::Weights) && !isOneOf(mesh.attributeFormat(MeshAttribute::Weights),
        {VertexFormat::Float, VertexFormat::UnsignedByteNormalized, VertexFormat::UnsignedShortNormalized}))
    {
        Warning{} << "[SceneLoader] Unsupported joint weights format in mesh" << name << ", ignoring";
        flags &= ~(MeshDataFlag::Skinning | MeshDataFlag::SecondaryJoints);
    }

    if(mesh.hasAttribute(MeshAttribute::Color) && !isOneOf(mesh.attributeFormat(MeshAttribute::Color),
        {VertexFormat::Vector3, VertexFormat::Vector3ubNormalized, VertexFormat::Vector3usNormalized,
         VertexFormat::Vector4, VertexFormat::Vector4ubNormalized, VertexFormat::Vector4usNormalized}))
    {
        Warning{} << "[SceneLoader] Unsupported colors format in mesh" << name << ", ignoring";
        flags &= ~MeshDataFlags{MeshDataFlag::Colors};
    }

    // Positions in an unsupported format have returned above, and missing normals have had their
    // flag set for generation.
    LUMARA_INTERNAL_ASSERT(flags.contains(MeshDataFlag::Position | MeshDataFlag::Normals));

    // Tangents follow the direction of the texture coordinates over the surface, so they can only
    // be generated when the first set is kept.
    bool generateTangents = false;
    if(flags.contains(MeshDataFlag::TextureCoordinates) && !flags.contains(MeshDataFlag::Tangents)) {
        Debug{} << "[SceneLoader] Generating tangents for mesh" << name;
        flags |= MeshDataFlag::Tangents;
        generateTangents = true;
    }

    // The new vertex memory has no defined contents, so an attribute must be written below before
    // anything reads it. The generators assert float vectors for the attributes they use, which is
    // why quantizing waits for packMesh.
    MeshData out = cloneMeshDataUninitialized(flags, {}, mesh);
    copyMeshIndexData(out, mesh);

    // A cast keeps the number, so a byte of 51 becomes 51.0, while a normalized byte of 51 is
    // unpacked to 51/255 = 0.2. The default case is Vector3sNormalized, the one format left from
    // the check above; a format added to that check needs a case here too, or it would be read as
    // shorts.
    switch(positionFormat) {
        case VertexFormat::Vector3: MeshTools::copyAttribute(mesh, out, MeshAttribute::Position, 0); break;
        case VertexFormat::Vector3ub: MeshTools::castAttribute<Vector3ub, Vector3>(mesh, out, MeshAttribute::Position, 0); break;
        case VertexFormat::Vector3b: MeshTools::castAttribute<Vector3b, Vector3>(mesh, out, MeshAttribute::Position, 0); break;
        case VertexFormat::Vector3us: MeshTools::castAttribute<Vector3us, Vector3>(mesh, out, MeshAttribute::Position, 0); break;
        case VertexFormat::Vector3s: MeshTools::castAttribute<Vector3s, Vector3>(mesh, out, MeshAttribute::Position, 0); break;
        case VertexFormat::Vector3ubNormalized: MeshTools::unpackAttribute<Vector3ub, Vector3>(mesh, out, MeshAttribute::Position, 0); break;
        case VertexFormat::Vector3bNormalized: MeshTools::unpackAttribute<Vector3b, Vector3>(mesh, out, MeshAttribute::Position, 0); break;
        case VertexFormat::Vector3usNormalized: MeshTools::unpackAttribute<Vector3us, Vector3>(mesh, out, MeshAttribute::Position, 0); break;
        default: MeshTools::unpackAttribute<Vector3s, Vector3>(mesh, out, MeshAttribute::Position, 0);
    }

    const MeshDataFlag textureCoordinateFlags[]{MeshDataFlag::TextureCoordinates, MeshDataFlag::TextureCoordinates1};
    for(std::uint32_t set = 0; set != 2; ++set) {
        // The flag tells that the output has room for this set and the count that the source has
        // it to read; both must hold.
        if(!flags.contains(textureCoordinateFlags[set]) || set >= mesh.attributeCount(MeshAttribute::TextureCoordinates)) continue;
        const MeshAttribute attribute = MeshAttribute::TextureCoordinates;
        switch(mesh.attributeFormat(attribute, set)) {
            case VertexFormat::Vector2: MeshTools::copyAttribute(mesh, out, attribute, set); break;
            case VertexFormat::Vector2ub: MeshTools::castAttribute<Vector2ub, Vector2>(mesh, out, attribute, set); break;
            case VertexFormat::Vector2b: MeshTools::castAttribute<Vector2b, Vector2>(mesh, out, attribute, set); break;
            case VertexFormat::Vector2us: MeshTools::castAttribute<Vector2us, Vector2>(mesh, out, attribute, set); break;
            case VertexFormat::Vector2s: MeshTools::castAttribute<Vector2s, Vector2>(mesh, out, attribute, set); break;
            case VertexFormat::Vector2ubNormalized: MeshTools::unpackAttribute<Vector2ub, Vector2>(mesh, out, attribute, set); break;
            case VertexFormat::Vector2bNormalized: MeshTools::unpackAttribute<Vector2b, Vector2>(mesh, out, attribute, set); break;
            case VertexFormat::Vector2usNormalized: MeshTools::unpackAttribute<Vector2us, Vector2>(mesh, out, attribute, set); break;
            default: MeshTools::unpackAttribute<Vector2s, Vector2>(mesh, out, attribute, set);
        }
    }

    // Works on the output mesh, so its indices and positions must already be in place.
    if(generateNormals) MeshTools::generateNormals(out);
    else switch(mesh.attributeFormat(MeshAttribute::Normal)) {
        case VertexFormat::Vector3: MeshTools::copyAttribute(mesh, out, MeshAttribute::Normal, 0); break;
        case VertexFormat::Vector3sNormalized: MeshTools::unpackAttribute<Vector3s, Vector3>(mesh, out, MeshAttribute::Normal, 0); break;
        default: MeshTools::unpackAttribute<Vector3b, Vector3>(mesh, out, MeshAttribute::Normal, 0);
    }

    // Has to come after positions, texture coordinates and normals, whether copied or generated,
    // as the tangents are computed from all three in the output.
    if(generateTangents) MeshTools::generateTangents(out);
    else if(flags.contains(MeshDataFlag::Tangents)) switch(mesh.attributeFormat(MeshAttribute::Tangent)) {
        case VertexFormat::Vector4: MeshTools::copyAttribute(mesh, out, MeshAttribute::Tangent, 0); break;
        case VertexFormat::Vector4sNormalized: MeshTools::unpackAttribute<Vector4s, Vector4>(mesh, out, MeshAttribute::Tangent, 0); break;
        default: MeshTools::unpackAttribute<Vector4b, Vector4>(mesh, out, MeshAttribute::Tangent, 0);
    }

    if(flags.contains(MeshDataFlag::Skinning)) {
        // importFirstEightJoints writes the weights in either case but the joint ids only when
        // there are more than eight. So 12 joints skip importJointIds, while 8 joints with 12
        // weights go through it first and then have just their weights cut.
        const bool jointsOverEight = mesh.attributeArraySize(MeshAttribute::JointIds) > 8;
        const bool weightsOverEight = mesh.attributeArraySize(MeshAttribute::Weights) > 8;
        if(jointsOverEight)
            Warning{} << "[SceneLoader] Skinning attributes have more than 8 elements, only importing the first 8";
        else importJointIds(mesh, out);
        if(jointsOverEight || weightsOverEight) importFirstEightJoints(mesh, out, jointsOverEight, jointsOverEight);
        else importWeights(mesh, out);
    }

    // The output color has four components; sources with three get an alpha of 1 from the
    // conversion.
    if(flags.contains(MeshDataFlag::Colors)) switch(mesh.attributeFormat(MeshAttribute::Color)) {
        case VertexFormat::Vector3: MeshTools::castAttribute<Color3, Color4>(mesh, out, MeshAttribute::Color, 0); break;
        case VertexFormat::Vector3ubNormalized: MeshTools::unpackAttribute<Vector3ub, Vector4>(mesh, out, MeshAttribute::Color, 0); break;
        case VertexFormat::Vector3usNormalized: MeshTools::unpackAttribute<Vector3us, Vector4>(mesh, out, MeshAttribute::Color, 0); break;
        case VertexFormat::Vector4: MeshTools::copyAttribute(mesh, out, MeshAttribute::Color, 0); break;
        case VertexFormat::Vector4ubNormalized: MeshTools::unpackAttribute<Vector4ub, Vector4>(mesh, out, MeshAttribute::Color, 0); break;
        default: MeshTools::unpackAttribute<Vector4us, Vector4>(mesh, out, MeshAttribute::Color, 0);
    }

    // The mask with `flags` keeps `target` from asking for what the mesh lacks: a target with
    // colors on a mesh without them simply yields no colors.
    const MeshDataFlags layout = (target ? target : ~MeshDataFlags{}) & flags;
    return packMesh(layout, ~MeshDataFlags{}, out);
}

}
