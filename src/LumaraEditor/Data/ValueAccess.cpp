/*
 * Iterates over the children of a JSON value and reads file links from it. The range functions
 * build a begin and an end iterator that share one way of choosing children: consecutive
 * positions, listed positions, listed keys or a single key. Iterators only count positions; the
 * child is looked up when one is dereferenced. The JSON value must therefore stay alive and
 * unchanged while a range is in use.
 */
#include "LumaraEditor/Data/ValueAccess.h"

#include "Base/Assert.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

namespace {

// Counts the members of an object or the elements of an array; other values have none. The
// function name is only for the assertion message.
unsigned ownCount(const RecordAccess& access, const char* function) {
    const rapidjson::Value* value = access.value();
    LUMARA_ASSERT(value, "ValueAccess::" << Debug::nospace << function << Debug::nospace
        << "(): no value at" << access.path());
    if(value->IsObject()) return value->MemberCount();
    if(value->IsArray()) return value->Size();
    return 0;
}

}

// Keeps the address of the access, which must outlive the iterator.
ValueIterator::ValueIterator(const RecordAccess& access, unsigned position): _access{&access}, _position{position} {}

RecordAccess ValueIterator::operator*() const { return _access->subValue(_position); }

bool ValueIterator::operator!=(const ValueIterator& other) const {
    return _access != other._access || _position != other._position;
}

ValueRangeIterator::ValueRangeIterator(const RecordAccess& access, unsigned position):
    _access{access}, _position{position} {}

// The span does not own the positions, so the caller's array must live as long as the iterators.
ValueRangeIterator::ValueRangeIterator(const RecordAccess& access, unsigned position,
    std::span<const unsigned> positions):
    _access{access}, _position{position}, _positions{positions}, _hasPositions{true} {}

ValueRangeIterator::ValueRangeIterator(const RecordAccess& access, unsigned position, StringIterable keys):
    _access{access}, _position{position}, _keys{keys}, _hasKeys{true} {}

ValueRangeIterator ValueRangeIterator::single(const RecordAccess& access, unsigned position, std::string_view key) {
    ValueRangeIterator out{access, position};
    out._singleKey = key;
    out._hasSingleKey = true;
    return out;
}

RecordAccess ValueRangeIterator::operator*() const {
    // The position is ignored here and serves only to tell begin from end.
    if(_hasSingleKey) return _access.subValue(_singleKey);
    if(_hasKeys) return _access.subValue(_keys[_position]);
    if(_hasPositions) return _access.subValue(_positions[_position]);
    return _access.subValue(_position);
}

ValueRangeIterator ValueRangeIterator::operator+(unsigned n) const {
    ValueRangeIterator out = *this;
    out._position += n;
    return out;
}

bool ValueRangeIterator::operator!=(const ValueRangeIterator& other) const {
    // Compares position and JSON value but not the way of choosing children, so only iterators of
    // the same range should be compared.
    return _position != other._position || _access.value() != other._access.value();
}

ValueIterator ValueAccess::begin() const { return {*this, 0}; }
ValueIterator ValueAccess::end() const { return {*this, unsigned(size())}; }

ValueAccessRange ValueAccess::range() const {
    return range(0, ownCount(*this, "range"));
}

ValueAccessRange ValueAccess::range(unsigned first, unsigned last) const {
    // A reversed range becomes empty: 5 to 3 turns into 5 to 5. The bounds are not checked against
    // the number of children.
    return {ValueRangeIterator{*this, first}, ValueRangeIterator{*this, last < first ? first : last}};
}

ValueAccessRange ValueAccess::range(std::span<const unsigned> positions) const {
    // The iterator counts through the list, not the children: positions 4 and 7 give the range 0
    // to 2.
    return {ValueRangeIterator{*this, 0, positions}, ValueRangeIterator{*this, unsigned(positions.size()), positions}};
}

ValueAccessRange ValueAccess::range(StringIterable keys) const {
    return {ValueRangeIterator{*this, 0, keys}, ValueRangeIterator{*this, unsigned(keys.size()), keys}};
}

ValueAccessRange ValueAccess::rangeForKey(std::string_view key) const {
    // Called only for its assertion that there is a value, before _value is dereferenced below.
    ownCount(*this, "rangeForKey");
    const rapidjson::Value* member = _value->IsObject() ? RapidJsonUtils::getMember(*_value, key) : nullptr;
    // A missing key, or a value that is not an object, gives an empty range.
    if(!member) return range(0, 0);
    // Look the child up by the member's stored name, which lives as long as the document
    const unsigned position = indexOf(key);
    const rapidjson::Value& name = (_value->MemberBegin() + position)->name;
    const std::string_view storedName{name.GetString(), name.GetStringLength()};
    // Positions 0 and 1 make a loop run exactly once.
    return {ValueRangeIterator::single(*this, 0, storedName), ValueRangeIterator::single(*this, 1, storedName)};
}

// Expects the form {"link": {"file": "...", "name": "..."}}. If a part is missing or has another
// type, the result is an empty link, without an error.
FileLink ValueAccess::fileLink() const {
    if(!_value || !_value->IsObject()) return {};
    const rapidjson::Value* link = RapidJsonUtils::getMember(*_value, "link");
    if(!link || !link->IsObject()) return {};
    const rapidjson::Value* file = RapidJsonUtils::getMember(*link, "file");
    const rapidjson::Value* name = RapidJsonUtils::getMember(*link, "name");
    if(!file || !file->IsString() || !name || !name->IsString()) return {};
    // Passing the lengths keeps text after an embedded null character.
    return FileLink{{file->GetString(), file->GetStringLength()}, {name->GetString(), name->GetStringLength()}};
}

}
