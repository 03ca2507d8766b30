#pragma once
// A record accessor over the originals document: the values an importer read from one entry of a
// source file, with the section's record defaults behind them. Made by `ProjectSection`'s
// `getOrAddOriginal` (for importers writing originals) and `getOriginal` (for reading them).

#include "LumaraEditor/Data/RecordAccess.h"

namespace LumaraEngine {

class OriginalAccess;

// Iterates the children of an original by position.
class OriginalIterator {
public:
    OriginalIterator(const OriginalAccess& access, unsigned position);
    OriginalAccess operator*() const;
    OriginalIterator& operator++() { ++_position; return *this; }
    bool operator!=(const OriginalIterator& other) const;
    bool operator==(const OriginalIterator& other) const { return !(*this != other); }

private:
    const OriginalAccess* _access;
    unsigned _position;
};

class OriginalAccess: public RecordAccess {
public:
    using RecordAccess::RecordAccess;
    OriginalAccess() = default;
    // Views any accessor as an original accessor.
    explicit OriginalAccess(const RecordAccess& access): RecordAccess{access} {}

    // Positions 0 up to the member or element count of the own value (none without one).
    OriginalIterator begin() const;
    OriginalIterator end() const;
};

}
