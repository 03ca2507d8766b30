#include "LumaraEditor/SceneLoader/ObjRead.h"

#include <algorithm>
#include <cerrno>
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

/* An upper bound of the materials tinyobjloader makes of material text: one per line starting with
   "newmtl", and at least the one it always keeps */
std::size_t materialCountBound(std::string_view text) {
    std::size_t count = 0;
    for(std::size_t at = text.find("newmtl"); at != std::string_view::npos; at = text.find("newmtl", at + 6)) {
        std::size_t before = at;
        while(before && (text[before - 1] == ' ' || text[before - 1] == '\t')) --before;
        if(!before || text[before - 1] == '\n' || text[before - 1] == '\r') ++count;
    }
    return std::max<std::size_t>(count, 1);
}

/* Material files: read only through the confined file rules; files outside the folders are
   remembered to be refused, files found nowhere to be warned about. Their text together stays
   within `MaxObjMaterialBytes`, their materials within `MaxObjMaterials`, their reads within the
   deadline: past a limit no further file is read and `failure` says why */
class ConfinedMaterialReader: public tinyobj::MaterialReader {
public:
    ConfinedMaterialReader(const ConfinedFiles& files, const std::string& folder, std::map<std::string, std::string> written,
        ObjDeadline deadline): _files{files}, _folder{folder}, _written{std::move(written)}, _deadline{deadline} {}

    std::vector<std::string> refused, missing;
    std::string failure;

    bool operator()(const std::string& parsed, std::vector<tinyobj::material_t>* materials, std::map<std::string, int>* names,
        std::string* warning, std::string* error) override
    {
        if(!failure.empty()) return false;
        const auto found = _written.find(parsed);
        const std::string& name = found == _written.end() ? parsed : found->second;
        const std::optional<std::string> file = find(name);
        if(!file) return false;
        /* Read beneath the scene's folders, up to what may still be read */
        const std::uint64_t left = MaxObjMaterialBytes - _bytes;
        const std::optional<std::string> text = _files.read(*file, std::size_t(left));
        if(!text && errno != EFBIG) {
            missing.push_back(name);
            return false;
        }
        if(!text) {
            failure = format("the material file {} takes the OBJ file's material files past the {} bytes they may have together",
                name, MaxObjMaterialBytes);
            return false;
        }
        if(materials->size() + materialCountBound(*text) > MaxObjMaterials) {
            failure = format("the material file {} takes the OBJ file past the {} materials it may have", name, MaxObjMaterials);
            return false;
        }
        _bytes += text->size();
        TextBuffer buffer{*text, _deadline};
        std::istream stream{&buffer};
        tinyobj::LoadMtl(names, materials, &stream, warning, error);
        if(buffer.expired()) failure = ObjReadTimeout;
        return true;
    }

private:
    /* The file `name` stands for; nothing, remembered, when it is outside or nowhere */
    std::optional<std::string> find(const std::string& name) {
        std::string slashed = name;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::optional<std::string> real;
        /* An absolute path is one of the machine the file was written on: only its file name
           is looked for beside the scene */
        if(!isAbsoluteFilePath(slashed)) {
            bool outside = false;
            real = _files.find(_folder + "/" + slashed, &outside);
            if(outside) {
                refused.push_back(_folder + "/" + name);
                return std::nullopt;
            }
        }
        if(!real) real = findBesideScene(_files, _folder, name);
        if(!real) missing.push_back(name);
        return real;
    }

    const ConfinedFiles& _files;
    const std::string& _folder;
    const std::map<std::string, std::string> _written;
    const ObjDeadline _deadline;
    std::uint64_t _bytes = 0;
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
    /* Normal maps as Assimp read them: "norm", else "map_Kn", which the parser leaves unknown */
    std::string normals = source.normal_texname;
    if(const auto found = source.unknown_parameter.find("map_Kn"); normals.empty() && found != source.unknown_parameter.end()) {
        tinyobj::texture_option_t options;
        tinyobj::ParseTextureNameAndOption(&normals, &options, found->second.c_str());
    }
    const std::pair<const std::string*, aiTextureType> textures[]{
        {&source.diffuse_texname, aiTextureType_DIFFUSE},
        {&normals, aiTextureType_NORMALS},
        {&source.bump_texname, aiTextureType_HEIGHT},
        {&source.emissive_texname, aiTextureType_EMISSIVE},
    };
    for(const auto& [path, type]: textures) {
        if(path->empty()) continue;
        const aiString texture{*path};
        material->AddProperty(&texture, AI_MATKEY_TEXTURE(type, 0));
    }
    return material;
}

