/*
 * Hands component bundles to a child process and turns the newline-separated JSON it sends back
 * into registrations or one error. The process is started on demand with one end of a socket pair
 * as its standard input and output, and requests and records both travel over that pair. An
 * evaluation sends a header, a path and the bundle's descriptor, then reads records until the end
 * record or a bound is hit. After a clean end the process stays for the next evaluation; otherwise
 * its group is killed and its wait status helps to name the cause.
 */
#include "LumaraEditor/JavaScripting/MetadataChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "LumaraEditor/Data/CommandCapture.h"

namespace LumaraEngine::JS {

namespace {

/* How often an evaluation looks at the program's memory */
constexpr int MemoryPollMilliseconds = 20;

/* The program lies beside this library */
std::string metadataProgram() {
    // The address of a static of this function lies inside this library, so dladdr() finds the
    // library's own file rather than the main executable's.
    static const char anchor = 0;
    Dl_info info{};
    if(!::dladdr(&anchor, &info) || !info.dli_fname)
        return "LumaraScriptMetadata";
    return (std::filesystem::path{info.dli_fname}.parent_path()/"LumaraScriptMetadata").string();
}

/* The resident memory of process `pid` in bytes; 0 when it cannot be read */
std::size_t residentMemory(pid_t pid) {
    std::ifstream status{"/proc/" + std::to_string(pid) + "/status"};
    // The kernel gives the value in kB, hence the shift by 10: "VmRSS:   2048 kB" gives 2048 << 10
    // = 2097152 bytes. strtoull() skips the blanks before the number and stops at the unit.
    for(std::string line; std::getline(status, line); )
        if(line.starts_with("VmRSS:")) return std::size_t(std::strtoull(line.c_str() + 6, nullptr, 10)) << 10;
    // A process that is gone counts as 0 and so never passes the memory limit; readRecords()
    // notices its end by the closed socket instead.
    return 0;
}

/* Sends `request` and `path` with the descriptor `bundle`; false when the program is gone */
bool sendRequest(int socket, const MetadataRequest& request, std::string_view path, int bundle) {
    // Header and path go out in one message that also carries the descriptor. The const_casts are
    // needed because iovec has no const form; sendmsg() only reads the buffers.
    iovec parts[2]{{const_cast<MetadataRequest*>(&request), sizeof(request)},
        {const_cast<char*>(path.data()), path.size()}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* const descriptor = CMSG_FIRSTHDR(&message);
    descriptor->cmsg_level = SOL_SOCKET;
    descriptor->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN is the length without trailing padding, while the buffer above is sized with
    // CMSG_SPACE, which includes it.
    descriptor->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(descriptor), &bundle, sizeof(int));
    ssize_t sent;
    // Without MSG_NOSIGNAL, writing to a program that has ended would raise SIGPIPE in the editor
    // instead of returning an error.
    while((sent = ::sendmsg(socket, &message, MSG_NOSIGNAL)) == -1 && errno == EINTR) {}
    /* The rest of a long path, without the descriptor */
    std::size_t done = sent > 0 ? std::size_t(sent) : 0;
    const std::size_t total = sizeof(request) + path.size();
    // The loop below subtracts the header's size from `done`, so it must not run before the whole
    // header is out.
    if(sent <= 0 || done < sizeof(request)) return false;
    while(done < total) {
        // With a 24-byte header and a 100-byte path, 64 bytes sent leave 124 - 64 = 60, taken from
        // offset 64 - 24 = 40 of the path.
        const ssize_t more = ::send(socket, path.data() + (done - sizeof(request)), total - done, MSG_NOSIGNAL);
        if(more == -1 && errno == EINTR) continue;
        if(more <= 0) return false;
        done += std::size_t(more);
    }
    return true;
}

// A missing or non-string element gives an empty view. The view points into `record` and must not
// outlive it.
std::string_view stringAt(const rapidjson::Value& record, rapidjson::SizeType i) {
    if(record.Size() <= i || !record[i].IsString()) return {};
    return {record[i].GetString(), record[i].GetStringLength()};
}

/* What one evaluation's records said so far */
struct Report {
    std::vector<Registration> registrations;
    std::string status, script;
    // Set by the end record, and also by an entry past the limit, which stops the reading early.
    bool ended = false;
    bool malformed = false;
};

/* Takes one record: the console lines to `console`, the error texts to the error output */
void takeRecord(std::string_view line, Report& report, const MetadataProgram::Console& console) {
    rapidjson::Document record;
    // The iterative parser keeps deeply nested input from using up the call stack, as a recursive
    // one would.
    record.Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
    if(record.HasParseError() || !record.IsArray() || record.Empty() || !record[0].IsString()) {
        report.malformed = true;
        return;
    }
    const std::string_view kind = stringAt(record, 0);
    // Sizes and types are checked before the getters, which require the matching type. Channel 1
    // is the error stream, any other number standard output.
    if(kind == "console" && record.Size() == 3 && record[1].IsInt()) {
        console(record[1].GetInt() == 1 ? NodeJs::OutputStream::Stderr : NodeJs::OutputStream::Stdout, stringAt(record, 2));
    } else if(kind == "errors" && record.Size() == 2) {
        Error{Debug::NoNewlineAtTheEnd|Debug::NoSpace} << stringAt(record, 1);
    } else if(kind == "entry" && record.Size() == 6 && record[2].IsBool() && record[3].IsInt()) {
        // The entry limit is enforced on this side too: the 65536th entry is not stored but sets
        // the status that evaluate() turns into an error.
        if(report.registrations.size() == MetadataEntryLimit) {
            report.status = MetadataEntries;
            report.ended = true;
            return;
        }
        report.registrations.push_back(Registration{std::string{stringAt(record, 1)}, record[2].GetBool(),
            record[3].GetInt(), std::string{stringAt(record, 4)}, std::string{stringAt(record, 5)}});
    } else if(kind == "end" && record.Size() == 3) {
        report.status = stringAt(record, 1);
        report.script = stringAt(record, 2);
        report.ended = true;
    } else report.malformed = true;
}

/* How reading an evaluation's records ended */
enum class Read { Ended, Closed, PastBytes, PastTime, PastMemory, Malformed };

/* Reads and takes the records of one evaluation of the program `pid` from `socket` until its
   end record, the end of the output, `byteLimit` bytes, `deadline` or `memoryLimit` bytes of
   resident memory */
Read readRecords(int socket, pid_t pid, Report& report, const MetadataProgram::Console& console,
    std::chrono::steady_clock::time_point deadline, std::size_t memoryLimit)
{
    // Holds the unfinished last line between reads, as a read can end in the middle of a record.
    std::string pending;
    std::size_t total = 0;
    char buffer[65536];
    for(;;) {
        // Rounded up, so that 0.4 ms left still counts as 1 ms and not as time run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if(left.count() <= 0) return Read::PastTime;
        if(residentMemory(pid) > memoryLimit) return Read::PastMemory;
        pollfd poll{socket, POLLIN, 0};
        // Waits no longer than the poll interval so that memory is looked at again even when
        // nothing arrives: with 5000 ms left it waits 20 ms, with 7 ms left 7 ms.
        const int ready = ::poll(&poll, 1, int(std::min<std::int64_t>(left.count(), MemoryPollMilliseconds)));
        // A timeout and an interrupted wait both go back to the checks of time and memory.
        if(ready <= 0) continue;
        const ssize_t size = ::recv(socket, buffer, sizeof(buffer), 0);
        if(size == -1 && errno == EINTR) continue;
        if(size <= 0) return Read::Closed;
        total += std::size_t(size);
        // Counts whole evaluations, console and error records included, and is checked before
        // appending, so `pending` cannot grow past the limit.
        if(total > MetadataByteLimit) return Read::PastBytes;
        pending.append(buffer, std::size_t(size));
        std::size_t begin = 0;
        // From "A\nB\nC" this takes A and B; C stays in `pending` until its line break arrives.
        for(std::size_t end; (end = pending.find('\n', begin)) != std::string::npos; begin = end + 1) {
            takeRecord(std::string_view{pending}.substr(begin, end - begin), report, console);
            if(report.malformed) return Read::Malformed;
            /* Nothing may follow the end record */
            if(report.ended) return end + 1 == pending.size() ? Read::Ended : Read::Malformed;
        }
        pending.erase(0, begin);
    }
}

std::string exitText(int status) {
    if(WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

}

MetadataProgram::~MetadataProgram() {
    end();
}

void MetadataProgram::start() {
    if(_pid != -1) return;
    int sockets[2];
    // Close-on-exec keeps both ends out of other programs the editor starts. A stray copy of the
    // program's end would hide its exit from recv().
    if(::socketpair(AF_UNIX, SOCK_STREAM|SOCK_CLOEXEC, 0, sockets) == -1) return;

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], 0);
    ::posix_spawn_file_actions_adddup2(&actions, sockets[1], 1);
    /* What the program reports comes through its records only */
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    /* Nothing else of the editor's: a pipe of another program it runs would stay open as long as
       this one lives */
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    /* No signal blocked or ignored: the limits and the group's end reach it */
    posix_spawnattr_t attributes;
    // Group 0 puts the program into a new group whose id is its own pid, which is what lets stop()
    // signal the whole group.
    initSpawnAttributesWithDefaultSignals(attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);

