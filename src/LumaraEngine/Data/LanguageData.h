#pragma once
// `Data::LanguageData`: a reader of one language record (the payload of a language chunk, kind l,
// stored in that language's own file): its name, code and the translated text of every term. The
// translation manager loads the current language from it.
//
// Record: the name (64-byte field), the code (32-byte field), the u32 term count T at byte 96,
// then 2·T NUL-terminated strings from byte 100: term name, translated text, term name, ...

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "LumaraEngine/StringArray.h"

namespace LumaraEngine::Data {

class LanguageData {
public:
    // Byte offsets of the record's fields.
    static constexpr std::size_t CodeOffset = 64;
    static constexpr std::size_t TermCountOffset = 96;
    static constexpr std::size_t StringsOffset = 100;

    // A reader of `record` (not copied: it must outlive the reader and everything read from it).
    // Records come from language files: one shorter than 100 bytes or without its 2·T strings is
    // one logged error and gives nothing.
    static std::optional<LanguageData> read(std::span<const char> record);

    // The language's name and code.
    std::string_view name() const;
    std::string_view code() const;
    std::uint32_t termCount() const { return _termCount; }
    // Name and translated text of term `term`.
    std::string_view term(std::size_t term) const { return _strings.get(2*term); }
    std::string_view translation(std::size_t term) const { return _strings.get(2*term + 1); }
    // All 2·T strings.
    const StringArrayView& strings() const { return _strings; }
    std::span<const char> data() const { return _record; }

private:
    explicit LanguageData(std::span<const char> record);

    std::span<const char> _record;
    std::uint32_t _termCount = 0;
    StringArrayView _strings;
};

}