/* A material of the parser's own defaults named `name`: its material type has no constructor, and
   an unset metalness, roughness or opacity would be whatever the stack held */
aiMaterial* makeDefaultMaterial(const std::string& name) {
    tinyobj::material_t fallback{};
    fallback.dissolve = 1.0f;
    fallback.name = name;
    fallback.diffuse[0] = fallback.diffuse[1] = fallback.diffuse[2] = 0.6f;
    return makeMaterial(fallback);
}

/* A face corner as indices into the file's arrays as the parser gives them (position, normal,
   texture coordinates; −1 for none); no padding, as corners are compared by their bytes */
using Corner = tinyobj::index_t;
static_assert(sizeof(Corner) == 12);

/* The parse of `text` by the line parser, or by tinyobjloader for what the line parser leaves to
   it; nothing, with `error` set, when it fails */
std::optional<ObjParse> parseObj(std::string_view text, const ConfinedFiles& files, const std::string& folder,
    ObjDeadline deadline, std::vector<std::string>& missing, std::string& error)
{
    const std::map<std::string, std::string> written = materialFileNames(text);
    std::optional<ConfinedMaterialReader> materialReader;
    materialReader.emplace(files, folder, written, deadline);
    const ObjParseLimits limits{deadline, MaxObjMaterials};
    std::optional<ObjParse> parse{std::in_place};
    if(!parseObjLines(text, *materialReader, *parse, limits)) {
        /* A file the line parser leaves to tinyobjloader is read again from its start */
        materialReader.emplace(files, folder, written, deadline);
        parse.emplace();
        parseObjWithTinyObjLoader(text, *materialReader, *parse, limits);
    }
    if(!materialReader->refused.empty()) {
        error = "refusing the file " + materialReader->refused.front() + ": it lies outside the project and the file's folder";
        return std::nullopt;
    }
    std::string failure = !materialReader->failure.empty() ? materialReader->failure : parse->failure;
    if(failure.empty() && !parse->parsed) {
        failure = parse->errors.substr(0, parse->errors.find('\n'));
        if(failure.empty()) failure = "the OBJ file is damaged";
    }
    if(!failure.empty()) {
        error = "cannot load the file: " + failure;
        return std::nullopt;
    }
    missing = std::move(materialReader->missing);
    return parse;
}

/* The scene made of a parse: objects, their meshes of welded vertices, the materials */
class SceneBuilder {
public:
    SceneBuilder(const ObjParse& parse, ObjScene& out, ObjDeadline deadline): _parse{parse}, _out{out}, _deadline{deadline},
        _positionCount{parse.positions.size()/3}, _normalCount{parse.normals.size()/3},
        _textureCoordinateCount{parse.textureCoordinates.size()/2},
        _colors{!parse.colors.empty() && parse.colors.size() == parse.positions.size()} {}

    /* Builds the objects and their meshes; the reason when it fails. The scene holds what was
       made either way, and frees it */
    std::string build(const std::string& rootName) {
        _out.scene = std::make_unique<aiScene>();
        _out.scene->mRootNode = new aiNode{rootName};
        std::string reason = objects();
        keep();
        materials();
        if(reason.empty() && _meshes.empty()) reason = "the OBJ file has no triangles";
        return reason;
    }

private:
    /* The scene's material of a face's material in the parse */
    std::uint32_t sceneMaterial(int material) const {
        const std::size_t known = _parse.materials.size();
        if(material >= 0 && std::size_t(material) < known) return 1 + std::uint32_t(material);
        const std::size_t unknown = std::size_t(-2 - std::int64_t{material});
        if(material <= -2 && unknown < _parse.unknownMaterials.size()) return std::uint32_t(1 + known + unknown);
        return 0;
    }

    std::string materialName(std::uint32_t material) const {
        const std::size_t known = _parse.materials.size();
        if(material == 0) return DefaultMaterialName;
        return material <= known ? _parse.materials[material - 1].name : _parse.unknownMaterials[material - 1 - known];
    }

