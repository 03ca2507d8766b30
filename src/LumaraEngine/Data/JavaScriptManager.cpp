/*
 * Keeps the type table of script components and one type byte per component in a single buffer,
 * and reports components and their parameters as debug lines. The layout follows from _sizes: the
 * constructors and the growing allocate() fill it before doInit() cuts the buffer into regions,
 * and finishGrowth() extends the name views once the bytes have moved. setComponentType() fills
 * the table, addComponent() refers to it by index, and js_initComponentsParameters() joins a
 * component's type record with its values in ParamData. Appending a manager reports the new
 * components first, then takes over their type bytes.
 */
#include "LumaraEngine/Data/JavaScriptManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

namespace {

/* Whether a view read from a packed string array is followed by its NUL */
bool isNullTerminated(std::string_view text) { return text.data() && text.data()[text.size()] == '\0'; }

}

template<class IndexType> std::size_t JavaScriptManager<IndexType>::dataSize(std::uint16_t capacity,
    std::uint16_t componentTypeCount, std::uint16_t componentTypeNamesSize, std::uint16_t paramCount,
    std::uint16_t paramNamesSize)
{
    // The 6 bytes per type are a 4-byte ComponentType plus the 2 trailing zero bytes. With 10
    // slots, 2 types, 12 bytes of type names, 3 parameters and 20 bytes of parameter names the sum
    // is 16 + 12 + 6 + 10 + 12 + 20 = 76.
    return sizeof(JsHeader) + componentTypeSize()*componentTypeCount + 2*std::size_t(paramCount) +
        componentSize()*capacity + componentTypeNamesSize + paramNamesSize;
}

template<class IndexType> JavaScriptManager<IndexType>::JavaScriptManager(IndexType capacity,
    unsigned short componentTypeCount, unsigned long componentTypeNamesSize, unsigned short paramCount,
    unsigned long paramNamesSize):
    Base{dataSize(capacity, componentTypeCount, std::uint16_t(componentTypeNamesSize), paramCount,
        std::uint16_t(paramNamesSize)), capacity}
{
    // doInit() sizes the regions from _sizes, so the sizes have to be set first. _jsHeader is
    // still null at this point, so writeJsHeader() fills only _sizes and the copy into the child
    // bytes is made separately on the next line.
    writeJsHeader(componentTypeCount, std::uint32_t(componentTypeNamesSize), paramCount, std::uint32_t(paramNamesSize));
    std::memcpy(this->_childData.data(), &_sizes, sizeof(JsHeader));
    this->init();
}

template<class IndexType> JavaScriptManager<IndexType>::JavaScriptManager(Array<char>&& data): Base{std::move(data)} {
    LUMARA_ASSERT(this->_childData.size() >= sizeof(JsHeader),
        "JavaScriptManager::JavaScriptManager(): stored buffer has no type table header");
    std::memcpy(&_sizes, this->_childData.data(), sizeof(JsHeader));
    this->init();
}

template<class IndexType> void JavaScriptManager<IndexType>::writeJsHeader(std::uint32_t componentTypeCount,
    std::uint32_t componentTypeNamesSize, std::uint32_t paramCount, std::uint32_t paramNamesSize)
{
    _sizes = JsHeader{componentTypeCount, paramCount, componentTypeNamesSize, paramNamesSize};
    if(_jsHeader) *_jsHeader = _sizes;
}

