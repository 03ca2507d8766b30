/*
 * Collects the translatable texts of the project as named terms, keeps one translation map per
 * language, and exchanges them with JSON files or a single zip archive. Gathering fills two maps,
 * term to record path and path to term; adding a language, exporting and importing work from the
 * first, so a text must have been gathered before they can see it. On export the default language
 * takes its texts from the project records, the other languages from their maps. Removal, export
 * and import derive the folder from the same settings and reach the disk through a folder object
 * bound to the project root.
 */
#include "LumaraEditor/Tools/LocalizationTools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <unistd.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/RegularFile.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/AllLanguages.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Data/Trash.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ToolsZip/Zip.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/Data/ParamType.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

/* The parts of a component path handed to gatherComponentStrings() */
enum ComponentPathPart: std::size_t { ObjectKeyPart = 2, ComponentIndexPart = 4, ComponentPathParts = 5 };

// The source file's path below the tree's "src" folder, without its extension, as fatal
// assertions name it.
std::string_view assertionSource(std::string_view file) {
    // The last "src/" counts and is kept: "/tree/src/LumaraEditor/Tools/A.cpp" becomes
    // "src/LumaraEditor/Tools/A". A path without it keeps its front.
    const std::size_t src = file.rfind("src/");
    if(src != std::string_view::npos) file.remove_prefix(src);
    const std::size_t dot = file.rfind('.');
    // A dot is an extension only when no "/" follows it; otherwise it belongs to a folder name and
    // the path stays whole.
    if(dot != std::string_view::npos && file.find('/', dot) == std::string_view::npos) file = file.substr(0, dot);
    return file;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The length test must come first: the unsigned subtraction would wrap for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether "<code>.json" names a file inside the languages folder that the import reads back.
bool canNameFile(std::string_view code) {
    // importTerms() skips names that begin with a dot, so a language file written under one would
    // be lost to it. An empty code would give just such a name, ".json".
    return !code.empty() && code.front() != '.' && ProjectSection::isValidKey(code);
}

// Callers pass paths both with and without a leading "/", the stored term paths being of the first
// kind.
RecordAccess record(EditorData& data, std::string_view path) { return data.projectFile[path]; }

// The own value at `path`, or null when the project itself holds none there.
const rapidjson::Value* ownValue(EditorData& data, std::string_view path) { return record(data, path).value(); }

// The own string at `path`; nothing when there is no own value or it is no string.
std::optional<std::string_view> ownString(EditorData& data, std::string_view path) {
    const rapidjson::Value* value = ownValue(data, path);
    if(!value || !value->IsString()) return std::nullopt;
    // The view points into the project document and holds only until that value is changed or
    // removed; copy it to keep it longer.
    return std::string_view{value->GetString(), value->GetStringLength()};
}

// The record `key` of the "languages" section (a single key, never split at "/").
RecordAccess languageRecord(EditorData& data, std::string_view code) {
    return std::as_const(data.projectFile.sections().languages).subValue(code);
}

// Returns a copy, so that the result survives later edits of the record, for example a default
// language set while an import runs.
std::string setting(EditorData& data, std::string_view key) {
    return std::string{record(data, format("settings/localization/{}", key)).asString()};
}

// Decides between one archive and one file per language. Removal, export and import all ask here,
// so that they agree on where the texts are.
bool zipEnabled(EditorData& data) {
    return record(data, "settings/localization/enableZipCompression").asBool();
}

// A language file is a JSON document of texts: it may be as large as an archive's entry.
constexpr std::size_t MaxLanguageFileSize = ZipReadLimits{}.maxEntrySize;

// Built anew for each operation, so it follows the root of the project that is open at that
// moment.
ConfinedFolder projectFolder(EditorData& data) { return ConfinedFolder{data.projectData->root()}; }

// The languages folder: "languagesFolder" joined to the project root. The one path the export,
// the import, their existence checks and the removal all use. Nothing when the setting is
// absolute or leads out of the root (with an error naming it when `caller` is given): no language
// file is read or written outside the project.
std::optional<std::string> languagesFolder(EditorData& data, std::string_view caller = {}) {
    const std::string folder = setting(data, "languagesFolder");
    // Normalised by text alone, without looking at the disk: "lang/../../out" becomes "../out" and
    // is refused, "a/../lang" becomes "lang" and passes. Links are a matter for ConfinedFolder
    // when the files are opened.
    const std::filesystem::path normal = std::filesystem::path{folder}.lexically_normal();
    // The emptiness test guards the dereference: an empty path has no first component.
    if(Path::isRelative(folder) && (normal.empty() || *normal.begin() != ".."))
        return Path::join(data.projectData->root(), folder);
    if(!caller.empty())
        Error{} << "LocalizationTools::" << Debug::nospace << caller << Debug::nospace
            << "(): the setting settings/localization/languagesFolder" << folder
            << "names a folder outside the project, no language files are read or written there";
    return std::nullopt;
}

// "<folder>/<project name>.zip"; nothing (and an error line naming `caller`) when the project name
// would put the archive elsewhere.
std::optional<std::string> archivePath(EditorData& data, std::string_view folder, std::string_view caller) {
    const std::string_view name = record(data, "settings/project/name").asString();
    if(!ProjectSection::isValidKey(name)) {
        Error{} << "LocalizationTools::" << Debug::nospace << caller << Debug::nospace
            << "(): the project name" << name << "cannot name a language archive";
        return std::nullopt;
    }
    // The folder "/project/lang" and the project name "Game" give "/project/lang/Game.zip".
    return Path::join(folder, format("{}.zip", name));
}

// Whether the import reads `path` as an archive: it ends in ".zip" and is no folder.
bool isArchivePath(const ConfinedFolder& project, std::string_view path) {
    // A folder that happens to be named "texts.zip" is listed like other folders. A missing path
    // with that ending counts as an archive and is reported when it cannot be opened.
    return endsWith(path, ".zip") && project.kind(path) != ConfinedFolder::Kind::Folder;
}

// Writes `archive` with the entries `names` and `contents` beneath the project root.
ZipResult writeArchive(const ConfinedFolder& project, StringIterable names,
    std::span<const std::span<const char>> contents, const std::string& archive)
{
    std::vector<char> bytes;
    // Packed in memory first, so that a packing failure leaves the archive on disk as it was.
    if(const ZipResult packed = packZip(names, contents, archive, bytes); !packed) return packed;
    std::string reason;
    if(!project.writeFile(archive, std::string_view{bytes.data(), bytes.size()}, &reason))
        return Utils::resultError(format("cannot write archive {}: {}", archive, reason));
    return ZipResult{std::monostate{}};
}

// Reads the entries of `archive` with one of `extensions` beneath the project root.
ZipResult readArchive(const ConfinedFolder& project, MutableStringArrayView& names, StringIterable extensions,
    std::vector<std::vector<char>>& contents, const std::string& archive)
{
    std::string reason;
    const int fd = project.openForReading(archive, &reason);
    if(fd == -1) return Utils::resultError(format("cannot open archive {}: {}", archive, reason));
    return readZip(names, extensions, contents, fd, archive);
}

// Inserts the term into both maps, keeping entries that are there already.
void addTerm(EditorData& data, LocalizationTools::TermsByPath& termsByPath, std::string term, std::string path) {
    // The first map gets copies and the second takes over the strings, so the order matters: moved
    // first, they would be empty here. When two paths choose the term "title", both appear in
    // `termsByPath`, while `terms` keeps only the path that came first.
    termsByPath.try_emplace(path, term);
    data.localizationData->terms.try_emplace(std::move(term), std::move(path));
}

// The term name for the text at `path`: the own string of its "_term" sibling, else the default.
std::string termName(EditorData& data, std::string_view path, std::string defaultName) {
    // For "/objects/12/components/0/text/text" this reads
    // "/objects/12/components/0/text/text_term". A value there that is no string is ignored.
    if(const std::optional<std::string_view> chosen = ownString(data, format("{}_term", path)))
        return std::string{*chosen};
    return defaultName;
}

}

