#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace LumaraEngine::TestSupport {

TemporaryFolder::TemporaryFolder() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for(;;) {
        _path = base / ("lumara-test-" + std::to_string(random()));
        if(std::filesystem::create_directory(_path)) break;
    }
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code error;
    std::filesystem::remove_all(_path, error);
}

std::filesystem::path TemporaryFolder::write(const std::string& relativePath, const std::string& contents) const {
    const std::filesystem::path file = _path / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out{file, std::ios::binary};
    out << contents;
    return file;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

std::filesystem::path sourceDirectory() {
    if(const char* dir = std::getenv("LUMARA_SOURCE_DIR")) return dir;
    return LUMARA_SOURCE_DIR_FALLBACK;
}

}
