/* The fonts section: font blobs built by the text kit in one worker job per call, cached in the
   project's cache folder by a hash of what they are built from, installed by a main-thread
   follow-up */

#include "LumaraEditor/AssetCompiler.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <xxhash.h>

#include "Base/RegularFile.h"
#include "Base/Assert.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "LumaraEngine/Path.h"
#include "TextKit/Font.h"
#include "TextKit/FontBuilder.h"
#include "TextKit/FontDescription.h"

namespace LumaraEngine {

/* What one build job gets: the queued fonts (copies, so that the resource manager and the project
   may change meanwhile) and, filled by the job, the blob built or read for each */
struct AssetCompiler::CompileFontsPayload {
    std::int32_t count = 0;
    std::vector<std::string> keys;
    // Per font, the file it links to (for the failures) and its bytes.
    std::vector<std::string> fileNames;
    std::vector<std::vector<char>> fontFiles;
    std::vector<std::string> characters;
    std::vector<float> outlineSizes;
    ProgressReference progress;

    // The project root and its cache folder; empty when the project has no folder, so nothing is
    // cached.
    std::string projectRoot, cachePath;
    // Which call queued the fonts (see `_fontBuildSerials`).
    std::uint32_t serial = 0;
    // Per font, the blob; empty when it could not be built, `failures` then saying why.
    std::vector<std::optional<std::vector<char>>> blobs;
    std::vector<std::string> failures;
};

namespace {

std::string hashText(std::span<const char> bytes) {
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    return format("{:.16x}{:.16x}", hash.low64, hash.high64);
}

/* The cache file name of a font: the hash of a key text made of the number 1792, the font file's
   hash, the characters and the outline size (0 without outline), so that equal inputs share a file */
std::string fontCacheFileName(std::span<const char> fontFile, std::string_view characters, float outlineSize) {
    const std::string key = format("{}{}{}{:.3}", 1792, hashText(fontFile), characters, outlineSize);
    return hashText(key) + ".bin";
}

/* The blob in `path` of the project `project` when the file is there, readable and a whole font
   blob */
std::optional<std::vector<char>> readCacheFile(const ConfinedFolder& project, const std::string& path) {
    std::optional<std::vector<char>> blob = project.readBytes(path);
    if(!blob || !TextKit::Font::open(std::as_bytes(std::span<const char>{*blob}))) return std::nullopt;
    return blob;
}

/* The blob of one font: from the cache file in `cachePath` of the project `project` when there is
   a good one, else built and cached. The cache file is written through a new file of its own
   renamed over it, so that a reader never sees half a blob, also when two builds write the same
   file, and a link at its name is replaced. Worker thread: touches nothing but its arguments and
   the cache folder. Nothing, with `failure` saying why, when the font cannot be built. */
std::optional<std::vector<char>> fontBlob(std::span<const char> fontFile, std::string_view characters, float outlineSize,
    const ConfinedFolder& project, const std::string& cachePath, std::string& failure)
{
    std::string path;
    if(!cachePath.empty()) {
        path = Path::join(cachePath, fontCacheFileName(fontFile, characters, outlineSize));
        if(std::optional<std::vector<char>> cached = readCacheFile(project, path)) return cached;
        Debug{} << "Failed loading font cache file:" << path << Debug::nospace << ", re-compiling";
    }

    std::optional<TextKit::FontDescription> description = TextKit::FontDescription::open(std::as_bytes(fontFile));
    if(!description) {
        failure = "could not build font description";
        Error{} << "Font compilation failed:" << failure;
        return std::nullopt;
    }
    TextKit::FontBuildOptions options;
    if(outlineSize != 0.0f) {
        options.outlineWidth = outlineSize;
        options.outlineMiterLimit = 1.0f;
        options.outlineJoin = TextKit::StrokeJoin::Round;
    }
    const std::vector<TextKit::CharacterRange> ranges = TextKit::characterRangesFromUtf8(characters);
    const TextKit::FontBuilder builder{*description, options, ranges};
    std::optional<std::vector<std::byte>> built = builder.build();
    if(!built) {
        failure = "could not build font";
        Error{} << "Font compilation failed:" << failure;
        return std::nullopt;
    }
    std::vector<char> blob(built->size());
    if(!blob.empty()) std::memcpy(blob.data(), built->data(), blob.size());

    std::string writeFailure;
    if(!path.empty() && !project.writeFile(path, {std::span<const char>{blob}}, &writeFailure, AtomicWriteFlag::NoSync))
        Error{} << "Failed writing cache file:" << path << Debug::nospace << ":" << writeFailure;
    return blob;
}

}

bool AssetCompiler::compileFonts() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileFonts(_data->projectFile.sections().fonts.range());
}

bool AssetCompiler::compileFonts(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileFonts(_data->projectFile.sections().fonts.rangeForKey(key));
}