void LocalizationTools::gatherStrings(LumaraEditor& editor, TermsByPath& termsByPath) {
    EditorData& data = editor._editorData;
    // Both maps are rebuilt from nothing. The translations are left alone, so those of a term that
    // has vanished for now are still there when it comes back.
    data.localizationData->terms.clear();
    termsByPath.clear();

    constexpr std::string_view NamePath = "/settings/project/name";
    // The name becomes a term only when the project itself holds a value for it; component texts
    // are gathered without this condition.
    if(ownValue(data, NamePath))
        addTerm(data, termsByPath, termName(data, NamePath, "projectName"), std::string{NamePath});

    /* The keys are copied first: they view the document, which the calls below only read */
    std::vector<std::string> objectKeys;
    for(std::string_view key: data.projectFile.sections().objects.keys()) objectKeys.emplace_back(key);
    for(const std::string& key: objectKeys) gatherObjectStrings(editor, key, termsByPath);
}

void LocalizationTools::gatherObjectStrings(LumaraEditor& editor, std::string_view objectKey, TermsByPath& termsByPath) {
    EditorData& data = editor._editorData;
    const RecordAccess components = std::as_const(data.projectFile.sections().objects).subValue(objectKey)["components"];
    // An object without components, or with something other than an array there, contributes no
    // terms.
    if(!components.exists() || !components.readValue()->IsArray()) return;
    const std::size_t count = components.readValue()->Size();
    for(std::size_t i = 0; i != count; ++i) {
        const std::string index = std::to_string(i);
        // The empty first part stands for the leading "/", which puts the key at position 2 and
        // the index at 4, as ComponentPathPart counts them. The parts are views, so `index` must
        // live until the call returns.
        const std::string_view parts[ComponentPathParts]{"", "objects", objectKey, "components", index};
        gatherComponentStrings(editor, parts, termsByPath);
    }
}

