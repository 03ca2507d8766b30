/*
 * Reads a language record in place: read() checks the length and the strings, and then the
 * constructor lays views over the caller's bytes, which the accessors hand out without copying.
 */
#include "LumaraEngine/Data/LanguageData.h"

#include <cstring>

#include "Base/Debug.h"

namespace LumaraEngine::Data {

namespace {

/* A NUL-padded text field; a field without NUL is taken whole */
std::string_view fixedField(std::span<const char> field) {
    // With "abc" followed by NULs, the first NUL lies at offset 3 and the result is 3 characters
    // long.
    const void* nul = std::memchr(field.data(), '\0', field.size());
    return {field.data(), nul ? std::size_t(static_cast<const char*>(nul) - field.data()) : field.size()};
}

}

std::optional<LanguageData> LanguageData::read(std::span<const char> record) {
    if(record.size() < StringsOffset) {
        Error{} << "Data::LanguageData::read(): damaged language record of" << record.size()
            << "bytes: shorter than its" << StringsOffset << "byte header";
        return std::nullopt;
    }
    std::uint32_t termCount;
    // Copied rather than cast, since the record may start at any address.
    std::memcpy(&termCount, record.data() + TermCountOffset, sizeof(termCount));
    // The count is widened before doubling: 2147483648 terms doubled in 32 bits would wrap to 0
    // and pass for an empty record.
    if(!StringArrayView::holdsStrings(record.subspan(StringsOffset), 2*std::size_t(termCount))) {
        Error{} << "Data::LanguageData::read(): damaged language record of" << record.size()
            << "bytes: it does not hold the" << 2*std::size_t(termCount) << "strings of its" << termCount << "terms";
        return std::nullopt;
    }
    return LanguageData{record};
}

LanguageData::LanguageData(std::span<const char> record): _record{record} {
    std::memcpy(&_termCount, record.data() + TermCountOffset, sizeof(_termCount));
    _strings = StringArrayView{record.subspan(StringsOffset), 2*std::size_t(_termCount)};
}

std::string_view LanguageData::name() const { return fixedField(_record.subspan(0, CodeOffset)); }

std::string_view LanguageData::code() const { return fixedField(_record.subspan(CodeOffset, TermCountOffset - CodeOffset)); }

}
