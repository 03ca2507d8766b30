/* The language files of packaging: one file per compiled language in the deploy folder's "locale"
   folder, so that the web runtime loads only the language it shows, and the table of their codes
   and file names for the scene file's locale chunk. */

#include <string>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/Package.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/AssetChunk.h"
#include "LumaraEngine/Data/LanguageData.h"

namespace LumaraEngine {

namespace {

std::string_view fileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}

bool createLanguageData(std::span<const char> language, Array<char>& out) {
    Data::appendVersionData(out);
    Data::AssetChunk::create(Data::Magic::Language, {language}, out);
    return true;
}

bool collectLanguageFiles(LumaraEditor& editor, std::string_view basePath, std::vector<LanguageFile>& languages,
    std::vector<LanguageFileData>& files)
{
    const auto [base, extension] = Utils::splitExtension(basePath);
    const std::vector<Array<char>>& blobs = editor._editorData.sceneData->_languageDatas;
    if(blobs.size() <= 1) return true;

    for(std::size_t i = 1; i != blobs.size(); ++i) {
        const std::optional<Data::LanguageData> language = Data::LanguageData::read(blobs[i].span());
        if(!language) return false;
        /* The code becomes part of a file name: it must not lead out of the locale folder */
        const std::string_view code = language->code();
        if(!ProjectSection::isValidKey(code)) {
            Error{} << "Language code" << code << "can't name a language file";
            return false;
        }

        std::string path = format("{}-{}{}", base, code, extension);
        languages.emplace_back(std::string{code}, std::string{fileName(path)});
        Array<char> bytes = ArrayAllocator<char>::allocate(0);
        createLanguageData(blobs[i].span(), bytes);
        files.push_back({std::move(path), std::move(bytes)});
    }
    return true;
}

bool writeLanguageFiles(std::span<const LanguageFileData> files, const ConfinedFolder* folder) {
    for(const LanguageFileData& file: files) {
        Debug{} << "Writing language file to" << file.path;
        std::string error;
        const std::string_view bytes{file.bytes.data(), file.bytes.size()};
        if(folder ? !folder->writeFile(file.path, bytes, &error, AtomicWriteFlag::NoSync) :
           !writeFileAtomically(file.path, bytes, &error, AtomicWriteFlag::NoSync))
        {
            Error{} << "Failed to write language file" << file.path << Debug::nospace << ":" << error;
            return false;
        }
    }
    return true;
}

bool createLanguageFiles(LumaraEditor& editor, std::string_view basePath, std::vector<LanguageFile>& languages) {
    std::vector<LanguageFileData> files;
    return collectLanguageFiles(editor, basePath, languages, files) && writeLanguageFiles(files);
}

}
