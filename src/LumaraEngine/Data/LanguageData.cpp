#include "LumaraEngine/Data/LanguageData.h"

#include <cstring>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

namespace {

/* A NUL-padded text field; a field without NUL is taken whole */
std::string_view fixedField(std::span<const char> field) {
    const void* nul = std::memchr(field.data(), '\0', field.size());
    return {field.data(), nul ? std::size_t(static_cast<const char*>(nul) - field.data()) : field.size()};
}

}

LanguageData::LanguageData(std::span<const char> record): _record{record} {
    LUMARA_ASSERT(record.size() >= StringsOffset, "LanguageData::LanguageData(): record of" << record.size()
        << "bytes is shorter than its" << StringsOffset << "byte header");
    std::memcpy(&_termCount, record.data() + TermCountOffset, sizeof(_termCount));
    _strings = StringArrayView{record.subspan(StringsOffset), 2*std::size_t(_termCount)};
}

std::string_view LanguageData::name() const { return fixedField(_record.subspan(0, CodeOffset)); }

std::string_view LanguageData::code() const { return fixedField(_record.subspan(CodeOffset, TermCountOffset - CodeOffset)); }

}