void LocalizationTools::gatherComponentStrings(LumaraEditor& editor, std::span<const std::string_view> componentPath,
    TermsByPath& termsByPath)
{
    // Only the number of parts is tested; a path to something above or below a component is
    // ignored without a message.
    if(componentPath.size() != ComponentPathParts) return;
    EditorData& data = editor._editorData;
    const std::string_view objectKey = componentPath[ObjectKeyPart];
    const std::string_view componentIndex = componentPath[ComponentIndexPart];
    // The key is escaped here because a "/" in it would start a new pointer component. The lookup
    // below takes the key raw, since subValue() does not split it.
    const std::string path = format("/objects/{}/components/{}", RapidJsonUtils::pointerToken(objectKey), componentIndex);
    const RecordAccess component = std::as_const(data.projectFile.sections().objects)
        .subValue(objectKey)["components"][componentIndex];
    const std::string type{component["type"].asString()};

    if(type == "text") {
        std::string textPath = path + "/text/text";
        // For component 0 of object "12" the default term is "12-text-0", at
        // "/objects/12/components/0/text/text". The term is added even when no text is stored
        // there yet.
        std::string term = termName(data, textPath, format("{}-text-{}", objectKey, componentIndex));
        addTerm(data, termsByPath, std::move(term), std::move(textPath));
        return;
    }

    const Data::JavaScriptManager<unsigned short>& scripts = data.sceneData->main().jsManager;
    const unsigned short typeIndex = scripts.typeIndex(type);
    // The index 0xffff means that no script has this name. Component types other than "text" that
    // are not scripts end here and give no terms.
    if(typeIndex == 0xffff) return;
    const StringArrayView paramNames = scripts.paramNames(typeIndex);
    const std::span<const Data::ParamType> paramTypes = scripts.paramTypes(typeIndex);
    // Names and types are parallel lists; the shorter one bounds the loop.
    for(std::size_t p = 0; p != paramTypes.size() && p != paramNames.size(); ++p) {
        if(paramTypes[p] != Data::ParamType::String) continue;
        const std::string_view param = paramNames[p];
        // The parameter "title" of the script "banner", as component 2 of object "12", lies at
        // "/objects/12/components/2/banner/title" and gets the default term "12-js-2-title".
        std::string textPath = RapidJsonUtils::childPointer(RapidJsonUtils::childPointer(path, type), param);
        std::string term = termName(data, textPath, format("{}-js-{}-{}", objectKey, componentIndex, param));
        addTerm(data, termsByPath, std::move(term), std::move(textPath));
    }
}