template<class IndexType> void JavaScriptManager<IndexType>::doInit() {
    Base::doInit();
    const std::span<char> bytes = this->_data.span();
    Utils::MemoryPartition& partition = this->_partition;
    // The order of these regions is the stored format: changing it, or a region's size without
    // dataSize(), makes existing buffers unreadable. The base regions come first, hence
    // Base::doInit() at the start. The 2 zero bytes per type at the end get no region.
    partition.reserveRegions(6);
    const std::span<char> header = partition.addRegion(sizeof(JsHeader), bytes, false);
    const std::span<char> types = partition.addRegion(sizeof(ComponentType)*_sizes.componentTypeCount, bytes, true);
    const std::span<char> paramTypes = partition.addRegion(sizeof(ParamType)*_sizes.paramCount, bytes, true);
    const std::span<char> paramNames = partition.addRegion(_sizes.paramNamesSize, bytes, false);
    const std::span<char> componentTypes = partition.addRegion(Base::header().capacity, bytes, false);
    const std::span<char> typeNames = partition.addRegion(_sizes.componentTypeNamesSize, bytes, false);

    _jsHeader = reinterpret_cast<JsHeader*>(header.data());
    _types = {reinterpret_cast<ComponentType*>(types.data()), _sizes.componentTypeCount};
    _paramTypes = {reinterpret_cast<ParamType*>(paramTypes.data()), _sizes.paramCount};
    _componentTypes = {reinterpret_cast<std::uint8_t*>(componentTypes.data()), componentTypes.size()};

    /* After a growth the bytes have not moved yet: keep the offsets, the names arrive there */
    if(_namesViewed) {
        _paramNames.repoint(paramNames);
        _componentTypeNames.repoint(typeNames);
    } else {
        _paramNames = RegionStringArrayView{paramNames, _sizes.paramCount};
        _componentTypeNames = RegionStringArrayView{typeNames, _sizes.componentTypeCount};
        _namesViewed = true;
    }
}

template<class IndexType> void JavaScriptManager<IndexType>::finishGrowth() {
    // doInit() kept the old string counts when it repointed the views, so the added strings follow
    // here, when the old names have arrived. Growing from 2 to 5 types leaves names 0 and 1 and
    // adds three empty ones.
    _paramNames.growTo(_sizes.paramCount);
    _componentTypeNames.growTo(_sizes.componentTypeCount);
}

template<class IndexType> void JavaScriptManager<IndexType>::setComponentType(unsigned short typeIndex,
    std::string_view name, std::span<const std::string_view> paramNames, std::span<const ParamType> paramTypes)
{
    LUMARA_ASSERT(typeIndex < _types.size(), "JavaScriptManager::setComponentType(): type index" << typeIndex
        << "out of range for" << _types.size() << "types");
    LUMARA_ASSERT(paramNames.size() == paramTypes.size(), "JavaScriptManager::setComponentType(): got"
        << paramNames.size() << "parameter names but" << paramTypes.size() << "types");
    // Parameters lie back to back, so the start comes from the record before: with 2 parameters in
    // type 0, type 1 starts at 2, and with 3 of its own it makes type 2 start at 5. Giving a
    // written type another parameter count shifts its successors, which then have to be written
    // again.
    const std::uint16_t first = typeIndex == 0 ? 0 :
        std::uint16_t(_types[typeIndex - 1].firstParam + _types[typeIndex - 1].paramCount);
    _types[typeIndex] = ComponentType{first, std::uint16_t(paramNames.size())};
    if(!_componentTypeNames.set(typeIndex, name))
        LUMARA_INTERNAL_ASSERT_FAILED("_componentTypeNames.set(typeIndex, name)");
    for(std::size_t j = 0; j != paramNames.size(); ++j) {
        _paramNames.set(first + j, paramNames[j]);
        _paramTypes[first + j] = paramTypes[j];
    }
}

template<class IndexType> void JavaScriptManager<IndexType>::clearParamNames() {
    const std::size_t count = _paramNames.size();
    // Shrinking to zero strings drops the names, and growing back to the old count makes as many
    // empty ones, so the indices in the type records stay valid.
    _paramNames.setSize(0);
    _paramNames.setSize(count);
}

template<class IndexType> unsigned short JavaScriptManager<IndexType>::typeIndex(std::string_view name) const {
    for(std::size_t t = 0; t != _types.size(); ++t)
        if(_componentTypeNames.get(t) == name) return (unsigned short)t;
    return 0xffff;
}

template<class IndexType> StringArrayView JavaScriptManager<IndexType>::paramNames(unsigned short typeIndex) const {
    const ComponentType& type = _types[typeIndex];
    // A type without parameters can have firstParam equal to the total parameter count, where no
    // name starts, so its offset is not looked up.
    if(!type.paramCount) return StringArrayView{};
    const std::size_t offset = std::size_t(_paramNames.offsets()[type.firstParam]);
    return StringArrayView{_paramNames.data().subspan(offset), type.paramCount};
}

template<class IndexType> std::span<const ParamType> JavaScriptManager<IndexType>::paramTypes(unsigned short typeIndex) const {
    const ComponentType& type = _types[typeIndex];
    return std::span<const ParamType>{_paramTypes}.subspan(type.firstParam, type.paramCount);
}

