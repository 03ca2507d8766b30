#pragma once
// How the JavaScript service evaluates an untrusted project's component bundle: in the metadata
// program (LumaraScriptMetadata, built beside libLumaraEditorJavaScripting), a process of its own
// that runs each bundle in a bare context of a fresh isolate under the script limits and is
// bounded by the kernel as well: Landlock lets it read only the editor's own files (it gets the
// bundle as an open descriptor) and write nothing; its data segment may grow
// by a few times the heap limit and its CPU time by a little more than the time limit per
// evaluation; it is ended with its process group when an evaluation's time is up, when it holds
// more memory than that, or when the editor ends. It hands back data only: newline-separated JSON
// records, read with a bound on bytes and on entries. One program serves a project's evaluations
// (the watch mode evaluates on every change), started when the project opens so that its start
// overlaps the bundling. Internal to libLumaraEditorJavaScripting and the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "Base/Function.h"
#include "LumaraEditor/JavaScripting/MetadataRun.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"

namespace LumaraEngine::JS {

// The most bytes an evaluation may hand back, and the most registration entries.
inline constexpr std::size_t MetadataByteLimit = std::size_t{4} << 20;
inline constexpr std::size_t MetadataEntryLimit = 65535;
// The most bytes of console records an evaluation hands back; the lines dropped past them are
// counted in one more line.
inline constexpr std::size_t MetadataConsoleBytes = std::size_t{1} << 20;
// The most bytes of error text an evaluation hands back.
inline constexpr std::size_t MetadataErrorBytes = 64*1024;
// How far the program's data segment may grow during an evaluation: this many times the heap
// limit; the service ends a program whose resident memory passes that and MetadataBaseMemory.
inline constexpr std::size_t MetadataMemoryFactor = 4;
inline constexpr std::size_t MetadataBaseMemory = std::size_t{512} << 20;
// How long past an evaluation's time limit the service waits for its end record before ending
// the program (the program's start, when the evaluation waits for it, included).
inline constexpr std::chrono::milliseconds MetadataGrace{3000};
// The program's exit code when its memory ran out, and on a wrong command line.
inline constexpr int MetadataOutOfMemoryExit = 97;
inline constexpr int MetadataUsageExit = 2;

// A request to the program: this header, then `pathSize` bytes of the bundle's path, with the
// bundle's open descriptor passed along (SCM_RIGHTS).
struct MetadataRequest {
    std::int64_t timeLimitMilliseconds;
    std::uint64_t heapLimit;
    std::uint32_t pathSize;
};

// The records of an evaluation, one JSON array per line:
//   ["console", <0: stdout, 1: stderr>, <line>]
//   ["errors", <text the evaluation printed as errors, line breaks included>]
//   ["entry", <line>, <found>, <source>, <import>, <registration>]
//   ["end", <status>, <script>]   (last; <script> names the script a limit stopped)
// with the statuses below.
inline constexpr std::string_view MetadataDone = "done";
inline constexpr std::string_view MetadataFailed = "failed";
inline constexpr std::string_view MetadataNoResult = "no-result";
inline constexpr std::string_view MetadataTime = "time";
inline constexpr std::string_view MetadataHeap = "heap";
inline constexpr std::string_view MetadataEntries = "entries";
inline constexpr std::string_view MetadataBytes = "bytes";

class MetadataProgram {
public:
    using Console = Function<void(NodeJs::OutputStream, std::string_view)>;

    // No program runs until `start()` or the first evaluation.
    MetadataProgram() = default;
    // Ends the program.
    ~MetadataProgram();
    MetadataProgram(const MetadataProgram&) = delete;
    MetadataProgram& operator=(const MetadataProgram&) = delete;

    // Starts the program when none runs; it gets ready while the caller goes on. Nothing when it
    // cannot start (the next evaluation says why). The program ends when the calling thread does:
    // start it from the thread that evaluates (the main thread), which lives as long as the editor.
    void start();
    // Ends the program's process group and waits for it; nothing when none runs.
    void end();
    // The program's process id; -1 when none runs.
    pid_t pid() const { return _pid; }

    // Evaluates the bundle open as `bundle` (read from its start), at `bundlePath`, under
    // `timeLimit` and `heapLimit`; its console lines go to `console`. What it registered, or
    // nothing when it failed, with one error: the bundle's own (an exception), "<script> did not
    // finish within <t> s", "<script> exceeded the heap limit of <n> MiB", or one naming the
    // bundle when it handed back more than the bounds allow or the program could not run.
    // <script> is the bundle's source file that the limit stopped, else the bundle's path. The
    // program is ended after any evaluation that did not end with its report.
    std::optional<std::vector<Registration>> evaluate(int bundle, std::string_view bundlePath,
        std::chrono::milliseconds timeLimit, std::size_t heapLimit, const Console& console);

private:
    // Ends the running program's process group and waits for it: its wait status.
    int stop();

    pid_t _pid = -1;
    int _socket = -1;
    // Its entry among the programs that endProgramsOfProjects() ends
    int _slot = -1;
};

}
