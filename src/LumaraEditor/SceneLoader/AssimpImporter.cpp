#include "LumaraEditor/SceneLoader/AssimpImporter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glm/gtc/matrix_transform.hpp>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "Base/AnyImageImporter.h"
#include "Base/Format.h"
#include "Base/PluginRegistry.h"
#include "Base/RegularFile.h"
#include "Base/StbImageImporter.h"
#include "LumaraEditor/SceneLoader/AssimpRead.h"
#include "LumaraEditor/SceneLoader/ConfinedFiles.h"
#include "LumaraEditor/SceneLoader/ObjRead.h"
#include "LumaraEditor/SceneLoader/OpenDdlCheck.h"
#include "LumaraEditor/SceneLoader/SceneReadCheck.h"
#include "LumaraEditor/SceneLoader/TextMemory.h"

namespace LumaraEngine::Trade {

namespace {

/* -- Conversions ---------------------------------------------------------- */

Matrix4 toMatrix(const aiMatrix4x4& m) {
    Matrix4 out;
    for(int row = 0; row != 4; ++row) for(int column = 0; column != 4; ++column) out[column][row] = m[unsigned(row)][unsigned(column)];
    return out;
}

bool isIdentity(const Matrix4& m) {
    for(int c = 0; c != 4; ++c) for(int r = 0; r != 4; ++r)
        if(std::abs(m[c][r] - (c == r ? 1.0f : 0.0f)) > 1e-6f) return false;
    return true;
}

/* A number of the scene's metadata, whatever its stored type */
std::optional<double> metadataNumber(const aiMetadata* metadata, const char* key) {
    if(!metadata) return std::nullopt;
    for(unsigned i = 0; i != metadata->mNumProperties; ++i) {
        if(std::strcmp(metadata->mKeys[i].C_Str(), key) != 0) continue;
        const aiMetadataEntry& entry = metadata->mValues[i];
        if(!entry.mData) return std::nullopt;
        switch(entry.mType) {
            case AI_INT32: return double(*static_cast<const std::int32_t*>(entry.mData));
            case AI_UINT64: return double(*static_cast<const std::uint64_t*>(entry.mData));
            case AI_FLOAT: return double(*static_cast<const float*>(entry.mData));
            case AI_DOUBLE: return *static_cast<const double*>(entry.mData);
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

/* The transformation that brings a file stating its unit (in centimetres) and its axes (FBX) into
   metres and Y up; the identity for files that state neither */
Matrix4 unitAndAxes(const aiMetadata* metadata) {
    Matrix4 out{1.0f};
    const auto up = metadataNumber(metadata, "UpAxis"), front = metadataNumber(metadata, "FrontAxis"),
        coordinate = metadataNumber(metadata, "CoordAxis");
    if(up && front && coordinate && *up >= 0 && *up <= 2 && *front >= 0 && *front <= 2 && *coordinate >= 0 && *coordinate <= 2 &&
       *up != *front && *up != *coordinate && *front != *coordinate)
    {
        const auto axis = [&](double index, const char* signKey) {
            Vector3 v{0.0f};
            v[glm::length_t(index)] = metadataNumber(metadata, signKey).value_or(1.0) < 0 ? -1.0f : 1.0f;
            return v;
        };
        const Vector3 right = axis(*coordinate, "CoordAxisSign"), upward = axis(*up, "UpAxisSign"), forward = axis(*front, "FrontAxisSign");
        /* Rows: the file's right, up and front directions become X, Y and Z */
        Matrix4 axes{1.0f};
        for(int c = 0; c != 3; ++c) {
            axes[c][0] = right[c];
            axes[c][1] = upward[c];
            axes[c][2] = forward[c];
        }
        out = axes;
    }
    if(const auto unit = metadataNumber(metadata, "UnitScaleFactor"); unit && *unit > 0.0 && std::isfinite(*unit))
        out = glm::scale(Matrix4{1.0f}, Vector3{float(*unit/100.0)})*out;
    return out;
}

/* Whether Assimp takes a file for PLY: by its ".ply" suffix, and data without a suffix when "ply" is
   among its first 200 bytes in any case; a file starting with a "ply" line is checked whatever its
   suffix. `start` is the file's beginning, `path` its path (empty for data). */
bool isPly(std::string_view start, std::string_view path) {
    std::string lowered{path.substr(path.size() - std::min<std::size_t>(path.size(), 4))};
    if(path.empty()) lowered.assign(start.substr(0, 200));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool ply = path.empty() ? lowered.find("ply") != std::string::npos : lowered == ".ply";
    return ply || start.starts_with("ply\n") || start.starts_with("ply\r");
}

/* The byte size of a PLY scalar type, 0 for an unknown one */
std::size_t plyTypeSize(std::string_view type) {
    if(type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
    if(type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
    if(type == "int" || type == "uint" || type == "int32" || type == "uint32" || type == "float" || type == "float32") return 4;
    if(type == "double" || type == "float64") return 8;
    return 0;
}

/* Why the PLY file `contents` (a header, then its elements) cannot be given to Assimp, or nothing:
   this Assimp version reads a header that ends before its "end_header" line forever, spends
   minutes on elements a header declares beyond what the file holds, and makes room for a list as
   long as its count says before reading it. `headerLimit` bytes at most are searched for the
   header's end. Lists are checked against the bytes left after their count; a body that ends
   early or is damaged otherwise is left to Assimp. */
std::optional<std::string> plyError(std::string_view contents, std::size_t headerLimit) {
    const std::string_view start = contents.substr(0, headerLimit);
    /* The word alone on a line, the line ended */
    std::size_t end = std::string_view::npos, after = 0;
    for(std::size_t at = start.find("end_header"); at != std::string_view::npos && end == std::string_view::npos; at = start.find("end_header", at + 1)) {
        after = at + 10;
        while(after < start.size() && (start[after] == ' ' || start[after] == '\t')) ++after;
        if(at && (start[at - 1] == '\n' || start[at - 1] == '\r') && after < start.size() && (start[after] == '\n' || start[after] == '\r'))
            end = at;
    }
    if(end == std::string_view::npos) return std::string{"the PLY header has no end_header line"};
    if(contents[after] == '\r' && after + 1 < contents.size() && contents[after + 1] == '\n') ++after;
    const std::size_t body = after + 1;

    /* The elements and their properties; every element takes at least one byte after the header */
    struct Property {
        std::size_t size;                   /* a scalar's or a list item's size */
        std::size_t countSize;              /* a list's count size, 0 for a scalar */
    };
    struct Element {
        std::uint64_t count;
        std::vector<Property> properties;
    };
    std::vector<Element> elements;
    std::uint64_t elementCount = 0;
    bool ascii = false, bigEndian = false, known = true;
    std::istringstream header{std::string{start.substr(0, end)}};
    for(std::string line; std::getline(header, line);) {
        std::istringstream words{line};
        std::string keyword, first, second, third;
        words >> keyword;
        if(keyword == "format" && words >> first) {
            ascii = first == "ascii";
            bigEndian = first == "binary_big_endian";
        } else if(keyword == "element") {
            std::string countWord;
            if(!(words >> first >> countWord)) continue;
            /* A count past 64 bits or a negative one is none a file can hold; anything else that is
               no number is left to Assimp. The sum is checked, so that no counts wrap to a small one. */
            std::uint64_t count = 0;
            const char* const digits = countWord.data() + (countWord.starts_with('-') ? 1 : 0);
            const std::from_chars_result parsed = std::from_chars(digits, countWord.data() + countWord.size(), count);
            if(parsed.ec == std::errc::result_out_of_range || (parsed.ec == std::errc{} && digits != countWord.data() && count))
                return format("the PLY header declares an element count of {}", countWord);
            if(parsed.ec != std::errc{}) continue;
            if(__builtin_add_overflow(elementCount, count, &elementCount))
                return std::string{"the PLY header declares more elements than 64 bits count"};
            elements.push_back({count, {}});
        } else if(keyword == "property" && !elements.empty() && words >> first) {
            if(first == "list" && words >> second >> third) {
                const std::size_t countSize = plyTypeSize(second);
                /* Floating-point counts are left to Assimp */
                if(second == "float" || second == "float32" || second == "double" || second == "float64") known = false;
                elements.back().properties.push_back({plyTypeSize(third), countSize});
            } else elements.back().properties.push_back({plyTypeSize(first), 0});
            if(!elements.back().properties.back().size || (first == "list" && !elements.back().properties.back().countSize)) known = false;
        }
    }
    const std::uint64_t size = contents.size();
    if(elementCount > size - std::min<std::uint64_t>(size, end))
        return format("the PLY header declares {} elements, more than the file's {} bytes hold", elementCount, size);
    if(!known) return std::nullopt;

    const auto listError = [](std::uint64_t count, std::uint64_t left) {
        return format("the PLY file has a list of {} items where {} bytes are left", count, left);
    };
    std::size_t at = body;
    if(ascii) {
        /* Each item takes at least one character and a separator, the last one at least the character */
        const auto token = [&]() -> std::optional<std::string_view> {
            while(at < contents.size() && std::isspace(static_cast<unsigned char>(contents[at]))) ++at;
            if(at == contents.size()) return std::nullopt;
            const std::size_t first = at;
            while(at < contents.size() && !std::isspace(static_cast<unsigned char>(contents[at]))) ++at;
            return contents.substr(first, at - first);
        };
        for(const Element& element: elements) for(std::uint64_t i = 0; i != element.count; ++i)
            for(const Property& property: element.properties) {
                const std::optional<std::string_view> word = token();
                if(!word) return std::nullopt;
                if(!property.countSize) continue;
                std::int64_t count = 0;
                const std::errc failure = std::from_chars(word->data(), word->data() + word->size(), count).ec;
                if(failure == std::errc::result_out_of_range || (failure == std::errc{} && count < 0))
                    return format("the PLY file has a list of {} items", *word);
                if(failure != std::errc{}) return std::nullopt;
                const std::uint64_t left = size - at;
                if(std::uint64_t(count) > (left + 1)/2) return listError(std::uint64_t(count), left);
                for(std::uint64_t item = 0; item != std::uint64_t(count); ++item) if(!token()) return std::nullopt;
            }
        return std::nullopt;
    }
    for(const Element& element: elements) for(std::uint64_t i = 0; i != element.count; ++i)
        for(const Property& property: element.properties) {
            if(!property.countSize) {
                if(property.size > size - at) return std::nullopt;
                at += property.size;
                continue;
            }
            if(property.countSize > size - at) return std::nullopt;
            std::uint64_t count = 0;
            for(std::size_t byte = 0; byte != property.countSize; ++byte)
                count |= std::uint64_t(static_cast<unsigned char>(contents[at + (bigEndian ? property.countSize - 1 - byte : byte)])) << 8*byte;
            at += property.countSize;
            const std::uint64_t left = size - at;
            if(count > left/property.size) return listError(count, left);
            at += count*property.size;
        }
    return std::nullopt;
}

/* Whether Assimp takes a file for OpenGEX: by its ".ogex" suffix, or data without a suffix by
   OpenGEX words among its first 200 bytes. `start` is the file's beginning, `path` its path
   (empty for data). */
bool isOpenGex(std::string_view start, std::string_view path) {
    if(path.empty()) {
        const std::string_view head = start.substr(0, 200);
        return head.find("Metric") != std::string_view::npos || head.find("GeometryNode") != std::string_view::npos ||
            head.find("GeometryObject") != std::string_view::npos;
    }
    std::string suffix{path.substr(path.size() - std::min<std::size_t>(path.size(), 5))};
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return suffix == ".ogex";
}

/* The OBJ file at `path`, read in process: the parser and what is made of its data take memory
   linear in the file's size, check every index and end at the time limit of the read check, which
   is not needed then; nothing, with the reason printed, when it cannot be read */
std::optional<ObjScene> openObj(const std::string& path, const ConfinedFiles& files, const std::string& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{ReadCheckSeconds};
    /* Opened beneath its folders, as every file of a scene */
    const int fd = files.open(path);
    struct stat status;
    if(fd != -1 && ::fstat(fd, &status) == 0 && std::uint64_t(status.st_size) >= MaxObjFileSize) {
        ::close(fd);
        Error{} << "Trade::AssimpImporter::openFile(): cannot load the file: the OBJ file has" << std::uint64_t(status.st_size)
            << "bytes, more than the" << MaxObjFileSize << "it may have";
        return std::nullopt;
    }
    const std::optional<PageArray<char>> text = fd == -1 ? std::nullopt : readText(fd);
    if(!text) {
        Error{} << "Trade::AssimpImporter::openFile(): cannot read file" << path;
        return std::nullopt;
    }
    std::string error;
    std::optional<ObjScene> obj = readObj({text->data(), text->size()}, std::filesystem::path{path}.filename().string(), files,
        folder, deadline, error);
    if(!obj) {
        Error{} << "Trade::AssimpImporter::openFile():" << error;
        return std::nullopt;
    }
    if(!obj->missing.empty())
        Warning{} << "Trade::AssimpImporter::openFile(): the file" << obj->missing.front()
            << "is not beside the scene file; importing the scene without it";
    return obj;
}

/* How much of a file is searched for the end of a PLY header */
constexpr std::size_t PlyHeaderLimit = std::size_t{1} << 20;

/* The material textures that become images, with the attributes they go to */
struct TextureSlot {
    aiTextureType type;
    std::string_view attribute, coordinates;
};
constexpr TextureSlot TextureSlots[]{
    {aiTextureType_BASE_COLOR, MaterialAttribute::BaseColorTexture, MaterialAttribute::BaseColorTextureCoordinates},
    {aiTextureType_DIFFUSE, MaterialAttribute::BaseColorTexture, MaterialAttribute::BaseColorTextureCoordinates},
    {aiTextureType_NORMALS, MaterialAttribute::NormalTexture, MaterialAttribute::NormalTextureCoordinates},
    {aiTextureType_AMBIENT_OCCLUSION, MaterialAttribute::OcclusionTexture, MaterialAttribute::OcclusionTextureCoordinates},
    {aiTextureType_EMISSIVE, MaterialAttribute::EmissiveTexture, MaterialAttribute::EmissiveTextureCoordinates},
};

std::string texturePath(const aiMaterial& material, aiTextureType type, unsigned* coordinates = nullptr) {
    if(!material.GetTextureCount(type)) return {};
    aiString path;
    unsigned uvIndex = 0;
    if(material.GetTexture(type, 0, &path, nullptr, &uvIndex) != AI_SUCCESS) return {};
    if(coordinates) *coordinates = uvIndex;
    std::string out{path.C_Str()};
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

/* Up to `limit` bytes from the start of the regular file `path`, opened beneath the folders of
   `files`; its whole size in `size` when given. Nothing when it cannot be opened or read. */
std::optional<std::string> readBeneath(const ConfinedFiles& files, const std::string& path, std::uint64_t limit,
    std::uint64_t* size = nullptr)
{
    const int fd = files.open(path);
    if(fd == -1) return std::nullopt;
    struct stat status;
    const bool sized = ::fstat(fd, &status) == 0;
    if(size) *size = sized ? std::uint64_t(status.st_size) : 0;
    std::string text(sized ? std::size_t(std::min<std::uint64_t>(std::uint64_t(status.st_size), limit)) : 0, '\0');
    std::size_t done = 0;
    bool read = sized;
    while(read && done != text.size()) {
        const ssize_t got = ::read(fd, text.data() + done, text.size() - done);
        if(got > 0) done += std::size_t(got);
        else if(got == 0) text.resize(done);
        else read = errno == EINTR;
    }
    ::close(fd);
    if(!read) return std::nullopt;
    return text;
}

/* The scene Assimp reads of `data`, or of the file at `path` when it is not empty, after the
   checks of the formats whose readers fail on damaged files and the read check program; null, with
   the reason printed, when it cannot be read */
const aiScene* readWithAssimp(Assimp::Importer& importer, const ConfinedIOSystem& fileSystem, std::span<const char> data,
    const std::string& path, const std::string& folder, const std::string& projectRoot)
{
    const bool fromFile = !path.empty();
    const std::string where = fromFile ? "openFile():" : "openData():";
    /* The file is read beneath its folders, as Assimp's reads of it are */
    std::uint64_t size = data.size();
    std::optional<std::string> start = fromFile ? readBeneath(fileSystem.files(), path, PlyHeaderLimit, &size) :
        std::string{data.data(), std::min(data.size(), PlyHeaderLimit)};
    if(!start) {
        Error{} << "Trade::AssimpImporter::openFile(): cannot read file" << path;
        return nullptr;
    }
    if(isPly(*start, path)) {
        std::optional<std::string> whole = fromFile ? readBeneath(fileSystem.files(), path, MaxObjFileSize) :
            std::string{data.data(), data.size()};
        if(!whole) {
            Error{} << "Trade::AssimpImporter::openFile(): cannot read file" << path;
            return nullptr;
        }
        if(const std::optional<std::string> error = plyError(*whole, PlyHeaderLimit)) {
            Error{} << "Trade::AssimpImporter::" << Debug::nospace << where << "cannot load the file:" << *error;
            return nullptr;
        }
    }
    if(isOpenGex(*start, path)) {
        std::optional<std::string> text = fromFile ? readBeneath(fileSystem.files(), path, MaxObjFileSize) :
            std::string{data.data(), data.size()};
        if(!text) {
            Error{} << "Trade::AssimpImporter::openFile(): cannot read file" << path;
            return nullptr;
        }
        /* This Assimp version's OpenDDL parser reads some unfinished files forever and crashes on
           some damaged ones */
        if(const std::optional<std::string> error = checkOpenDdl(*text)) {
            Error{} << "Trade::AssimpImporter::" << Debug::nospace << where << "cannot load the file: the OpenGEX file is damaged:" << *error;
            return nullptr;
        }
    }
    /* This Assimp version's readers dereference what a damaged file leaves out (OpenGEX: a
       missing vertex array, COLLADA: an accessor past its array) and make room for whatever a
       count says: every file is read in a process of its own with limited time and memory
       first */
    const std::optional<std::string> error = failsReadCheck(path, data, fromFile ? projectRoot : std::string{},
        readMemoryLimit(size));
    if(error) {
        Error{} << "Trade::AssimpImporter::" << Debug::nospace << where << "cannot load the file:" << *error;
        return nullptr;
    }
    failedAssimpCheck().clear();
    const aiScene* const scene = fromFile ? importer.ReadFile(path, AssimpPostProcessing) :
        importer.ReadFileFromMemory(data.data(), data.size(), AssimpPostProcessing);
    /* Assimp may ask for a file more than once; the first refused one is the reason */
    if(!fileSystem.refused().empty()) {
        Error{} << "Trade::AssimpImporter::" << Debug::nospace << where << "refusing the file" << fileSystem.refused().front()
            << Debug::nospace << ": it lies outside the project and the file's folder";
        return nullptr;
    }
    /* Assimp goes on without a file the scene names (an OBJ's material file) when it finds it
       nowhere; the first one it asked for is the one the scene names */
    if(scene && !fileSystem.missing().empty()) {
        std::string missing = fileSystem.missing().front();
        if(missing.starts_with(folder + "/")) missing.erase(0, folder.size() + 1);
        Warning{} << "Trade::AssimpImporter::" << Debug::nospace << where << "the file" << missing
            << "is not beside the scene file; importing the scene without it";
    }
    if(!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
        Error{} << "Trade::AssimpImporter::" << Debug::nospace << where << "cannot load the file:"
            << (scene ? std::string{"the scene is incomplete"} :
                !failedAssimpCheck().empty() ? "the file fails the check " + failedAssimpCheck() :
                std::string{importer.GetErrorString()});
        return nullptr;
    }
    return scene;
}

}

struct AssimpImporter::State {
    struct Image {
        std::string name;
        std::int32_t embedded = -1;         /* index into the scene's textures */
        std::string file;                   /* path of an external image, read beneath `files` */
    };

    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    /* An OBJ file's scene and its meshes' data, read without Assimp */
    std::unique_ptr<aiScene> objScene;
    std::vector<ObjMesh> objMeshes;
    /* Objects in pre-order: the node, its parent object (−1 for none) and local transformation */
    std::vector<const aiNode*> nodes;
    std::vector<std::int32_t> parents;
    std::vector<Matrix4> transformations;
    std::unordered_map<std::string, std::uint32_t> objectByName;
    std::vector<Image> images;
    /* The folders its external images are read from */
    ConfinedFiles files;
    std::unordered_map<std::string, std::uint32_t> imageByPath;
    /* The file's one skin: joint names, their objects and inverse bind matrices */
    std::unordered_map<std::string, std::uint32_t> jointByName;
    std::vector<std::uint32_t> joints;
    std::vector<Matrix4> inverseBindMatrices;

    /* Each distinct texture path of the materials, embedded or a file beside the scene, as an
       image; the reason when the scene cannot be opened for one */
    std::string addImages(const aiScene& scene, bool fromFile, const ConfinedFiles& files, const std::string& folder) {
        std::unordered_set<std::string> missingTextures;
        for(unsigned m = 0; m != scene.mNumMaterials; ++m) {
            for(const TextureSlot& slot: TextureSlots) {
                const std::string texture = texturePath(*scene.mMaterials[m], slot.type);
                if(texture.empty() || imageByPath.count(texture)) continue;
                Image image;
                const auto [embedded, index] = scene.GetEmbeddedTextureAndIndex(texture.c_str());
                if(embedded) {
                    image.embedded = index;
                    image.name = std::filesystem::path{embedded->mFilename.C_Str()}.filename().string();
                } else {
                    const bool absolute = isAbsoluteFilePath(texture);
                    if(!absolute && hasUriScheme(texture))
                        return "refusing the texture " + texture + ": only relative paths are allowed";
                    if(!fromFile) return "the texture " + texture + " cannot be read from a file opened from memory";
                    std::optional<std::string> real;
                    if(!absolute) {
                        bool outside = false;
                        real = files.find(folder + "/" + texture, &outside);
                        if(outside) return "refusing the texture " + texture + ": it lies outside the project and the file's folder";
                    }
                    /* An absolute path is one of the machine the file was written on: never read as
                       it stands, its file is looked for beside the scene, and the scene comes without
                       the texture when it is not there */
                    if(!real) real = findBesideScene(files, folder, texture);
                    if(!real && !absolute) return "cannot open the texture " + texture;
                    if(!real) {
                        if(missingTextures.insert(texture).second)
                            Warning{} << "Trade::AssimpImporter::openFile(): the texture" << texture
                                << "is not beside the scene file; importing the scene without it";
                        continue;
                    }
                    image.file = *real;
                    image.name = std::filesystem::path{texture}.filename().string();
                }
                imageByPath.emplace(texture, std::uint32_t(images.size()));
                images.push_back(std::move(image));
            }
        }
        return {};
    }
};

AssimpImporter::AssimpImporter() = default;
AssimpImporter::~AssimpImporter() = default;

bool AssimpImporter::doIsOpened() const { return bool(_state); }
void AssimpImporter::doClose() { _state.reset(); }

bool AssimpImporter::doOpenData(std::span<const char> data) { return open(data, {}); }

bool AssimpImporter::doOpenFile(const std::string& path) { return open({}, path); }

bool AssimpImporter::open(std::span<const char> data, const std::string& path) {
    const bool fromFile = !path.empty();
    const std::string where = fromFile ? "openFile():" : "openData():";
    std::string folder;
    if(fromFile) {
        folder = std::filesystem::absolute(std::filesystem::path{path}).parent_path().string();
        if(folder.empty()) folder = ".";
    }
    const ConfinedFiles files = fromFile ? ConfinedFiles{{folder, configuration().value("projectRoot")}} : ConfinedFiles{};

    auto state = std::make_unique<State>();
    state->files = files;
    ConfinedIOSystem* const fileSystem = configureAssimpImporter(state->importer, files, folder);

    if(fromFile && !files.find(path)) {
        Error{} << "Trade::AssimpImporter::openFile(): cannot open file" << path;
        return false;
    }
    const aiScene* scene = nullptr;
    if(fromFile && isObjPath(path)) {
        std::optional<ObjScene> obj = openObj(path, files, folder);
        if(!obj) return false;
        state->objScene = std::move(obj->scene);
        state->objMeshes = std::move(obj->meshes);
        scene = state->objScene.get();
    } else {
        scene = readWithAssimp(state->importer, *fileSystem, data, path, folder, configuration().value("projectRoot"));
        if(!scene) return false;
    }
    state->scene = scene;
    const auto fail = [&](const std::string& message) {
        Error{} << "Trade::AssimpImporter::" << Debug::nospace << where << message;
        return false;
    };

    /* Names that animations and bones refer to */
    std::unordered_set<std::string> referenced;
    for(unsigned a = 0; a != scene->mNumAnimations; ++a)
        for(unsigned c = 0; c != scene->mAnimations[a]->mNumChannels; ++c)
            referenced.insert(scene->mAnimations[a]->mChannels[c]->mNodeName.C_Str());
    for(unsigned m = 0; m != scene->mNumMeshes; ++m)
        for(unsigned b = 0; b != scene->mMeshes[m]->mNumBones; ++b)
            referenced.insert(scene->mMeshes[m]->mBones[b]->mName.C_Str());

    /* Objects in pre-order, without recursion; the root is left out when it adds nothing */
    const aiNode* root = scene->mRootNode;
    const Matrix4 rootTransformation = unitAndAxes(scene->mMetaData)*toMatrix(root->mTransformation);
    const bool keepRoot = root->mNumMeshes || referenced.count(root->mName.C_Str()) || !isIdentity(rootTransformation);
    std::vector<std::pair<const aiNode*, std::int32_t>> stack;
    if(keepRoot) stack.emplace_back(root, -1);
    else for(unsigned i = root->mNumChildren; i-- != 0; ) stack.emplace_back(root->mChildren[i], -1);
    while(!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        if(!node) return fail("the node hierarchy has an empty node");
        if(state->nodes.size() >= (std::size_t{1} << 24)) return fail("the file has too many nodes");
        const auto object = std::uint32_t(state->nodes.size());
        state->nodes.push_back(node);
        state->parents.push_back(parent);
        state->transformations.push_back(node == root ? rootTransformation : toMatrix(node->mTransformation));
        state->objectByName.emplace(node->mName.C_Str(), object);
        for(unsigned i = 0; i != node->mNumMeshes; ++i)
            if(node->mMeshes[i] >= scene->mNumMeshes) return fail("a node refers to a mesh out of range");
        for(unsigned i = node->mNumChildren; i-- != 0; ) stack.emplace_back(node->mChildren[i], std::int32_t(object));
    }

    /* The skin: every bone of every mesh, once, in mesh order */
    for(unsigned m = 0; m != scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        for(unsigned b = 0; b != mesh.mNumBones; ++b) {
            const aiBone& bone = *mesh.mBones[b];
            const std::string name = bone.mName.C_Str();
            if(state->jointByName.count(name)) continue;
            const auto found = state->objectByName.find(name);
            if(found == state->objectByName.end()) return fail("the bone " + name + " names no node");
            state->jointByName.emplace(name, std::uint32_t(state->joints.size()));
            state->joints.push_back(found->second);
            state->inverseBindMatrices.push_back(toMatrix(bone.mOffsetMatrix));
        }
    }
    for(unsigned a = 0; a != scene->mNumAnimations; ++a)
        for(unsigned c = 0; c != scene->mAnimations[a]->mNumChannels; ++c) {
            const std::string name = scene->mAnimations[a]->mChannels[c]->mNodeName.C_Str();
            if(!state->objectByName.count(name)) return fail("an animation targets " + name + ", which names no node");
        }

    if(const std::string reason = state->addImages(*scene, fromFile, files, folder); !reason.empty()) return fail(reason);

    _state = std::move(state);
    return true;
}

/* -- Scenes and objects --------------------------------------------------- */

std::int32_t AssimpImporter::doDefaultScene() const { return 0; }
std::uint32_t AssimpImporter::doSceneCount() const { return 1; }
std::uint64_t AssimpImporter::doObjectCount() const { return _state->nodes.size(); }
std::string AssimpImporter::doObjectName(std::uint64_t id) const { return _state->nodes[std::size_t(id)]->mName.C_Str(); }

std::optional<SceneData> AssimpImporter::doScene(std::uint32_t) {
    const State& state = *_state;
    std::vector<std::pair<std::uint32_t, std::int32_t>> parents;
    std::vector<SceneObjectTransformation> transformations;
    std::vector<SceneObjectMesh> meshes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> skins;
    for(std::uint32_t object = 0; object != state.nodes.size(); ++object) {
        const aiNode& node = *state.nodes[object];
        parents.emplace_back(object, state.parents[object]);
        transformations.push_back({object, state.transformations[object]});
        bool skinned = false;
        for(unsigned i = 0; i != node.mNumMeshes; ++i) {
            const aiMesh& mesh = *state.scene->mMeshes[node.mMeshes[i]];
            meshes.push_back({object, node.mMeshes[i], mesh.mMaterialIndex < state.scene->mNumMaterials ? std::int32_t(mesh.mMaterialIndex) : -1});
            skinned = skinned || mesh.mNumBones;
        }
        if(skinned) skins.emplace_back(object, 0u);
    }
    SceneData scene{state.nodes.size()};
    scene.parents = std::move(parents);
    scene.transformations = std::move(transformations);
    scene.meshesMaterials = std::move(meshes);
    scene.skins = std::move(skins);
    return scene;
}

/* -- Images, textures, materials ------------------------------------------ */

std::uint32_t AssimpImporter::doImage2DCount() const { return std::uint32_t(_state->images.size()); }
std::string AssimpImporter::doImage2DName(std::uint32_t id) const { return _state->images[id].name; }

std::optional<ImageData2D> AssimpImporter::doImage2D(std::uint32_t id, std::uint32_t) {
    const State::Image& image = _state->images[id];
    AnyImageImporter decoder;
    if(image.embedded < 0) {
        /* Read beneath the scene's folders again, bounded as every image file is */
        std::string reason;
        const std::optional<std::string> bytes = _state->files.read(image.file, StbImageImporter::MaxImageDataSize, &reason);
        if(!bytes) {
            Error{} << "Trade::AssimpImporter::image2D(): cannot read" << reason;
            return std::nullopt;
        }
        if(!decoder.openData({bytes->data(), bytes->size()}) || !decoder.image2DCount()) {
            Error{} << "Trade::AssimpImporter::image2D(): cannot decode" << image.file;
            return std::nullopt;
        }
        return decoder.image2D(0);
    }
    const aiTexture& texture = *_state->scene->mTextures[image.embedded];
    if(!texture.pcData) {
        Error{} << "Trade::AssimpImporter::image2D(): embedded image" << id << "has no data";
        return std::nullopt;
    }
    /* Encoded bytes (a PNG, a JPEG, ...) */
    if(texture.mHeight == 0) {
        if(!decoder.openData({reinterpret_cast<const char*>(texture.pcData), texture.mWidth}) || !decoder.image2DCount()) {
            Error{} << "Trade::AssimpImporter::image2D(): cannot decode embedded image" << id;
            return std::nullopt;
        }
        return decoder.image2D(0);
    }
    /* Raw BGRA texels, top row first */
    const std::size_t width = texture.mWidth, height = texture.mHeight;
    if(width*height > StbImageImporter::MaxImageDataSize/4) {
        Error{} << "Trade::AssimpImporter::image2D(): embedded image" << id << "is" << width << Debug::nospace << "x"
            << Debug::nospace << height << Debug::nospace << ", more than the limit of" << StbImageImporter::MaxImageDataSize << "bytes";
        return std::nullopt;
    }
    std::vector<char> pixels(width*height*4);
    for(std::size_t y = 0; y != height; ++y) for(std::size_t x = 0; x != width; ++x) {
        const aiTexel& texel = texture.pcData[y*width + x];
        char* out = pixels.data() + ((height - 1 - y)*width + x)*4;
        out[0] = char(texel.r);
        out[1] = char(texel.g);
        out[2] = char(texel.b);
        out[3] = char(texel.a);
    }
    return ImageData2D{PixelFormat::RGBA8Unorm, Vector2i{int(width), int(height)}, std::move(pixels)};
}

std::uint32_t AssimpImporter::doTextureCount() const { return std::uint32_t(_state->images.size()); }
std::string AssimpImporter::doTextureName(std::uint32_t id) const { return _state->images[id].name; }

std::optional<TextureData> AssimpImporter::doTexture(std::uint32_t id) {
    return TextureData{TextureType::Texture2D, SamplerFilter::Linear, SamplerFilter::Linear, SamplerMipmap::Linear,
        {SamplerWrapping::Repeat, SamplerWrapping::Repeat, SamplerWrapping::Repeat}, id};
}

std::uint32_t AssimpImporter::doMaterialCount() const { return _state->scene->mNumMaterials; }

std::string AssimpImporter::doMaterialName(std::uint32_t id) const {
    aiString name;
    if(_state->scene->mMaterials[id]->Get(AI_MATKEY_NAME, name) != AI_SUCCESS) return {};
    return name.C_Str();
}

std::optional<MaterialData> AssimpImporter::doMaterial(std::uint32_t id) {
    const aiMaterial& material = *_state->scene->mMaterials[id];
    std::vector<MaterialAttributeData> attributes;

    aiColor4D color{1.0f, 1.0f, 1.0f, 1.0f};
    if(material.Get(AI_MATKEY_BASE_COLOR, color) != AI_SUCCESS) material.Get(AI_MATKEY_COLOR_DIFFUSE, color);
    float opacity = 1.0f;
    if(material.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity >= 0.0f && opacity < 1.0f) color.a *= opacity;
    attributes.push_back({std::string{MaterialAttribute::BaseColor}, Vector4{color.r, color.g, color.b, color.a}});

    float metalness = 0.0f, roughness = 1.0f;
    material.Get(AI_MATKEY_METALLIC_FACTOR, metalness);
    material.Get(AI_MATKEY_ROUGHNESS_FACTOR, roughness);
    attributes.push_back({std::string{MaterialAttribute::Metalness}, metalness});
    attributes.push_back({std::string{MaterialAttribute::Roughness}, roughness});

    aiColor3D emissive{0.0f, 0.0f, 0.0f};
    material.Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
    attributes.push_back({std::string{MaterialAttribute::EmissiveColor}, Vector3{emissive.r, emissive.g, emissive.b}});

    std::unordered_set<std::string_view> done;
    for(const TextureSlot& slot: TextureSlots) {
        if(done.count(slot.attribute)) continue;
        unsigned coordinates = 0;
        const std::string path = texturePath(material, slot.type, &coordinates);
        const auto image = _state->imageByPath.find(path);
        if(path.empty() || image == _state->imageByPath.end()) continue;
        attributes.push_back({std::string{slot.attribute}, image->second});
        attributes.push_back({std::string{slot.coordinates}, coordinates});
        done.insert(slot.attribute);
    }

    if(color.a < 1.0f) attributes.push_back({std::string{MaterialAttribute::AlphaBlend}, true});
    int twoSided = 0;
    if(material.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided)
        attributes.push_back({std::string{MaterialAttribute::DoubleSided}, true});
    return MaterialData{MaterialType::PbrMetallicRoughness, std::move(attributes)};
}

/* -- Meshes --------------------------------------------------------------- */

std::uint32_t AssimpImporter::doMeshCount() const { return _state->scene->mNumMeshes; }
std::string AssimpImporter::doMeshName(std::uint32_t id) const { return _state->scene->mMeshes[id]->mName.C_Str(); }

std::optional<MeshData> AssimpImporter::doMesh(std::uint32_t id, std::uint32_t) {
    if(!_state->objMeshes.empty()) {
        /* Handed over, not copied (megabytes of fresh memory for a large file): the import asks
           for each mesh once */
        ObjMesh& mesh = _state->objMeshes[id];
        if(mesh.handedOver) {
            Error{} << "Trade::AssimpImporter::mesh(): mesh" << id << "of the OBJ file was handed over already";
            return std::nullopt;
        }
        mesh.handedOver = true;
        return MeshData{MeshPrimitive::Triangles, std::move(mesh.indexData), mesh.indexType, std::move(mesh.vertexData),
            mesh.attributes, mesh.vertexCount};
    }
    const aiMesh& mesh = *_state->scene->mMeshes[id];
    const auto fail = [&](const std::string& message) -> std::optional<MeshData> {
        Error{} << "Trade::AssimpImporter::mesh(): mesh" << id << message;
        return std::nullopt;
    };
    const std::size_t count = mesh.mNumVertices;
    if(!mesh.mVertices || !count) return fail("has no positions");
    if(!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) return fail("has no triangles");

    std::vector<char> vertexData;
    std::vector<MeshAttributeData> layout;
    /* Attributes one after another, each 4-byte aligned */
    const auto add = [&](MeshAttribute name, VertexFormat format, std::size_t elementSize, std::uint16_t arraySize, auto&& write) {
        const std::size_t offset = (vertexData.size() + 3)/4*4;
        vertexData.resize(offset + count*elementSize);
        for(std::size_t v = 0; v != count; ++v) write(v, vertexData.data() + offset + v*elementSize);
        layout.emplace_back(name, format, offset, std::uint32_t(count), std::int32_t(elementSize), arraySize);
    };
    const auto vector3 = [](const aiVector3D* source) {
        return [source](std::size_t v, char* out) {
            const Vector3 value{source[v].x, source[v].y, source[v].z};
            std::memcpy(out, &value, sizeof(value));
        };
    };

    add(MeshAttribute::Position, VertexFormat::Vector3, sizeof(Vector3), 0, vector3(mesh.mVertices));
    if(mesh.mNormals) add(MeshAttribute::Normal, VertexFormat::Vector3, sizeof(Vector3), 0, vector3(mesh.mNormals));
    if(mesh.mNormals && mesh.mTangents && mesh.mBitangents)
        add(MeshAttribute::Tangent, VertexFormat::Vector4, sizeof(Vector4), 0, [&](std::size_t v, char* out) {
            const Vector3 normal{mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z};
            const Vector3 tangent{mesh.mTangents[v].x, mesh.mTangents[v].y, mesh.mTangents[v].z};
            const Vector3 bitangent{mesh.mBitangents[v].x, mesh.mBitangents[v].y, mesh.mBitangents[v].z};
            const Vector4 value{tangent, glm::dot(glm::cross(normal, tangent), bitangent) < 0.0f ? -1.0f : 1.0f};
            std::memcpy(out, &value, sizeof(value));
        });
    for(unsigned set = 0; set != AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh.mTextureCoords[set]; ++set)
        add(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, sizeof(Vector2), 0, [&](std::size_t v, char* out) {
            const Vector2 value{mesh.mTextureCoords[set][v].x, mesh.mTextureCoords[set][v].y};
            std::memcpy(out, &value, sizeof(value));
        });
    if(mesh.mColors[0])
        add(MeshAttribute::Color, VertexFormat::Vector4, sizeof(Vector4), 0, [&](std::size_t v, char* out) {
            const Vector4 value{mesh.mColors[0][v].r, mesh.mColors[0][v].g, mesh.mColors[0][v].b, mesh.mColors[0][v].a};
            std::memcpy(out, &value, sizeof(value));
        });

    /* Joints and weights: the four largest influences of each vertex, normalised */
    if(mesh.mNumBones) {
        std::vector<std::array<std::pair<float, std::uint32_t>, 4>> influences(count);
        for(unsigned b = 0; b != mesh.mNumBones; ++b) {
            const aiBone& bone = *mesh.mBones[b];
            const std::uint32_t joint = _state->jointByName.at(bone.mName.C_Str());
            for(unsigned w = 0; w != bone.mNumWeights; ++w) {
                const aiVertexWeight& weight = bone.mWeights[w];
                if(weight.mVertexId >= count) return fail("has a bone weight for vertex " + std::to_string(weight.mVertexId) + " out of range");
                auto& slots = influences[weight.mVertexId];
                const auto smallest = std::min_element(slots.begin(), slots.end());
                if(weight.mWeight > smallest->first) *smallest = {weight.mWeight, joint};
            }
        }
        const bool wide = _state->joints.size() > 256;
        add(MeshAttribute::JointIds, wide ? VertexFormat::UnsignedShort : VertexFormat::UnsignedByte, wide ? 8 : 4, 4,
            [&](std::size_t v, char* out) {
                for(std::size_t i = 0; i != 4; ++i) {
                    const std::uint32_t joint = influences[v][i].first > 0.0f ? influences[v][i].second : 0;
                    std::memcpy(out + i*(wide ? 2 : 1), &joint, wide ? 2 : 1);   /* little-endian: the low bytes */
                }
            });
        add(MeshAttribute::Weights, VertexFormat::Float, 16, 4, [&](std::size_t v, char* out) {
            float sum = 0.0f;
            for(const auto& influence: influences[v]) sum += std::max(influence.first, 0.0f);
            for(std::size_t i = 0; i != 4; ++i) {
                const float weight = sum > 0.0f ? std::max(influences[v][i].first, 0.0f)/sum : 0.0f;
                std::memcpy(out + i*4, &weight, 4);
            }
        });
    }

    /* Triangles only (points and lines were dropped, polygons triangulated) */
    const bool wide = count > 65536;
    const std::size_t indexSize = wide ? 4 : 2;
    std::vector<char> indices;
    indices.reserve(std::size_t(mesh.mNumFaces)*3*indexSize);
    for(unsigned f = 0; f != mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if(face.mNumIndices != 3 || !face.mIndices) return fail("has a face that is not a triangle");
        for(unsigned i = 0; i != 3; ++i) {
            if(face.mIndices[i] >= count)
                return fail("has index " + std::to_string(face.mIndices[i]) + " out of range for " + std::to_string(count) + " vertices");
            const std::uint32_t index = face.mIndices[i];
            const std::size_t at = indices.size();
            indices.resize(at + indexSize);
            std::memcpy(indices.data() + at, &index, indexSize);   /* little-endian: the low bytes */
        }
    }
    return MeshData{MeshPrimitive::Triangles, std::move(indices), wide ? MeshIndexType::UnsignedInt : MeshIndexType::UnsignedShort,
        std::move(vertexData), std::move(layout), std::uint32_t(count)};
}

/* -- Skins ---------------------------------------------------------------- */

std::uint32_t AssimpImporter::doSkin3DCount() const { return _state->joints.empty() ? 0 : 1; }
std::string AssimpImporter::doSkin3DName(std::uint32_t) const { return {}; }

std::optional<SkinData3D> AssimpImporter::doSkin3D(std::uint32_t) {
    return SkinData3D{_state->joints, _state->inverseBindMatrices};
}

/* -- Animations ----------------------------------------------------------- */

std::uint32_t AssimpImporter::doAnimationCount() const { return _state->scene->mNumAnimations; }
std::string AssimpImporter::doAnimationName(std::uint32_t id) const { return _state->scene->mAnimations[id]->mName.C_Str(); }

std::optional<AnimationData> AssimpImporter::doAnimation(std::uint32_t id) {
    const aiAnimation& animation = *_state->scene->mAnimations[id];
    const double ticksPerSecond = animation.mTicksPerSecond > 0.0 ? animation.mTicksPerSecond : 25.0;

    struct PendingTrack {
        AnimationTrackType type;
        AnimationTrackTarget target;
        std::uint32_t object;
        std::vector<float> keys, values;
        std::size_t components;
    };
    std::vector<PendingTrack> pending;
    for(unsigned c = 0; c != animation.mNumChannels; ++c) {
        const aiNodeAnim& channel = *animation.mChannels[c];
        const std::uint32_t object = _state->objectByName.at(channel.mNodeName.C_Str());
        const auto track = [&](AnimationTrackTarget target, AnimationTrackType type, std::size_t components, unsigned keyCount,
            auto&& key)
        {
            if(!keyCount) return;
            PendingTrack out{type, target, object, {}, {}, components};
            for(unsigned k = 0; k != keyCount; ++k) key(k, out);
            pending.push_back(std::move(out));
        };
        track(AnimationTrackTarget::Translation3D, AnimationTrackType::Vector3, 3, channel.mPositionKeys ? channel.mNumPositionKeys : 0,
            [&](unsigned k, PendingTrack& out) {
                const aiVectorKey& key = channel.mPositionKeys[k];
                out.keys.push_back(float(key.mTime/ticksPerSecond));
                out.values.insert(out.values.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
            });
        track(AnimationTrackTarget::Rotation3D, AnimationTrackType::Quaternion, 4, channel.mRotationKeys ? channel.mNumRotationKeys : 0,
            [&](unsigned k, PendingTrack& out) {
                const aiQuatKey& key = channel.mRotationKeys[k];
                out.keys.push_back(float(key.mTime/ticksPerSecond));
                /* Stored x, y, z, w */
                out.values.insert(out.values.end(), {key.mValue.x, key.mValue.y, key.mValue.z, key.mValue.w});
            });
        track(AnimationTrackTarget::Scaling3D, AnimationTrackType::Vector3, 3, channel.mScalingKeys ? channel.mNumScalingKeys : 0,
            [&](unsigned k, PendingTrack& out) {
                const aiVectorKey& key = channel.mScalingKeys[k];
                out.keys.push_back(float(key.mTime/ticksPerSecond));
                out.values.insert(out.values.end(), {key.mValue.x, key.mValue.y, key.mValue.z});
            });
    }

    /* One byte array: each track's keys, then its values */
    std::size_t size = 0;
    for(const PendingTrack& track: pending) size += (track.keys.size() + track.values.size())*sizeof(float);
    std::vector<char> data(size);
    std::vector<AnimationTrackData> tracks;
    std::size_t offset = 0;
    for(const PendingTrack& track: pending) {
        std::memcpy(data.data() + offset, track.keys.data(), track.keys.size()*sizeof(float));
        const auto* keys = reinterpret_cast<const float*>(data.data() + offset);
        offset += track.keys.size()*sizeof(float);
        std::memcpy(data.data() + offset, track.values.data(), track.values.size()*sizeof(float));
        const char* values = data.data() + offset;
        offset += track.values.size()*sizeof(float);
        tracks.push_back({track.type, track.type, track.target, track.object,
            StridedArrayView<const float>{keys, track.keys.size(), std::ptrdiff_t(sizeof(float))},
            StridedArrayView<const char>{values, track.keys.size(), std::ptrdiff_t(track.components*sizeof(float))},
            AnimationInterpolation::Linear, AnimationExtrapolation::Constant, AnimationExtrapolation::Constant});
    }
    return AnimationData{std::move(data), std::move(tracks)};
}

namespace {

/* Makes the importer known by name while this library is loaded */
struct Registration {
    Registration() {
        PluginRegistry::registerImporter("AssimpImporter", []() -> std::unique_ptr<AbstractImporter> {
            return std::make_unique<AssimpImporter>();
        });
    }
    ~Registration() { PluginRegistry::unregisterImporter("AssimpImporter"); }
} registration;

}

}
