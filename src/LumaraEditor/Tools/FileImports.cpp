/*
 * Brings scene, image and font files into the open project and has them imported again when they
 * change on disk. A path is resolved to an absolute and a root-relative form, and the lower-cased
 * extension picks one of three importers. Each importer first tests whether its list holds the
 * file already, then does the import, and only after success lists a new file, writes its record
 * and starts its watch. The watch imports nothing itself: it puts the path into the editor's
 * queue. Compiling comes last, because it works on the records the import has just made.
 */
#include "LumaraEditor/Tools/FileImports.h"

#include "Base/RegularFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

// Compares the tail of the whole path, so a file needs no stem: ".png" alone matches. The dispatch
// in loadFile() goes through isOneOf() with a lowered extension instead.
template<std::size_t N> bool endsWithOneOf(std::string_view path, const std::array<std::string_view, N>& suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&](std::string_view suffix) { return path.ends_with(suffix); });
}

// Expects the extension with its dot, as the tables spell it. An empty extension equals no entry,
// so loadFile() passes such a file on to loadScene().
template<std::size_t N> bool isOneOf(std::string_view extension, const std::array<std::string_view, N>& suffixes) {
    return std::find(suffixes.begin(), suffixes.end(), extension) != suffixes.end();
}

/* A dialog pattern: "*" and the suffixes joined with " *" */
template<std::size_t N> std::string pattern(const std::array<std::string_view, N>& suffixes) {
    std::string out;
    for(std::string_view suffix: suffixes) {
        // The separator precedes each suffix but the first: FontExtensions gives "*.otf *.ttf
        // *.otc *.ttc".
        if(!out.empty()) out += ' ';
        out += '*';
        out += suffix;
    }
    return out;
}

/* Where an import's file is: absolute, and relative to the project root (the link file) */
struct ImportPaths {
    // What the loaders and the watch are given, and the form in which the image and font lists
    // hold a file.
    std::string absolute;
    // What the "files" records, the font links and the scene list hold; it does not depend on
    // where the project folder lies.
    std::string relative;
};

ImportPaths importPaths(std::string_view path, const LumaraEditor& editor) {
    const std::string& root = editor._editorData.projectData->root();
    ImportPaths paths;
    // Joined to the root before it is made absolute, so that a relative path does not resolve
    // against the working directory of the process.
    paths.absolute = Path::absolute(Path::join(root, path));
    paths.relative = Path::relativeTo(paths.absolute, root);
    return paths;
}

/* The project's "files" record of the file, added unless one has its "fileName" already */
void addFilesRecord(LumaraEditor& editor, std::string_view relative) {
    ProjectSection& files = editor._editorData.projectFile.sections().files;
    // A record can only be added to an object. Anything else is reported and the import goes on:
    // the file is still watched and compiled.
    if(!files.sectionValue() || !files.sectionValue()->IsObject()) {
        Error{} << "Cannot record imported file" << relative << Debug::nospace << ": the files section is no object";
        return;
    }
    // The lists of imported files and the records are separate, so a file that is new to its list
    // may have a record already; adding another would duplicate it.
    if(!files.resourceByName(relative, "fileName").empty()) return;
    const RecordAccess record = files.addResource();
    record["fileName"].setString(relative);
    record["importerName"].setString("");
}

/* Watches the file; a change queues it for re-import in the editor's next update, once */
void watchImportedFile(LumaraEditor& editor, const std::string& absolute) {
    // The callback keeps a reference to the editor, so the watch must not outlive it.
    const int id = editor._fileWatch->watch(absolute, [&editor](std::string_view path, FileWatch::Event event) {
        if(event != FileWatch::Modified) return;
        // find() returns the size when the path is absent. Several modifications before the next
        // update therefore queue the file once.
        if(editor._filesToLoad.find(path) == editor._filesToLoad.size()) editor._filesToLoad.add(path);
    });
    /* A file that cannot be watched was reported by the watcher; there is nothing to remove later */
    if(id > 0) editor._editorData.fileWatches.push_back(std::uint32_t(id));
}