    /* Each object, from the parse's objects or, from tinyobjloader, its shapes */
    std::string objects() {
        std::vector<ObjParse::Object> objects = _parse.objects;
        if(objects.empty()) for(std::size_t i = 0; i != _parse.shapes.size(); ++i)
            objects.push_back({_parse.shapes[i].name.empty() ? std::string{"defaultobject"} : _parse.shapes[i].name, i});
        if(objects.size() > MaxObjObjects) return format("the OBJ file has more than {} objects", MaxObjObjects);
        for(std::size_t o = 0; o != objects.size(); ++o) {
            const std::size_t firstShape = objects[o].firstShape,
                endShape = o + 1 != objects.size() ? objects[o + 1].firstShape : _parse.shapes.size();
            auto* node = new aiNode{objects[o].name};
            _nodes.push_back(node);
            if(firstShape == endShape) continue;
            const ObjParse::Shape& first = _parse.shapes[firstShape];
            const ObjParse::Shape& last = _parse.shapes[endShape - 1];
            if(std::string reason = object(*node, first.firstFace, last.firstFace + last.faceCount, first.firstCorner,
                last.firstCorner + last.cornerCount); !reason.empty())
                return reason;
        }
        return {};
    }

    /* An object's meshes: one for each run of faces of one material, the first named after the
       object, the others after their material, as Assimp made them */
    std::string object(aiNode& node, std::size_t firstFace, std::size_t endFace, std::size_t firstCorner, std::size_t endCorner) {
        std::vector<unsigned> nodeMeshes;
        std::size_t runCorner = firstCorner;
        for(std::size_t face = firstFace; face != endFace; ) {
            if(std::chrono::steady_clock::now() >= _deadline) return ObjReadTimeout;
            const std::uint32_t material = sceneMaterial(_parse.faceMaterials[face]);
            std::size_t end = face, corners = 0;
            for(; end != endFace && sceneMaterial(_parse.faceMaterials[end]) == material; ++end) corners += _parse.faceSizes[end];
            /* tinyobjloader keeps a face's corner count in a byte */
            if(runCorner + corners > endCorner) return "the OBJ file has a face of more than 255 corners";
            const std::span<const std::uint32_t> faceSizes = _parse.faceSizes.span().subspan(face, end - face);
            const std::span<const Corner> runCorners = _parse.corners.span().subspan(runCorner, corners);
            face = end;
            runCorner += corners;

            ObjMesh data{};
            if(std::string reason = mesh(faceSizes, runCorners, data); !reason.empty()) return reason;
            if(!data.vertexCount) continue;
            if(_meshes.size() == MaxObjObjects) return format("the OBJ file makes more than {} meshes", MaxObjObjects);
            auto* assimpMesh = new aiMesh;
            assimpMesh->mName = nodeMeshes.empty() ? node.mName : aiString{materialName(material)};
            assimpMesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            assimpMesh->mNumVertices = data.vertexCount;
            assimpMesh->mMaterialIndex = material;
            nodeMeshes.push_back(unsigned(_meshes.size()));
            _meshes.push_back(assimpMesh);
            _out.meshes.push_back(std::move(data));
        }
        if(runCorner != endCorner) return "the OBJ file has a face of more than 255 corners";
        if(!nodeMeshes.empty()) {
            node.mNumMeshes = unsigned(nodeMeshes.size());
            node.mMeshes = new unsigned[nodeMeshes.size()];
            std::copy(nodeMeshes.begin(), nodeMeshes.end(), node.mMeshes);
        }
        return {};
    }

    /* The reason a corner cannot be used, if any */
    std::string check(const Corner& index) const {
        if(index.vertex_index < 0 || std::size_t(index.vertex_index) >= _positionCount)
            return format("a face refers to position {} of {}", index.vertex_index + std::int64_t{1}, _positionCount);
        if(index.normal_index >= 0 && std::size_t(index.normal_index) >= _normalCount)
            return format("a face refers to normal {} of {}", index.normal_index + std::int64_t{1}, _normalCount);
        if(index.texcoord_index >= 0 && std::size_t(index.texcoord_index) >= _textureCoordinateCount)
            return format("a face refers to texture coordinates {} of {}", index.texcoord_index + std::int64_t{1},
                _textureCoordinateCount);
        return {};
    }

