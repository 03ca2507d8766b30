#include "LumaraEngine/Data/ParamData.h"

#include <cstring>
#include <utility>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

template<class IndexType> ParamData<IndexType>::ParamData(Array<char>&& data): _data{std::move(data)} {
    LUMARA_ASSERT(_data.size() >= sizeof(Header), "ParamData::ParamData(): buffer of" << _data.size()
        << "bytes is smaller than the header");
    const Header& h = header();
    initArrayViews(h.componentCount, h.paramCount);
}

template<class IndexType> ParamData<IndexType>::ParamData(ParamData&& other) noexcept {
    *this = std::move(other);
}

template<class IndexType> ParamData<IndexType>& ParamData<IndexType>::operator=(ParamData&& other) noexcept {
    std::swap(_data, other._data);
    std::swap(_partition, other._partition);
    std::swap(_values, other._values);
    std::swap(_firstParams, other._firstParams);
    std::swap(_params, other._params);
    std::swap(_strings, other._strings);
    return *this;
}

template<class IndexType> ParamData<IndexType>::~ParamData() = default;

template<class IndexType> void ParamData<IndexType>::initArrayViews(std::size_t componentCount, std::size_t paramCount) {
    const std::span<char> bytes = _data.span();
    _partition = Utils::MemoryPartition{5};
    _partition.addRegion(sizeof(Header), bytes, false);
    /* Only the values need 4-byte alignment; the 16-bit tables after them follow the counts */
    const std::span<char> values = _partition.addRegion(sizeof(ParamValue)*paramCount, bytes, true);
    const std::span<char> firstParams = _partition.addRegion(sizeof(IndexType)*componentCount, bytes, false);
    const std::span<char> params = _partition.addRegion(sizeof(Param)*paramCount, bytes, false);
    _values = {reinterpret_cast<ParamValue*>(values.data()), paramCount};
    _firstParams = {reinterpret_cast<IndexType*>(firstParams.data()), componentCount};
    _params = {reinterpret_cast<Param*>(params.data()), paramCount};
    const std::span<char> stringBlock = _partition.addFinalRegion(bytes, false);
    _strings = MutableStringArrayView{stringBlock, header().stringCount};
}

template<class IndexType> const typename ParamData<IndexType>::Header& ParamData<IndexType>::header() const {
    LUMARA_ASSERT(_data.size() >= sizeof(Header), "ParamData::header(): no data");
    return *reinterpret_cast<const Header*>(_data.data());
}

template<class IndexType> std::size_t ParamData<IndexType>::checkedIndex(std::size_t value, const char* function) const {
    LUMARA_ASSERT(value < _values.size(), function << "Invalid index" << value);
    return value;
}

template<class IndexType> IndexType ParamData<IndexType>::firstParam(std::size_t component) const {
    LUMARA_ASSERT(component < _firstParams.size(), "ParamData::firstParam(): Invalid index" << component);
    return _firstParams[component];
}

template<class IndexType> const typename ParamData<IndexType>::Param& ParamData<IndexType>::param(std::size_t value) const {
    return _params[checkedIndex(value, "ParamData::param():")];
}

template<class IndexType> typename ParamData<IndexType>::ParamValue ParamData<IndexType>::value(std::size_t value) const {
    return _values[checkedIndex(value, "ParamData::value():")];
}

template<class IndexType> std::int32_t ParamData<IndexType>::getInt(std::size_t value) const {
    checkedIndex(value, "ParamData::getInt():");
    LUMARA_ASSERT(isIntType(_params[value].type), "ParamData::getInt(): type is not int");
    return _values[value].i;
}

template<class IndexType> float ParamData<IndexType>::getFloat(std::size_t value) const {
    checkedIndex(value, "ParamData::getFloat():");
    LUMARA_ASSERT(_params[value].type == ParamType::Float, "ParamData::getFloat(): type is not float");
    return _values[value].f;
}

template<class IndexType> Vector4ub ParamData<IndexType>::getColor(std::size_t value) const {
    checkedIndex(value, "ParamData::getColor():");
    LUMARA_ASSERT(_params[value].type == ParamType::Color, "ParamData::getColor(): type is not color");
    const std::uint8_t* c = _values[value].color;
    return Vector4ub{c[0], c[1], c[2], c[3]};
}

template<class IndexType> std::string_view ParamData<IndexType>::getString(std::size_t value) const {
    checkedIndex(value, "ParamData::getString():");
    LUMARA_ASSERT(_params[value].type == ParamType::String, "ParamData::getString(): type is not string");
    return _strings.get(_values[value].u);
}

template class ParamData<unsigned short>;

}
