/* Texture compression cold and warm, in two rows.

   The cache row compiles a 4096×4096 and a 1024×1024 image with an empty tile cache (every tile
   encoded by basisu), then again with the cache filled (every tile read), and prints both times
   and their ratio. The anchor is the cold run; the goal is a warm run under a tenth of it,
   encoding no tile.

   The cores row compiles two 2048×2048 images with an empty cache and prints its time against
   the anchor of the basisu program compressing the same tiles (the padded tiles of every level,
   written as PNG files beforehand) with the same settings, one process per core, and the CPU use
   of the compile: user and system time of the process and its children / wall time / cores. The
   goals are a ratio of at most 1.2 and a CPU use of at least 0.8. The anchor's files must be the
   cache's files, byte for byte, or the row is no like-for-like comparison.

   ImageCompressionBenchmark [--small]   (--small: 1024², 256² and two 512², for a quick check)

   Exits with 1 when the warm run encoded a tile or took a tenth of the cold one or more, or when
   the anchor's files differ from the cache's. */

#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xxhash.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "Base/Format.h"
#include "Base/ImageData.h"
#include "Base/PluginRegistry.h"
#include "Base/PngImageConverter.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Tools/ImageTools.h"

using namespace LumaraEngine;

namespace {

/* A picture with detail everywhere, so that no two tiles are alike */
Trade::ImageData2D picture(int size, int seed) {
    Image2D image = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {size, size});
    for(int y = 0; y != size; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(image.mutablePixels().rowData(std::size_t(y)));
        for(int x = 0; x != size; ++x) {
            row[4*x + 0] = std::uint8_t(x*255/size + seed);
            row[4*x + 1] = std::uint8_t(y*255/size);
            row[4*x + 2] = std::uint8_t((x*y) >> 9);
            row[4*x + 3] = 255;
        }
    }
    return Trade::ImageData2D{std::move(image)};
}

std::map<std::string, std::filesystem::file_time_type> tileFiles(const std::filesystem::path& cache) {
    std::map<std::string, std::filesystem::file_time_type> out;
    std::error_code error;
    for(const auto& entry: std::filesystem::directory_iterator{cache, error})
        if(entry.path().extension() == ".basis") out[entry.path().filename().string()] = entry.last_write_time();
    return out;
}

/* XXH3-64 of every tile file of the cache */
std::multiset<std::uint64_t> tileDigests(const std::filesystem::path& cache) {
    std::multiset<std::uint64_t> out;
    std::error_code error;
    for(const auto& entry: std::filesystem::directory_iterator{cache, error})
        if(entry.path().extension() == ".basis")
            if(const std::optional<std::vector<char>> bytes = readFileBytes(entry.path().string()))
                out.insert(XXH3_64bits(bytes->data(), bytes->size()));
    return out;
}

/* User plus system seconds of this process and of its waited-for children */
double cpuSeconds() {
    double seconds = 0.0;
    for(const int who: {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec)*1e-6 +
                   double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec)*1e-6;
    }
    return seconds;
}

/* Runs each argument vector as a process, at most `parallel` at a time; false when one could not
   start or did not exit with 0 */
bool runAll(const std::vector<std::vector<std::string>>& commands, unsigned parallel) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    bool good = true;
    unsigned running = 0;
    std::size_t next = 0;
    while(next != commands.size() || running) {
        if(next != commands.size() && running < parallel) {
            std::vector<char*> argv;
            for(const std::string& argument: commands[next]) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            pid_t pid;
            if(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) ++running;
            else good = false;
            ++next;
            continue;
        }
        int status = 0;
        if(waitpid(-1, &status, 0) <= 0) break;
        --running;
        if(!WIFEXITED(status) || WEXITSTATUS(status) != 0) good = false;
    }
    posix_spawn_file_actions_destroy(&actions);
    return good;
}

