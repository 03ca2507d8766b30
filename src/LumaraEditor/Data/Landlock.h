#pragma once
// Confining a program the editor starts by the kernel (Linux Landlock): a ruleset lists the
// folders a process may read beneath, the folders it may write beneath and the single files it
// may use (such as /dev/null); once a process has restricted itself to it, every file it opens
// elsewhere is refused by the kernel (EACCES), and so for every program it starts.
//
// The ruleset is built in the parent, which may allocate and report errors; the child, between
// fork and exec, calls only restrictSelf(), which makes nothing but system calls. The rights a
// ruleset handles are those the running kernel knows (its Landlock ABI, asked at run time), so the
// same code runs on an older kernel with fewer rights handled, and on a kernel without Landlock
// create() says so.

#include <optional>
#include <string>
#include <vector>

namespace LumaraEngine {

struct LandlockRules {
    // Read files and list folders beneath each (executing what is there included).
    std::vector<std::string> readableFolders;
    // All of the above, plus create, write, truncate, rename and remove files and folders
    // beneath each (no FIFO, socket or device is ever created).
    std::vector<std::string> writableFolders;
    // Single files read and written, devices included (/dev/null, /dev/urandom). A folder given
    // here counts as readable.
    std::vector<std::string> files;
};

class LandlockRuleset {
public:
    // The Landlock ABI version of the running kernel, 0 when it has none (too old, or turned off
    // at boot). Asked once.
    static int abiVersion();
    // The running kernel's name and release as uname gives them, "Linux 6.1.0" -- for the
    // message that tells programs run unconfined.
    static std::string kernelName();

    // The ruleset for `rules`. A path that does not exist is left out (there is nothing beneath
    // it to allow). Nothing, with the reason in `error`, when the kernel has no Landlock ("the
    // kernel Linux 5.4.0 has no Landlock") or a path cannot be opened ("cannot open <path>:
    // <reason>").
    static std::optional<LandlockRuleset> create(const LandlockRules& rules, std::string* error = nullptr);

    LandlockRuleset(LandlockRuleset&& other) noexcept;
    LandlockRuleset& operator=(LandlockRuleset&& other) noexcept;
    LandlockRuleset(const LandlockRuleset&) = delete;
    LandlockRuleset& operator=(const LandlockRuleset&) = delete;
    ~LandlockRuleset();

    // Restricts the calling process (its calling thread, and every program it starts from then
    // on) to the ruleset, for good: sets no-new-privileges, which the kernel requires of an
    // unprivileged process, then enforces the ruleset. Async-signal-safe: meant for the child
    // between fork and exec. 0, or the errno of the call that failed.
    int restrictSelf() const noexcept;

    // The ruleset's descriptor (close-on-exec), for a caller that hands it on.
    int fd() const { return _fd; }

private:
    explicit LandlockRuleset(int fd): _fd{fd} {}
    int _fd = -1;
};

}
