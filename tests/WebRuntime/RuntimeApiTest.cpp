/*
 * Checks the JavaScript API package in three settings: imported directly by Node, used by a
 * component script whose metadata the editor reads, and bundled by esbuild. The last two share one
 * script, `SpinnerScript`, but find the package in different places: a copy inside the project, or
 * one under the editor root. Each of them sets up its package copy and scripts before starting the
 * step under test.
 */
#include <filesystem>

#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/ToolsJavaScript/Bundle.h"
#include "ServiceFixture.h"

using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;
using testing::HasSubstr;

namespace {

/* A component script of a project, written against the runtime API package */
constexpr const char* SpinnerScript = R"(import {Component, Type} from '@lumaraengine/api';
import * as LM from '@lumaraengine/api';

export class Spinner extends Component {
    static TypeName = 'spinner';
    static Properties = {
        speed: {type: Type.Float, default: 2.5},
        turns: {type: LM.Type.Int},
        axis: {type: Type.Enum, values: ['x', 'y', 'z'], default: 'y'},
        tint: {type: Type.Color},
        target: {type: Type.Object},
    };
    update(dt) { this.angle = (this.angle || 0) + dt*Spinner.Properties.speed.default; }
}
)";

// Relative on purpose: it is joined both to the source tree's data folder and to the editor root,
// so the copy lands at the same place below either.
const std::filesystem::path ApiPackage = "templates/package/node_modules/@lumaraengine/api";

/* The defaults object of component type `name` as JSON text */
std::string componentDefaults(const rapidjson::Document& defaults, const std::string& name) {
    // The name goes into a JSON pointer unescaped ("spinner" gives /objects/components/spinner),
    // so it must not contain "/" or "~".
    const rapidjson::Value* value = rapidjson::Pointer{("/objects/components/" + name).c_str()}.Get(defaults);
    // This text is not valid JSON, so a missing component can't be mistaken for one with empty
    // defaults.
    if(!value) return "<none>";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    value->Accept(writer);
    return buffer.GetString();
}

}

/* The runtime API package of the project template, as component scripts and the index script
   use it */
struct WebRuntimeApi: ServiceFixture {
    // Copies the package from the source tree's editor root to `target`.
    static void copyPackage(const std::filesystem::path& target) {
        std::filesystem::create_directories(target);
        // Existing files are overwritten, so copying onto an earlier copy doesn't throw.
        std::filesystem::copy(sourceDirectory()/"data"/ApiPackage, target,
            std::filesystem::copy_options::recursive|std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(WebRuntimeApi, ImportsInNode) {
    const std::string index = (sourceDirectory()/"data"/ApiPackage/"index.js").string();
    std::string output;
    // The literals join into one line without breaks, so each statement needs its semicolon and a
    // `//` comment would swallow the rest. With -e there is no script file, which makes `index`
    // argv[1]. The catch turns the expected rejection into output; uncaught, it would make Node
    // exit with an error.
    ASSERT_EQ(runProgramCapture({"node", "--input-type=module", "-e",
        "const LM = await import(process.argv[1]);"
        "class Spinner extends LM.Component { static TypeName = 'spinner'; }"
        "console.log(Object.keys(LM).sort().join(','), JSON.stringify(LM.Type), new Spinner().type, LM.version,"
        "    LM.runtimeName('LumaraRuntime', {loader: true, physx: true}));"
        "await LM.loadRuntime('LumaraRuntime', {scene: 'A.bin'}).catch((e) => console.log(e.message));",
        index}, output, {}, std::chrono::seconds{30}, {}, true), 0) << output;
    // The export names are sorted by character code, which puts the capitalized ones first. This
    // is an exact match, so adding an export or changing the version means updating the text here.
    EXPECT_EQ(output,
        "Component,Type,loadRuntime,runtimeName,runtimeVariant,version "
        R"({"Bool":2,"Int":4,"Float":8,"String":16,"Enum":32,"Object":64,"Mesh":128,"Texture":256,"Material":512,)"
        R"("Animation":1024,"Skin":2048,"Color":4096})"
        " spinner 1.1.0 LumaraRuntime-loader-physx\n"
        "loadRuntime(): the web runtime needs a browser page\n");
}

TEST_F(WebRuntimeApi, ComponentScriptEvaluatesInTheMetadataRun) {
    /* The project has its copy of the package, as the editor gives every project */
    copyPackage(project.path()/"node_modules/@lumaraengine/api");
    write("js/spinner.js", SpinnerScript);
    js().addPath(projectPath("js"));

    CapturedOutput output;
    ASSERT_TRUE(js().update(false)) << output.errors();
    EXPECT_EQ(output.errors(), "");
    // Stops the test unless spinner is the only type, because the parameter checks below address
    // it by index 0.
    ASSERT_EQ(typeNames(), std::vector<std::string>{"spinner"});
    const ComponentMetadata& spinner = js().componentTypeInfo(js().componentTypeIndex("spinner"));
    EXPECT_EQ(spinner.import(), "Spinner");
    ASSERT_EQ(scripts.paramNames(0).toVector(), (std::vector<std::string>{"speed", "turns", "axis", "tint", "target"}));
    const std::vector<Data::ParamType> types(scripts.paramTypes(0).begin(), scripts.paramTypes(0).end());
    EXPECT_EQ(types, (std::vector<Data::ParamType>{Data::ParamType::Float, Data::ParamType::Int, Data::ParamType::Enum,
        Data::ParamType::Color, Data::ParamType::Object}));
    // `speed` and `axis` show the defaults the script declares. The other three declare none and
    // get the value of their type: 0 for an integer, opaque black for a color, null for an object.
    EXPECT_EQ(componentDefaults(defaults, "spinner"),
        R"({"speed":2.5,"turns":0,"axis":"y","tint":[0.0,0.0,0.0,1.0],"target":null})");
}

TEST_F(WebRuntimeApi, PackagingBundlesItFromTheEditorRoot) {
    /* No copy in the project: esbuild finds the editor root's through NODE_PATH */
    copyPackage(std::filesystem::path{editor()._editorRoot}/ApiPackage);
    write("js/spinner.js", SpinnerScript);
    write("js/index.js",
        "import {loadRuntime} from '@lumaraengine/api';\n"
        "import {Spinner} from './spinner.js';\n"
        "const engine = await loadRuntime('LumaraRuntime', {scene: 'Demo.bin'});\n"
        "engine.registerComponent(Spinner);\n");
    // The index script awaits at its top level, which esbuild accepts only when the output format
    // is esm.
    ASSERT_TRUE(editor()._editorData.projectFile.parse(R"({"settings": {"scripting": {"esbuildFlags": "--format=esm"}}})"));

    const std::string bundle = projectPath("deploy/Demo-bundle.js");
    const BundleResult result = bundleEsbuild(editor(), bundle);
    ASSERT_TRUE(result) << result.error().output();
    const std::string text = readFile(bundle);
    // This message comes from the package, not from the project's scripts, so finding it shows
    // that the package's code was bundled in and not left as an import.
    EXPECT_THAT(text, HasSubstr("loadRuntime(): options.scene names no scene file"));
    // `SpinnerScript` writes the name in single quotes; esbuild prints the string again with
    // double quotes, so the expected text differs from the source.
    EXPECT_THAT(text, HasSubstr("TypeName = \"spinner\""));
}
