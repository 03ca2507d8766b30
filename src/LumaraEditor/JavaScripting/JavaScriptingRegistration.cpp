/* Registering the JavaScript component types with the engine: the type table of the main scene's
   JavaScript component manager, the type index of its components and the recompile queue of the
   objects whose components changed type. */

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/Scene.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/Data/JavaScriptManager.h"

namespace LumaraEngine {

namespace {

/* The sizes of the manager's type table are 16-bit; component type indices are 8-bit, with 255
   marking a component whose type has gone */
constexpr std::size_t TableLimit = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t TypeLimit = 255;

}

bool JavaScripting::updateJavaScriptManager() {
    if(!_javaScriptManager) return true;
    Data::JavaScriptManager<unsigned short>& manager = *_javaScriptManager;

    const std::size_t oldCount = manager.jsHeader().componentTypeCount;
    const std::size_t newCount = _componentTypes.size();
    const std::size_t typeSlots = std::max(oldCount, newCount);
    std::size_t typeNameBytes = typeSlots;
    std::size_t paramCount = 0;
    std::size_t paramNameBytes = 0;
    for(const ComponentMetadata& type: _componentTypes) {
        typeNameBytes += type.name().size();
        paramCount += type.params().size();
        for(const Param& param: type.params()) paramNameBytes += param.name().size() + 1;
    }
    /* Parameter slots beyond the new parameters keep an empty name, one NUL each */
    const std::size_t paramSlots = std::max<std::size_t>(manager.jsHeader().paramCount, paramCount);
    paramNameBytes += paramSlots - paramCount;

    /* Refused before anything changes: wrapped sizes would corrupt the table */
    const struct { std::size_t need, limit; const char* what; } limits[]{
        {newCount, TypeLimit, "component types"},
        {typeNameBytes, TableLimit, "bytes of type names"},
        {paramCount, TableLimit, "parameters"},
        {paramNameBytes, TableLimit, "bytes of parameter names"},
    };
    for(const auto& limit: limits) if(limit.need > limit.limit) {
        Error{} << "Cannot register the JavaScript component types:" << limit.need << limit.what
            << "exceed the limit of" << limit.limit;
        return false;
    }

    /* Old type i is new type remap[i], or gone (-1) */
    std::vector<std::int32_t> remap(typeSlots, -1);
    std::unordered_set<std::string> oldNames;
    for(std::size_t i = 0; i != oldCount; ++i) {
        const std::string name{manager.typeName((unsigned short)i)};
        for(std::size_t j = 0; j != newCount; ++j) if(_componentTypes[j].name() == name) {
            remap[i] = std::int32_t(j);
            break;
        }
        /* An empty slot holds no type */
        if(!name.empty()) oldNames.insert(name);
        manager.setComponentType((unsigned short)i, {}, {}, {});
    }
    manager.clearParamNames();

    const auto grown = [](std::size_t current, std::size_t need) { return std::max(current, need); };
    const Data::JavaScriptManager<unsigned short>::JsHeader& header = manager.jsHeader();
    manager.allocate(manager.capacity(), (unsigned short)typeSlots,
        grown(header.componentTypeNamesSize, typeNameBytes), (unsigned short)grown(header.paramCount, paramCount),
        grown(header.paramNamesSize, paramNameBytes));

    std::unordered_set<std::string> added, removed;
    std::vector<std::string_view> paramNames;
    std::vector<Data::ParamType> paramTypes;
    for(std::size_t j = 0; j != newCount; ++j) {
        const ComponentMetadata& type = _componentTypes[j];
        paramNames.clear();
        paramTypes.clear();
        for(const Param& param: type.params()) {
            paramNames.push_back(param.name());
            paramTypes.push_back(param.type());
        }
        manager.setComponentType((unsigned short)j, type.name(), paramNames, paramTypes);
        LUMARA_INTERNAL_ASSERT(manager.typeName((unsigned short)j) == type.name());
        if(!oldNames.contains(std::string{type.name()})) added.emplace(type.name());
    }
    for(const std::string& name: oldNames)
        if(componentTypeIndex(name) == -1) removed.insert(name);

    /* A component whose type had gone already keeps 255 */
    for(std::size_t i = 0, size = manager.size(); i != size; ++i) {
        std::uint8_t& type = manager.componentType((unsigned short)i);
        type = type < remap.size() ? std::uint8_t(remap[type]) : std::uint8_t(TypeLimit);
    }

    LUMARA_INTERNAL_ASSERT(_editor);
    /* The first registration since the project's reset also compiles again the objects whose
       component types are still missing: their compile skipped them quietly before and says so
       now */
    AssetCompiler* compiler = _editor->_assetCompiler.get();
    const bool firstRegistration = compiler && !compiler->_javaScriptTypesEvaluated;
    if(compiler) compiler->_javaScriptTypesEvaluated = true;
    Debug{} << "Recompiling objects with changed JavaScript component types";
    for(const RecordAccess object: std::as_const(_editor->_editorData.projectFile.sections().objects)) {
        const RecordAccess components = object["components"];
        const rapidjson::Value* list = components.exists() ? components.readValue() : nullptr;
        if(!list || !list->IsArray()) continue;
        for(const rapidjson::Value& component: list->GetArray()) {
            if(!component.IsObject()) continue;
            const auto typeMember = component.FindMember("type");
            if(typeMember == component.MemberEnd() || !typeMember->value.IsString()) continue;
            const std::string type{typeMember->value.GetString(), typeMember->value.GetStringLength()};
            if(isNativeComponentType(type)) continue;
            if(added.contains(type) || removed.contains(type) || (firstRegistration && componentTypeIndex(type) == -1)) {
                _editor->_objectsToCompile.add(object.key());
                break;
            }
        }
    }
    return true;
}

}