    std::string program = metadataProgram();
    std::string parent = std::to_string(::getpid());
    char* argv[]{program.data(), parent.data(), nullptr};
    pid_t pid = -1;
    /* No environment: nothing of the editor's (NODE_OPTIONS, NODE_EXTRA_CA_CERTS, ...) shapes its
       Node.js start */
    char* environment[]{nullptr};
    // The editor's copy of the program's end is closed afterwards, as otherwise recv() would not
    // report the end of the output when the program exits.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environment);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(sockets[1]);
    if(error) {
        ::close(sockets[0]);
        // posix_spawn() returns its error instead of setting errno. It is stored after the
        // close(), which could change errno, for the message in evaluate().
        errno = error;
        return;
    }
    _pid = pid;
    _socket = sockets[0];
    // The negative number stands for the process group, as it does for kill().
    _slot = registerProgramOfProject(-pid);
}

void MetadataProgram::end() {
    if(_pid != -1) stop();
}

// Needs a running program: with `_pid` at -1 the kill() would go to process 1. A program that had
// already exited keeps its own wait status, as SIGKILL no longer changes it.
int MetadataProgram::stop() {
    ::kill(-_pid, SIGKILL);
    ::close(_socket);
    int status = 0;
    while(::waitpid(_pid, &status, 0) == -1 && errno == EINTR) {}
    unregisterProgramOfProject(_slot);
    _slot = -1;
    _pid = -1;
    _socket = -1;
    return status;
}

std::optional<std::vector<Registration>> MetadataProgram::evaluate(int bundle, std::string_view bundlePath,
    std::chrono::milliseconds timeLimit, std::size_t heapLimit, const Console& console)
{
    // Set once, before any start, so both attempts share it: a limit of 5000 ms gives 8000 ms in
    // all.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit + MetadataGrace;
    const MetadataRequest request{timeLimit.count(), heapLimit, std::uint32_t(bundlePath.size())};
    /* A program that ended since its last evaluation is started again, once */
    bool sent = false;
    for(int attempt = 0; attempt != 2 && !sent; ++attempt) {
        // start() does nothing while a pid is set, so the dead program must be cleared away first.
        if(attempt) end();
        start();
        if(_pid == -1) {
            Error{} << "Cannot start the evaluation of" << bundlePath << Debug::nospace << ":" << std::strerror(errno);
            return {};
        }
        sent = sendRequest(_socket, request, bundlePath, bundle);
    }

    Report report;
    // For a heap limit of 256 MiB the memory bound is 512 + 4*256 = 1536 MiB. A request that could
    // not be sent twice counts as a closed output.
    const Read read = sent ? readRecords(_socket, _pid, report, console, deadline,
        MetadataBaseMemory + MetadataMemoryFactor*heapLimit) : Read::Closed;
    // Only a clean end keeps the program running for the next evaluation.
    const int status = read == Read::Ended ? 0 : stop();

    const double seconds = double(timeLimit.count())/1000.0;
    const double mebibytes = double(heapLimit)/double(1 << 20);
    const std::string_view script = report.script.empty() ? bundlePath : std::string_view{report.script};
    /* The program's own report first; the kernel's limits and the service's bounds where it gave
       none */
    const bool outOfMemory = read == Read::PastMemory || (read == Read::Closed && WIFEXITED(status) &&
        WEXITSTATUS(status) == MetadataOutOfMemoryExit);
    // The wait status counts only when the program closed the output itself; in the other cases it
    // may just show the SIGKILL of stop(). SIGXCPU is the kernel's signal for used-up CPU time.
    const bool outOfTime = read == Read::PastTime || (read == Read::Closed && WIFSIGNALED(status) &&
        WTERMSIG(status) == SIGXCPU);
    if(read == Read::PastBytes || report.status == MetadataBytes)
        Error{} << bundlePath << "handed back more than" << MetadataByteLimit/(1 << 20) << "MiB of component metadata";
    else if(report.status == MetadataEntries)
        Error{} << bundlePath << "handed back more than" << MetadataEntryLimit << "component entries";
    else if(report.status == MetadataTime || outOfTime)
        Error{} << script << "did not finish within" << seconds << "s";
    else if(report.status == MetadataHeap || outOfMemory)
        Error{} << script << "exceeded the heap limit of" << mebibytes << "MiB";
    else if(read != Read::Ended)
        Error{} << "The evaluation of" << bundlePath << "ended without a result (" << Debug::nospace
            << (read == Read::Malformed ? std::string{"a malformed record"} : exitText(status)) << Debug::nospace << ")";
    else if(report.status == MetadataNoResult)
        Error{} << "\nInternal Lumara Engine `window` properties overwritten";
    else if(report.status == MetadataDone)
        return std::move(report.registrations);
    // A "failed" status arrives here without a further message, since takeRecord() has already
    // printed the error texts.
    return {};
}

}