bool AssetCompiler::compileFonts(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    ResourceManager<Array<char>>& fonts = _data->resources->fonts;
    const ProjectFile::Sections& sections = _data->projectFile.sections();

    auto payload = std::make_shared<CompileFontsPayload>();
    payload->serial = ++_lastFontBuild;
    if(!_data->projectData->root().empty()) {
        payload->projectRoot = _data->projectData->root();
        payload->cachePath = _data->projectData->cachePath();
    }
    if(_editor) {
        _editor->_progresses.push_back(std::make_unique<Progress>("Compiling fonts"));
        payload->progress = ProgressReference{*_editor->_progresses.back()};
    }

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();
        const FileLink link = ValueAccess{record}.fileLink();
        const Resource<Array<char>> resource = fonts.resolveLink(link);
        const Array<char>* file = resource.valid() && resource.id() < fonts.size() ? resource.get() : nullptr;
        if(!file) {
            Warning{} << "AssetCompiler::compileFonts(): Missing font" << link.name() << "from file" << link.file();
            continue;
        }

        /* Every font that resolves gets an index, used or not */
        std::uint16_t& index = _maps->fonts[std::string{key}];
        if(!index) {
            index = std::uint16_t(sceneData._fontDatas.size());
            sceneData._fontDatas.emplace_back();
        }

        /* Only fonts that a material of the text shader uses are built */
        bool used = false;
        for(const RecordAccess material: sections.materials.range()) {
            if(!material.value()) continue;
            const std::string_view pipeline = material["pipeline"].asString();
            if(pipeline.empty()) continue;
            const std::string_view shader = std::as_const(sections.pipelines).subValue(pipeline)["shader"].asString();
            if(shader.empty()) continue;
            if(std::as_const(sections.shaders).subValue(shader)["link"]["name"].asString() != "Text.frag") continue;
            if(material["Text/font"].asString() != key) continue;
            used = true;
            break;
        }
        if(!used) continue;

        payload->keys.emplace_back(key);
        payload->fileNames.emplace_back(link.file());
        payload->fontFiles.emplace_back(file->data(), file->data() + file->size());
        payload->characters.emplace_back(record["characters"].asString());
        payload->outlineSizes.push_back(record["outline"].asBool() ? record["outlineSize"].asFloat() : 0.0f);
        _fontBuildSerials[std::string{key}] = payload->serial;
    }
    payload->count = std::int32_t(payload->keys.size());
    payload->blobs.resize(payload->keys.size());
    payload->failures.resize(payload->keys.size());
    if(payload->progress) payload->progress->total.store(payload->count);

    /* The build job reads only its payload; the follow-up installs the blobs on the main thread
       and runs also when the build failed or was cancelled, so that every build counted in
       `_compilingFonts` is counted out again */
    auto build = [payload](JobSystem* jobs, int id) {
        const ConfinedFolder project{payload->projectRoot};
        std::string cachePath = payload->cachePath, failure;
        if(!cachePath.empty() && !project.createFolders(cachePath, &failure)) {
            Error{} << "Failed creating the cache folder:" << failure;
            cachePath.clear();
        }
        for(std::size_t i = 0; i != payload->keys.size(); ++i) {
            if(jobs && jobs->isCancelRequested(id)) return JobResult::Failure;
            payload->blobs[i] = fontBlob(payload->fontFiles[i], payload->characters[i], payload->outlineSizes[i],
                project, cachePath, payload->failures[i]);
            if(payload->progress) payload->progress->done.fetch_add(1);
        }
        return JobResult::Success;
    };
    auto install = [this, payload] {
        installFonts(*payload);
        _compilingFonts.fetch_sub(1);
        EditorSceneData& sceneData = *_data->sceneData;
        sceneData._revision = ++sceneData._fontsRevision;
    };

    _compilingFonts.fetch_add(1);
    if(!_editor) {
        /* A compiler without the editor has no job system: build here */
        build(nullptr, -1);
        install();
        return true;
    }
    JobSystem& jobs = *_editor->_jobSystem;
    const int buildJob = jobs.dispatchFunc(Job{[build](JobSystem& jobs, int id) mutable { return build(&jobs, id); }});
    const int dependencies[]{buildJob};
    jobs.dispatchFunc(Job{[install](JobSystem&, int) mutable {
        install();
        return JobResult::Success;
    }}, buildJob == -1 ? std::span<const int>{} : std::span<const int>{dependencies},
        JobFlag::MainThread | JobFlag::IgnoreDependencyResult);
    return true;
}

void AssetCompiler::installFonts(CompileFontsPayload& payload) {
    EditorSceneData& sceneData = *_data->sceneData;
    const ProjectSection& fonts = _data->projectFile.sections().fonts;
    for(std::size_t i = 0; i != payload.keys.size(); ++i) {
        const std::string& key = payload.keys[i];
        /* Only the latest build of a key since the last reset installs */
        const auto serial = _fontBuildSerials.find(key);
        if(serial == _fontBuildSerials.end() || serial->second != payload.serial) continue;
        _fontBuildSerials.erase(serial);
        const std::string failure = "fonts/" + key;
        if(!payload.blobs[i]) {
            _failures[failure] = {payload.fileNames[i], payload.failures[i]};
            continue;
        }
        _failures.erase(failure);
        /* Dropped when the record went or the key has no index any more */
        if(key.empty() || !fonts.subValue(key).value()) continue;
        const std::uint16_t index = fontInstance(key);
        if(!index || index >= sceneData._fontDatas.size()) continue;
        sceneData._fontDatas[index] = Data::Owning<Data::FontData>{Data::createFontData(*payload.blobs[i])};
    }
}

}
