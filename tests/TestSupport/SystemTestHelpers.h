#pragma once
// Stand-in programs (shell scripts) found first in PATH, for tests of what the editor starts
// (openers, dialogs, shells), and the shared helper that sets environment variables for one test.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace LumaraEngine::SystemTest {

using TestSupport::ScopedEnvironment;

// A folder of stand-in programs put in front of PATH while the object lives.
class FakePrograms {
public:
    FakePrograms();
    // Writes an executable /bin/sh script named `name` with `body` after the "#!/bin/sh" line.
    void add(const std::string& name, const std::string& body) const;
    const std::filesystem::path& folder() const { return _folder.path(); }

private:
    TestSupport::TemporaryFolder _folder;
    std::optional<ScopedEnvironment> _path;
};

// The NUL-separated fields of a file (a stand-in's log of its arguments).
std::vector<std::string> readFields(const std::filesystem::path& file);

}
