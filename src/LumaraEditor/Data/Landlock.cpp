#include "LumaraEditor/Data/Landlock.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Base/Format.h"

namespace LumaraEngine {

namespace {

/* The kernel's interface, written out here so that it does not depend on how recent the
   installed kernel headers are: the rights as the kernel numbers them, by the ABI that added them */
constexpr std::uint64_t Execute = 1ull << 0;
constexpr std::uint64_t WriteFile = 1ull << 1;
constexpr std::uint64_t ReadFile = 1ull << 2;
constexpr std::uint64_t ReadDir = 1ull << 3;
constexpr std::uint64_t RemoveDir = 1ull << 4;
constexpr std::uint64_t RemoveFile = 1ull << 5;
constexpr std::uint64_t MakeChar = 1ull << 6;
constexpr std::uint64_t MakeDir = 1ull << 7;
constexpr std::uint64_t MakeReg = 1ull << 8;
constexpr std::uint64_t MakeSock = 1ull << 9;
constexpr std::uint64_t MakeFifo = 1ull << 10;
constexpr std::uint64_t MakeBlock = 1ull << 11;
constexpr std::uint64_t MakeSym = 1ull << 12;
constexpr std::uint64_t Refer = 1ull << 13;    /* ABI 2: renames and links across folders */
constexpr std::uint64_t Truncate = 1ull << 14; /* ABI 3 */
constexpr std::uint64_t IoctlDev = 1ull << 15; /* ABI 5: ioctl on devices opened afterwards */

constexpr unsigned CreateRulesetVersion = 1u << 0;
constexpr int RulePathBeneath = 1;

struct RulesetAttributes {
    std::uint64_t handledAccessFs;
};

struct [[gnu::packed]] PathBeneathAttributes {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

/* Every right the kernel of `abi` knows; the ruleset handles (refuses unless allowed) them all */
std::uint64_t knownRights(int abi) {
    std::uint64_t rights = Execute|WriteFile|ReadFile|ReadDir|RemoveDir|RemoveFile|MakeChar|MakeDir|MakeReg|MakeSock|
        MakeFifo|MakeBlock|MakeSym;
    if(abi >= 2) rights |= Refer;
    if(abi >= 3) rights |= Truncate;
    if(abi >= 5) rights |= IoctlDev;
    return rights;
}

constexpr std::uint64_t ReadRights = Execute|ReadFile|ReadDir;
constexpr std::uint64_t WriteRights = ReadRights|WriteFile|RemoveDir|RemoveFile|MakeDir|MakeReg|MakeSym|Refer|Truncate;
constexpr std::uint64_t FileRights = ReadFile|WriteFile|Truncate|IoctlDev;
/* What a rule on a file rather than a folder may hold at all */
constexpr std::uint64_t RightsOfAFile = Execute|ReadFile|WriteFile|Truncate|IoctlDev;

/* Adds one rule, with `folderRights` beneath a folder and the rights of a file among them on a
   file; false with `error` set when the path exists but cannot be opened or added */
bool addRule(int rulesetFd, const std::string& path, std::uint64_t folderRights, std::uint64_t known, std::string* error) {
    const int fd = open(path.c_str(), O_PATH|O_CLOEXEC);
    if(fd < 0) {
        if(errno == ENOENT || errno == ENOTDIR) return true;
        if(error) *error = format("cannot open {}: {}", path, std::strerror(errno));
        return false;
    }
    struct stat status;
    if(fstat(fd, &status) != 0) {
        if(error) *error = format("cannot open {}: {}", path, std::strerror(errno));
        close(fd);
        return false;
    }
    const std::uint64_t rights = S_ISDIR(status.st_mode) ? folderRights : folderRights & RightsOfAFile;
    const PathBeneathAttributes rule{rights & known, fd};
    const long result = syscall(SYS_landlock_add_rule, rulesetFd, RulePathBeneath, &rule, 0);
    const int ruleError = errno;
    close(fd);
    if(result != 0) {
        if(error) *error = format("cannot allow {}: {}", path, std::strerror(ruleError));
        return false;
    }
    return true;
}

}

int LandlockRuleset::abiVersion() {
    static const int version = [] {
        const long result = syscall(SYS_landlock_create_ruleset, nullptr, 0, CreateRulesetVersion);
        return result < 0 ? 0 : int(result);
    }();
    return version;
}

std::string LandlockRuleset::kernelName() {
    utsname name;
    if(uname(&name) != 0) return "Linux";
    return format("{} {}", name.sysname, name.release);
}

std::optional<LandlockRuleset> LandlockRuleset::create(const LandlockRules& rules, std::string* error) {
    const int abi = abiVersion();
    if(abi <= 0) {
        if(error) *error = format("the kernel {} has no Landlock", kernelName());
        return {};
    }
    const std::uint64_t known = knownRights(abi);
    const RulesetAttributes attributes{known};
    const long fd = syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
    if(fd < 0) {
        if(error) *error = format("the kernel {} refused a Landlock ruleset: {}", kernelName(), std::strerror(errno));
        return {};
    }
    LandlockRuleset ruleset{int(fd)};
    for(const std::string& path: rules.readableFolders)
        if(!addRule(ruleset._fd, path, ReadRights, known, error)) return {};
    for(const std::string& path: rules.writableFolders)
        if(!addRule(ruleset._fd, path, WriteRights, known, error)) return {};
    for(const std::string& path: rules.files) {
        struct stat status;
        const bool folder = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if(!addRule(ruleset._fd, path, folder ? ReadRights : FileRights, known, error)) return {};
    }
    return ruleset;
}

LandlockRuleset::LandlockRuleset(LandlockRuleset&& other) noexcept: _fd{other._fd} {
    other._fd = -1;
}

LandlockRuleset& LandlockRuleset::operator=(LandlockRuleset&& other) noexcept {
    if(this != &other) {
        if(_fd != -1) close(_fd);
        _fd = other._fd;
        other._fd = -1;
    }
    return *this;
}

LandlockRuleset::~LandlockRuleset() {
    if(_fd != -1) close(_fd);
}

int LandlockRuleset::restrictSelf() const noexcept {
    if(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if(syscall(SYS_landlock_restrict_self, _fd, 0) != 0) return errno;
    return 0;
}

}
