#pragma once
// `Data::JavaScriptManager`: the script components of a scene, registered as "js". The project's
// scripts define component types (a name plus named, typed parameters); the editor's JavaScript
// integration writes that table with `setComponentType`, the asset compiler adds components of
// those types, and the packaged scene carries the table in this manager's buffer for the web
// runtime. The parameter values live apart, in a `ParamData` that packaging builds. Running the
// components is the web runtime's business: the "js_" operations here only write debug lines.
//
// Storage behind the base regions: a 16-byte `JsHeader` (type count T, parameter count P, bytes
// of type names, bytes of parameter names), T `ComponentType` records, P `ParamType` values, the
// P parameter names (NUL-terminated, packed), one type byte per component slot, the T type names,
// then 2·T zero bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Base/MathTypes.h"
#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/Data/IndexRange.h"
#include "LumaraEngine/Data/ParamData.h"
#include "LumaraEngine/Data/ParamType.h"
#include "LumaraEngine/Data/RegionStringArrayView.h"

namespace LumaraEngine::Data {

// Only the instance for `unsigned short` exists.
template<class IndexType> class JavaScriptManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::addComponent;
    using Base::allocate;
    using Base::updateComponent;

    // The stored 16-byte header of the type table.
    struct JsHeader {
        std::uint32_t componentTypeCount;     // T
        std::uint32_t paramCount;             // P, all types together
        std::uint32_t componentTypeNamesSize; // bytes of the type names
        std::uint32_t paramNamesSize;         // bytes of the parameter names
    };

    // One component type: its parameters are `firstParam` .. `firstParam` + `paramCount` − 1 of
    // the parameter tables; types lie back to back in index order.
    struct ComponentType {
        std::uint16_t firstParam;
        std::uint16_t paramCount;
    };

    static_assert(sizeof(JsHeader) == 16 && sizeof(ComponentType) == 4, "stored record sizes");

    // Bytes per type and per component slot that `dataSize` counts.
    static constexpr std::size_t componentTypeSize() { return 6; }
    static constexpr std::size_t componentSize() { return 1; }

    // Child bytes: 16 + 6·T + 2·P + C + the two name sizes (all 16-bit, so each name block is at
    // most 65535 bytes).
    static std::size_t dataSize(std::uint16_t capacity, std::uint16_t componentTypeCount,
        std::uint16_t componentTypeNamesSize, std::uint16_t paramCount, std::uint16_t paramNamesSize);
    using Base::dataSize;

    // An empty manager with room for `capacity` components and a type table of the given sizes
    // (zeroed: empty names).
    JavaScriptManager(IndexType capacity, unsigned short componentTypeCount, unsigned long componentTypeNamesSize,
        unsigned short paramCount, unsigned long paramNamesSize);
    // Adopts a stored buffer (a loaded scene's).
    explicit JavaScriptManager(Array<char>&& data);

    std::string_view name() const override { return "js"; }
    const JsHeader& jsHeader() const { return *_jsHeader; }

    // Writes type `typeIndex` (types are written in index order): its name, parameter names and
    // parameter types. Aborts with an assertion on `_componentTypeNames.set(typeIndex, name)` when
    // the name does not fit into the type name bytes; a parameter name that does not fit is not
    // reported.
    void setComponentType(unsigned short typeIndex, std::string_view name, std::span<const std::string_view> paramNames,
        std::span<const ParamType> paramTypes);

    // Makes every parameter name empty (the type records and parameter types stay), so that a new
    // set of types can be written from type 0 on within the parameter name bytes.
    void clearParamNames();

    // The index of the first type with that name, or 65535.
    unsigned short typeIndex(std::string_view name) const;
    // A component's type index.
    std::uint8_t& componentType(IndexType index) { return _componentTypes[index]; }
    std::uint8_t componentType(IndexType index) const { return _componentTypes[index]; }
    std::uint8_t& componentType(Id id) { return componentType(this->toIndex(id)); }
    std::uint8_t componentType(Id id) const { return componentType(this->toIndex(id)); }
    std::uint8_t typeIndex(IndexType index) const { return _componentTypes[index]; }
    std::uint8_t typeIndex(Id id) const { return typeIndex(this->toIndex(id)); }
    // The type record of a component's type.
    const ComponentType& typeInfo(IndexType index) const { return _types[_componentTypes[index]]; }

