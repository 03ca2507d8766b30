// A fuzz driver for project loading's migration path (not a unit test): it mutates the project
// files of a seed folder (MigrationSeeds beside this file, one per shape of older project) and
// feeds each mutated text through `ProjectFile::parse`, the version reading and the whole version
// ladder (rows 1 to 38 with stand-ins for the shader load and the npm files, rows 39 to 41 and
// the after-load Phong step), then checks that the project can still be written as JSON and that
// the 8th Wall token of the seeds was never printed. Crashes and sanitizer reports end the run;
// an input that takes longer than the time limit ends it too. Either way the input is written to
// "migration-fuzz-crash.lmp" (or "-hang.lmp") in the working folder, for --replay.
//
// Build it with AddressSanitizer and UndefinedBehaviorSanitizer (the build folder of
// `scripts/test --sanitize` has it) and run a million inputs:
//
//   scripts/test --sanitize        (or configure build-sanitize with the flags that script uses)
//   cmake --build build-sanitize --target ProjectMigrationFuzz
//   UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 build-sanitize/tests/ProjectMigrationFuzz --runs 1000000
//
// Options: --runs N (default 1000000), --seed S (the run is a function of the seed: input i is
// the same in every run with the same seed and seed files), --first I (start at input I, to
// reproduce one), --seeds FOLDER, --timeout SECONDS (per input, default 10), --replay FILE (run
// one file and print what the ladder printed). Exit code 0 when every input passed.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
#include <sanitizer/common_interface_defs.h>
#define LUMARA_FUZZ_SANITIZER 1
#endif

#include "Base/Debug.h"
#include "FuzzSupport.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/MigrationLadder.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

using namespace LumaraEngine;

