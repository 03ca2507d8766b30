/*
 * Lets a range-for walk an original's children, each looked up by position on dereference.
 */
#include "LumaraEditor/Data/OriginalAccess.h"

namespace LumaraEngine {

// Keeps the accessor's address, so the accessor must outlive the iterator.
OriginalIterator::OriginalIterator(const OriginalAccess& access, unsigned position):
    _access{&access}, _position{position} {}

OriginalAccess OriginalIterator::operator*() const { return OriginalAccess{_access->subValue(_position)}; }

bool OriginalIterator::operator!=(const OriginalIterator& other) const {
    return _access != other._access || _position != other._position;
}

OriginalIterator OriginalAccess::begin() const { return {*this, 0}; }

OriginalIterator OriginalAccess::end() const {
    // Null and scalar values stay at 0, making end equal begin.
    unsigned count = 0;
    if(_value && _value->IsObject()) count = _value->MemberCount();
    else if(_value && _value->IsArray()) count = _value->Size();
    return {*this, count};
}

}
