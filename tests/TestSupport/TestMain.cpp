#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests re-run the binary for each abort check, which is safe with threads around.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The editor reads the login shell's environment (up to 10 s) before it starts the user's
    // programs (npm, adb, the system opener); the profile of the machine's user may be slow or never
    // answer. Tests, and the programs they start, get a plain sh unless they set a shell themselves.
    setenv("SHELL", "/bin/sh", 1);
    return RUN_ALL_TESTS();
}
