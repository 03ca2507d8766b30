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
