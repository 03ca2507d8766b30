// A fuzz driver for file imports (not a unit test): for every scene format (glTF and GLB, OBJ with
// its .mtl and texture, PLY, COLLADA, OpenGEX, FBX) and every image container besides PNG (Radiance
// HDR, TGA, BMP and JPEG written with stb's writer, DDS and KTX2 of each kind the importers read,
// Basis Universal .basis and KTX2, OpenEXR in half and float channels, and the seed files of
// ImportSeeds beside this file: GIF, PSD raw and PackBits, WebP, TIFF, JPEG 2000, ICO, PLY files
// whose counts wrap or pass 64 bits, or whose list is an item longer than the file, and an OBJ file
// of an exponent past the largest int) it mutates the format's seeds and imports each mutated file
// into a project in a temporary folder through the scene loader, as `loadFile` does
// (`SceneLoader::loadScene` in drop mode, or `SceneLoader::loadImage`). A failed import must leave
// the project and its resources as they were. Before each input it prints the input's number, the
// options that run it alone and the file it is written to; crashes and sanitizer reports end the
// run, and so does an input that takes longer than the time limit. Either way the input is written
// to "import-fuzz-crash<suffix>" (or "-hang") in the working folder, for --replay.
//
// Imported-scene cache entries are fuzzed too (format ".lmescene"): the entry an import of the OBJ
// quad writes, and the same with a compressed image of the largest width, mutated and sealed again
// (so that most reach the reader past their digest) as the entry of that quad, which is then
// imported. Their keys name the run's project folder, so such an input is run again with the same
// --seed, --format .lmescene and --first rather than with --replay.
//
// Build it with AddressSanitizer and UndefinedBehaviorSanitizer (the build folder of
// `scripts/test --sanitize` has it) and run 2,000 inputs per format:
//
//   scripts/test --sanitize        (or configure build-sanitize with the flags that script uses)
//   cmake --build build-sanitize --target FileImportFuzz
//   UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-sanitize/tests/FileImportFuzz --runs 2000
//
// Options: --runs N (inputs per format, default 2000), --seed S (the run is a function of the seed:
// input i of a format is the same in every run with the same seed), --first I (start at input I,
// to reproduce one), --format SUFFIX (only that format, ".dds"; a suffix of no format, or a format
// without seeds, ends the run before any input with exit code 2), --timeout SECONDS (per input,
// default 60), --replay FILE (import one file, chosen by its suffix, and print what was printed).
// Exit code 0 when every input passed.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#include <sanitizer/common_interface_defs.h>
#define LUMARA_FUZZ_SANITIZER 1
#endif

#include <stb_image_write.h>

#include "Base/Debug.h"
#include "FuzzSupport.h"
#include "Base/Format.h"
#include "Base/PluginRegistry.h"
#include "ContainerImageFiles.h"
#include "ImageFiles.h"
#include "LumaraEditor/BasisTools.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/SceneLoader/SceneCacheFile.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "SceneCacheEntries.h"
#include "SceneFiles.h"

using namespace LumaraEngine;

/* Assimp's readers leak on some damaged files; those leaks are the library's, not the imports' */
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libassimp.so\n";
}

