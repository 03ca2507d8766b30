// A kill sweep of packaging (not a unit test): it packages a copy of the example project, with a
// large extra file, through the editor program again and again, kills each run with SIGKILL after
// a random delay within the time a whole packaging takes, and checks after every kill that each
// file of the deploy folder is whole: the extra file is all of its old or all of its new content,
// the index page is complete and every other file has the bytes of the packaging before. A final
// packaging must then leave no temporary file (".<name>.XXXXXXXX.tmp") behind. The packaging
// program test kills at a few chosen steps; this sweeps the whole run.
//
//   cmake --build build --target PackageKillSweep LumaraEditor
//   build/tests/PackageKillSweep --kills 100
//
// Options: --kills N (default 60), --seed S (the delays are a function of the seed), --size MB
// (of the extra file, default 100), --keep (leave the temporary folder). Exit code 0 when every
// check passed.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../EditorProcess.h"

namespace {

namespace fs = std::filesystem;
using LumaraEngine::EditorProcess;

std::string readFile(const fs::path& path) {
    std::ifstream file{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, std::istreambuf_iterator<char>{}};
}

void writeFile(const fs::path& path, std::size_t size, char fill) {
    std::ofstream file{path, std::ios::binary|std::ios::trunc};
    const std::string block(std::size_t{1} << 20, fill);
    for(std::size_t written = 0; written < size; written += block.size())
        file.write(block.data(), std::streamsize(std::min(block.size(), size - written)));
}

std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for(const fs::directory_entry& entry: fs::recursive_directory_iterator{folder})
        if(entry.is_regular_file()) files.emplace(fs::relative(entry.path(), folder).string(), readFile(entry.path()));
    return files;
}

std::size_t temporariesBelow(const fs::path& folder) {
    std::size_t count = 0;
    for(const fs::directory_entry& entry: fs::recursive_directory_iterator{folder}) {
        const std::string name = entry.path().filename().string();
        if(name.starts_with(".") && name.ends_with(".tmp")) ++count;
    }
    return count;
}

bool allOf(const std::string& bytes, std::size_t size, char fill) {
    return bytes.size() == size && bytes.find_first_not_of(fill) == std::string::npos;
}

}

int main(int argc, char** argv) {
    unsigned kills = 60, sizeMegabytes = 100;
    std::uint64_t seed = 1;
    bool keep = false;
    for(int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if(option == "--keep") {
            keep = true;
            continue;
        }
        if(i + 1 == argc) {
            std::cerr << "PackageKillSweep: " << option << " needs a value (see the source's header for the options)\n";
            return 2;
        }
        const char* value = argv[++i];
        if(option == "--kills") kills = unsigned(std::strtoul(value, nullptr, 10));
        else if(option == "--seed") seed = std::strtoull(value, nullptr, 10);
        else if(option == "--size") sizeMegabytes = unsigned(std::strtoul(value, nullptr, 10));
        else {
            std::cerr << "PackageKillSweep: unknown option " << option << "\n";
            return 2;
        }
    }

    std::string folderTemplate = (fs::temp_directory_path()/"lumara-package-kill-XXXXXX").string();
    if(!::mkdtemp(folderTemplate.data())) {
        std::cerr << "PackageKillSweep: cannot create a temporary folder\n";
        return 2;
    }
    const fs::path folder = folderTemplate;
    ::setenv("LUMARA_APP_DIR", (folder/"app").c_str(), 1);
    ::setenv("SHELL", "/bin/sh", 1);
    const fs::path project = folder/"hello";
    fs::copy(fs::path{LUMARA_SOURCE_DIR}/"examples"/"hello", project, fs::copy_options::recursive);
    for(const char* generated: {"cache", "deploy", "node_modules", ".editor", "js/index.js", "package-lock.json"})
        fs::remove_all(project/generated);
    const std::size_t size = std::size_t(sizeMegabytes) << 20;
    const fs::path extra = project/"static"/"big.bin";
    const fs::path deploy = project/"deploy";
    const std::vector<std::string> arguments{"--windowless", "--project", (project/"hello.lmp").string(), "--package"};
    const auto package = [&] { return EditorProcess{LUMARA_EDITOR_PROGRAM, arguments, folder}.finish(); };

    /* The packaging before, with the old extra file; it also tells how long a whole run takes */
    writeFile(extra, size, 'A');
    const auto start = std::chrono::steady_clock::now();
    const EditorProcess::Result first = package();
    const auto runTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if(first.exitCode != 0) {
        std::cerr << "PackageKillSweep: the first packaging failed:\n" << first.output;
        return 1;
    }
    const std::map<std::string, std::string> before = filesBelow(deploy);
    writeFile(extra, size, 'B');
    std::cout << "A whole packaging takes " << runTime.count() << " ms; killing " << kills << " runs\n";

    std::mt19937_64 random{seed};
    unsigned failures = 0, finishedByThemselves = 0, newExtraFiles = 0;
    std::size_t mostTemporaries = 0;
    for(unsigned kill = 0; kill != kills; ++kill) {
        EditorProcess editor{LUMARA_EDITOR_PROGRAM, arguments, folder};
        const auto delay = std::chrono::milliseconds{
            std::uniform_int_distribution<std::int64_t>{0, runTime.count()}(random)};
        /* Reading the output meanwhile keeps the editor from blocking on a full pipe */
        const bool ended = editor.waitForOutput("Packaging successful!", delay);
        editor.kill();
        const EditorProcess::Result result = editor.finish();
        if(result.exitCode == 0 || ended) ++finishedByThemselves;

        for(const auto& [name, bytes]: filesBelow(deploy)) {
            bool whole;
            if(name == "big.bin") {
                whole = allOf(bytes, size, 'A') || allOf(bytes, size, 'B');
                newExtraFiles += allOf(bytes, size, 'B');
            } else if(name == "index.html") {
                whole = bytes.ends_with("</html>\n");
            } else {
                const auto old = before.find(name);
                whole = old != before.end() && old->second == bytes;
            }
            if(!whole) {
                ++failures;
                std::cerr << "Kill " << kill << " after " << delay.count() << " ms: " << name << " (" << bytes.size()
                    << " bytes) is neither the old nor a whole new file\n";
            }
        }
        mostTemporaries = std::max(mostTemporaries, temporariesBelow(deploy));
        /* Put the old extra file back now and then, so that later kills see both versions */
        if(kill % 2 == 1) writeFile(extra, size, kill % 4 == 1 ? 'A' : 'B');
    }

    const EditorProcess::Result last = package();
    const std::size_t leftOver = temporariesBelow(deploy);
    std::cout << kills << " kills, " << finishedByThemselves << " runs ended before their kill, " << newExtraFiles
        << " times the new extra file in place; at most " << mostTemporaries << " temporary files after a kill, "
        << leftOver << " after the final packaging\n";
    if(last.exitCode != 0) {
        std::cerr << "PackageKillSweep: the final packaging failed:\n" << last.output;
        ++failures;
    }
    if(leftOver != 0) ++failures;
    if(!keep) fs::remove_all(folder);
    else std::cout << "Kept " << folder.string() << "\n";
    return failures == 0 ? 0 : 1;
}