/* The padded tiles of every level of `image` as the compiler cuts them, for a side that is a
   power of two from 256 on (so that every tile is whole): 256×256 with a 2-texel border that
   wraps around */
std::vector<Image2D> paddedTiles(const Image2D& image) {
    std::vector<Image2D> levels;
    levels.push_back(ImageTools::allocateWithSameFormat(image, image.size()));
    std::memcpy(levels.back().mutableData().data(), image.data().data(), image.data().size());
    int count = 1;
    while((image.size().x >> count) >= 256) ++count;
    std::unique_ptr<Trade::AbstractImageConverter> resizer = PluginRegistry::instantiateImageConverter("StbResizeImageConverter");
    if(std::optional<std::vector<Image2D>> mips = ImageTools::generateMips(image, *resizer, count - 1))
        for(Image2D& mip: *mips) levels.push_back(std::move(mip));
    std::vector<Image2D> tiles;
    for(const Image2D& level: levels) {
        const int perRow = level.size().x/256, rows = level.size().y/256;
        for(int i = 0; i != perRow*rows; ++i) {
            tiles.push_back(ImageTools::allocateWithFormat(level.format(), Vector2i{260}));
            ImageTools::tile(level, tiles.back(), Vector2i{256}, i, Vector2i{2});
        }
    }
    return tiles;
}

/* Points the editor at a project in `root` with two image records, each linking the picture of
   its own name in `file`: `names[i]`, `sizes[i]` pixels a side, made with seed `seed + i`. False
   when the project does not parse */
bool openImagesProject(LumaraEditor& editor, const std::filesystem::path& root, const std::string& file,
    const std::array<std::string, 2>& names, const std::array<int, 2>& sizes, int seed)
{
    std::ostringstream quiet;
    Debug silence{&quiet};
    Warning silenceWarnings{&quiet};
    EditorData& data = editor._editorData;
    std::string json = "{\"images\": {";
    for(std::size_t i = 0; i != names.size(); ++i)
        json += (i ? ", \"" : "\"") + names[i] + "\": {\"link\": {\"file\": \"" + file + "\", \"name\": \"" + names[i] + "\"}}";
    json += "}}";
    if(!data.projectFile.parse(json)) return false;
    data.projectData->setRoot(root.string());
    for(std::size_t i = 0; i != names.size(); ++i)
        data.resources->images.add(FileLink{file, names[i]}, picture(sizes[i], seed + int(i)));
    editor._assetCompiler->reset(editor);
    return true;
}