// Works on the maps in memory only. The "_term" string in the project, from which termName() takes
// a chosen name at the next gathering, is not written here.
void LocalizationTools::renameTerm(LumaraEditor& editor, std::string_view from, std::string_view to, TermsByPath& termsByPath) {
    /* Moving a term onto itself would find it present and then erase it with its texts */
    if(from == to) return;
    LocalizationData& localization = *editor._editorData.localizationData;
    for(auto& [code, translations]: localization.translations) {
        const auto found = translations.find(from);
        if(found == translations.end()) continue;
        // Keeps a translation that `to` already has in this language; the one of `from` is then
        // dropped by the erase below.
        translations.try_emplace(std::string{to}, found->second);
        /* Looked up again: `to` may have been inserted next to it */
        translations.erase(translations.find(from));
    }

    const auto found = localization.terms.find(from);
    // Translations have been moved by now even when the term itself is not among the gathered
    // ones.
    if(found == localization.terms.end()) return;
    // Copied, because the entry that holds it is erased at the end.
    const std::string path = found->second;
    termsByPath.insert_or_assign(path, std::string{to});
    localization.terms.try_emplace(std::string{to}, path);
    localization.terms.erase(localization.terms.find(from));
}

bool LocalizationTools::termExists(LumaraEditor& editor, std::string_view term) {
    EditorData& data = editor._editorData;
    const auto found = data.localizationData->terms.find(term);
    if(found == data.localizationData->terms.end()) return false;
    const rapidjson::Value* translate = ownValue(data, format("{}_translate", found->second));
    // A term is switched off only by an explicit false: a missing "_translate", or one that is no
    // boolean, leaves it on. writeTerms() applies the same rule, so export and import agree on the
    // terms.
    return !translate || !translate->IsBool() || translate->GetBool();
}

// Writes the records directly, without an undo step. importTerms() takes this way for a language
// it finds in a file but not in the project.
void LocalizationTools::addLanguage(LumaraEditor& editor, unsigned short languageIndex) {
    addLanguage(editor, languageIndex, false);
}

void LocalizationTools::addLanguage(LumaraEditor& editor, unsigned short languageIndex, bool undoable) {
    // The index must be a row of AllLanguages. Going on with a wrong one would read past the
    // table, so the program stops; importTerms() rules out a negative row before it converts the
    // number.
    if(!(languageIndex < AllLanguageCount)) {
        Error{} << "Assertion languageIndex < AllLanguageCount failed at" << assertionSource(__FILE__)
            << Debug::nospace << ":" << Debug::nospace << __LINE__;
        std::abort();
    }
    EditorData& data = editor._editorData;
    const LanguageRow& language = AllLanguages[languageIndex];
    ProjectSection& languages = data.projectFile.sections().languages;
    // Must be read before the record is added: zero means that this is the first language, which
    // then becomes the default and takes its texts from the project.
    const std::size_t before = languages.size();

    if(undoable) {
        ChangeManager& changes = *editor._changeManager;
        rapidjson::Value added{rapidjson::kObjectType};
        // The string is made with the change manager's allocator, the one that serves the values
        // of its changes.
        added.AddMember("name", RapidJsonUtils::stringValue(language.name, changes.allocator()), changes.allocator());
        // Record and default language form one group, so that a single undo takes back both.
        changes.beginGroup();
        changes.pushChange(RapidJsonUtils::childPointer("/languages", language.code), added, false);
        if(before == 0) changes.pushChange("/settings/localization/defaultLanguage", language.code, false);
        changes.commit();
    } else {
        RecordAccess added = languages.addResource(language.code);
        RecordAccess name = added["name"];
        name.setString(language.name);
        if(before == 0) {
            RecordAccess defaultLanguage = record(data, "settings/localization/defaultLanguage");
            defaultLanguage.setString(language.code);
        }
    }

    LocalizationData& localization = *data.localizationData;
    // Creates the map, or reuses one that is there already; the loop below then overwrites its
    // entries for the gathered terms.
    LocalizationData::Translations& translations = localization.translations[std::string{language.code}];
    for(const auto& [term, path]: localization.terms) {
        // The first language starts out complete with the texts now in the project. A later one
        // gets an empty entry per term, which means untranslated and is exported as null.
        if(before == 0) translations.insert_or_assign(term, std::string{record(data, path).asString()});
        else translations.insert_or_assign(term, std::nullopt);
    }
}

