#include <string>
#include <vector>

#include "LumaraEditor/Data/CommandCapture.h"
#include "TestSupport.h"

using namespace LumaraEngine;

/* The runtime files the build writes into the editor root's deploy folder (data/deploy), under
   every name packaging copies: for each runtime name and variant a .wasm, a .js and, for the
   thread variants, a .worker.js, and the loading screen; each checked by runtime-files.mjs */
TEST(WebRuntimeFiles, EveryNamePackagingCopiesHasRealContent) {
    std::vector<std::string> names{"LumaraRuntime-LoadingScreen.bin"};
    for(const char* runtimeName: {"LumaraRuntime", "LumaraRuntime-loader", "LumaraRuntime-physx", "LumaraRuntime-loader-physx"})
        for(const std::string variant: {"", "-simd", "-threads", "-simd-threads"}) {
            names.push_back(runtimeName + variant + ".wasm");
            names.push_back(runtimeName + variant + ".js");
            if(variant.ends_with("threads")) names.push_back(runtimeName + variant + ".worker.js");
        }
    ASSERT_EQ(names.size(), 41u);

    std::vector<std::string> arguments{"node", (TestSupport::sourceDirectory()/"tests/WebRuntime/runtime-files.mjs").string(),
        (TestSupport::sourceDirectory()/"data/deploy").string()};
    arguments.insert(arguments.end(), names.begin(), names.end());
    std::string output;
    ASSERT_EQ(runProgramCapture(arguments, output, {}, std::chrono::seconds{60}, {}, true), 0) << output;
    std::string expected;
    for(const std::string& name: names) expected += name + " ok\n";
    EXPECT_EQ(output, expected);
}

/* The built runtime reopens a closed preview socket after 250 ms, doubling the delay after each
   failed attempt up to 8 s, and starts again at 250 ms once a socket opened (reconnect-delays.cjs
   runs it with a stand-in socket and clock) */
TEST(WebRuntimeFiles, ReconnectDelaysDoubleUpToTheirLimitAndResetOnOpen) {
    const struct {
        const char* name;
        const char* closes;
        const char* openAfter;
        const char* expected;
    } cases[]{
        {"never opens", "9", nullptr, "250\n500\n1000\n2000\n4000\n8000\n8000\n8000\n8000\n"},
        {"opens on the fourth attempt", "8", "3", "250\n500\n1000\n250\n500\n1000\n2000\n4000\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"node", (TestSupport::sourceDirectory()/"tests/WebRuntime/reconnect-delays.cjs").string(),
            (TestSupport::sourceDirectory()/"data/deploy/LumaraRuntime.js").string(), c.closes};
        if(c.openAfter) arguments.push_back(c.openAfter);
        std::string output;
        ASSERT_EQ(runProgramCapture(arguments, output, {}, std::chrono::seconds{60}, {}, true), 0) << output;
        EXPECT_EQ(output, c.expected);
    }
}
