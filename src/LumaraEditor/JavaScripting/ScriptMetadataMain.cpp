/* LumaraScriptMetadata: evaluates the component bundles of a project the user has not trusted for
   their component metadata, in a process of its own, as the JavaScript service asks
   (JS::MetadataProgram): each in a bare context of a fresh isolate, under the script limits, and
   bounded by the kernel as well.

     LumaraScriptMetadata <parent process id>

   Its standard input and output are one socket of the service's. It ends with its parent, then
   confines itself before any other thread starts (it reads the editor's own files only and
   writes nothing) and starts V8. Then, for each request (MetadataRequest, with the bundle's
   descriptor), it limits its data segment to a few times the heap limit past what it holds and
   its CPU time to a little more than the time limit past what it used, and writes the
   evaluation's records; one call that runs a second past the time limit or past the memory ends
   it with its end record. It ends when the service closes the socket, with exit code
   MetadataOutOfMemoryExit when its memory ran out and MetadataUsageExit on a wrong command line. */

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LumaraEditor/JavaScripting/MetadataChild.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/ScriptMetadataRun.h"

using namespace LumaraEngine;

namespace {

/* One request: its header, the bundle's path and descriptor */
struct Request {
    JS::MetadataRequest header;
    std::string path;
    int bundle;
};

/* Reads exactly `size` bytes; false at the end of the input */
bool receiveAll(int socket, char* data, std::size_t size) {
    while(size) {
        const ssize_t got = ::recv(socket, data, size, 0);
        if(got == -1 && errno == EINTR) continue;
        if(got <= 0) return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

/* The next request; nothing once the service closed the socket or sent something else */
std::optional<Request> receiveRequest(int socket) {
    Request request{};
    iovec part{&request.header, sizeof(request.header)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t got;
    while((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) == -1 && errno == EINTR) {}
    const cmsghdr* const descriptor = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    if(!descriptor || descriptor->cmsg_type != SCM_RIGHTS || descriptor->cmsg_len != CMSG_LEN(sizeof(int))) return {};
    std::memcpy(&request.bundle, CMSG_DATA(descriptor), sizeof(int));
    if(!receiveAll(socket, reinterpret_cast<char*>(&request.header) + got, sizeof(request.header) - std::size_t(got)) ||
       request.header.pathSize > 65536 || request.header.timeLimitMilliseconds <= 0 || !request.header.heapLimit)
        return {};
    request.path.resize(request.header.pathSize);
    if(!receiveAll(socket, request.path.data(), request.path.size())) return {};
    return request;
}

/* The whole content of the open file `file`, which it closes; nothing when a read fails */
std::optional<std::string> readAll(int file) {
    std::optional<std::string> text{std::in_place};
    char buffer[65536];
    for(;;) {
        const ssize_t size = ::read(file, buffer, sizeof(buffer));
        if(size == -1 && errno == EINTR) continue;
        if(size < 0) text.reset();
        if(size <= 0) break;
        text->append(buffer, std::size_t(size));
    }
    ::close(file);
    return text;
}

/* The data segment's size now, from /proc/self/status opened as `status` before the confinement
   (which then reads it again); 0 when unknown */
std::size_t dataSize(int status) {
    char text[4096];
    const ssize_t size = ::pread(status, text, sizeof(text) - 1, 0);
    if(size <= 0) return 0;
    text[size] = 0;
    const char* const field = std::strstr(text, "VmData:");
    return field ? std::size_t(std::strtoull(field + 7, nullptr, 10)) << 10 : 0;
}

/* The kernel's bounds of one evaluation: the data segment may grow by `memory` bytes from now on,
   the CPU time by `time` and a second (the soft limit's SIGXCPU ends the process) */
void limitResources(int status, std::size_t memory, std::chrono::milliseconds time) {
    if(const std::size_t data = dataSize(status)) {
        rlimit limit{};
        ::getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = std::min<rlim_t>(data + memory, limit.rlim_max);
        ::setrlimit(RLIMIT_DATA, &limit);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    cpu.rlim_cur = std::min<rlim_t>(cpu.rlim_max, rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1) +
        rlim_t(std::chrono::ceil<std::chrono::seconds>(time).count()));
    ::setrlimit(RLIMIT_CPU, &cpu);
}

}

int main(int argc, char** argv) {
    if(argc != 2) return JS::MetadataUsageExit;
    /* Ends with the editor, also when the editor ended before this line */
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if(std::to_string(::getppid()) != argv[1]) return JS::MetadataUsageExit;

    /* The memory's end, wherever an allocation fails */
    std::set_new_handler([] { ::_exit(JS::MetadataOutOfMemoryExit); });
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int status = ::open("/proc/self/status", O_RDONLY|O_CLOEXEC);
    JS::confineMetadataProgram();
    JS::NodeJs::ensurePerProcess();

    while(const std::optional<Request> request = receiveRequest(STDIN_FILENO)) {
        const std::optional<std::string> bundle = readAll(request->bundle);
        if(!bundle) return JS::MetadataUsageExit;
        const std::chrono::milliseconds timeLimit{request->header.timeLimitMilliseconds};
        limitResources(status, JS::MetadataMemoryFactor*request->header.heapLimit, timeLimit);
        JS::runMetadataProgram(request->path, *bundle, timeLimit, request->header.heapLimit);
    }
    /* No teardown: the process's end frees everything */
    ::_exit(0);
}