void LocalizationTools::removeLanguage(LumaraEditor& editor, std::string_view code) {
    EditorData& data = editor._editorData;
    // Without a record of its own in the project the language is unknown: neither records nor
    // files are touched.
    if(!languageRecord(data, code).value()) return;
    // Tested before the removal, because the file name below is built from the code. A refused
    // code keeps its record too.
    if(!canNameFile(code)) {
        Error{} << "LocalizationTools::removeLanguage(): the language code" << code << "cannot name a file, nothing removed";
        return;
    }

    // The record goes first and through the change manager. The steps below concern the files
    // alone; when one of them fails, the removal of the record stands.
    editor._changeManager->pushRemoval(RapidJsonUtils::childPointer("/languages", code));

    const std::optional<std::string> folder = languagesFolder(data, "removeLanguage");
    if(!folder) return;
    const ConfinedFolder project = projectFolder(data);
    const std::string fileName = format("{}.json", code);
    if(!zipEnabled(data)) {
        /* To the trash, so that the file comes back with the record when the user wants it */
        const std::string file = Path::join(*folder, fileName);
        if(project.kind(file) == ConfinedFolder::Kind::File && !moveToTrash({file}))
            Error{} << "LocalizationTools::removeLanguage(): could not move" << file << "to the trash";
        return;
    }

    /* The archive is written without the language, or the next import would add it again */
    const std::optional<std::string> archive = archivePath(data, *folder, "removeLanguage");
    // An unusable archive name was reported by archivePath(). A missing archive is normal when
    // nothing has been exported, so that case is silent.
    if(!archive || project.kind(*archive) == ConfinedFolder::Kind::Missing) return;
    StringArray names;
    std::vector<std::vector<char>> contents;
    if(const ZipResult read = readArchive(project, names, {}, contents, *archive); !read) {
        Error{} << "LocalizationTools::removeLanguage():" << read.error();
        return;
    }
    // Both lists only view `names` and `contents`, which therefore must stay unchanged until the
    // archive is written.
    std::vector<std::string_view> keptNames;
    std::vector<std::span<const char>> keptContents;
    for(std::size_t i = 0; i != names.size(); ++i) {
        // Compared as a whole entry name: for the code "de" the entry "de.json" goes, while
        // "old/de.json" stays.
        if(names[i] == fileName) continue;
        keptNames.push_back(names[i]);
        keptContents.emplace_back(contents[i]);
    }
    // Nothing was left out, so the language was not in the archive and the file need not be
    // rewritten.
    if(keptNames.size() == names.size()) return;
    if(const ZipResult written = writeArchive(project, keptNames, keptContents, *archive); !written)
        Error{} << "LocalizationTools::removeLanguage():" << written.error();
}

