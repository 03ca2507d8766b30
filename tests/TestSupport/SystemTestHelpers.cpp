/*
 * Lets a test shadow real commands with shell scripts and split the NUL-separated log of such a
 * script into strings.
 */
#include "SystemTestHelpers.h"

#include <cstdlib>
#include <fstream>

namespace LumaraEngine::SystemTest {

FakePrograms::FakePrograms() {
    const char* path = std::getenv("PATH");
    // _folder is declared before _path, so on destruction PATH is restored first and the folder
    // removed after.
    _path.emplace("PATH", _folder.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
}

void FakePrograms::add(const std::string& name, const std::string& body) const {
    const std::filesystem::path file = _folder.write(name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

std::vector<std::string> readFields(const std::filesystem::path& file) {
    const std::string text = TestSupport::readFile(file);
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each NUL ends a field: "a\0\0" gives "a" and "", and text after the last NUL is dropped.
    for(std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        fields.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return fields;
}

}
