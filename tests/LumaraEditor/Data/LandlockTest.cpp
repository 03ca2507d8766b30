/*
 * Checks that a Landlock ruleset confines a process to the listed folders and files, and that
 * programs it starts stay confined. A process cannot lift a restriction once it is applied, so
 * each probe runs in a forked child that restricts itself, tries one operation and hands the
 * outcome back as its exit code. The ruleset is built once in the unrestricted parent and reused
 * for the children. On kernels without Landlock the tests are skipped.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LumaraEditor/Data/Landlock.h"
#include "TestSupport.h"

namespace LumaraEngine {
namespace {

using TestSupport::TemporaryFolder;

/* Runs `step` in a forked child restricted to `ruleset`: its exit code (step's result), 100 + errno
   when the restriction itself failed */
int runRestricted(const LandlockRuleset& ruleset, const std::function<int()>& step) {
    const pid_t pid = fork();
    if(pid == 0) {
        // An exit code has only 8 bits, so the offset separates the two sources: a step refused
        // with EACCES exits with 13, a restriction that failed with EPERM with 101.
        if(const int error = ruleset.restrictSelf()) _exit(100 + error);
        // _exit() skips the exit handlers and output buffers copied from the parent, which would
        // otherwise run or be printed twice.
        _exit(step());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 200 stands for a child that did not exit by itself, such as one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

/* 0 when `path` opens with `flags`, else the errno */
int openError(const std::string& path, int flags) {
    // The mode matters only when O_CREAT is among the flags.
    const int fd = open(path.c_str(), flags|O_CLOEXEC, 0644);
    if(fd < 0) return errno;
    close(fd);
    return 0;
}

class Landlock: public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so the tests need no check of their
        // own.
        if(LandlockRuleset::abiVersion() == 0)
            GTEST_SKIP() << LandlockRuleset::kernelName() << " has no Landlock";
    }
};

TEST_F(Landlock, ChildOpensOnlyWhatTheRulesetAllows) {
    TemporaryFolder readable, writable;
    /* The sibling whose name merely extends the readable folder's is outside it */
    TemporaryFolder sibling{readable.path(), "2"}, outside;
    const std::string readableFile = readable.write("sub/in.txt", "in").string();
    const std::string writableFile = writable.write("old.txt", "old").string();
    const std::string siblingFile = sibling.write("key.txt", "secret").string();
    const std::string outsideFile = outside.write("secret.txt", "secret").string();
    std::string error;
    // The readable folder that does not exist is passed over, and the ruleset is still created.
    const std::optional<LandlockRuleset> ruleset = LandlockRuleset::create({
        .readableFolders = {readable.path().string(), "/no/such/folder"},
        .writableFolders = {writable.path().string()},
        .files = {"/dev/null"}}, &error);
    ASSERT_TRUE(ruleset) << error;

    struct Case { const char* name; std::string path; int flags; int error; };
    const Case cases[]{
        {"read beneath a readable folder", readableFile, O_RDONLY, 0},
        {"list a readable folder", readable.path().string() + "/sub", O_RDONLY|O_DIRECTORY, 0},
        {"write beneath a readable folder", readableFile, O_WRONLY, EACCES},
        {"create beneath a readable folder", readable.path().string() + "/new.txt", O_WRONLY|O_CREAT, EACCES},
        {"read beneath a writable folder", writableFile, O_RDONLY, 0},
        {"overwrite beneath a writable folder", writableFile, O_WRONLY|O_TRUNC, 0},
        {"create beneath a writable folder", writable.path().string() + "/created.txt", O_WRONLY|O_CREAT, 0},
        {"read the sibling named like a readable folder", siblingFile, O_RDONLY, EACCES},
        {"read outside", outsideFile, O_RDONLY, EACCES},
        {"write outside", outsideFile, O_WRONLY, EACCES},
        {"list outside", outside.path().string(), O_RDONLY|O_DIRECTORY, EACCES},
        {"read through .. out of a readable folder", readable.path().string() + "/../" +
            outside.path().filename().string() + "/secret.txt", O_RDONLY, EACCES},
        {"write a single file allowed", "/dev/null", O_WRONLY|O_TRUNC, 0},
        {"read a device not allowed", "/dev/zero", O_RDONLY, EACCES},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // The verdict depends on where a path ends up, not on its spelling: the one with ".."
        // starts with the readable folder's name and is still refused.
        EXPECT_EQ(runRestricted(*ruleset, [&] { return openError(c.path, c.flags); }), c.error);
    }

    /* A link inside that leads out is refused as its target is */
    ASSERT_EQ(symlink(outsideFile.c_str(), (writable.path()/"link.txt").c_str()), 0);
    EXPECT_EQ(runRestricted(*ruleset, [&] { return openError((writable.path()/"link.txt").string(), O_RDONLY); }),
        EACCES);
    /* No FIFO is ever made, even in a writable folder */
    EXPECT_EQ(runRestricted(*ruleset, [&] {
        // The child has its own errno, so the value must travel back in the exit code.
        return mkfifo((writable.path()/"fifo").c_str(), 0600) == 0 ? 0 : errno;
    }), EACCES);
}

TEST_F(Landlock, ProgramsStartedAfterwardsStayConfined) {
    TemporaryFolder outside;
    const std::string outsideFile = outside.write("secret.txt", "secret").string();
    std::string error;
    // Starting cat also means reading its loader and shared libraries, hence the system folders.
    const std::optional<LandlockRuleset> ruleset = LandlockRuleset::create({
        .readableFolders = {"/usr", "/lib", "/lib64", "/bin", "/etc"}, .writableFolders = {}, .files = {"/dev/null"}}, &error);
    ASSERT_TRUE(ruleset) << error;

    /* The system's cat reads what the ruleset allows and nothing else */
    const auto catStatus = [&](const std::string& path) {
        return runRestricted(*ruleset, [&] {
            // Opened after the restriction took effect, which works because /dev/null is listed as
            // a single file.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl("/bin/cat", "cat", path.c_str(), nullptr);
            // Reached only when execl() fails. The value 127 keeps that apart from the 1 with
            // which cat reports an unreadable file.
            return 127;
        });
    };
    EXPECT_EQ(catStatus("/etc/hostname"), 0);
    EXPECT_EQ(catStatus(outsideFile), 1);
}

TEST_F(Landlock, PathThatCannotBeOpenedIsNamed) {
    TemporaryFolder folder;
    const std::string loop = (folder.path()/"loop").string();
    // The link points to itself, so opening it fails with ELOOP.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    std::string error;
    // Unlike the missing readable folder in the first test, a path that fails to open this way
    // makes the whole creation fail.
    EXPECT_FALSE(LandlockRuleset::create({.readableFolders = {"/usr"}, .writableFolders = {loop}, .files = {}}, &error));
    EXPECT_EQ(error, "cannot open " + loop + ": " + std::strerror(ELOOP));
}

}
}