// Appends to two parallel lists: `names[i]` is the file name for `contents[i]`. A skipped code
// adds to neither, so they stay in step, and nothing here touches the disk.
void LocalizationTools::writeTerms(LumaraEditor& editor, StringIterable languageCodes, LocalizationFormat format,
    std::vector<std::string>& names, std::vector<std::vector<char>>& contents)
{
    EditorData& data = editor._editorData;
    const std::string defaultLanguage = setting(data, "defaultLanguage");
    // I18next is the one format written; for another value both lists stay as they were passed in.
    if(format != LocalizationFormat::I18next) return;

    const LocalizationData& localization = *data.localizationData;
    for(std::string_view code: languageCodes) {
        if(!canNameFile(code)) {
            Error{} << "LocalizationTools::writeTerms(): skipped the language code" << code << "which cannot name a file";
            continue;
        }
        const auto found = localization.translations.find(code);
        // Null when the language has no map. Its file is still written, with each term that is not
        // default text as null.
        const LocalizationData::Translations* translations =
            found == localization.translations.end() ? nullptr : &found->second;
        const bool isDefault = code == defaultLanguage;

        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer{buffer};
        writer.SetIndent(' ', 2);
        writer.StartObject();
        // The name of i18next's default namespace; importTerms() looks for the texts under the
        // same key.
        writer.Key("translation");
        writer.StartObject();
        for(const auto& [term, path]: localization.terms) {
            // The namespace is spelled out because the parameter `format` hides the function of
            // that name.
            const rapidjson::Value* translate = ownValue(data, LumaraEngine::format("{}_translate", path));
            if(translate && translate->IsBool() && !translate->GetBool()) continue;

            // The length is passed along, so a term is written whole even if it contains a null
            // character.
            writer.Key(term.data(), rapidjson::SizeType(term.size()));
            if(isDefault) {
                // The default language is read from the project itself, so it is current even if
                // its map is not. A text that is absent or no string becomes "" here, not null.
                const std::string_view text = ownString(data, path).value_or(std::string_view{});
                writer.String(text.data(), rapidjson::SizeType(text.size()));
                continue;
            }
            const std::string* text = nullptr;
            if(translations) {
                const auto translation = translations->find(term);
                // Two cases end as null in the file: the term has no entry in the map, or its
                // entry is there without a text.
                if(translation != translations->end() && translation->second) text = &*translation->second;
            }
            if(text) writer.String(text->data(), rapidjson::SizeType(text->size()));
            else writer.Null();
        }
        writer.EndObject();
        writer.EndObject();

        // The bytes are copied without a terminating null, because the buffer ends with this pass
        // of the loop.
        contents.emplace_back(buffer.GetString(), buffer.GetString() + buffer.GetSize());
        names.push_back(LumaraEngine::format("{}.json", code));
    }
}

void LocalizationTools::exportTerms(LumaraEditor& editor, StringIterable languageCodes, std::string_view folder,
    LocalizationFormat format)
{
    std::vector<std::string> names;
    std::vector<std::vector<char>> contents;
    // All files are composed in memory before the folder is created or a file is replaced.
    writeTerms(editor, languageCodes, format, names, contents);

    /* The folder is taken as it is, dots and all: the import and the removal use the same one.
       Everything is written beneath the project root: a link at a file's name is replaced, and a
       folder that leads out is not written into */
    const ConfinedFolder project = projectFolder(editor._editorData);
    std::string reason;
    // An existing folder is taken as it is; creation is tried only when there is none, and its
    // failure ends the export before any file is written.
    if(project.kind(folder) != ConfinedFolder::Kind::Folder && !project.createFolders(folder, &reason)) {
        Error{} << "LocalizationTools::exportTerms(): cannot create" << folder << Debug::nospace << ":" << reason;
        return;
    }
    for(std::size_t i = 0; i != names.size(); ++i) {
        const std::string file = Path::join(folder, names[i]);
        /* As every project file: replaced once complete, with the old file's mode or the umask's */
        if(!project.writeFile(file, {std::span<const char>{contents[i]}}, &reason))
            Error{} << "LocalizationTools::exportTerms(): cannot write" << file << Debug::nospace << ":" << reason;
    }
}

void LocalizationTools::exportTermsCompressed(LumaraEditor& editor, StringIterable languageCodes, std::string_view path,
    LocalizationFormat format)
{
    std::vector<std::string> names;
    std::vector<std::vector<char>> contents;
    writeTerms(editor, languageCodes, format, names, contents);

    // A path that ends in ".zip" is used unchanged; otherwise the extension is exchanged, so
    // "lang/texts.json" becomes "lang/texts.zip".
    const std::string archive = endsWith(path, ".zip") ? std::string{path} :
        LumaraEngine::format("{}.zip", Utils::splitExtension(path).first);
    // Views of `contents` in the same order as `names`, which packs each text under its own file
    // name.
    const std::vector<std::span<const char>> entries{contents.begin(), contents.end()};
    if(const ZipResult written = writeArchive(projectFolder(editor._editorData), names, entries, archive); !written)
        Error{} << "LocalizationTools::exportTermsCompressed():" << written.error();
}

