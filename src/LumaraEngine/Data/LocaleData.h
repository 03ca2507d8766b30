#pragma once
// `Data::LocaleData`: a reader of the locale record (the payload of the locale chunk, kind L, in
// the scene file): the languages a project is translated into and the term links, which say
// which place each translated term fills. The translation manager loads the links from it.
//
// Record: u32 language count L, u32 link count K, K 12-byte `LocaleLinkHeader` records, then
// 3·L + K NUL-terminated strings: code, file name and display name of each language, then the
// term name of each link.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine::Data {

class LocaleData {
public:
    // A reader of `record` (not copied: it must outlive the reader and everything read from it;
    // 4-byte aligned, as chunk payloads are). Records come from scene files: one shorter than its
    // headers, misaligned or without its 3·L + K strings is one logged error and gives nothing.
    static std::optional<LocaleData> read(std::span<const char> record);

    std::uint32_t languageCount() const { return _languageCount; }
    std::uint32_t linkCount() const { return std::uint32_t(_links.size()); }
    // Code, language file name and display name of language `language`.
    std::string_view languageCode(std::size_t language) const { return _strings.get(3*language); }
    std::string_view languageFile(std::size_t language) const { return _strings.get(3*language + 1); }
    std::string_view languageName(std::size_t language) const { return _strings.get(3*language + 2); }
    // The headers of the links and the term name of link `link`.
    std::span<const LocaleLinkHeader> links() const { return _links; }
    std::string_view term(std::size_t link) const { return _strings.get(3*std::size_t(_languageCount) + link); }
    // All 3·L + K strings.
    const StringArrayView& strings() const { return _strings; }

private:
    explicit LocaleData(std::span<const char> record);

    std::uint32_t _languageCount = 0;
    std::span<const LocaleLinkHeader> _links;
    StringArrayView _strings;
};

}
