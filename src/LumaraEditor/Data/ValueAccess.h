#pragma once
// A record accessor that iterates its children and hands out ranges of them: all members or
// elements, a span of positions, a list of positions or a list of keys. The asset compiler's range
// forms take a `ValueAccessRange`; the project sections and the project file are value accessors.

#include <cstddef>
#include <span>
#include <string_view>

#include "Base/StringIterable.h"
#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/Data/RecordAccess.h"

namespace LumaraEngine {

class ValueAccess;

// Iterates the children of a value accessor by position.
class ValueIterator {
public:
    ValueIterator(const RecordAccess& access, unsigned position);
    RecordAccess operator*() const;
    ValueIterator& operator++() { ++_position; return *this; }
    bool operator!=(const ValueIterator& other) const;
    bool operator==(const ValueIterator& other) const { return !(*this != other); }

private:
    const RecordAccess* _access;
    unsigned _position;
};

// One position of a `ValueAccessRange`. It keeps a copy of the accessor, so a range outlives the
// accessor it came from; a list of positions or keys is borrowed from the caller.
class ValueRangeIterator {
public:
    // Positions `position` and up of the accessor's children.
    ValueRangeIterator(const RecordAccess& access, unsigned position);
    // Entry `position` of a list of child positions.
    ValueRangeIterator(const RecordAccess& access, unsigned position, std::span<const unsigned> positions);
    // Entry `position` of a list of child keys.
    ValueRangeIterator(const RecordAccess& access, unsigned position, StringIterable keys);
    // Position 0 is the child `key` (a view that must stay valid, such as a document's member
    // name), position 1 the end.
    static ValueRangeIterator single(const RecordAccess& access, unsigned position, std::string_view key);

    // The child at the current position (looked up by key when the range lists keys).
    RecordAccess operator*() const;
    ValueRangeIterator& operator++() { ++_position; return *this; }
    ValueRangeIterator operator+(unsigned n) const;
    bool operator!=(const ValueRangeIterator& other) const;
    bool operator==(const ValueRangeIterator& other) const { return !(*this != other); }

    unsigned position() const { return _position; }

private:
    RecordAccess _access;
    unsigned _position;
    std::span<const unsigned> _positions;
    StringIterable _keys;
    std::string_view _singleKey;
    bool _hasPositions = false;
    bool _hasKeys = false;
    bool _hasSingleKey = false;
};

// A range of the children of one accessor.
class ValueAccessRange {
public:
    ValueAccessRange(ValueRangeIterator begin, ValueRangeIterator end): _begin{begin}, _end{end} {}
    ValueRangeIterator begin() const { return _begin; }
    ValueRangeIterator end() const { return _end; }
    // Number of entries the range visits.
    std::size_t size() const { return _end.position() - _begin.position(); }
    bool empty() const { return size() == 0; }

private:
    ValueRangeIterator _begin, _end;
};

class ValueAccess: public RecordAccess {
public:
    using RecordAccess::RecordAccess;
    ValueAccess() = default;
    // Views any accessor as a value accessor.
    ValueAccess(const RecordAccess& access): RecordAccess{access} {}

    ValueIterator begin() const;
    ValueIterator end() const;

    // Every member or element of the own value, which must exist.
    ValueAccessRange range() const;
    // Positions `first` up to `last` (excluded).
    ValueAccessRange range(unsigned first, unsigned last) const;
    // The listed positions in list order; the list is borrowed.
    ValueAccessRange range(std::span<const unsigned> positions) const;
    // The listed member keys in list order, each looked up as one key (through subValue()); the
    // list is borrowed.
    ValueAccessRange range(StringIterable keys) const;
    // The one member `key` of the own value (which must exist), or an empty range without it.
    ValueAccessRange rangeForKey(std::string_view key) const;

    // The link of the own value's "link" member ("file" and "name" strings); an empty link when
    // the own value has none or it is incomplete.
    FileLink fileLink() const;
};

}
