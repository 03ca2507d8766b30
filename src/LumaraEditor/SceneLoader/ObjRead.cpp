#include "LumaraEditor/SceneLoader/ObjRead.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>
#include <map>
#include <span>
#include <streambuf>

#include <assimp/material.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>
#include <tiny_obj_loader.h>

#include "Base/Format.h"
#include "Base/RegularFile.h"
#include "LumaraEditor/SceneLoader/AssimpRead.h"
#include "LumaraEditor/SceneLoader/ObjParse.h"
#include "LumaraEditor/SceneLoader/PageArray.h"

namespace LumaraEngine::Trade {

namespace {

/* The name Assimp gave materials a face names none of, kept so projects keep their links */
constexpr const char* DefaultMaterialName = "DefaultMaterial";

/* The names of the "mtllib" lines as the file writes them, by the name the parser hands over: it
   takes "\\" for an escape, where files written on Windows have their path separator */
std::map<std::string, std::string> materialFileNames(std::string_view text) {
    std::map<std::string, std::string> out;
    for(std::size_t at = text.find("mtllib"); at != std::string_view::npos; at = text.find("mtllib", at + 6)) {
        std::size_t before = at;
        while(before && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
        if((before && text[before - 1] != '\n' && text[before - 1] != '\r') || at + 6 >= text.size() ||
           (text[at + 6] != ' ' && text[at + 6] != '\t'))
            continue;
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        /* Split as the parser splits, keeping each name's written form too */
        std::string parsed, written;
        bool escaping = false;
        const auto add = [&] {
            if(!parsed.empty()) out.emplace(parsed, written);
            parsed.clear();
            written.clear();
        };
        for(std::size_t i = at + 7; i < end; ++i) {
            const char c = text[i];
            if(escaping) escaping = false;
            else if(c == '\\') {
                escaping = true;
                written += c;
                continue;
            } else if(c == ' ') {
                add();
                continue;
            }
            parsed += c;
            written += c;
        }
        add();
    }
    return out;
}

/* Whether a line of `text` starts with "usemtl" */
bool hasMaterialLine(std::string_view text) {
    for(std::size_t at = text.find("usemtl"); at != std::string_view::npos; at = text.find("usemtl", at + 6)) {
        std::size_t before = at;
        while(before && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
        if(!before || text[before - 1] == '\n' || text[before - 1] == '\r') return true;
    }
    return false;
}

/* Material files: read only through the confined file rules; files outside the folders are
   remembered to be refused, files found nowhere to be warned about */
class ConfinedMaterialReader: public tinyobj::MaterialReader {
public:
    ConfinedMaterialReader(const ConfinedFiles& files, const std::string& folder, std::map<std::string, std::string> written):
        _files{files}, _folder{folder}, _written{std::move(written)} {}

    std::vector<std::string> refused, missing;

    bool operator()(const std::string& parsed, std::vector<tinyobj::material_t>* materials, std::map<std::string, int>* names,
        std::string* warning, std::string* error) override
    {
        const auto found = _written.find(parsed);
        const std::string& name = found == _written.end() ? parsed : found->second;
        std::string slashed = name;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::optional<std::filesystem::path> real;
        /* An absolute path is one of the machine the file was written on: only its file name
           is looked for beside the scene */
        if(!isAbsoluteFilePath(slashed)) {
            bool outside = false;
            real = _files.resolve(_folder + "/" + slashed, &outside);
            if(outside) {
                refused.push_back(_folder + "/" + name);
                return false;
            }
        }
        if(!real) real = findBesideScene(_files, _folder, name);
        if(!real) {
            missing.push_back(name);
            return false;
        }
        const std::optional<std::string> text = readRegularFile(real->string());
        if(!text) {
            missing.push_back(name);
            return false;
        }
        TextBuffer buffer{*text};
        std::istream stream{&buffer};
        tinyobj::LoadMtl(names, materials, &stream, warning, error);
        return true;
    }

private:
    const ConfinedFiles& _files;
    const std::string& _folder;
    const std::map<std::string, std::string> _written;
};

aiMaterial* makeMaterial(const tinyobj::material_t& source) {
    auto* material = new aiMaterial;
    const aiString name{source.name};
    material->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor3D diffuse{source.diffuse[0], source.diffuse[1], source.diffuse[2]};
    material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    const float opacity = source.dissolve;
    material->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    const aiColor3D emissive{source.emission[0], source.emission[1], source.emission[2]};
    material->AddProperty(&emissive, 1, AI_MATKEY_COLOR_EMISSIVE);
    /* The parser gives 0 for both when the file states neither */
    if(source.roughness != 0.0f) material->AddProperty(&source.roughness, 1, AI_MATKEY_ROUGHNESS_FACTOR);
    if(source.metallic != 0.0f) material->AddProperty(&source.metallic, 1, AI_MATKEY_METALLIC_FACTOR);
    const std::pair<const std::string*, aiTextureType> textures[]{
        {&source.diffuse_texname, aiTextureType_DIFFUSE},
        {&source.normal_texname, aiTextureType_NORMALS},
        {&source.emissive_texname, aiTextureType_EMISSIVE},
    };
    for(const auto& [path, type]: textures) {
        if(path->empty()) continue;
        const aiString texture{*path};
        material->AddProperty(&texture, AI_MATKEY_TEXTURE(type, 0));
    }
    return material;
}

/* A face corner as indices into the file's arrays as the parser gives them (position, normal,
   texture coordinates; −1 for none); no padding, as corners are compared by their bytes */
using Corner = tinyobj::index_t;
static_assert(sizeof(Corner) == 12);

}

bool isObjPath(std::string_view path) {
    if(path.size() < 4) return false;
    std::string suffix{path.substr(path.size() - 4)};
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return suffix == ".obj";
}

std::optional<ObjScene> readObj(std::string_view text, const std::string& name, const ConfinedFiles& files,
    const std::string& folder, std::string& error)
{
    const auto fail = [&](const std::string& reason) -> std::optional<ObjScene> {
        error = "cannot load the file: " + reason;
        return std::nullopt;
    };
    if(text.size() >= MaxObjFileSize)
        return fail(format("the OBJ file has {} bytes, more than the {} it may have", text.size(), MaxObjFileSize));

    const std::map<std::string, std::string> written = materialFileNames(text);
    std::optional<ConfinedMaterialReader> materialReader;
    materialReader.emplace(files, folder, written);
    ObjParse parse;
    if(!parseObjLines(text, *materialReader, parse)) {
        /* A file the line parser leaves to tinyobjloader is read again from its start */
        materialReader.emplace(files, folder, written);
        parse = {};
        parseObjWithTinyObjLoader(text, *materialReader, parse);
    }
    if(!materialReader->refused.empty()) {
        error = "refusing the file " + materialReader->refused.front() + ": it lies outside the project and the file's folder";
        return std::nullopt;
    }
    if(!parse.parsed) {
        std::string reason = parse.errors.substr(0, parse.errors.find('\n'));
        return fail(reason.empty() ? std::string{"the OBJ file is damaged"} : reason);
    }
    /* Polygons are split below, not by the parsers: tinyobjloader's splitting reads positions at
       indices it has not checked */
    const std::vector<tinyobj::material_t>& materials = parse.materials;

    const std::size_t positionCount = parse.positions.size()/3, normalCount = parse.normals.size()/3,
        textureCoordinateCount = parse.textureCoordinates.size()/2;
    const bool colors = !parse.colors.empty() && parse.colors.size() == parse.positions.size();

    /* A file that names materials has a default one first, for faces of materials that are not
       there, then the material files' in their order (the materials Assimp made of it); a file
       that names none has meshes without one, as a glTF file without materials */
    const auto materialCount = std::uint32_t(materials.size());
    const bool namesMaterials = hasMaterialLine(text);
    const std::uint32_t firstMaterial = namesMaterials ? 1 : 0;

    ObjScene out;
    out.missing = std::move(materialReader->missing);
    out.scene = std::make_unique<aiScene>();
    aiScene& scene = *out.scene;
    scene.mRootNode = new aiNode{name};
    std::vector<aiNode*> nodes;
    std::vector<aiMesh*> meshes;
    const auto keep = [&] {
        /* Hand what was made to the scene, which frees it */
        if(!nodes.empty()) scene.mRootNode->addChildren(unsigned(nodes.size()), nodes.data());
        scene.mNumMeshes = unsigned(meshes.size());
        scene.mMeshes = new aiMesh*[meshes.size() ? meshes.size() : 1];
        std::copy(meshes.begin(), meshes.end(), scene.mMeshes);
    };

    /* Large arrays built value by value in memory of huge pages, each used again for every mesh */
    PageArray<Corner> corners;
    PageArray<float> unindexed;
    PageArray<unsigned> cornerRemap, remap;
    PageArray<std::uint32_t> firstCorner;
    for(const ObjParse::Shape& shape: parse.shapes) {
        const std::span<const unsigned char> faceSizes = parse.faceSizes.span().subspan(shape.firstFace, shape.faceCount);
        const std::span<const int> faceMaterials = parse.faceMaterials.span().subspan(shape.firstFace, shape.faceCount);
        const std::span<const tinyobj::index_t> shapeCorners = parse.corners.span().subspan(shape.firstCorner, shape.cornerCount);
        /* The parser keeps a face's corner count in a byte */
        std::size_t total = 0;
        for(const unsigned char count: faceSizes) total += count;
        if(total != shapeCorners.size()) {
            keep();
            return fail("the OBJ file has a face of more than 255 corners");
        }

        /* Per material in order of first use: the triangles' corners, checked */
        std::vector<std::int32_t> usedMaterials;
        for(const int material: faceMaterials) {
            const std::int32_t used = material >= 0 && std::uint32_t(material) < materialCount ? material : -1;
            if(std::find(usedMaterials.begin(), usedMaterials.end(), used) == usedMaterials.end()) usedMaterials.push_back(used);
        }
        auto* node = new aiNode{shape.name.empty() ? std::string{"defaultobject"} : shape.name};
        nodes.push_back(node);
        std::vector<unsigned> nodeMeshes;
        /* The reason a corner cannot be used, if any */
        const auto check = [&](const Corner& index) -> std::string {
            if(index.vertex_index < 0 || std::size_t(index.vertex_index) >= positionCount)
                return format("a face refers to position {} of {}", index.vertex_index + std::int64_t{1}, positionCount);
            if(index.normal_index >= 0 && std::size_t(index.normal_index) >= normalCount)
                return format("a face refers to normal {} of {}", index.normal_index + std::int64_t{1}, normalCount);
            if(index.texcoord_index >= 0 && std::size_t(index.texcoord_index) >= textureCoordinateCount)
                return format("a face refers to texture coordinates {} of {}", index.texcoord_index + std::int64_t{1},
                    textureCoordinateCount);
            return {};
        };
        /* An object of triangles of one material (what most exporters write) is its corners as
           they are, without a copy */
        const bool asTheyAre = usedMaterials.size() == 1 &&
            std::all_of(faceSizes.begin(), faceSizes.end(), [](unsigned char count) { return count == 3; });
        for(const std::int32_t material: usedMaterials) {
            corners.clear();
            bool normals = false, textureCoordinates = false;
            if(asTheyAre) for(const Corner& corner: shapeCorners) {
                if(std::string reason = check(corner); !reason.empty()) {
                    keep();
                    return fail(reason);
                }
                normals = normals || corner.normal_index >= 0;
                textureCoordinates = textureCoordinates || corner.texcoord_index >= 0;
            }
            std::size_t first = 0;
            if(!asTheyAre) for(std::size_t face = 0; face != faceSizes.size(); first += faceSizes[face], ++face) {
                const int faceMaterial = faceMaterials[face];
                if((faceMaterial >= 0 && std::uint32_t(faceMaterial) < materialCount ? faceMaterial : -1) != material) continue;
                const std::size_t count = faceSizes[face];
                /* Points and lines are left out */
                if(count < 3) continue;
                std::array<Corner, 3> triangle;
                for(std::size_t i = 0; i != count; ++i) {
                    const Corner& corner = shapeCorners[first + i];
                    if(std::string reason = check(corner); !reason.empty()) {
                        keep();
                        return fail(reason);
                    }
                    normals = normals || corner.normal_index >= 0;
                    textureCoordinates = textureCoordinates || corner.texcoord_index >= 0;
                    /* A fan around the first corner */
                    if(i == 0) triangle[0] = corner;
                    else if(i == 1) triangle[2] = corner;
                    else {
                        triangle[1] = triangle[2];
                        triangle[2] = corner;
                        corners.append(triangle.data(), 3);
                    }
                }
            }
            const std::span<const Corner> triangles = asTheyAre ? shapeCorners : corners.span();
            if(triangles.empty()) continue;
            if(triangles.size() > std::numeric_limits<std::uint32_t>::max()) {
                keep();
                return fail("an object has more than 2^32 triangle corners");
            }

            /* Corners of the same indices first, then vertices of the same values welded: the
               values are gathered once per distinct corner, not once per triangle corner */
            cornerRemap.resize(triangles.size());
            const std::size_t distinct = meshopt_generateVertexRemap(cornerRemap.data(), nullptr, triangles.size(), triangles.data(),
                triangles.size(), sizeof(Corner));
            firstCorner.resize(distinct);
            for(std::size_t c = triangles.size(); c-- != 0; ) firstCorner[cornerRemap[c]] = std::uint32_t(c);
            const std::size_t stride = 3 + (normals ? 3 : 0) + (textureCoordinates ? 2 : 0) + (colors ? 3 : 0);
            unindexed.resize(distinct*stride);
            float* value = unindexed.data();
            for(const std::uint32_t first: firstCorner) {
                const Corner& corner = triangles[first];
                value = std::copy_n(parse.positions.data() + std::size_t(corner.vertex_index)*3, 3, value);
                if(normals) {
                    if(corner.normal_index >= 0) value = std::copy_n(parse.normals.data() + std::size_t(corner.normal_index)*3, 3, value);
                    else value = std::fill_n(value, 3, 0.0f);
                }
                if(textureCoordinates) {
                    if(corner.texcoord_index >= 0)
                        value = std::copy_n(parse.textureCoordinates.data() + std::size_t(corner.texcoord_index)*2, 2, value);
                    else value = std::fill_n(value, 2, 0.0f);
                }
                if(colors) value = std::copy_n(parse.colors.data() + std::size_t(corner.vertex_index)*3, 3, value);
            }
            remap.resize(distinct);
            const std::size_t vertexCount = meshopt_generateVertexRemap(remap.data(), nullptr, distinct, unindexed.data(),
                distinct, stride*sizeof(float));

            ObjMesh data;
            data.vertexCount = std::uint32_t(vertexCount);
            /* Attributes one after another, as the importer gives every mesh */
            const std::size_t colorSize = colors ? 4 : 0;
            const std::size_t normalOffset = vertexCount*3, textureOffset = normalOffset + (normals ? vertexCount*3 : 0),
                colorOffset = textureOffset + (textureCoordinates ? vertexCount*2 : 0), end = colorOffset + vertexCount*colorSize;
            data.vertexData.resize(end*sizeof(float));
            auto* const vertices = reinterpret_cast<float*>(data.vertexData.data());
            for(std::size_t d = 0; d != distinct; ++d) {
                const std::size_t v = remap[d];
                const float* in = unindexed.data() + d*stride;
                std::copy_n(in, 3, vertices + v*3);
                in += 3;
                if(normals) {
                    std::copy_n(in, 3, vertices + normalOffset + v*3);
                    in += 3;
                }
                if(textureCoordinates) {
                    std::copy_n(in, 2, vertices + textureOffset + v*2);
                    in += 2;
                }
                if(colors) {
                    float* color = std::copy_n(in, 3, vertices + colorOffset + v*4);
                    *color = 1.0f;
                }
            }
            const auto count = std::uint32_t(vertexCount);
            data.attributes.emplace_back(MeshAttribute::Position, VertexFormat::Vector3, 0, count, 12);
            if(normals) data.attributes.emplace_back(MeshAttribute::Normal, VertexFormat::Vector3, normalOffset*4, count, 12);
            if(textureCoordinates)
                data.attributes.emplace_back(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, textureOffset*4, count, 8);
            if(colors) data.attributes.emplace_back(MeshAttribute::Color, VertexFormat::Vector4, colorOffset*4, count, 16);

            const bool wide = vertexCount > 65536;
            data.indexType = wide ? MeshIndexType::UnsignedInt : MeshIndexType::UnsignedShort;
            data.indexData.resize(triangles.size()*(wide ? 4 : 2));
            if(wide) {
                auto* const indices = reinterpret_cast<std::uint32_t*>(data.indexData.data());
                for(std::size_t c = 0; c != triangles.size(); ++c) indices[c] = remap[cornerRemap[c]];
            } else for(std::size_t c = 0; c != triangles.size(); ++c) {
                const auto index = std::uint16_t(remap[cornerRemap[c]]);
                std::memcpy(data.indexData.data() + c*2, &index, 2);
            }

            auto* assimpMesh = new aiMesh;
            /* The object's first mesh has its name, later ones their material's */
            assimpMesh->mName = nodeMeshes.empty() ? node->mName :
                aiString{material >= 0 ? materials[std::size_t(material)].name : std::string{DefaultMaterialName}};
            assimpMesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            assimpMesh->mNumVertices = count;
            /* An index past the scene's materials is a mesh without one */
            assimpMesh->mMaterialIndex = material >= 0 ? firstMaterial + std::uint32_t(material) :
                namesMaterials ? 0 : std::numeric_limits<unsigned>::max();
            nodeMeshes.push_back(unsigned(meshes.size()));
            meshes.push_back(assimpMesh);
            out.meshes.push_back(std::move(data));
        }
        if(!nodeMeshes.empty()) {
            node->mNumMeshes = unsigned(nodeMeshes.size());
            node->mMeshes = new unsigned[nodeMeshes.size()];
            std::copy(nodeMeshes.begin(), nodeMeshes.end(), node->mMeshes);
        }
    }
    keep();

    scene.mNumMaterials = firstMaterial + materialCount;
    scene.mMaterials = new aiMaterial*[scene.mNumMaterials ? scene.mNumMaterials : 1];
    if(namesMaterials) {
        /* The parser's own defaults: its material type has no constructor, and an unset
           metalness, roughness or opacity would be whatever the stack held */
        tinyobj::material_t fallback{};
        fallback.dissolve = 1.0f;
        fallback.name = DefaultMaterialName;
        fallback.diffuse[0] = fallback.diffuse[1] = fallback.diffuse[2] = 0.6f;
        scene.mMaterials[0] = makeMaterial(fallback);
    }
    for(std::uint32_t m = 0; m != materialCount; ++m) scene.mMaterials[firstMaterial + m] = makeMaterial(materials[m]);
    if(meshes.empty()) return fail("the OBJ file has no triangles");
    return out;
}

}