    /* A run's triangles, checked and welded into `data`; no vertices when it has no triangles. A
       run of triangles only (what most exporters write) is welded from its corners as they are,
       without a copy; polygons are split as fans around their first corner */
    std::string mesh(std::span<const std::uint32_t> faceSizes, std::span<const Corner> corners, ObjMesh& data) {
        const bool asTheyAre = std::all_of(faceSizes.begin(), faceSizes.end(), [](std::uint32_t count) { return count == 3; });
        bool normals = false, textureCoordinates = false;
        for(const Corner& corner: corners) {
            if(std::string reason = check(corner); !reason.empty()) return reason;
            normals = normals || corner.normal_index >= 0;
            textureCoordinates = textureCoordinates || corner.texcoord_index >= 0;
        }
        _triangulated.clear();
        if(!asTheyAre) for(std::size_t face = 0, first = 0; face != faceSizes.size(); first += faceSizes[face], ++face) {
            /* Points and lines are left out */
            if(faceSizes[face] < 3) continue;
            for(std::size_t i = 2; i != faceSizes[face]; ++i) {
                const Corner triangle[]{corners[first], corners[first + i - 1], corners[first + i]};
                _triangulated.append(triangle, 3);
            }
        }
        const std::span<const Corner> triangles = asTheyAre ? corners : _triangulated.span();
        if(triangles.empty()) return {};
        if(triangles.size() > std::numeric_limits<std::uint32_t>::max()) return "an object has more than 2^32 triangle corners";
        weld(triangles, normals, textureCoordinates, data);
        return {};
    }

    /* Corners of the same indices first, then vertices of the same values welded: the values are
       gathered once per distinct corner, not once per triangle corner */
    void weld(std::span<const Corner> triangles, bool normals, bool textureCoordinates, ObjMesh& data) {
        _cornerRemap.resize(triangles.size());
        const std::size_t distinct = meshopt_generateVertexRemap(_cornerRemap.data(), nullptr, triangles.size(), triangles.data(),
            triangles.size(), sizeof(Corner));
        _firstCorner.resize(distinct);
        for(std::size_t c = triangles.size(); c-- != 0; ) _firstCorner[_cornerRemap[c]] = std::uint32_t(c);
        const std::size_t stride = 3 + (normals ? 3 : 0) + (textureCoordinates ? 2 : 0) + (_colors ? 3 : 0);
        _unindexed.resize(distinct*stride);
        float* value = _unindexed.data();
        for(const std::uint32_t first: _firstCorner) {
            const Corner& corner = triangles[first];
            value = std::copy_n(_parse.positions.data() + std::size_t(corner.vertex_index)*3, 3, value);
            if(normals) {
                if(corner.normal_index >= 0) value = std::copy_n(_parse.normals.data() + std::size_t(corner.normal_index)*3, 3, value);
                else value = std::fill_n(value, 3, 0.0f);
            }
            if(textureCoordinates) {
                if(corner.texcoord_index >= 0)
                    value = std::copy_n(_parse.textureCoordinates.data() + std::size_t(corner.texcoord_index)*2, 2, value);
                else value = std::fill_n(value, 2, 0.0f);
            }
            if(_colors) value = std::copy_n(_parse.colors.data() + std::size_t(corner.vertex_index)*3, 3, value);
        }
        _remap.resize(distinct);
        const std::size_t vertexCount = meshopt_generateVertexRemap(_remap.data(), nullptr, distinct, _unindexed.data(),
            distinct, stride*sizeof(float));

        data.vertexCount = std::uint32_t(vertexCount);
        /* Attributes one after another, as the importer gives every mesh */
        const std::size_t colorSize = _colors ? 4 : 0;
        const std::size_t normalOffset = vertexCount*3, textureOffset = normalOffset + (normals ? vertexCount*3 : 0),
            colorOffset = textureOffset + (textureCoordinates ? vertexCount*2 : 0), end = colorOffset + vertexCount*colorSize;
        data.vertexData.resize(end*sizeof(float));
        auto* const vertices = reinterpret_cast<float*>(data.vertexData.data());
        for(std::size_t d = 0; d != distinct; ++d) {
            const std::size_t v = _remap[d];
            const float* in = _unindexed.data() + d*stride;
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
            if(_colors) {
                float* color = std::copy_n(in, 3, vertices + colorOffset + v*4);
                *color = 1.0f;
            }
        }
        const auto count = std::uint32_t(vertexCount);
        data.attributes.emplace_back(MeshAttribute::Position, VertexFormat::Vector3, 0, count, 12);
        if(normals) data.attributes.emplace_back(MeshAttribute::Normal, VertexFormat::Vector3, normalOffset*4, count, 12);
        if(textureCoordinates)
            data.attributes.emplace_back(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, textureOffset*4, count, 8);
        if(_colors) data.attributes.emplace_back(MeshAttribute::Color, VertexFormat::Vector4, colorOffset*4, count, 16);

        const bool wide = vertexCount > 65536;
        data.indexType = wide ? MeshIndexType::UnsignedInt : MeshIndexType::UnsignedShort;
        data.indexData.resize(triangles.size()*(wide ? 4 : 2));
        if(wide) {
            auto* const indices = reinterpret_cast<std::uint32_t*>(data.indexData.data());
            for(std::size_t c = 0; c != triangles.size(); ++c) indices[c] = _remap[_cornerRemap[c]];
        } else for(std::size_t c = 0; c != triangles.size(); ++c) {
            const auto index = std::uint16_t(_remap[_cornerRemap[c]]);
            std::memcpy(data.indexData.data() + c*2, &index, 2);
        }
    }

