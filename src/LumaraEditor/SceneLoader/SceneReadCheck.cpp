/*
 * Reading is tried out in a separate program first, so that a crash, a hang or excessive memory
 * use ends that process and comes back to the editor as a text reason. The checks for scene files
 * and for images differ only in their arguments and input; both go through `runReadCheck()`, which
 * spawns the program, blocks until it ends and translates its exit status, an empty optional
 * meaning that the read succeeded. The registered image importer makes the same check before it
 * decodes in this process.
 */
#include "LumaraEditor/SceneLoader/SceneReadCheck.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/Format.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "Base/PluginRegistry.h"
#include "Base/StbImageImporter.h"

extern char** environ;

namespace LumaraEngine::Trade {

namespace {

/* The program lies beside this library */
std::string readCheckProgram() {
    Dl_info info{};
    // Given the address of a function defined here, `dladdr()` reports the file of the library
    // itself, whichever program loaded it.
    if(!::dladdr(reinterpret_cast<const void*>(&readMemoryLimit), &info) || !info.dli_fname) return "LumaraSceneReadCheck";
    return (std::filesystem::path{info.dli_fname}.parent_path()/"LumaraSceneReadCheck").string();
}

/* A file holding `data`, read from its start; -1 on failure */
int dataFile(std::span<const char> data) {
    // The close-on-exec flag keeps this descriptor out of the new program; the duplicate made on
    // descriptor 0 does not inherit the flag and stays open there.
    const int file = ::memfd_create("scene-data", MFD_CLOEXEC);
    if(file == -1) return -1;
    // A write may take only part of the data, so the loop goes on from what is written. Empty data
    // skips it and gives an empty file.
    for(std::size_t written = 0; written != data.size();) {
        const ssize_t part = ::write(file, data.data() + written, data.size() - written);
        if(part < 0 && errno == EINTR) continue;
        if(part <= 0) {
            ::close(file);
            return -1;
        }
        written += std::size_t(part);
    }
    ::lseek(file, 0, SEEK_SET);
    return file;
}

}

std::uint64_t readMemoryLimit(std::uint64_t size) {
    // The limit is 1 GiB plus 64 times the size: a 10 MiB file gets 1024 + 640 = 1664 MiB. Capping
    // the size at 2^40 keeps the product at 2^46 or less, so it cannot overflow.
    return (std::uint64_t{1} << 30) + 64*std::min<std::uint64_t>(size, std::uint64_t{1} << 40);
}

std::uint64_t imageReadMemoryLimit(std::uint64_t size) {
    // Widening the constant before doubling it makes the multiplication 64-bit.
    return readMemoryLimit(size) + 2*std::uint64_t{ImageFileImporter::MaxImageDataSize};
}

namespace {

/* Runs the program with `arguments` after its own path, `data` as its standard input when
   `fromData` (else nothing), `memoryLimit` being the memory the arguments give; why the read
   failed, or nothing */
std::optional<std::string> runReadCheck(std::vector<std::string> arguments, std::span<const char> data, bool fromData,
    std::uint64_t memoryLimit)
{
    const std::string program = readCheckProgram();
    // `fromData` is separate from whether `data` is empty, so empty data still reaches the program
    // as an empty file.
    const int input = fromData ? dataFile(data) : -1;
    if(fromData && input == -1) return format("cannot start the check of the file: {}", std::strerror(errno));

    /* A fresh process rather than a fork: the editor's memory is not copied, before or after */
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if(input != -1) ::posix_spawn_file_actions_adddup2(&actions, input, 0);
    else ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    /* No signal blocked or ignored: the time limit and crashes end it */
    posix_spawnattr_t attributes;
    initSpawnAttributesWithDefaultSignals(attributes);

    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    // These pointers go into the strings' own buffers, so the program path has to be inserted
    // before and `arguments` must stay unchanged until the spawn.
    for(std::string& argument: arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    // `posix_spawn()` returns the error number instead of setting `errno`, hence
    // `strerror(spawned)` below.
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // The child has its own duplicate by now, so this one is closed whether or not the spawn
    // succeeded.
    if(input != -1) ::close(input);
    if(spawned) return format("cannot start the check of the file: {}: {}", program, std::strerror(spawned));

    int status = 0;
    while(::waitpid(child, &status, 0) == -1 && errno == EINTR) {}
    // The specific cases come before the general ones: the alarm signal before other signals, the
    // out-of-memory exit code before other non-zero codes.
    if(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return std::string{"reading it takes longer than a minute"};
    if(WIFSIGNALED(status)) return format("reading it crashes the reader (signal {})", WTERMSIG(status));
    if(WIFEXITED(status) && WEXITSTATUS(status) == OutOfMemoryExit)
        return format("reading it takes more than the {} MiB of memory allowed for a file of its size",
            memoryLimit >> 20);
    if(WIFEXITED(status) && WEXITSTATUS(status) != 0) return format("reading it ends the reader (exit code {})", WEXITSTATUS(status));
    return std::nullopt;
}

}

std::optional<std::string> failsReadCheck(const std::string& path, std::span<const char> data, const std::string& projectRoot,
    std::uint64_t memoryLimit)
{
    // An empty path becomes "-" and sends `data` through standard input; with a path, `data` is
    // not used.
    return runReadCheck({path.empty() ? std::string{"-"} : path, projectRoot, std::to_string(memoryLimit)}, data, path.empty(), memoryLimit);
}

namespace {

/* "StbImageImporter" while this library is loaded: the decode runs in the read check program
   first, and its failure there is the decode's one error */
class CheckedStbImageImporter: public StbImageImporter {
    std::optional<ImageData2D> doDecode(std::span<const char> data) override {
        // This test comes first so that a rejected header costs no process start.
        if(!headerFits(data)) return std::nullopt;
        if(const std::optional<std::string> reason = failsImageReadCheck(data, imageReadMemoryLimit(data.size()))) {
            printError("image2D", *reason);
            return std::nullopt;
        }
        // The check hands back only an exit status, no pixels, so the data is decoded a second
        // time here.
        return StbImageImporter::doDecode(data);
    }
};

// The static object of this type ties the registration to the library: the constructor runs when
// it is loaded, the destructor when it is unloaded or the program exits.
struct CheckedStbRegistration {
    CheckedStbRegistration() {
        PluginRegistry::registerImporter("StbImageImporter", []() -> std::unique_ptr<AbstractImporter> {
            return std::make_unique<CheckedStbImageImporter>();
        });
    }
    ~CheckedStbRegistration() {
        PluginRegistry::registerImporter("StbImageImporter", []() -> std::unique_ptr<AbstractImporter> {
            return std::make_unique<StbImageImporter>();
        });
    }
} checkedStbRegistration;

}

std::optional<std::string> failsImageReadCheck(std::span<const char> data, std::uint64_t memoryLimit) {
    // "--image" stands where a scene check has its path, and no project root is passed.
    return runReadCheck({"--image", std::to_string(memoryLimit)}, data, true, memoryLimit);
}

}