/* The first import of a file: its "files" record and its watch */
void recordImport(LumaraEditor& editor, const ImportPaths& paths) {
    addFilesRecord(editor, paths.relative);
    watchImportedFile(editor, paths.absolute);
}

/* The image and texture records the loader returned */
void compileImagesAndTextures(LumaraEditor& editor, const SceneLoader::Result& result) {
    // Taken through the const overload, since compiling needs no write access to the sections. The
    // loader's strings select the records by way of range().
    const ProjectFile::Sections& sections = std::as_const(editor._editorData.projectFile).sections();
    editor._assetCompiler->compileImages(sections.images.range(StringIterable{result.images}));
    editor._assetCompiler->compileTextures(sections.textures.range(StringIterable{result.textures}));
}

/* A font file is read whole into the project: far below this */
constexpr std::size_t MaxFontFileSize = std::size_t{256} << 20;

/* The whole font file at `path`: beneath the project root when it lies there (a link in its place
   that leads out is no file of the project), else the file the user chose; nothing, with the
   reason in `error`, when it is no regular file, cannot be read or is too large */
std::optional<std::vector<char>> readFontFile(const LumaraEditor& editor, const std::string& path, std::string& error) {
    const ConfinedFolder project{editor._editorData.projectData->root()};
    // The limit goes along with the read here, while the branch below compares the size after
    // reading. A file of exactly 268435456 bytes (256 << 20) still passes there.
    if(Path::isParentPath(project.root(), path)) return project.readBytes(path, &error, MaxFontFileSize);
    const std::optional<std::vector<char>> bytes = readRegularFileBytes(path, &error);
    if(bytes && bytes->size() > MaxFontFileSize) {
        error = format("{} is larger than {} bytes", path, MaxFontFileSize);
        return std::nullopt;
    }
    return bytes;
}

}

bool isScenePath(std::string_view path) { return endsWithOneOf(path, SceneExtensions); }
bool isImagePath(std::string_view path) { return endsWithOneOf(path, ImageExtensions); }
bool isFontPath(std::string_view path) { return endsWithOneOf(path, FontExtensions); }

bool loadFile(LumaraEditor& editor) {
    // These strings must live as long as `filters`, which holds only views of them.
    const std::string scenes = pattern(SceneExtensions), images = pattern(ImageExtensions), fonts = pattern(FontExtensions);
    const std::vector<std::string_view> filters{"Scene Files", scenes, "Image Files", images, "Font Files", fonts,
        "All Files", "*"};
    const std::vector<std::string> paths = openFileDialog("Load Asset", editor._editorData.projectData->root(),
        StringIterable{filters}, true);
    if(paths.empty()) return false;

    bool imported = true;
    // Each file is compiled by itself and a failure does not end the loop, so the files after it
    // are still imported.
    for(const std::string& path: paths) if(!loadFile(path, editor, LoadMode::Import, false)) {
        Warning{} << "Import of" << path << "failed";
        imported = false;
    }
    return imported;
}

bool loadFile(std::string_view path, LumaraEditor& editor, LoadMode mode, bool skipCompile) {
    const std::string extension = Utils::lowerExtension(path);
    if(isOneOf(extension, ImageExtensions)) return loadImage(path, editor, skipCompile);
    if(isOneOf(extension, FontExtensions)) return loadFont(path, editor, skipCompile);
    // No extension test guards this call: a file with an unknown suffix fails or succeeds by the
    // scene loader's verdict.
    return loadScene(path, editor, mode, {}, skipCompile);
}

bool loadImage(std::string_view path, LumaraEditor& editor, bool skipCompile) {
    const ImportPaths paths = importPaths(path, editor);
    std::vector<std::string>& imageFiles = editor._editorData.sceneData->_imageFiles;
    const bool known = std::find(imageFiles.begin(), imageFiles.end(), paths.absolute) != imageFiles.end();

    SceneLoader::Result result;
    if(editor._sceneLoader) result = editor._sceneLoader->loadImage(paths.absolute, editor._editorData);
    else Error{} << "The scene loader is not available";
    if(!result.success) {
        Error{} << "Failed to load image file" << paths.absolute;
        return false;
    }

    // Reached only after success, so a file whose first import failed still counts as new next
    // time and gets its record and watch then. A re-import must skip this, or the file would be
    // listed and watched twice.
    if(!known) {
        imageFiles.push_back(paths.absolute);
        recordImport(editor, paths);
    }
    if(!skipCompile) compileImagesAndTextures(editor, result);
    return true;
}

