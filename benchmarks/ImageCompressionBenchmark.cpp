/* Texture compression cold and warm: compiles a 4096×4096 and a 1024×1024 image with an empty
   tile cache (every tile encoded by basisu), then again with the cache filled (every tile read),
   and prints both times and their ratio. The anchor is the cold run; the goal is a warm run under
   a tenth of it, encoding no tile.

   ImageCompressionBenchmark [--small]   (--small: 1024×1024 and 256×256, for a quick check) */

#include <algorithm>
#include <chrono>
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
        EditorData& data = editor->_editorData;
        if(!data.projectFile.parse(R"({"images": {
            "large": {"link": {"file": "images.png", "name": "large"}},
            "medium": {"link": {"file": "images.png", "name": "medium"}}
        }})")) return 1;
        data.projectData->setRoot(project.path.string());
        data.resources->images.add(FileLink{"images.png", "large"}, picture(large, 0));
        data.resources->images.add(FileLink{"images.png", "medium"}, picture(medium, 1));
        editor->_assetCompiler->reset(*editor);
    }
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

    const std::size_t empty = std::size_t(std::count_if(
        data.sceneData->_basisDatas.begin(), data.sceneData->_basisDatas.end(),
        [](const auto& tiles) { return !tiles.empty() && tiles.front().size() == 0; }));
    std::printf("images %dx%d and %dx%d, %zu tiles in the cache, %d workers\n", large, large, medium, medium,
        warmFiles.size(), int(editor->_jobSystem->workerCount()));
    std::printf("cold (anchor, every tile encoded) %.3f s\n", cold);
    std::printf("warm (every tile read)            %.3f s, %zu tiles encoded\n", warm, encoded);
    std::printf("warm / cold                       %.4f (goal: below 0.1 and 0 tiles encoded)\n", warm/cold);
    if(empty) std::printf("warning: %zu images have tiles that failed to encode\n", empty);
    return encoded == 0 && warm < 0.1*cold ? 0 : 1;
}