void LocalizationTools::exportTerms(LumaraEditor& editor, StringIterable languageCodes) {
    EditorData& data = editor._editorData;
    const std::optional<std::string> folder = languagesFolder(data, "exportTerms");
    if(!folder) return;
    if(!zipEnabled(data)) {
        exportTerms(editor, languageCodes, *folder, LocalizationFormat::I18next);
        return;
    }
    const ConfinedFolder project = projectFolder(data);
    std::string reason;
    // The archive's folder has to exist before the archive is written. The uncompressed way above
    // needs no such step, since the overload it calls creates the folder itself.
    if(project.kind(*folder) != ConfinedFolder::Kind::Folder && !project.createFolders(*folder, &reason)) {
        Error{} << "LocalizationTools::exportTerms(): cannot create" << *folder << Debug::nospace << ":" << reason;
        return;
    }
    // An empty result needs no message here: archivePath() has already named the problem.
    if(const std::optional<std::string> archive = archivePath(data, *folder, "exportTerms"))
        exportTermsCompressed(editor, languageCodes, *archive, LocalizationFormat::I18next);
}

namespace {

// Gives the folder when languages are separate files and the archive when they are compressed, the
// same choice as in exportTerms(), so that an import looks where the export wrote.
std::optional<std::string> languageFiles(EditorData& data, std::string_view caller) {
    const std::optional<std::string> folder = languagesFolder(data, caller);
    // The one return serves two cases: a refused folder, where the optional is empty, and
    // uncompressed files, where the folder itself is the answer.
    if(!folder || !zipEnabled(data)) return folder;
    // languagesFolder() keeps silent without a caller, but archivePath() prints the name in its
    // error line and so needs one.
    return archivePath(data, *folder, caller.empty() ? "languageFilesPath" : caller);
}

}

std::optional<std::string> LocalizationTools::languageFilesPath(LumaraEditor& editor) {
    /* The export and the import say what is wrong with the setting */
    return languageFiles(editor._editorData, {});
}

bool LocalizationTools::importTerms(LumaraEditor& editor) {
    const std::optional<std::string> files = languageFiles(editor._editorData, "importTerms");
    // The reason has been reported under the name importTerms.
    if(!files) return false;
    const std::string& path = *files;
    // A project whose languages were never exported has nothing here. That is a warning and no
    // failure, hence the true below.
    if(projectFolder(editor._editorData).kind(path) == ConfinedFolder::Kind::Missing) {
        Warning{} << "Language files importing was skipped because the path" << path << "does not exist";
        return true;
    }
    return importTerms(editor, path, LocalizationFormat::I18next);
}

