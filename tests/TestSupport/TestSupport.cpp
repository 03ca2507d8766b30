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

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value): _name{name} {
    if(const char* previous = std::getenv(name)) _previous = previous;
    if(value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if(_previous) setenv(_name.c_str(), _previous->c_str(), 1);
    else unsetenv(_name.c_str());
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