bool loadFont(std::string_view path, LumaraEditor& editor, bool skipCompile) {
    const ImportPaths paths = importPaths(path, editor);
    std::vector<std::string>& fontFiles = editor._editorData.sceneData->_fontFiles;
    const bool known = std::find(fontFiles.begin(), fontFiles.end(), paths.absolute) != fontFiles.end();

    std::string reason;
    // Read before anything is changed, so that a failed re-import leaves the earlier bytes and
    // records in place.
    std::optional<std::vector<char>> bytes = readFontFile(editor, paths.absolute, reason);
    if(!bytes) {
        Error{} << "Failed to load font file" << paths.absolute << Debug::nospace << ":" << reason;
        return false;
    }

    // Built from the relative path and a fixed name, the link is the same on each import of the
    // file. That is how a re-import finds the earlier bytes and record.
    const FileLink link{paths.relative, "font_0"};
    Array<char> font{bytes->size()};
    std::copy(bytes->begin(), bytes->end(), font.data());
    // A copy of the link is passed, because the original is still needed for the records below.
    editor._editorData.resources->fonts.add(FileLink{link}, std::move(font));

    ProjectSection& fonts = editor._editorData.projectFile.sections().fonts;
    // "/project/fonts/Title.ttf" gives "Title.ttf". Without a slash rfind() returns npos, npos + 1
    // wraps to 0 and the whole path becomes the name.
    fonts.getOrAddOriginal(link)["name"].setString(paths.absolute.substr(paths.absolute.rfind('/') + 1));
    // A record linked to this font is reused, so its key stays the same over re-imports.
    std::string key{fonts.firstResourceWithLink(link)};
    if(key.empty()) key = fonts.addResource(link).key();

    if(!known) {
        fontFiles.push_back(paths.absolute);
        recordImport(editor, paths);
    }
    if(!skipCompile) editor._assetCompiler->compileFonts(key);
    return true;
}

bool loadScene(std::string_view path, LumaraEditor& editor, LoadMode mode, std::string_view name, bool skipCompile) {
    const ImportPaths paths = importPaths(path, editor);
    std::vector<SceneFile>& sceneFiles = editor._editorData.sceneData->_sceneFiles;
    // Compared with the relative path, unlike the image and font lists, because that is what is
    // stored below.
    const bool known = std::any_of(sceneFiles.begin(), sceneFiles.end(),
        [&](const SceneFile& file) { return file.path == paths.relative; });

    SceneLoader::Result result;
    if(editor._sceneLoader) result = editor._sceneLoader->loadScene(paths.absolute, editor._editorData, mode, name);
    else Error{} << "The scene loader is not available";
    if(!result.success) {
        Error{} << "Failed to load scene file" << paths.absolute;
        return false;
    }
    Debug{} << "Loaded scene file" << paths.absolute;

    if(!known) {
        SceneFile& file = sceneFiles.emplace_back(paths.relative);
        // The entry's own index: the size already counts the new entry, so the first scene gets 0
        // and the third gets 2.
        file.value = std::int32_t(sceneFiles.size() - 1);
        recordImport(editor, paths);
    }
    if(!skipCompile)
        editor._assetCompiler->compileSceneImport(StringIterable{result.images}, StringIterable{result.textures});
    return true;
}

// Resolves nothing, unlike the importers: a relative path finds no entry even when its file was
// imported.
bool isImageLoaded(std::string_view path, LumaraEditor& editor) {
    const std::vector<std::string>& imageFiles = editor._editorData.sceneData->_imageFiles;
    return std::find(imageFiles.begin(), imageFiles.end(), path) != imageFiles.end();
}

}