namespace {

/* The input being run, for the crash and hang handlers, which may only use what is
   async-signal-safe: the bytes, their size and the file names are plain globals */
const char* currentInput = nullptr;
std::size_t currentSize = 0;
char crashFile[64] = "import-fuzz-crash";
char hangFile[64] = "import-fuzz-hang";

void dumpInput(const char* path) {
    TestSupport::writeFileFromSignal(path, currentInput, currentSize);
}

void onCrash() {
    dumpInput(crashFile);
    TestSupport::writeErrorFromSignal("\nFileImportFuzz: the input was written to ");
    TestSupport::writeErrorFromSignal(crashFile);
    TestSupport::writeErrorFromSignal("\n");
}

void onCrashSignal(int signal) {
    onCrash();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onTimeout(int) {
    dumpInput(hangFile);
    TestSupport::writeErrorFromSignal("\nFileImportFuzz: an input took too long; it was written to ");
    TestSupport::writeErrorFromSignal(hangFile);
    TestSupport::writeErrorFromSignal("\n");
    std::_Exit(3);
}

/* Values that headers and counts meet: sizes, limits, signs */
constexpr std::uint32_t Words[]{0, 1, 2, 3, 4, 6, 0x7f, 0x80, 0xff, 0x100, 0xffff, 0x10000, 100000, 0x7fffffff, 0x80000000,
    0xfffffffe, 0xffffffff};
/* Tokens of the text formats, so that mutations reach their branches */
const char* const Tokens[]{
    " ", "\n", "-", "0", "1", "-1", "99999", "1e38", "nan", "inf", "/", "//", "f ", "v ", "vt ", "vn ", "o ", "g ", "usemtl ",
    "mtllib ", "map_Kd ../../x.png", "element vertex 999999999\n", "property list uchar int vertex_indices\n", "end_header\n",
    "<node>", "</node>", "<p>0 1 2 3 4 5</p>", "count=\"99999999\"", "<init_from>../../../etc/passwd</init_from>",
    "{", "}", "$node1", "ref {$geometry1}", "float[3]", "unsigned_int32[3] {{0, 1, 9}}", "Metric", "\"", "Model:", ";",
};

// One change of the bytes: a bit flipped, a byte or a 32-bit word set, a token or random bytes
// inserted, a span removed or repeated, or the end cut off.
void mutate(std::string& bytes, bool text, TestSupport::FuzzRandom& random) {
    if(bytes.empty()) bytes = "x";
    const std::size_t at = random.below(bytes.size());
    switch(random.below(text ? 8 : 7)) {
        case 0: bytes[at] = char(bytes[at] ^ (1 << random.below(8))); break;
        case 1: bytes[at] = char(random.below(256)); break;
        case 2: {
            const std::uint32_t word = Words[random.below(std::size(Words))];
            const std::size_t where = at & ~std::size_t{3};
            if(where + 4 <= bytes.size()) std::memcpy(bytes.data() + where, &word, 4);
            break;
        }
        case 3: {
            std::string inserted;
            for(std::size_t n = random.below(8) + 1; n; --n) inserted += char(random.below(256));
            bytes.insert(at, inserted);
            break;
        }
        case 4: bytes.erase(at, random.below(32) + 1); break;
        case 5: {
            const std::size_t length = std::min<std::size_t>(random.below(128) + 1, bytes.size() - at);
            bytes.insert(at, bytes.substr(at, length));
            break;
        }
        case 6: bytes.resize(at + 1); break;
        case 7: bytes.insert(at, Tokens[random.below(std::size(Tokens))]); break;
    }
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

bool writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out{path, std::ios::binary|std::ios::trunc};
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// The tests' known 4×4 picture as a PNG file.
bool writeKnownPng(const std::string& path) {
    std::vector<char> rows;
    for(int y = 3; y >= 0; --y) {
        const std::string row = TestSupport::knownPixels(4).substr(std::size_t(y)*16, 16);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    return PluginRegistry::instantiateImageConverter("PngImageConverter")->convertToFile(
        Image2D{PixelFormat::RGBA8Unorm, {4, 4}, std::move(rows)}, path);
}

// One format: its suffix, whether its files are text, whether it is a scene, and its seeds.
struct Format {
    std::string suffix;
    bool text = false, scene = false;
    std::vector<std::string> seeds;
};

// Whether files of `suffix` are scenes rather than images.
bool isSceneSuffix(std::string_view suffix) {
    for(const char* scene: {".gltf", ".glb", ".obj", ".ply", ".dae", ".ogex", ".fbx", ".lmescene"})
        if(suffix == scene) return true;
    return false;
}

// The fixture of the scene loader's tests named `name`.
std::string sceneFixture(const char* name) {
    return readBytes(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data"/name);
}

std::string base64(std::string_view bytes) {
    constexpr const char* Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for(std::size_t at = 0; at < bytes.size(); at += 3) {
        std::uint32_t group = 0;
        for(std::size_t i = 0; i != 3; ++i) group = group << 8 | (at + i < bytes.size() ? std::uint8_t(bytes[at + i]) : 0);
        for(std::size_t i = 0; i != 4; ++i) out += at + i <= bytes.size() ? Digits[(group >> (18 - 6*i)) & 63] : '=';
    }
    return out;
}

// A triangle with indices as glTF, its buffer a data URI, or as GLB, its buffer the binary chunk.
std::string gltfTriangle(bool binary) {
    std::string buffer;
    const float positions[]{0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint16_t indices[]{0, 1, 2, 0};
    buffer.append(reinterpret_cast<const char*>(positions), sizeof(positions));
    buffer.append(reinterpret_cast<const char*>(indices), sizeof(indices));
    const std::string uri = binary ? "" : R"(, "uri": "data:application/octet-stream;base64,)" +
        base64(buffer) + "\"";
    std::string json = format(R"({{"asset": {{"version": "2.0"}}, "buffers": [{{"byteLength": 44{}}}],
"bufferViews": [{{"buffer": 0, "byteLength": 36}}, {{"buffer": 0, "byteOffset": 36, "byteLength": 6}}],
"accessors": [{{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}},
  {{"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}}],
"meshes": [{{"primitives": [{{"attributes": {{"POSITION": 0}}, "indices": 1}}]}}],
"nodes": [{{"mesh": 0, "name": "Triangle"}}], "scenes": [{{"nodes": [0]}}], "scene": 0}})", uri);
    if(!binary) return json;
    json.resize((json.size() + 3)/4*4, ' ');
    std::string out{"glTF"};
    const auto append = [&](std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
    append(2);
    append(std::uint32_t(12 + 8 + json.size() + 8 + buffer.size()));
    append(std::uint32_t(json.size()));
    out += "JSON" + json;
    append(std::uint32_t(buffer.size()));
    return out + "BIN" + std::string(1, '\0') + buffer;
}

// The seeds stb's writer makes of the known pixels: Radiance HDR (flat, and run-length encoded,
// which it does from 8 pixels wide), TGA (raw and run-length encoded), BMP (24 and 32 bits) and
// JPEG.
std::vector<Format> stbFormats() {
    const auto written = [](const auto& write) {
        std::string out;
        write(+[](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<const char*>(data),
            std::size_t(size)); }, &out);
        return out;
    };
    const std::vector<std::uint8_t> rgba = TestSupport::samplePixels(4), rgb = TestSupport::samplePixels(3);
    std::vector<float> floats;
    for(const std::uint8_t value: rgb) floats.push_back(value/64.0f);
    const int size = TestSupport::KnownSize;
    Format hdr{".hdr", false, false, {}}, tga{".tga", false, false, {}}, bmp{".bmp", false, false, {}}, jpg{".jpg", false, false, {}};
    hdr.seeds.push_back(written([&](auto write, void* out) { stbi_write_hdr_to_func(write, out, size, size, 3, floats.data()); }));
    hdr.seeds.push_back(written([&](auto write, void* out) { stbi_write_hdr_to_func(write, out, 2*size, size/2, 3, floats.data()); }));
    for(const int rle: {0, 1}) {
        stbi_write_tga_with_rle = rle;
        tga.seeds.push_back(written([&](auto write, void* out) { stbi_write_tga_to_func(write, out, size, size, 4, rgba.data()); }));
    }
    bmp.seeds.push_back(written([&](auto write, void* out) { stbi_write_bmp_to_func(write, out, size, size, 3, rgb.data()); }));
    bmp.seeds.push_back(written([&](auto write, void* out) { stbi_write_bmp_to_func(write, out, size, size, 4, rgba.data()); }));
    jpg.seeds.push_back(written([&](auto write, void* out) { stbi_write_jpg_to_func(write, out, size, size, 3, rgb.data(), 90); }));
    return {hdr, tga, bmp, jpg};
}

// The seeds: written here from the tests' own writers, then the files of `seedFolder` by suffix.
std::vector<Format> makeFormats(const std::string& seedFolder, const TestSupport::TemporaryFolder& work) {
    using namespace TestSupport;
    std::vector<Format> formats{
        {".gltf", true, true, {gltfTriangle(false), sceneFixture("skinned.gltf")}},
        {".glb", false, true, {gltfTriangle(true), sceneFixture("skinned.glb")}},
        {".obj", true, true, {objQuad(), objQuad("quad.mtl", "f 1 2 3\nf -1 -2 -3\n"), objQuad("missing.mtl")}},
        {".ply", true, true, {plyTriangle(), plyTriangle("-5")}},
        {".dae", true, true, {colladaHierarchy(), colladaHierarchy("../outside.png", "3")}},
        {".ogex", true, true, {ogexTriangle(), ogexTriangle("7")}},
        {".fbx", true, true, {}},
        {".dds", false, false, {}},
        {".ktx2", false, false, {}},
        {".basis", false, false, {}},
    };
    formats.push_back({".exr", false, false, {exrFile(work.path(), true), exrFile(work.path(), false)}});
    for(Format& stb: stbFormats()) formats.push_back(std::move(stb));
    const auto seedsOf = [&formats](std::string_view suffix) -> std::vector<std::string>& {
        return std::find_if(formats.begin(), formats.end(), [&](const Format& format) { return format.suffix == suffix; })->seeds;
    };
    const std::string fbx = writeFbx(work, colladaHierarchy(), "seed.fbx");
    if(!fbx.empty()) seedsOf(".fbx").push_back(readBytes(fbx));

    constexpr DdsPixelFormat Bgra8{0x41, 0, 32, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}};
    seedsOf(".dds") = {
        ddsFile(Bgra8, 4, 4, knownPixels(4, {2, 1, 0, 3})),
        ddsFile({0x40, 0, 24, {0xff0000, 0x00ff00, 0x0000ff, 0}}, 4, 4, knownPixels(3)),
        ddsFile({0x20001, 0, 16, {0xff, 0, 0, 0xff00}}, 4, 4, knownPixels(2)),
        ddsFile({0x4, 113}, 4, 4, knownPixels(4) + knownPixels(4)),
        ddsFile({}, 4, 4, knownPixels(4), 28),
        ddsFile({}, 4, 4, knownPixels(4), 88),
        ddsFile({0x4, fourCC("DXT1")}, 4, 4, knownPixels(2).substr(0, 8)),
        ddsFile({}, 4, 4, knownPixels(1), 98),
    };
    seedsOf(".ktx2") = {
        ktx2File(37, 1, 4, 4, knownPixels(4)),
        ktx2File(44, 1, 4, 4, knownPixels(4)),
        ktx2File(9, 1, 4, 4, knownPixels(1)),
        ktx2File(97, 2, 4, 4, knownPixels(4) + knownPixels(4)),
        ktx2File(37, 1, 4, 4, zstdCompressed(knownPixels(4)), 2, 64),
        ktx2File(145, 1, 4, 4, knownPixels(1)),
    };

    /* Basis Universal files from the program, of the known picture */
    const std::string png = (work.path()/"seed.png").string();
    if(writeKnownPng(png)) {
        std::string error;
        const std::string program = LUMARA_BASISU;
        for(const auto& [name, flags]: std::vector<std::pair<std::string, std::vector<std::string>>>{
            {"etc1s.basis", {}}, {"uastc.basis", {"-uastc"}}, {"etc1s.ktx2", {"-ktx2"}}, {"uastc.ktx2", {"-ktx2", "-uastc"}}})
        {
            std::vector<std::string> arguments{program, "-file", png, "-output_file", (work.path()/name).string()};
            arguments.insert(arguments.end(), flags.begin(), flags.end());
            if(Trade::runBasisProgram(arguments, work.path().string(), error))
                seedsOf(name.ends_with(".basis") ? ".basis" : ".ktx2").push_back(readBytes(work.path()/name));
            else std::cerr << "FileImportFuzz: no " << name << " seed: " << error << "\n";
        }
    }

    std::error_code error;
    for(const auto& entry: std::filesystem::directory_iterator{seedFolder, error}) {
        const std::string suffix = entry.path().extension().string();
        auto found = std::find_if(formats.begin(), formats.end(), [&](const Format& format) { return format.suffix == suffix; });
        if(found == formats.end()) found = formats.insert(formats.end(), Format{suffix, false, false, {}});
        found->seeds.push_back(readBytes(entry.path()));
    }
    return formats;
}

// Imports the file at `path` into fresh editor data over `projectRoot`; false, with the reason,
// when a failed import changed the project. `log` receives everything the import printed.
bool exercise(const std::string& path, bool scene, const std::string& projectRoot, JobSystem& jobs, std::uint64_t& imported,
    std::string& log, std::string& failure)
{
    std::ostringstream out;
    {
        Debug debug{&out};
        Warning warning{&out};
        Error error{&out};
        EditorData data;
        data.projectData->setRoot(projectRoot);
        const auto snapshot = [&data] {
            std::string text = *RapidJsonUtils::jsonToString(data.projectFile.project()) +
                *RapidJsonUtils::jsonToString(data.projectFile.originals());
            for(const AbstractResourceManager& manager: data.resources->managers)
                text += format(" {}:{}/{}", manager.managerName(), manager.size(), manager.dataSize());
            return text;
        };
        const std::string before = snapshot();
        const std::unique_ptr<SceneLoader> loader = SceneLoader::create(jobs);
        const SceneLoader::Result result = scene ? loader->loadScene(path, data, LoadMode::Drop, {}) : loader->loadImage(path, data);
        if(result.success) ++imported;
        else if(snapshot() != before) failure = "the failed import changed the project";
    }
    log = out.str();
    return failure.empty();
}

/* The scene whose imported-scene cache entry the ".lmescene" inputs are, in the project folder */
constexpr const char* CachedScenePath = "models/cached.obj";

// The cache entry format: entries of the OBJ quad at `CachedScenePath` in `project` (imported once to
// write one). Nothing when that import writes none.
std::optional<Format> cacheEntryFormat(const TestSupport::TemporaryFolder& project, JobSystem& jobs) {
    const std::string scene = (project.path()/CachedScenePath).string();
    project.write(CachedScenePath, TestSupport::objQuad());
    std::uint64_t imported = 0;
    std::string log, failure;
    exercise(scene, true, project.path().string(), jobs, imported, log, failure);
    const std::string entry = readBytes(sceneCacheEntryPath((project.path()/"cache").string(), scene));
    if(entry.size() <= 40) return std::nullopt;
    return Format{".lmescene", false, true,
        {entry, TestSupport::entryWithWidestImage(entry, std::uint32_t(CompressedPixelFormat::Bc1RGBUnorm))}};
}

}

int main(int argc, char** argv) {
    std::uint64_t runs = 2000, first = 0, seed = 1;
    unsigned timeout = 60;
    std::string seedFolder = LUMARA_IMPORT_SEEDS_DIR, replay, only;
    for(int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if(!value) {
            std::cerr << "FileImportFuzz: " << option << " needs a value (see the source's header for the options)\n";
            return 2;
        }
        ++i;
        if(option == "--runs") runs = std::strtoull(value, nullptr, 10);
        else if(option == "--first") first = std::strtoull(value, nullptr, 10);
        else if(option == "--seed") seed = std::strtoull(value, nullptr, 10);
        else if(option == "--timeout") timeout = unsigned(std::strtoul(value, nullptr, 10));
        else if(option == "--format") only = value;
        else if(option == "--replay") replay = value;
        else {
            std::cerr << "FileImportFuzz: unknown option " << option << "\n";
            return 2;
        }
    }

    /* The project: the OBJ's material and texture, the COLLADA texture and the glTF fixture's
       buffer and texture beside the file */
    const TestSupport::TemporaryFolder project, work;
    const std::string projectRoot = project.path().string();
    project.write("models/quad.mtl", TestSupport::objMaterial());
    for(const char* file: {"skinned.bin", "skinned.png"}) project.write(std::string{"models/"} + file, sceneFixture(file));
    for(const char* texture: {"models/quad.png", "models/paint.png", "outside.png"})
        if(!writeKnownPng((project.path()/texture).string())) {
            std::cerr << "FileImportFuzz: cannot write " << texture << "\n";
            return 2;
        }
    PluginRegistry::setImporterDefault("BasisImporter", "path", LUMARA_BASISU);
    JobSystem jobs{2, true};

#ifdef LUMARA_FUZZ_SANITIZER
    __sanitizer_set_death_callback(onCrash);
#endif
    /* The sanitizers handle the faults themselves and call the death callback; their handlers
       must not be replaced */
    std::signal(SIGABRT, onCrashSignal);
#ifndef LUMARA_FUZZ_SANITIZER
    for(const int signal: {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, onCrashSignal);
#endif
    std::signal(SIGALRM, onTimeout);

    if(!replay.empty()) {
        const std::string bytes = readBytes(replay);
        const std::string suffix = std::filesystem::path{replay}.extension().string();
        const std::string path = (project.path()/("models/input" + suffix)).string();
        writeBytes(path, bytes);
        currentInput = bytes.data();
        currentSize = bytes.size();
        std::uint64_t imported = 0;
        std::string log, failure;
        const bool passed = exercise(path, isSceneSuffix(suffix), projectRoot, jobs, imported, log, failure);
        std::cout << log << (passed ? (imported ? "passed, imported\n" : "passed, refused\n") : "failed: " + failure + "\n");
        return passed ? 0 : 1;
    }

    std::vector<Format> formats = makeFormats(seedFolder, work);
    if(std::optional<Format> entries = cacheEntryFormat(project, jobs)) formats.push_back(std::move(*entries));
    else std::cerr << "FileImportFuzz: no imported-scene cache entry was written for " << CachedScenePath << "\n";
    /* A format asked for that has no seeds would run nothing and pass */
    if(!only.empty() && std::none_of(formats.begin(), formats.end(), [&](const Format& format) { return format.suffix == only; })) {
        std::cerr << "FileImportFuzz: no format " << only << "; the formats are";
        for(const Format& format: formats) std::cerr << " " << format.suffix;
        std::cerr << "\n";
        return 2;
    }
    for(const Format& format: formats) if((only.empty() || format.suffix == only) && format.seeds.empty()) {
        std::cerr << "FileImportFuzz: no seeds for " << format.suffix << "\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    for(std::size_t f = 0; f != formats.size(); ++f) {
        const Format& format = formats[f];
        if(!only.empty() && format.suffix != only) continue;
        std::snprintf(crashFile, sizeof(crashFile), "import-fuzz-crash%s", format.suffix.c_str());
        std::snprintf(hangFile, sizeof(hangFile), "import-fuzz-hang%s", format.suffix.c_str());
        /* A cache entry goes where the cached scene's import reads it */
        const bool entry = format.suffix == ".lmescene";
        const std::string scenePath = (project.path()/CachedScenePath).string();
        const std::string path = entry ? sceneCacheEntryPath((project.path()/"cache").string(), scenePath) :
            (project.path()/("models/input" + format.suffix)).string();
        std::uint64_t imported = 0;
        std::string bytes, log, failure;
        for(std::uint64_t i = first; i != first + runs; ++i) {
            TestSupport::FuzzRandom random{(seed*0x100000001b3ull ^ i) + 0x9e3779b97f4a7c15ull*(f + 1)};
            bytes = format.seeds[random.below(format.seeds.size())];
            for(std::size_t count = 1 + random.below(8); count; --count) mutate(bytes, format.text, random);
            if(entry && bytes.size() >= 40 && std::uint64_t{TestSupport::entryU32At(bytes, 12)} <= bytes.size() - 40)
                TestSupport::sealEntry(bytes);
            if(!writeBytes(path, bytes)) {
                std::cerr << "FileImportFuzz: cannot write " << path << "\n";
                return 2;
            }

            /* Named before it runs, so that a crash or hang names it */
            const std::string input = LumaraEngine::format("FileImportFuzz: {} input {} (--seed {} --format {} --first {} --runs 1)",
                format.suffix, i, seed, format.suffix, i);
            std::cerr << input << ": " << path << "\n";
            currentInput = bytes.data();
            currentSize = bytes.size();
            ::alarm(timeout);
            const bool passed = exercise(entry ? scenePath : path, format.scene, projectRoot, jobs, imported, log, failure);
            ::alarm(0);
            if(!passed) {
                dumpInput(crashFile);
                std::cerr << input << ": " << failure << "; written to " << crashFile << "\n" << log;
                return 1;
            }
        }
        currentInput = nullptr;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << format.suffix << ": " << runs << " inputs, " << imported << " imported, " << seconds << " s" << std::endl;
    }
    std::cout << "FileImportFuzz: every input passed" << std::endl;
    return 0;
}