bool LocalizationTools::importTerms(LumaraEditor& editor, std::string_view path, LocalizationFormat format) {
    EditorData& data = editor._editorData;
    // A copy taken before the loop: addLanguage() may set a default language on the way, and the
    // files are judged by the one that was set when the import began.
    const std::string defaultLanguage = setting(data, "defaultLanguage");

    /* Collect every file first, so that an unreadable archive changes nothing */
    /* Every file is read beneath the project root, each of them bounded in size */
    const ConfinedFolder project = projectFolder(data);
    std::vector<std::string> names;
    std::vector<std::vector<char>> contents;
    if(isArchivePath(project, path)) {
        StringArray archiveNames;
        // Only ".json" entries are asked for, the same restriction that the folder branch applies
        // by hand.
        if(const ZipResult read = readArchive(project, archiveNames, {".json"}, contents, std::string{path}); !read) {
            Error{} << "LocalizationTools::importTerms():" << read.error();
            return false;
        }
        names = archiveNames.toVector();
    } else {
        std::string reason;
        const std::optional<std::vector<std::string>> entries = project.list(path, &reason);
        if(!entries) {
            Error{} << "LocalizationTools::importTerms(): cannot list the language folder" << path << Debug::nospace
                << ":" << reason;
            return false;
        }
        for(const std::string& name: *entries) {
            // Hidden files and other extensions are passed over without a message, since the
            // folder may hold things that are no language files.
            if(name.empty() || name.front() == '.' || Utils::splitExtension(name).second != ".json") continue;
            const std::string file = Path::join(path, name);
            // A folder can also be named "de.json"; it is left out before the read.
            if(project.kind(file) == ConfinedFolder::Kind::Folder) continue;
            std::string error;
            // One unreadable file is reported and the others are still imported, whereas an
            // unreadable archive ends the import. Name and bytes are added together, which keeps
            // the two lists in step.
            if(std::optional<std::vector<char>> bytes = project.readBytes(file, &error, MaxLanguageFileSize)) {
                names.push_back(name);
                contents.push_back(std::move(*bytes));
            } else Error{} << "LocalizationTools::importTerms():" << error;
        }
    }

    ChangeManager& changes = *editor._changeManager;
    // One group spans all files, so that the text edits of an import are undone together.
    // Languages added on the way are written directly and are no part of it.
    changes.beginGroup();
    if(format == LocalizationFormat::I18next) for(std::size_t i = 0; i != names.size(); ++i) {
        const std::string& name = names[i];
        // From here on a bad file is reported and skipped, and the loop goes on with the next one.
        std::optional<rapidjson::Document> document = RapidJsonUtils::parseJson({contents[i].data(), contents[i].size()});
        if(!document) {
            Error{} << "Invalid JSON in imported file" << name;
            continue;
        }
        // The document must be an object with at least one member before the key is looked up. The
        // cast selects the const lookup, as nothing in the file is modified.
        const rapidjson::Value* translation = document->IsObject() && document->MemberCount() != 0 ?
            RapidJsonUtils::getMember(static_cast<const rapidjson::Value&>(*document), "translation") : nullptr;
        if(!translation || !translation->IsObject()) {
            Error{} << "Missing or invalid 'translation' object in imported file" << name;
            continue;
        }

        const std::string code{Utils::splitExtension(name).first};
        // Texts of the default language live in the project records, so for this file they are
        // also pushed as changes below.
        bool isDefault = code == defaultLanguage;
        if(!languageRecord(data, code).value()) {
            // The code, "de" for "de.json", must be a row of the language table, because
            // addLanguage() takes the name from there. A negative result means that it is not.
            const int row = findLanguageRow(code);
            if(row < 0) {
                Error{} << "Unknown language code" << code << "in imported file" << name;
                continue;
            }
            addLanguage(editor, static_cast<unsigned short>(row));
            // For a language added just now the file fills the translation map only, and the
            // project's own texts stay as they are.
            isDefault = false;
        }

        // Fetched after addLanguage(), which may have created this map and filled it with entries
        // for the gathered terms; the file's values then overwrite those.
        LocalizationData::Translations& translations = data.localizationData->translations[code];
        for(const auto& member: translation->GetObject()) {
            const std::string_view term{member.name.GetString(), member.name.GetStringLength()};
            // Only strings and null are terms. A nested object, which i18next itself allows, is
            // skipped with a warning.
            if(!member.value.IsString() && !member.value.IsNull()) {
                Warning{} << "Invalid type for term" << term << "in imported file" << name;
                continue;
            }
            // Terms that were not gathered or are switched off are dropped without a message, so
            // the terms must be gathered before an import.
            if(!termExists(editor, term)) continue;
            if(member.value.IsNull()) {
                // Null means untranslated, as in the export, and clears an earlier translation.
                // Even for the default language it leaves the project's text alone.
                translations.insert_or_assign(std::string{term}, std::nullopt);
                continue;
            }
            const std::string_view text{member.value.GetString(), member.value.GetStringLength()};
            translations.insert_or_assign(std::string{term}, std::string{text});
            if(!isDefault) continue;

            const auto found = data.localizationData->terms.find(term);
            // The path goes to the change manager as a JSON pointer, which has to begin with "/".
            if(found == data.localizationData->terms.end() || found->second.empty() || found->second.front() != '/')
                continue;
            const std::optional<std::string_view> current = ownString(data, found->second);
            // Only a string that exists and differs is changed: with "Play" in the project,
            // "Start" in the file pushes a change and "Play" pushes none. A text the project does
            // not hold itself is not created.
            if(current && *current != text) changes.pushChange(found->second, text, false);
        }
    }
    // Reached also when files or terms were skipped, so that the group opened above is closed.
    // Such skips do not turn the result into false.
    changes.commit();
    return true;
}

}