    // The name of a type, and its parameters' names, types and count.
    std::string_view typeName(unsigned short typeIndex) const { return _componentTypeNames.get(typeIndex); }
    StringArrayView paramNames(unsigned short typeIndex) const;
    std::span<const ParamType> paramTypes(unsigned short typeIndex) const;
    std::uint16_t paramsCount(unsigned short typeIndex) const { return _types[typeIndex].paramCount; }

    // A new inactive component of `typeIndex` on `object`; returns its id.
    Id addComponent(Id object, unsigned short typeIndex);

    // Takes over the parameter values (replacing earlier ones).
    void setParamData(ParamData<IndexType>&& data) { _paramData.emplace(std::move(data)); }
    const ParamData<IndexType>* paramData() const { return _paramData ? &*_paramData : nullptr; }

    // The step of the last update.
    float frameStep() const { return _frameStep; }

    // Grows to `capacity` component slots, keeping the type table.
    void allocate(IndexType capacity) override;
    // Grows to `capacity` slots and a type table of the given sizes (never smaller); the types
    // and names written so far are kept, new ones are empty.
    void allocate(IndexType capacity, unsigned short componentTypeCount, unsigned long componentTypeNamesSize,
        unsigned short paramCount, unsigned long paramNamesSize);

    // Stores the step of the last update.
    void preUpdate() override { _frameStep = float(this->lastStep()); }
    // Script components are updated by the web runtime.
    void updateComponent(IndexType) override {}

    /* The bridge to the JavaScript side: debug lines only */

    // Creates every component (js_createComponent), sets their parameters and maps their type
    // indices to the JavaScript ones.
    void js_createAndInitAllComponents();
    // Writes "lmjs_component_create <registry index> <index> <id> <js type> <object id>".
    void js_createComponent(IndexType index, unsigned char jsTypeIndex);
    // Sets the parameters of every component from the parameter values, at component index
    // `indexOffset` + i; nothing without parameter values. Components that the values do not
    // cover (added after packaging built them) are skipped.
    void js_initComponentsParameters(IndexType indexOffset) const;
    // Write "js_setComponentAttribute(<index>, <type> <name> , <value>)"; the int form
    // "js_setComponentAttribute(<index>, <name> , <value>) <type>".
    void js_setComponentAttribute(IndexType index, std::string_view name, ParamType type, float value) const;
    void js_setComponentAttribute(IndexType index, std::string_view name, ParamType type, std::string_view value) const;
    void js_setComponentAttribute(IndexType index, std::string_view name, ParamType type, const Vector4ub& value) const;
    void js_setComponentAttribute(IndexType index, std::string_view name, ParamType type, int value) const;
    // Type t maps to JavaScript type t (one entry per type). Aborts with an assertion when a type
    // name is not NUL-terminated.
    std::vector<std::uint8_t> computeTypeToJsIndex() const;
    unsigned short js_componentTypeIndex(std::string_view) const { return 0; }
    void js_init() {}
    void js_init(Utils::IndexRange) {}
    void js_start() {}

protected:
    void doInit() override;
    void doSwap(IndexType a, IndexType b) override;
    // Creates the appended components and takes their type indices over as they are (both
    // managers are expected to hold the same type table).
    void doAppend(const Base& other) override;

private:
    void writeJsHeader(std::uint32_t componentTypeCount, std::uint32_t componentTypeNamesSize,
        std::uint32_t paramCount, std::uint32_t paramNamesSize);
    // Once a growth has moved the bytes: the name views hold T and P strings.
    void finishGrowth();

    /* The table sizes the layout is built for. Kept beside the buffer because a growth rebuilds
       the layout before the stored header has moved to its new place */
    JsHeader _sizes{};
    JsHeader* _jsHeader = nullptr;
    std::span<ComponentType> _types;
    std::span<ParamType> _paramTypes;
    std::span<std::uint8_t> _componentTypes;
    RegionStringArrayView _paramNames;
    RegionStringArrayView _componentTypeNames;
    bool _namesViewed = false;
    std::optional<ParamData<IndexType>> _paramData;
    float _frameStep = 0.0f;
};

extern template class JavaScriptManager<unsigned short>;

}