template<class IndexType> Id JavaScriptManager<IndexType>::addComponent(Id object, unsigned short typeIndex) {
    const Id id = Base::addComponent(object);
    // The slot holds the type in one byte, so typeIndex has to be below 256. It is written after
    // the base has added the component, since only then is there an id that leads to a slot.
    _componentTypes[this->toIndex(id)] = std::uint8_t(typeIndex);
    return id;
}

template<class IndexType> void JavaScriptManager<IndexType>::allocate(IndexType capacity) {
    Base::allocate(dataSize(capacity, std::uint16_t(_sizes.componentTypeCount), std::uint16_t(_sizes.componentTypeNamesSize),
        std::uint16_t(_sizes.paramCount), std::uint16_t(_sizes.paramNamesSize)), capacity);
    finishGrowth();
}

template<class IndexType> void JavaScriptManager<IndexType>::allocate(IndexType capacity, unsigned short componentTypeCount,
    unsigned long componentTypeNamesSize, unsigned short paramCount, unsigned long paramNamesSize)
{
    LUMARA_ASSERT(componentTypeCount >= _sizes.componentTypeCount && componentTypeNamesSize >= _sizes.componentTypeNamesSize &&
        paramCount >= _sizes.paramCount && paramNamesSize >= _sizes.paramNamesSize,
        "JavaScriptManager::allocate(): shrinking the type table is not implemented");
    /* Written in place; the growth moves the header with its region */
    writeJsHeader(componentTypeCount, std::uint32_t(componentTypeNamesSize), paramCount, std::uint32_t(paramNamesSize));
    // _sizes already holds the new sizes, so the layout rebuilt during this call has the larger
    // regions, while finishGrowth() has to wait until the call has moved the names.
    Base::allocate(dataSize(capacity, componentTypeCount, std::uint16_t(componentTypeNamesSize), paramCount,
        std::uint16_t(paramNamesSize)), capacity);
    finishGrowth();
}

template<class IndexType> std::vector<std::uint8_t> JavaScriptManager<IndexType>::computeTypeToJsIndex() const {
    std::vector<std::uint8_t> map(_types.size());
    for(std::size_t t = 0; t != map.size(); ++t) {
        const std::string_view typeName = _componentTypeNames.get(t);
        if(!isNullTerminated(typeName))
            LUMARA_INTERNAL_ASSERT_FAILED("typeName.flags() & Containers::StringViewFlag::NullTerminated");
        map[t] = std::uint8_t(t);
    }
    return map;
}

template<class IndexType> void JavaScriptManager<IndexType>::js_createAndInitAllComponents() {
    const std::vector<std::uint8_t> map = computeTypeToJsIndex();
    const std::size_t size = Base::header().size;
    for(std::size_t i = 0; i != size; ++i)
        js_createComponent(IndexType(i), map[_componentTypes[i]]);
    // This needs the manager's own type indices in _componentTypes to find the type records, so
    // their replacement by JavaScript indices comes last.
    js_initComponentsParameters(0);
    for(std::size_t i = 0; i != size; ++i)
        _componentTypes[i] = map[_componentTypes[i]];
}

template<class IndexType> void JavaScriptManager<IndexType>::js_createComponent(IndexType index, unsigned char jsTypeIndex) {
    Debug{} << "lmjs_component_create" << this->componentManagerIndex() << index
        << std::uint16_t(this->toId(index)) << unsigned(jsTypeIndex) << std::uint16_t(this->object(index));
}

