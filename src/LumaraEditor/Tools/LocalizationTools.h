#pragma once
// `LocalizationTools`: the project's translatable texts as terms, and its language files. Gathers
// the terms (the project name, text components, string parameters of script components) into
// `LocalizationData`, renames terms, adds and removes languages, and exports and imports one
// JSON file per language, loose in the languages folder or together in one zip archive. The
// editor's start-up actions and the translation view call it; main thread only.
//
// Language file ("de.json"): {"translation": {term: text or null, ...}}, terms in byte order,
// written with two-space indentation. The default language's texts are the project's own; the
// other languages' come from the working copy `LocalizationData::translations`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/StringIterable.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

class LumaraEditor;

// Layouts of language files.
enum class LocalizationFormat: std::uint8_t {
    I18next = 0, // {"translation": {...}}, the only layout
};

class LocalizationTools {
public:
    // Record path (a JSON pointer such as "/objects/3/components/1/text/text") to term name, one
    // entry per gathered record; several paths may name one term. Kept by the caller.
    using TermsByPath = std::unordered_map<std::string, std::string, StrHash, StrEq>;

    LocalizationTools() = delete;

    /* Terms */

    // Rebuilds `terms` and `termsByPath` from the project: the project name (only when the
    // project holds its own value, term "projectName"), then every object in member order.
    static void gatherStrings(LumaraEditor& editor, TermsByPath& termsByPath);
    // Adds the terms of every component of the object `objectKey`; nothing when its "components"
    // is missing or no array.
    static void gatherObjectStrings(LumaraEditor& editor, std::string_view objectKey, TermsByPath& termsByPath);
    // Adds the terms of one component, given as the parts of its path ("", "objects", K,
    // "components", I; K the record key as stored, not escaped): a "text" component's text
    // ("K-text-I"), the string parameters (type code
    // 16) of a script component whose type is known ("K-js-I-P"). A sibling record "<text>_term"
    // of the project's own renames the term. An existing term or path entry is kept. Anything
    // but five parts is ignored.
    static void gatherComponentStrings(LumaraEditor& editor, std::span<const std::string_view> componentPath,
        TermsByPath& termsByPath);
    // Brings the maps in step with a term renamed from `from` to `to` (the "_term" record was
    // changed already): each language's text moves unless `to` has one, the path maps to `to`,
    // and `terms` keeps an existing entry of `to`. Writes nothing to the project.
    static void renameTerm(LumaraEditor& editor, std::string_view from, std::string_view to, TermsByPath& termsByPath);
    // Whether `term` is gathered and translated (its "_translate" sibling is not an own false).
    static bool termExists(LumaraEditor& editor, std::string_view term);

    /* Languages */

    // Adds the language of row `languageIndex` of `AllLanguages` to the "languages" section (not
    // undoable; the caller adds only languages the project lacks). The first language becomes
    // the default and gets the project's texts in the working copy; later ones get every term
    // without text. An index of `AllLanguageCount` or more is fatal.
    static void addLanguage(LumaraEditor& editor, unsigned short languageIndex);
    // The same, with `undoable` set as one change group of the change manager (the record, and
    // "defaultLanguage" for the first language): it marks the project unsaved and one undo takes
    // it back (the working copy keeps the language's texts). What the user adds goes this way.
    static void addLanguage(LumaraEditor& editor, unsigned short languageIndex, bool undoable);
    // Removes the language record as an undoable change and takes its file out of the languages
    // folder: the loose file goes to the user's trash; with archives the archive is rewritten
    // without it. The working copy and "defaultLanguage" stay. Nothing when the project has no
    // record of `code`; a code that cannot name a file is refused with an error line.
    static void removeLanguage(LumaraEditor& editor, std::string_view code);

    /* Language files */

    // The folder or archive the settings-driven export and import use: the languages folder
    // ("languagesFolder", joined to the project root when relative), or "<project name>.zip" in
    // it when "enableZipCompression" is set. Nothing, with an error line, when the project name
    // cannot name the archive.
    static std::optional<std::string> languageFilesPath(LumaraEditor& editor);

    // Appends one file name ("<code>.json") and text per code to `names` and `contents`. A code
    // that cannot name a file in its folder (empty, starting with ".", or holding "/", "\",
    // ".." or NUL) is skipped with an error line.
    static void writeTerms(LumaraEditor& editor, StringIterable languageCodes, LocalizationFormat format,
        std::vector<std::string>& names, std::vector<std::vector<char>>& contents);
    // Writes the files into `folder` (created with its parents when missing), each replacing its
    // old version only once complete; a file that cannot be written is skipped with an error line.
    static void exportTerms(LumaraEditor& editor, StringIterable languageCodes, std::string_view folder,
        LocalizationFormat format);
    // Writes the files as one archive at `path` (".zip" replaces another extension); on failure an
    // error line and the old archive stays.
    static void exportTermsCompressed(LumaraEditor& editor, StringIterable languageCodes, std::string_view path,
        LocalizationFormat format);
    // Exports as the project's settings say: into the languages folder, or into "<project
    // name>.zip" there when "enableZipCompression" is set.
    static void exportTerms(LumaraEditor& editor, StringIterable languageCodes);
    // Imports the language files of the folder or archive (a path ending in ".zip" that is not a
    // folder) at `path`, adding languages of the table that the project lacks, into the working
    // copy and, for the default language, into the project's own texts as one change group. Bad
    // files and members are skipped with an error or warning line; an unreadable archive or folder
    // changes nothing and gives false, with an error line saying why.
    static bool importTerms(LumaraEditor& editor, std::string_view path, LocalizationFormat format);
    // Imports from the languages folder or the project's archive as the settings say; a warning
    // and nothing else (true) when it does not exist. False as above, and when the project name
    // cannot name the archive.
    static bool importTerms(LumaraEditor& editor);
};

}
