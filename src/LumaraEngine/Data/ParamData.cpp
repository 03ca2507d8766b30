/*
 * Keeps component parameters in one contiguous byte buffer and works on it through typed views.
 * The buffer is either adopted with its counts read from the header, or created from counts and
 * filled by addParams() followed by the setters, which accept only slots already handed out.
 * initArrayViews() derives all views from the counts and the header's string count, so it has to
 * run whenever the buffer or its layout changes. setString() can trigger this itself, because it
 * calls resize() when the string block is full.
 */
#include "LumaraEngine/Data/ParamData.h"

#include <cstring>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/ArrayAllocator.h"

namespace LumaraEngine::Data {

namespace {

/* The five regions of a buffer with these counts; the string block is the rest of `bytes` */
Utils::MemoryPartition partitionFor(std::size_t componentCount, std::size_t paramCount, std::size_t valueSize,
    std::size_t indexSize, std::size_t paramSize, std::size_t headerSize, std::span<char> bytes)
{
    // With 2 components, 3 parameters and 10 string bytes the regions start at 0 (header), 8
    // (values), 20 (first parameters), 24 (parameters) and 36 (strings), and the buffer ends at
    // 46, as dataSize() computes.
    Utils::MemoryPartition partition{5};
    partition.addRegion(headerSize, bytes, false);
    /* Only the values need 4-byte alignment; the 16-bit tables after them follow the counts */
    partition.addRegion(valueSize*paramCount, bytes, true);
    // An odd component count puts the parameter table at an offset that is only a multiple of 2,
    // which is enough for its 16-bit members.
    partition.addRegion(indexSize*componentCount, bytes, false);
    partition.addRegion(paramSize*paramCount, bytes, false);
    partition.addFinalRegion(bytes, false);
    return partition;
}

}

template<class IndexType> std::size_t ParamData<IndexType>::dataSize(std::size_t componentCount, std::size_t paramCount,
    std::size_t stringCapacity)
{
    return sizeof(Header) + (sizeof(ParamValue) + sizeof(Param))*paramCount + sizeof(IndexType)*componentCount +
        stringCapacity;
}

template<class IndexType> ParamData<IndexType>::ParamData(Array<char>&& data): _data{std::move(data)} {
    LUMARA_ASSERT(_data.size() >= sizeof(Header), "ParamData::ParamData(): buffer of" << _data.size()
        << "bytes is smaller than the header");
    // The size check has to come first, because the counts that shape the views are read from the
    // buffer itself.
    const Header& h = header();
    initArrayViews(h.componentCount, h.paramCount);
    // All stored parameters count as in use, so the setters can overwrite them, while addParams()
    // has no free slot until resize() raises the parameter count.
    _usedParams = h.paramCount;
}

template<class IndexType> ParamData<IndexType>::ParamData(std::size_t componentCount, std::size_t paramCount,
    std::size_t stringCapacity)
{
    LUMARA_ASSERT(componentCount <= MaxCount && paramCount <= MaxCount && stringCapacity <= MaxCount,
        "ParamData::ParamData(): more than 65535 components, parameters or string bytes");
    /* A growable block, so that growing the string block later rarely copies */
    _data = ArrayAllocator<char>::allocate(dataSize(componentCount, paramCount, stringCapacity));
    // The header has to be written before the views are made, as initArrayViews() reads the string
    // count from it.
    mutableHeader() = Header{IndexType(componentCount), IndexType(paramCount), 0, 0};
    initArrayViews(componentCount, paramCount);
}

// Swaps with the freshly defaulted members, so the source is left without data or views.
template<class IndexType> ParamData<IndexType>::ParamData(ParamData&& other) noexcept {
    *this = std::move(other);
}

// The views point into the buffers, so they have to change owner together with them; `_usedParams`
// belongs to the same state.
template<class IndexType> ParamData<IndexType>& ParamData<IndexType>::operator=(ParamData&& other) noexcept {
    std::swap(_data, other._data);
    std::swap(_partition, other._partition);
    std::swap(_values, other._values);
    std::swap(_firstParams, other._firstParams);
    std::swap(_params, other._params);
    std::swap(_strings, other._strings);
    std::swap(_usedParams, other._usedParams);
    return *this;
}

template<class IndexType> ParamData<IndexType>::~ParamData() = default;

template<class IndexType> void ParamData<IndexType>::initArrayViews(std::size_t componentCount, std::size_t paramCount) {
    const std::span<char> bytes = _data.span();
    _partition = partitionFor(componentCount, paramCount, sizeof(ParamValue), sizeof(IndexType), sizeof(Param),
        sizeof(Header), bytes);
    _values = {reinterpret_cast<ParamValue*>(_partition.region<char>(1, bytes).data()), paramCount};
    _firstParams = {reinterpret_cast<IndexType*>(_partition.region<char>(2, bytes, false).data()), componentCount};
    _params = {reinterpret_cast<Param*>(_partition.region<char>(3, bytes, false).data()), paramCount};
    // The string count comes from the header and not from an argument, so the header must be
    // current before this runs.
    _strings = MutableStringArrayView{_partition.region<char>(4, bytes, false), header().stringCount};
}

// The block may move, so string views from getString(), spans from data() and references from
// param() or header() must not be kept across a call.
template<class IndexType> void ParamData<IndexType>::resize(std::size_t componentCount, std::size_t paramCount,
    std::size_t stringCapacity)
{
    LUMARA_ASSERT(componentCount <= MaxCount && paramCount <= MaxCount && stringCapacity <= MaxCount,
        "ParamData::resize(): more than 65535 components, parameters or string bytes");
    // As nothing shrinks, each region starts where it did or further back, which is what moving
    // them from last to first relies on.
    LUMARA_ASSERT(componentCount >= _firstParams.size() && paramCount >= _values.size() &&
        stringCapacity >= this->stringCapacity(), "ParamData::resize(): can't shrink");

    /* Grow the block geometrically but the buffer to exactly its size; the added bytes are zero */
    const std::size_t size = dataSize(componentCount, paramCount, stringCapacity);
    const Utils::MemoryPartition old = _partition;
    // A block of 100 bytes that needs 110 is reserved at 150, one that needs 400 at exactly 400.
    // The array size is still set to the exact need, because the string region takes whatever is
    // left of it.
    if(size > arrayCapacity(_data)) {
        const std::size_t grown = arrayCapacity(_data) + arrayCapacity(_data)/2;
        arrayReserve(_data, grown > size ? grown : size);
    }
    arrayResize(_data, size);

    /* Move the regions first (last to first, behind each other), then view them */
    const std::span<char> bytes = _data.span();
    const Utils::MemoryPartition next = partitionFor(componentCount, paramCount, sizeof(ParamValue),
        sizeof(IndexType), sizeof(Param), sizeof(Header), bytes);
    Utils::moveRegions(old, next, bytes);
    mutableHeader().componentCount = IndexType(componentCount);
    mutableHeader().paramCount = IndexType(paramCount);
    // Once the block has been reallocated the old views are stale, so nothing between that point
    // and this call may use them.
    initArrayViews(componentCount, paramCount);
}

// Slots are handed out in rising order and never returned. A second call for the same component
// points its first-parameter entry at the new slots, so one call should cover all its parameters.
// The subtraction in the check can't wrap, as the slots in use never exceed the parameter count.
template<class IndexType> std::size_t ParamData<IndexType>::addParams(std::size_t component, std::size_t count) {
    LUMARA_ASSERT(component < _firstParams.size() && count <= _values.size() - _usedParams,
        "ParamData::addParams(): Invalid index" << component << "for" << count << "parameters");
    const std::size_t first = _usedParams;
    _firstParams[component] = IndexType(first);
    for(std::size_t i = first; i != first + count; ++i) {
        _params[i] = Param{IndexType(component), ParamType{}};
        // All bits set is larger than any 16-bit string count, which is how setString() sees that
        // a fresh slot names no string yet.
        _values[i].u = ~std::uint32_t{};
    }
    _usedParams += count;
    return first;
}

template<class IndexType> void ParamData<IndexType>::setInt(std::size_t value, std::int32_t number) {
    checkedUsedIndex(value, "ParamData::setInt():");
    _params[value].type = ParamType::Int;
    _values[value].i = number;
}

template<class IndexType> void ParamData<IndexType>::setFloat(std::size_t value, float number) {
    checkedUsedIndex(value, "ParamData::setFloat():");
    _params[value].type = ParamType::Float;
    _values[value].f = number;
}

template<class IndexType> void ParamData<IndexType>::setColor(std::size_t value, const Vector4ub& color) {
    checkedUsedIndex(value, "ParamData::setColor():");
    _params[value].type = ParamType::Color;
    for(int i = 0; i != 4; ++i) _values[value].color[i] = color[i];
}

template<class IndexType> bool ParamData<IndexType>::setString(std::size_t value, std::string_view string) {
    checkedUsedIndex(value, "ParamData::setString():");
    /* The block separates strings by NUL: a string ends at its first one */
    string = string.substr(0, string.find('\0'));
    const std::uint32_t existing = _values[value].u;
    // Overwriting needs room only for the extra length, as the NUL is already there: "ab" to
    // "abcde" takes 3 more bytes. Appending "abc" takes 4.
    const bool overwrite = existing < _strings.size();

    /* Grow the block by exactly what it lacks for this string */
    const std::size_t needed = overwrite ?
        (string.size() > _strings.get(existing).size() ? string.size() - _strings.get(existing).size() : 0) :
        string.size() + 1;
    const std::size_t unused = _strings.unusedCapacity();
    if(needed > unused) {
        // With 20 bytes of capacity, 4 of them unused, and 10 needed, the block grows to 26.
        const std::size_t capacity = stringCapacity() + (needed - unused);
        if(capacity > MaxCount) return false;
        resize(_firstParams.size(), _values.size(), capacity);
    }

    // Written only after the block is known to have room, so a false return leaves the slot's type
    // and value as they were.
    _params[value].type = ParamType::String;
    if(overwrite) {
        /* A shorter string leaves the block's tail behind; zero it so the buffer holds no stale bytes */
        const std::uint64_t oldEnd = _strings.offsets().back();
        const bool set = _strings.set(existing, string);
        LUMARA_INTERNAL_ASSERT(set);
        const std::uint64_t newEnd = _strings.offsets().back();
        if(newEnd < oldEnd)
            std::memset(_strings.mutableData().data() + newEnd, 0, std::size_t(oldEnd - newEnd));
    } else {
        _values[value].u = std::uint32_t(_strings.add(string));
        // Has to keep step with the view, since the next initArrayViews() takes its count from
        // here. It can't wrap: every string uses at least its NUL, and the block holds at most
        // 65535 bytes.
        ++mutableHeader().stringCount;
    }
    return true;
}

template<class IndexType> typename ParamData<IndexType>::Header& ParamData<IndexType>::mutableHeader() {
    return *reinterpret_cast<Header*>(_data.data());
}

template<class IndexType> const typename ParamData<IndexType>::Header& ParamData<IndexType>::header() const {
    LUMARA_ASSERT(_data.size() >= sizeof(Header), "ParamData::header(): no data");
    return *reinterpret_cast<const Header*>(_data.data());
}

// Reads may reach every slot the buffer has, handed out or not; writes go through
// checkedUsedIndex(), which has the tighter limit.
template<class IndexType> std::size_t ParamData<IndexType>::checkedIndex(std::size_t value, const char* function) const {
    LUMARA_ASSERT(value < _values.size(), function << "Invalid index" << value);
    return value;
}

template<class IndexType> std::size_t ParamData<IndexType>::checkedUsedIndex(std::size_t value, const char* function) const {
    LUMARA_ASSERT(value < _usedParams, function << "Invalid index" << value);
    return value;
}

template<class IndexType> IndexType ParamData<IndexType>::firstParam(std::size_t component) const {
    LUMARA_ASSERT(component < _firstParams.size(), "ParamData::firstParam(): Invalid index" << component);
    return _firstParams[component];
}

template<class IndexType> const typename ParamData<IndexType>::Param& ParamData<IndexType>::param(std::size_t value) const {
    return _params[checkedIndex(value, "ParamData::param():")];
}

// Returns a copy, which stays good after a later resize(), unlike the reference from param().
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

// The result points into the string block, so a later setString() or resize() can invalidate it.
template<class IndexType> std::string_view ParamData<IndexType>::getString(std::size_t value) const {
    checkedIndex(value, "ParamData::getString():");
    LUMARA_ASSERT(_params[value].type == ParamType::String, "ParamData::getString(): type is not string");
    return _strings.get(_values[value].u);
}

template class ParamData<unsigned short>;

}
