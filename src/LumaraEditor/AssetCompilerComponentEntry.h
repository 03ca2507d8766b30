#pragma once
// `AssetCompiler::ComponentEntry`: one entry of an object record's "components" array while the
// asset compiler's component pass compiles it; each component kind's compile receives it. Only the
// asset compiler's sources include this.

#include <optional>
#include <string_view>

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/RecordAccess.h"
#include "LumaraEngine/Data/Id.h"

namespace LumaraEngine {

struct AssetCompiler::ComponentEntry {
    // The object the pass compiles, its record key and its "name".
    Data::Id object;
    std::string_view objectKey;
    std::string_view objectName;
    // The entry's position in the record's "components".
    int position;
    // The entry, and its member named like its "type" (the kind's settings).
    RecordAccess entry;
    RecordAccess data;
    std::string_view type;
    // The object's component of this kind that the entry reuses; empty for a new one, which the
    // kind's compile sets when it adds a component.
    std::optional<Data::Id> component;
};

}