namespace {

// The 8th Wall token the seeds hold; no line printed during a run may contain it.
constexpr std::string_view SeedToken = "xr8-secret-token";

/* The input being run, for the crash and hang handlers, which may only use what is
   async-signal-safe: the text, its size and the file names are plain globals */
const char* currentInput = nullptr;
std::size_t currentSize = 0;
const char* const CrashFile = "migration-fuzz-crash.lmp";
const char* const HangFile = "migration-fuzz-hang.lmp";

void dumpInput(const char* path) {
    TestSupport::writeFileFromSignal(path, currentInput, currentSize);
}

void onCrash() {
    dumpInput(CrashFile);
    TestSupport::writeErrorFromSignal("\nProjectMigrationFuzz: the input was written to migration-fuzz-crash.lmp\n");
}

void onCrashSignal(int signal) {
    onCrash();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onTimeout(int) {
    dumpInput(HangFile);
    TestSupport::writeErrorFromSignal("\nProjectMigrationFuzz: an input took too long; it was written to migration-fuzz-hang.lmp\n");
    std::_Exit(3);
}

/* Values and member names the steps look at, so that mutations reach their branches */
const char* const Values[]{
    "null", "true", "false", "0", "1", "-1", "0.5", "0.005", "1e300", "-1e39", "3.4e38", "2147483648", "-2147483649", "1.0",
    "\"\"", "\"x\"", "\"light\"", "\"sun\"", "\"point\"", "\"animation\"", "\"mesh\"", "\"Phong.frag\"", "\"Text.frag\"",
    "\"none\"", "\"npm\"", "\"esbuild\"", "\"--format=esm\"", "\"/js/editor-components-bundle.js\"", "\"/js/components/\"",
    "\"a.fbx\"", "\"b.OBJ\"", "\".fbx\"", "\"default\"", "\"DefaultFontImage\"", "\"xr8-secret-token\"", "\"p\"", "\"ph\"", "\"s\"",
    "[]", "{}", "[0, 6, 0, 1]", "[1, 0, 0, 2]", "[1, 0, 3]", "[1, 1, 0]", "[0.3, 0.3, 0.3, 1]", "[1e300, 0, 0, 1]", "[2, 2, 2]",
    "[\"a.fbx\", 5]", "{\"0\": {\"type\": \"light\"}}", "{\"file\": \"default\", \"name\": \"Phong.frag\"}",
    "{\"type\": \"light\", \"light\": {\"attenuation\": 0.5}}", "{\"type\": \"animation\", \"animation\": {\"retarget\": true}}",
    "{\"apiToken\": \"xr8-secret-token\"}", "{\"fileName\": \"a.fbx\"}",
};
const char* const Keys[]{
    "type", "stage", "scale", "scaling", "light", "range", "shadowRange", "attenuation", "intensity", "components", "compress",
    "compression", "framework", "enable", "8thwall", "apiToken", "scripting", "ar", "useInternalBundler", "bundlingType",
    "sourcePaths", "libraryPaths", "esbuildFlags", "autoManageEntryPoint", "files", "fileName", "importerName", "Phong",
    "ambientColor", "ambientFactor", "emissiveColor", "emissiveTexture", "diffuseColor", "features", "TEXTURED", "WITH_EMISSIVE",
    "link", "name", "file", "shader", "pipeline", "skin", "retarget", "animation", "version", "project", "parent", "deleted",
    "transformation", "joints", "0", "1", "",
};

using Document = rapidjson::Document;
using Value = rapidjson::Value;

// Every value of the tree, parents before their children.
void collect(Value& value, std::vector<Value*>& values) {
    values.push_back(&value);
    if(value.IsObject()) for(auto& member: value.GetObject()) collect(member.value, values);
    else if(value.IsArray()) for(Value& element: value.GetArray()) collect(element, values);
}

Value parsedValue(const char* text, Document::AllocatorType& allocator) {
    Document parsed{&allocator};
    parsed.Parse(text);
    return Value{std::move(static_cast<Value&>(parsed))};
}

// One change of the tree: a value replaced by a known or copied one, a member or element
// removed, added or renamed, elements swapped, a value wrapped in arrays.
void mutateTree(Document& document, const std::vector<Document>& seeds, TestSupport::FuzzRandom& random) {
    Document::AllocatorType& allocator = document.GetAllocator();
    std::vector<Value*> values;
    collect(document, values);
    Value& target = *values[random.below(values.size())];
    switch(random.below(8)) {
        case 0: case 1:
            if(&target != &document) target = parsedValue(Values[random.below(std::size(Values))], allocator);
            break;
        case 2: {
            /* A copy of any value of any seed, this document's included (copied first, so that
               an ancestor of the target can be copied into it) */
            std::vector<Value*> sources;
            collect(const_cast<Document&>(seeds[random.below(seeds.size())]), sources);
            if(random.chance(50)) sources = values;
            Value copy;
            copy.CopyFrom(*sources[random.below(sources.size())], allocator);
            if(&target != &document) target = std::move(copy);
            break;
        }
        case 3:
            if(target.IsObject() && target.MemberCount()) target.RemoveMember(target.MemberBegin() + random.below(target.MemberCount()));
            else if(target.IsArray() && target.Size()) target.Erase(target.Begin() + random.below(target.Size()));
            break;
        case 4: {
            Value value = parsedValue(Values[random.below(std::size(Values))], allocator);
            if(target.IsObject()) target.AddMember(Value{Keys[random.below(std::size(Keys))], allocator}, value, allocator);
            else if(target.IsArray()) target.PushBack(value, allocator);
            break;
        }
        case 5:
            if(target.IsObject() && target.MemberCount())
                (target.MemberBegin() + random.below(target.MemberCount()))->name.SetString(Keys[random.below(std::size(Keys))], allocator);
            break;
        case 6:
            if(target.IsArray() && target.Size() > 1)
                target[rapidjson::SizeType(random.below(target.Size()))].Swap(target[rapidjson::SizeType(random.below(target.Size()))]);
            break;
        case 7:
            if(&target != &document) {
                for(std::size_t depth = 1 + random.below(64); depth; --depth) {
                    Value array{rapidjson::kArrayType};
                    array.PushBack(target, allocator);
                    target = std::move(array);
                }
            }
            break;
    }
}

// One change of the text: a byte flipped, a known value inserted, a span removed or repeated.
void mutateText(std::string& text, TestSupport::FuzzRandom& random) {
    if(text.empty()) text = "{}";
    const std::size_t at = random.below(text.size());
    switch(random.below(4)) {
        case 0: text[at] = char(text[at] ^ (1 << random.below(8))); break;
        case 1: text.insert(at, Values[random.below(std::size(Values))]); break;
        case 2: text.erase(at, random.below(16) + 1); break;
        case 3: {
            const std::size_t length = std::min<std::size_t>(random.below(64) + 1, text.size() - at);
            text.insert(at, text.substr(at, length));
            break;
        }
    }
}

std::string serialize(const Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    value.Accept(writer);
    return {buffer.GetString(), buffer.GetSize()};
}

// The stand-ins of the ladder's two actions: the shader load adds what the real one always adds
// for the later rows, a "Text" pipeline and a Phong shader; the npm files are not copied.
MigrationLadderActions fuzzActions(ProjectFile& project) {
    MigrationLadderActions actions;
    actions.loadShaders = [&project] {
        ProjectSection& shaders = project.sections().shaders;
        if(shaders.firstResourceWithLink(FileLink{"default", "Phong.frag"}).empty()) shaders.addResource(FileLink{"default", "Phong.frag"});
        ProjectSection& pipelines = project.sections().pipelines;
        if(pipelines.resourceByName("Text").empty()) pipelines.addResource(FileLink{"default", "Text"})["name"].setString("Text");
    };
    actions.copyDefaultJsFiles = [](std::string_view) {};
    return actions;
}

struct Counts {
    std::uint64_t parsed = 0, versioned = 0;
};

// Runs one input through parse, version reading and the ladder; false, with the reason, when
// the result breaks a rule. `log` receives everything the run printed.
bool exercise(const std::string& text, const std::string& projectRoot, Counts& counts, std::string& log,
    std::string& failure)
{
    std::ostringstream out;
    /* The token may be printed where the mutations copied it into something that is printed (a
       record id, say); it is checked where it is the project's 8th Wall token only */
    bool tokenKept = false;
    {
        Debug debug{&out};
        Warning warning{&out};
        Error error{&out};
        ProjectFile project;
        if(project.parse(text)) {
            ++counts.parsed;
            const std::size_t token = text.find(SeedToken);
            tokenKept = token != std::string::npos && text.find(SeedToken, token + 1) == std::string::npos &&
                project["settings/ar/8thwall/apiToken"].asString() == SeedToken;
            std::optional<Vector4i> version = readProjectVersion(project);
            if(version && isProjectVersionSupported(*version)) ++counts.versioned;
            /* Inputs without a usable version still go up the ladder, from a version picked by
               the text (so that a replay takes the same), and every row sees every input */
            else {
                static const Vector4i Versions[]{{0, 6, 0, 1}, {0, 8, 5, 2}, {0, 9, 0, 0}, {1, 0, 0, 1}, {1, 0, 3, 0}, {1, 1, 0, 0}};
                version = Versions[std::hash<std::string>{}(text) % std::size(Versions)];
            }
            runMigrationLadder(project, *version, projectRoot, fuzzActions(project));
            runLateMigrations(project, *version);
            runAfterLoadMigration(project, *version);
            if(!RapidJsonUtils::jsonToString(project.project())) {
                /* Written again with what JSON cannot hold, to show where it is */
                rapidjson::StringBuffer buffer;
                rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                    rapidjson::kWriteNanAndInfFlag> writer{buffer};
                project.project().Accept(writer);
                failure = "the migrated project cannot be written as JSON: " + std::string{buffer.GetString(), buffer.GetSize()};
            }
        }
    }
    log = out.str();
    if(failure.empty() && tokenKept && log.find(SeedToken) != std::string::npos) failure = "the 8th Wall token was printed";
    return failure.empty();
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

}

int main(int argc, char** argv) {
    std::uint64_t runs = 1000000, first = 0, seed = 1;
    unsigned timeout = 10;
    std::string seedFolder = LUMARA_MIGRATION_SEEDS_DIR, replay;
    for(int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if(!value) {
            std::cerr << "ProjectMigrationFuzz: " << option << " needs a value (see the source's header for the options)\n";
            return 2;
        }
        ++i;
        if(option == "--runs") runs = std::strtoull(value, nullptr, 10);
        else if(option == "--first") first = std::strtoull(value, nullptr, 10);
        else if(option == "--seed") seed = std::strtoull(value, nullptr, 10);
        else if(option == "--timeout") timeout = unsigned(std::strtoul(value, nullptr, 10));
        else if(option == "--seeds") seedFolder = value;
        else if(option == "--replay") replay = value;
        else {
            std::cerr << "ProjectMigrationFuzz: unknown option " << option << "\n";
            return 2;
        }
    }

    /* The AR step writes its note file into the project folder */
    std::string rootTemplate = (std::filesystem::temp_directory_path()/"lumara-migration-fuzz-XXXXXX").string();
    if(!::mkdtemp(rootTemplate.data())) {
        std::cerr << "ProjectMigrationFuzz: cannot create a temporary folder\n";
        return 2;
    }
    const std::string projectRoot = rootTemplate;
    struct RemoveRoot {
        ~RemoveRoot() { std::error_code ignored; std::filesystem::remove_all(path, ignored); }
        std::string path;
    } removeRoot{projectRoot};

#ifdef LUMARA_FUZZ_SANITIZER
    __sanitizer_set_death_callback(onCrash);
#endif
    /* The sanitizers handle the faults themselves and call the death callback; their handlers
       must not be replaced */
    std::signal(SIGABRT, onCrashSignal);
#ifndef LUMARA_FUZZ_SANITIZER
    for(const int signal: {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, onCrashSignal);
#endif
    std::signal(SIGALRM, onTimeout);

    if(!replay.empty()) {
        const std::string text = readText(replay);
        currentInput = text.data();
        currentSize = text.size();
        Counts counts;
        std::string log, failure;
        const bool passed = exercise(text, projectRoot, counts, log, failure);
        std::cout << log;
        std::cout << (passed ? "passed\n" : "failed: " + failure + "\n");
        return passed ? 0 : 1;
    }

    std::vector<Document> seeds;
    std::vector<std::string> seedTexts;
    std::error_code error;
    for(const auto& entry: std::filesystem::directory_iterator{seedFolder, error}) {
        if(entry.path().extension() != ".lmp") continue;
        std::string text = readText(entry.path());
        Document document;
        document.Parse(text.data(), text.size());
        if(document.HasParseError() || !document.IsObject()) {
            std::cerr << "ProjectMigrationFuzz: the seed " << entry.path() << " is no project file\n";
            return 2;
        }
        seeds.push_back(std::move(document));
        seedTexts.push_back(std::move(text));
    }
    if(seeds.empty()) {
        std::cerr << "ProjectMigrationFuzz: no seed files (*.lmp) in " << seedFolder << "\n";
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    Counts counts;
    std::string text, log, failure;
    for(std::uint64_t i = first; i != first + runs; ++i) {
        TestSupport::FuzzRandom random{seed*0x100000001b3ull ^ i};
        const std::size_t chosen = random.below(seeds.size());
        /* Mostly changes of the tree, which keep the text JSON; sometimes of the text itself */
        if(random.chance(85)) {
            Document document;
            document.CopyFrom(seeds[chosen], document.GetAllocator());
            for(std::size_t count = 1 + random.below(8); count; --count) mutateTree(document, seeds, random);
            text = serialize(document);
        } else {
            text = seedTexts[chosen];
            for(std::size_t count = 1 + random.below(8); count; --count) mutateText(text, random);
        }

        currentInput = text.data();
        currentSize = text.size();
        ::alarm(timeout);
        const bool passed = exercise(text, projectRoot, counts, log, failure);
        ::alarm(0);
        if(!passed) {
            dumpInput(CrashFile);
            std::cerr << "ProjectMigrationFuzz: input " << i << " (--seed " << seed << " --first " << i << " --runs 1): " << failure
                << "; written to " << CrashFile << "\n";
            return 1;
        }

        if((i - first + 1) % 100000 == 0 || i + 1 == first + runs) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::cout << (i - first + 1) << " inputs, " << counts.parsed << " parsed, " << counts.versioned
                << " with a supported version, " << seconds << " s" << std::endl;
        }
    }
    std::cout << "ProjectMigrationFuzz: " << runs << " inputs passed" << std::endl;
    return 0;
}
