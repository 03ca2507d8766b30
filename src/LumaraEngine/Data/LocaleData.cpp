/*
 * Checks a locale record once, up front, and then exposes it in place: read() proves that the
 * counts, link headers and strings fit, and only then runs the private constructor, which sets up
 * views without checking again.
 */
#include "LumaraEngine/Data/LocaleData.h"

#include <cstring>

#include "Base/Debug.h"
#include "Base/Format.h"

namespace LumaraEngine::Data {

std::optional<LocaleData> LocaleData::read(std::span<const char> record) {
    const auto damaged = [&record](const std::string& reason) {
        Error{} << "Data::LocaleData::read(): damaged locale record of" << record.size() << "bytes:" << reason;
        return std::nullopt;
    };
    if(record.size() < 8) return damaged("shorter than its counts");
    /* The link headers are read in place */
    if(reinterpret_cast<std::uintptr_t>(record.data()) % 4 != 0) return damaged("not 4-byte aligned");
    std::uint32_t languageCount, linkCount;
    std::memcpy(&languageCount, record.data(), 4);
    std::memcpy(&linkCount, record.data() + 4, 4);
    // Widened before multiplying, so a huge count does not wrap at 32 bits where size_t is larger.
    // Two languages and three links give 8 + 12·3 = 44, followed by 3·2 + 3 = 9 strings.
    const std::size_t stringsOffset = 8 + sizeof(LocaleLinkHeader)*std::size_t(linkCount);
    if(record.size() < stringsOffset) return damaged(format("shorter than its {} link headers", linkCount));
    const std::size_t stringCount = 3*std::size_t(languageCount) + linkCount;
    if(!StringArrayView::holdsStrings(record.subspan(stringsOffset), stringCount))
        return damaged(format("it does not hold the {} strings of its {} languages and {} links", stringCount, languageCount, linkCount));
    return LocaleData{record};
}

// Requires a record that passed read(); the offsets must be computed the same way in both.
LocaleData::LocaleData(std::span<const char> record) {
    std::uint32_t linkCount;
    std::memcpy(&_languageCount, record.data(), 4);
    std::memcpy(&linkCount, record.data() + 4, 4);
    const std::size_t stringsOffset = 8 + sizeof(LocaleLinkHeader)*std::size_t(linkCount);
    _links = {reinterpret_cast<const LocaleLinkHeader*>(record.data() + 8), linkCount};
    _strings = StringArrayView{record.subspan(stringsOffset), 3*std::size_t(_languageCount) + linkCount};
}

}
