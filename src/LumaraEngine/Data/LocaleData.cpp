#include "LumaraEngine/Data/LocaleData.h"

#include <cstring>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

LocaleData::LocaleData(std::span<const char> record) {
    LUMARA_ASSERT(record.size() >= 8, "LocaleData::LocaleData(): record of" << record.size()
        << "bytes is shorter than its counts");
    std::uint32_t linkCount;
    std::memcpy(&_languageCount, record.data(), 4);
    std::memcpy(&linkCount, record.data() + 4, 4);
    const std::size_t stringsOffset = 8 + sizeof(LocaleLinkHeader)*std::size_t(linkCount);
    LUMARA_ASSERT(record.size() >= stringsOffset, "LocaleData::LocaleData(): record of" << record.size()
        << "bytes is shorter than its" << linkCount << "link headers");
    /* The headers start at byte 8 of a 4-byte aligned chunk payload */
    _links = {reinterpret_cast<const LocaleLinkHeader*>(record.data() + 8), linkCount};
    _strings = StringArrayView{record.subspan(stringsOffset), 3*std::size_t(_languageCount) + linkCount};
}

}