    /* Hands what was made to the scene, which frees it */
    void keep() {
        aiScene& scene = *_out.scene;
        if(!_nodes.empty()) scene.mRootNode->addChildren(unsigned(_nodes.size()), _nodes.data());
        scene.mNumMeshes = unsigned(_meshes.size());
        scene.mMeshes = new aiMesh*[_meshes.size() ? _meshes.size() : 1];
        std::copy(_meshes.begin(), _meshes.end(), scene.mMeshes);
    }

    /* The default material, the material files' and one for each name no file defines */
    void materials() {
        aiScene& scene = *_out.scene;
        const std::size_t known = _parse.materials.size();
        scene.mNumMaterials = unsigned(1 + known + _parse.unknownMaterials.size());
        scene.mMaterials = new aiMaterial*[scene.mNumMaterials];
        scene.mMaterials[0] = makeDefaultMaterial(DefaultMaterialName);
        for(std::size_t m = 0; m != known; ++m) scene.mMaterials[1 + m] = makeMaterial(_parse.materials[m]);
        for(std::size_t m = 0; m != _parse.unknownMaterials.size(); ++m)
            scene.mMaterials[1 + known + m] = makeDefaultMaterial(_parse.unknownMaterials[m]);
    }

    const ObjParse& _parse;
    ObjScene& _out;
    const ObjDeadline _deadline;
    const std::size_t _positionCount, _normalCount, _textureCoordinateCount;
    const bool _colors;
    std::vector<aiNode*> _nodes;
    std::vector<aiMesh*> _meshes;
    /* Large arrays built value by value in memory of huge pages, each used again for every mesh */
    PageArray<Corner> _triangulated;
    PageArray<float> _unindexed;
    PageArray<unsigned> _cornerRemap, _remap;
    PageArray<std::uint32_t> _firstCorner;
};

}

bool isObjPath(std::string_view path) {
    if(path.size() < 4) return false;
    std::string suffix{path.substr(path.size() - 4)};
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return suffix == ".obj";
}

std::optional<ObjScene> readObj(std::string_view text, const std::string& name, const ConfinedFiles& files,
    const std::string& folder, std::chrono::steady_clock::time_point deadline, std::string& error)
{
    if(text.size() >= MaxObjFileSize) {
        error = format("cannot load the file: the OBJ file has {} bytes, more than the {} it may have", text.size(), MaxObjFileSize);
        return std::nullopt;
    }
    ObjScene out;
    std::optional<ObjParse> parse = parseObj(text, files, folder, deadline, out.missing, error);
    if(!parse) return std::nullopt;
    if(std::string reason = SceneBuilder{*parse, out, deadline}.build(name); !reason.empty()) {
        error = "cannot load the file: " + reason;
        return std::nullopt;
    }
    return out;
}

}