struct Folder {
    Folder() {
        std::random_device random;
        for(;;) {
            path = std::filesystem::temp_directory_path()/("lumara-benchmark-" + std::to_string(random()));
            if(std::filesystem::create_directory(path)) break;
        }
    }
    ~Folder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

}

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    const int large = small ? 1024 : 4096, medium = small ? 256 : 1024;

    /* An editor root and a project of their own */
    Folder root, project;
    for(const char* name: {"shaders", "deploy", "js", "fonts"}) std::filesystem::create_directories(root.path/name);
    setenv("LUMARA_EDITOR_ROOT", root.path.c_str(), 1);
    setenv("LUMARA_APP_DIR", (root.path/"app").c_str(), 1);
    setenv("SHELL", "/bin/sh", 1);
    PluginRegistry::setImageConverterDefault("BasisImageConverter", "path", LUMARA_BENCHMARK_BASISU);
    PluginRegistry::setImporterDefault("BasisImporter", "path", LUMARA_BENCHMARK_BASISU);

    std::unique_ptr<LumaraEditor> editor;
    {
        std::ostringstream quiet;
        Debug silence{&quiet};
        Warning silenceWarnings{&quiet};
        editor = std::make_unique<LumaraEditor>(std::string_view{});
    }
    if(!openImagesProject(*editor, project.path, "images.png", {"large", "medium"}, {large, medium}, 0)) return 1;
    EditorData& data = editor->_editorData;
    AssetCompiler& compiler = *editor->_assetCompiler;

    const auto run = [&] {
        const auto start = std::chrono::steady_clock::now();
        {
            std::ostringstream quiet;
            Debug silence{&quiet};
            compiler.compileImages();
            editor->_jobSystem->waitForIdle();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    const double cold = run();
    const auto coldFiles = tileFiles(project.path/"cache");
    const double warm = run();
    const auto warmFiles = tileFiles(project.path/"cache");
    std::size_t encoded = 0;
    for(const auto& [name, time]: warmFiles) {
        const auto found = coldFiles.find(name);
        if(found == coldFiles.end() || found->second != time) ++encoded;
    }

    /* The cores row: a project of its own, so that its cache starts empty */
    Folder coresProject, anchorFolder;
    const int side = small ? 512 : 2048;
    if(!openImagesProject(*editor, coresProject.path, "cores.png", {"left", "right"}, {side, side}, 2)) return 1;
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const double cpuBefore = cpuSeconds();
    const double coresCold = run();
    const double coresCpu = (cpuSeconds() - cpuBefore)/coresCold/double(cores);

    /* The anchor: the same tiles as PNG files, then basisu with the converter's arguments */
    std::vector<std::vector<std::string>> commands;
    for(const char* key: {"left", "right"}) {
        for(const Image2D& tile: paddedTiles(data.sceneData->_images[compiler.imageInstance(key)])) {
            const std::string name = format("tile-{}", commands.size());
            const std::string png = (anchorFolder.path/(name + ".png")).string();
            if(!Trade::PngImageConverter{}.convertToFile(tile, png)) return 1;
            commands.push_back({LUMARA_BENCHMARK_BASISU, "-file", png, "-output_file",
                (anchorFolder.path/(name + ".basis")).string(), "-comp_level", "2", "-max_threads", "1",
                "-no_multithreading", "-y_flip"});
        }
    }
    const auto anchorStart = std::chrono::steady_clock::now();
    const double anchorCpuBefore = cpuSeconds();
    const bool anchorRan = runAll(commands, cores);
    const double anchor = std::chrono::duration<double>(std::chrono::steady_clock::now() - anchorStart).count();
    const double anchorCpu = (cpuSeconds() - anchorCpuBefore)/anchor/double(cores);
    const bool sameFiles = anchorRan && tileDigests(anchorFolder.path) == tileDigests(coresProject.path/"cache");

    const std::size_t empty = std::size_t(std::count_if(
        data.sceneData->_basisDatas.begin(), data.sceneData->_basisDatas.end(),
        [](const auto& tiles) { return !tiles.empty() && tiles.front().size() == 0; }));
    std::printf("images %dx%d and %dx%d, %zu tiles in the cache, %d workers\n", large, large, medium, medium,
        warmFiles.size(), int(editor->_jobSystem->workerCount()));
    std::printf("cold (anchor, every tile encoded) %.3f s\n", cold);
    std::printf("warm (every tile read)            %.3f s, %zu tiles encoded\n", warm, encoded);
    std::printf("warm / cold                       %.4f (goal: below 0.1 and 0 tiles encoded)\n", warm/cold);
    std::printf("\ntwo images %dx%d, %zu tiles, %u cores\n", side, side, commands.size(), cores);
    std::printf("anchor (basisu, one process per core) %.3f s, CPU use %.2f\n", anchor, anchorCpu);
    std::printf("cold compile                          %.3f s, CPU use %.2f (goal: at least 0.8)\n", coresCold, coresCpu);
    std::printf("cold / anchor                         %.3f (goal: at most 1.2)\n", coresCold/anchor);
    if(!sameFiles) std::printf("error: the anchor's tile files are not the cache's, the row compares different work\n");
    if(empty) std::printf("warning: %zu images have tiles that failed to encode\n", empty);
    return encoded == 0 && warm < 0.1*cold && sameFiles ? 0 : 1;
}
