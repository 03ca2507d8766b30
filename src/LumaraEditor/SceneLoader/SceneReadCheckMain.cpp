/* LumaraSceneReadCheck: reads a scene file through Assimp as "AssimpImporter" does, or decodes an
   image with stb_image as "StbImageImporter" does, and throws the result away, within the limits
   its caller gives. The importers run it before every read of their own, in a process of its own,
   since damaged files make this Assimp version crash, read forever or make room for whatever a
   count says, and make stb_image read forever (a Radiance HDR file cut after a run-length marker).

     LumaraSceneReadCheck <file> <project root> <memory>
     LumaraSceneReadCheck --image <memory>

   <file> "-" reads the data from the standard input instead, as from memory (no other file may
   be read then), as an image always is; <project root> may be empty; <memory> is how many bytes
   the address space may grow by. Ends with exit code 0 when the read ended (with or without a
   scene or image), OutOfMemoryExit when the memory ran out, 2 on a wrong command line, and with
   the signal of a crash, or SIGALRM after a minute. */

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

#include "Base/StbImageImporter.h"
#include "LumaraEditor/SceneLoader/AssimpRead.h"
#include "LumaraEditor/SceneLoader/SceneReadCheck.h"

using namespace LumaraEngine::Trade;

namespace {

/* The time limit, the memory limit of `memory` bytes more than the process has now, and faults
   ending the process with their signal (the sanitizers' handlers would report them) */
void limitTheRead(std::uint64_t memory) {
    for(const int signal: {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) std::signal(signal, SIG_DFL);
    ::alarm(ReadCheckSeconds);
    std::uint64_t pages = 0;
    if(std::ifstream statm{"/proc/self/statm"}; statm >> pages) {
        const rlim_t limit = pages*std::uint64_t(::sysconf(_SC_PAGESIZE)) + memory;
        const rlimit limits{limit, limit};
        ::setrlimit(RLIMIT_AS, &limits);
    }
    /* Assimp catches what a failed allocation throws and gives no scene; the process ends first.
       stb_image's allocations that fail give no image, which ends the read as well. */
    std::set_new_handler([] { ::_exit(OutOfMemoryExit); });
}

std::string standardInput() {
    return {std::istreambuf_iterator<char>{std::cin}, std::istreambuf_iterator<char>{}};
}

/* The image's decode; what it prints is the importer's to print again */
[[noreturn]] void decodeImage(std::uint64_t memory) {
    const std::string data = standardInput();
    limitTheRead(memory);
    LumaraEngine::Error quiet{nullptr};
    StbImageImporter importer;
    if(importer.openData(std::span<const char>{data})) importer.image2D(0);
    ::_exit(0);
}

}

int main(int argc, char** argv) {
    if(argc == 3 && std::string_view{argv[1]} == "--image") decodeImage(std::strtoull(argv[2], nullptr, 10));
    if(argc != 4) return 2;
    const std::string path = argv[1], projectRoot = argv[2];
    const std::uint64_t memory = std::strtoull(argv[3], nullptr, 10);

    const bool fromFile = path != "-";
    std::string data;
    if(!fromFile) data = standardInput();
    limitTheRead(memory);

    std::string folder;
    if(fromFile) {
        folder = std::filesystem::absolute(std::filesystem::path{path}).parent_path().string();
        if(folder.empty()) folder = ".";
    }
    const ConfinedFiles files = fromFile ? ConfinedFiles{{folder, projectRoot}} : ConfinedFiles{};
    Assimp::Importer importer;
    configureAssimpImporter(importer, files, folder);
    if(fromFile) importer.ReadFile(path, AssimpPostProcessing);
    else importer.ReadFileFromMemory(data.data(), data.size(), AssimpPostProcessing);
    ::_exit(0);
}
