/*
 * Gives migration steps stable ground while they change a project: keys and values are copied out
 * first, then records are removed or written.
 */
#include "LumaraEditor/Tools/MigrationRecords.h"

#include <utility>

namespace LumaraEngine::Migration::Records {

std::vector<std::string> recordKeys(const ProjectSection& section) {
    std::vector<std::string> keys;
    const rapidjson::Value* records = section.sectionValue();
    // GetString and member iteration need an object, so any other section value gives an empty
    // list.
    if(!records || !records->IsObject()) return keys;
    keys.reserve(records->MemberCount());
    for(auto it = records->MemberBegin(); it != records->MemberEnd(); ++it)
        keys.emplace_back(it->name.GetString(), it->name.GetStringLength());
    return keys;
}

RecordAccess record(const ProjectSection& section, std::string_view id) {
    return section.subValue(id);
}

bool removeRecord(ProjectSection& section, std::string_view id) {
    /* The last record moves into the freed place, the order saved files follow */
    return section.removeRecord(id);
}

bool makeOwn(RecordAccess place) {
    if(hasOwn(place)) return true;
    if(!place.exists()) return false;
    rapidjson::Value copy;
    // Copied before writeValue(), which may move the value being read, and with the document's
    // allocator so that the final move needs no second deep copy.
    copy.CopyFrom(*place.readValue(), place.allocator());
    rapidjson::Value* own = place.writeValue();
    if(!own) return false;
    *own = std::move(copy);
    return true;
}

}
