#pragma once
// The metadata program's steps (LumaraScriptMetadata, see ScriptMetadataMain.cpp): its
// confinement and its evaluation of the component bundle with the records it writes.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace LumaraEngine::JS {

// Confines the calling process, before it starts any thread, with Landlock: it may read only the
// editor's own files (the program's folder and the system's libraries and data, which V8 and
// Node.js read as they start) and may write, create or remove nothing. Nothing on a kernel
// without Landlock.
void confineMetadataProgram();

// Evaluates `bundle`, read from `bundlePath`, in a bare context of an isolate of its own under
// `timeLimit` and `heapLimit`, writing the records of MetadataChild.h to the standard output.
void runMetadataProgram(std::string_view bundlePath, std::string_view bundle, std::chrono::milliseconds timeLimit,
    std::size_t heapLimit);

}