template<class IndexType> void JavaScriptManager<IndexType>::js_initComponentsParameters(IndexType indexOffset) const {
    if(!_paramData) return;
    const ParamData<IndexType>& params = *_paramData;
    for(std::size_t i = 0; i != Base::header().size; ++i) {
        const ComponentType& type = _types[_componentTypes[i]];
        const std::size_t count = type.paramCount;
        if(!count) continue;
        /* A component added after packaging built the values has none */
        if(i >= params.componentCount()) continue;
        // Parameter k of the component has its name and type at type.firstParam + k and its value
        // at first + k. With firstParam 2, two parameters and first 7, names 2 and 3 go with
        // values 7 and 8.
        const std::size_t first = params.firstParam(i);
        // A component whose values would run past the end is left out as a whole: first 8 with 3
        // parameters needs 11 values, so with 10 it is skipped.
        if(first + count > params.paramCount()) continue;

        // The reported index is shifted while the lookups use i, because doAppend() calls this on
        // the appended manager, whose components land at indexOffset + i in the receiving one.
        const IndexType index = IndexType(indexOffset + i);
        for(std::size_t k = 0; k != count; ++k) {
            const std::size_t parameter = type.firstParam + k;
            const ParamType paramType = _paramTypes[parameter];
            const std::string_view paramName = _paramNames.get(parameter);
            if(!isNullTerminated(paramName))
                LUMARA_INTERNAL_ASSERT_FAILED("paramName.flags() & Containers::StringViewFlag::NullTerminated");
            const std::size_t value = first + k;
            if(paramType == ParamType::Color)
                js_setComponentAttribute(index, paramName, ParamType::Color, params.getColor(value));
            else if(paramType == ParamType::String)
                js_setComponentAttribute(index, paramName, ParamType::String, params.getString(value));
            else if(paramType == ParamType::Float)
                js_setComponentAttribute(index, paramName, ParamType::Float, params.getFloat(value));
            else {
                // Whatever is not a color, string or float has to be an integer kind; these share
                // the int overload, which still receives the exact paramType.
                if(!isIntType(paramType))
                    LUMARA_INTERNAL_ASSERT_FAILED("UnsignedShort(paramType) & UnsignedShort(ParamType::IntType)");
                js_setComponentAttribute(index, paramName, paramType, int(params.getInt(value)));
            }
        }
    }
}

template<class IndexType> void JavaScriptManager<IndexType>::js_setComponentAttribute(IndexType index,
    std::string_view name, ParamType type, float value) const
{
    Debug{} << "js_setComponentAttribute(" << Debug::nospace << index << Debug::nospace << "," << type << name
        << "," << value << Debug::nospace << ")";
}

template<class IndexType> void JavaScriptManager<IndexType>::js_setComponentAttribute(IndexType index,
    std::string_view name, ParamType type, std::string_view value) const
{
    Debug{} << "js_setComponentAttribute(" << Debug::nospace << index << Debug::nospace << "," << type << name
        << "," << value << Debug::nospace << ")";
}

// The using-declaration is there because ordinary lookup stops at the nearest scope declaring an
// operator<<, which can hide LumaraEngine's overloads from code in Data.
template<class IndexType> void JavaScriptManager<IndexType>::js_setComponentAttribute(IndexType index,
    std::string_view name, ParamType type, const Vector4ub& value) const
{
    using LumaraEngine::operator<<;
    Debug{} << "js_setComponentAttribute(" << Debug::nospace << index << Debug::nospace << "," << type << name
        << "," << value << Debug::nospace << ")";
}

template<class IndexType> void JavaScriptManager<IndexType>::js_setComponentAttribute(IndexType index,
    std::string_view name, ParamType type, int value) const
{
    Debug{} << "js_setComponentAttribute(" << Debug::nospace << index << Debug::nospace << "," << name
        << "," << value << Debug::nospace << ")" << type;
}

template<class IndexType> void JavaScriptManager<IndexType>::doSwap(IndexType a, IndexType b) {
    std::swap(_componentTypes[a], _componentTypes[b]);
}

template<class IndexType> void JavaScriptManager<IndexType>::doAppend(const Base& other) {
    const auto& scripts = static_cast<const JavaScriptManager&>(other);
    const std::vector<std::uint8_t> map = scripts.computeTypeToJsIndex();
    const std::size_t start = Base::header().size;
    const std::size_t count = other.size();
    // The size does not count the appended components yet, so with 5 present the new ones take
    // slots 5, 6 and so on. js_createComponent() reads id and object of these slots from this
    // manager, so both have to be in place before this loop.
    for(std::size_t i = 0; i != count; ++i)
        js_createComponent(IndexType(start + i), map[scripts._componentTypes[i]]);
    scripts.js_initComponentsParameters(IndexType(start));
    for(std::size_t i = 0; i != count; ++i)
        _componentTypes[start + i] = map[scripts._componentTypes[i]];
}

template class JavaScriptManager<unsigned short>;

}
