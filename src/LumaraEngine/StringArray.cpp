/*
 * Packs strings into one byte buffer, each ended by a NUL, and finds them through a table of
 * offsets relative to the buffer start. String i lies between offsets i and i + 1, so the last
 * offset marks both the end of the used bytes and the place where the next string goes. Views
 * build the table by scanning borrowed bytes, and edits shift bytes and offsets together. The
 * owning array grows its buffer first, then hands over to the fixed-capacity edits; whenever that
 * buffer is replaced, the base class pointers must be set again.
 */
#include "LumaraEngine/StringArray.h"

#include <cstring>

#include "Base/Assert.h"

namespace LumaraEngine {

/* ---------------------------------------------------------------- view */

StringArrayView::StringArrayView(): _offsets{0} {}

// The view borrows the bytes and keeps the whole span as its capacity, so whatever follows the
// scanned strings counts as unused capacity.
StringArrayView::StringArrayView(std::span<const char> bytes) {
    setData(bytes.data(), bytes.size());
    scan(bytes);
}

StringArrayView::StringArrayView(std::span<const char> bytes, std::size_t count) {
    setData(bytes.data(), bytes.size());
    scanCount(bytes, count);
}

bool StringArrayView::holdsStrings(std::span<const char> bytes, std::size_t count) {
    // Each string takes at least its NUL, so fewer bytes than strings can be refused at once. This
    // also keeps empty bytes with a nonzero count away from memchr.
    if(bytes.size() < count) return false;
    std::size_t position = 0;
    for(std::size_t found = 0; found != count; ++found) {
        const void* nul = std::memchr(bytes.data() + position, '\0', bytes.size() - position);
        if(!nul) return false;
        // The position is one past the NUL and at most bytes.size(). For the bytes "ab\0\0" it
        // goes 0, 3, 4: a count of 2 succeeds, while a third search covers zero bytes, finds
        // nothing and returns false.
        position = std::size_t(static_cast<const char*>(nul) - bytes.data()) + 1;
    }
    return true;
}

StringArrayView::StringArrayView(StringArrayView&& other) noexcept:
    _offsets{std::move(other._offsets)}, _data{other._data}, _dataSize{other._dataSize}
{
    // The source is left with no offsets at all, not even the leading 0; size() and
    // unusedCapacity() test for that empty table.
    other._offsets.clear();
    other._data = nullptr;
    other._dataSize = 0;
}

StringArrayView& StringArrayView::operator=(StringArrayView&& other) noexcept {
    _offsets = std::move(other._offsets);
    other._offsets.clear();
    _data = std::exchange(other._data, nullptr);
    _dataSize = std::exchange(other._dataSize, 0);
    return *this;
}

StringArrayView::~StringArrayView() = default;

void StringArrayView::scan(std::span<const char> bytes) {
    _offsets.assign(1, 0);
    std::size_t position = 0;
    // An empty string ends the scan, so strings stored after one are reached only through the
    // count form. The bytes "ab\0c\0\0" give offsets 0, 3, 5, which is two strings.
    while(position < bytes.size() && bytes[position] != '\0') {
        const void* nul = std::memchr(bytes.data() + position, '\0', bytes.size() - position);
        /* The last string has no NUL inside the bytes: it is not taken, and nothing past the
           bytes is read */
        if(!nul) break;
        position = std::size_t(static_cast<const char*>(nul) - bytes.data()) + 1;
        _offsets.push_back(position);
    }
}

void StringArrayView::scanCount(std::span<const char> bytes, std::size_t count) {
    LUMARA_ASSERT(bytes.size() >= count, "StringArrayView(): data too small to hold existing element count");
    // The table starts with offset 0 and gains one end offset per string, hence count + 1 entries
    // in total.
    _offsets.assign(1, 0);
    _offsets.reserve(count + 1);
    std::size_t position = 0;
    // Running out of bytes or of NULs only leaves the loop; the assertion on the table size below
    // then reports the shortfall.
    while(_offsets.size() < count + 1 && position < bytes.size()) {
        const void* nul = std::memchr(bytes.data() + position, '\0', bytes.size() - position);
        if(!nul) break;
        position = std::size_t(static_cast<const char*>(nul) - bytes.data()) + 1;
        _offsets.push_back(position);
    }
    LUMARA_ASSERT(_offsets.size() == count + 1,
        "StringArrayView(): data did not contain" << count << "existing elements values");
    LUMARA_ASSERT(_offsets.back() <= bytes.size(), "StringArrayView(): data too small to hold existing elements values");
}

std::string_view StringArrayView::get(std::size_t index) const {
    LUMARA_ASSERT(index < size(), "StringArrayView::get(): invalid index" << index << "for size" << size());
    // The length comes from the offsets, not from a search for a NUL, so NULs that set() used as
    // filling are part of the returned view.
    return {_data + _offsets[index], sizeOf(index) - 1};
}

std::size_t StringArrayView::sizeOf(std::size_t index) const {
    LUMARA_ASSERT(index < size(), "StringArrayView::sizeOf(): invalid index" << index << "for size" << size());
    LUMARA_ASSERT(_offsets[index + 1] >= _offsets[index],
        "StringArrayView::sizeOf(): offset" << index + 1 << "is smaller than offset" << index
        << "previous:" << _offsets[index + 1] << "<" << _offsets[index]);
    return std::size_t(_offsets[index + 1] - _offsets[index]);
}

// Linear search comparing whole strings; with duplicates the lowest index wins.
std::size_t StringArrayView::find(std::string_view string) const {
    for(std::size_t i = 0; i != size(); ++i)
        if(get(i) == string) return i;
    return size();
}

std::size_t StringArrayView::unusedCapacity() const {
    const std::uint64_t last = _offsets.empty() ? 0 : _offsets.back();
    LUMARA_ASSERT(_dataSize >= last, "StringArrayView::unusedCapacity(): data size was smaller than final offset");
    return _dataSize - std::size_t(last);
}

std::vector<std::string> StringArrayView::toVector() const {
    std::vector<std::string> strings;
    strings.reserve(size());
    for(std::string_view s: *this) strings.emplace_back(s);
    return strings;
}

/* ---------------------------------------------------------------- mutable view */

MutableStringArrayView::MutableStringArrayView(std::span<char> bytes): StringArrayView{bytes} {
    // The base class keeps only a const pointer, so the writable one to the same bytes is stored
    // beside it. Both must name the same buffer, or reads would miss the edits.
    _mutableData = bytes.data();
}

MutableStringArrayView::MutableStringArrayView(std::span<char> bytes, std::size_t count): StringArrayView{bytes, count} {
    _mutableData = bytes.data();
}

MutableStringArrayView::MutableStringArrayView(MutableStringArrayView&& other) noexcept:
    StringArrayView{std::move(other)}, _mutableData{std::exchange(other._mutableData, nullptr)} {}

MutableStringArrayView& MutableStringArrayView::operator=(MutableStringArrayView&& other) noexcept {
    // The base assignment takes over only the base part of the source, so its writable pointer is
    // still intact for the next line.
    StringArrayView::operator=(std::move(other));
    _mutableData = std::exchange(other._mutableData, nullptr);
    return *this;
}

bool MutableStringArrayView::canFit(std::string_view string) const {
    return unusedCapacity() >= string.size() + 1;
}

std::size_t MutableStringArrayView::add(std::string_view string) {
    LUMARA_ASSERT(canFit(string), "MutableStringArrayView::add(): Capacity exhausted");
    // The end of the last string is where the new one starts. With offsets 0, 3, adding "xy"
    // writes bytes 3 to 5 and pushes offset 6.
    const std::uint64_t begin = _offsets.back();
    if(!string.empty()) std::memcpy(_mutableData + begin, string.data(), string.size());
    _mutableData[begin + string.size()] = '\0';
    _offsets.push_back(begin + string.size() + 1);
    return size() - 1;
}

std::size_t MutableStringArrayView::append(const StringArrayView& other) {
    // The last offset of the source is the byte total of its strings with their NULs, so one check
    // covers them all before anything is written.
    const std::uint64_t needed = other.offsets().empty() ? 0 : other.offsets().back();
    LUMARA_ASSERT(unusedCapacity() >= needed, "MutableStringArrayView::append(): Capacity exhausted");
    // When the source is empty, the result is the index of the string that was already last, or 0
    // if there are no strings.
    std::size_t last = size() ? size() - 1 : 0;
    /* Copy the views first: `other` may be this very array */
    const std::vector<std::string> strings = other.toVector();
    // The call is virtual, so an owning array runs its own growing add here.
    for(const std::string& s: strings) last = add(s);
    return last;
}

bool MutableStringArrayView::set(std::size_t index, const char* text, std::ptrdiff_t length) {
    LUMARA_ASSERT(index < size(), "MutableStringArrayView::set(): invalid index" << index << "for size" << size());
    const std::size_t textLength = length < 0 ? std::strlen(text) : std::size_t(length);
    const std::ptrdiff_t oldSize = std::ptrdiff_t(sizeOf(index));
    const std::ptrdiff_t newSize = std::ptrdiff_t(textLength) + 1;
    // A positive difference needs that many unused bytes, a negative one closes a gap, and zero
    // overwrites in place without touching the offsets.
    const std::ptrdiff_t delta = newSize - oldSize;
    if(delta != 0) {
        const std::size_t unused = unusedCapacity();
        if(delta > 0 && std::ptrdiff_t(unused) < delta) return false;
        // The following strings must move before the text is written, or a longer text would
        // overwrite them. With "ab", "c" at offsets 0, 3, 5, setting string 0 to "abcd" moves the
        // tail to 5 and gives 0, 5, 7. The last string has no tail, so only the end offset
        // changes.
        if(index + 1 < size()) moveData(index + 1, std::uint64_t(std::ptrdiff_t(_offsets[index + 1]) + delta));
        else _offsets.back() = std::uint64_t(std::ptrdiff_t(_offsets.back()) + delta);
    }
    /* At most `length` characters, stopping at a NUL in the text and filling the rest with NULs */
    char* destination = _mutableData + _offsets[index];
    std::size_t copied = 0;
    for(; copied != textLength && text[copied] != '\0'; ++copied) destination[copied] = text[copied];
    // A NUL inside the given length does not shorten the slot: "ab" with length 4 is stored as
    // "ab" and two filling NULs, and sizeOf() gives 5.
    std::memset(destination + copied, 0, textLength - copied);
    destination[newSize - 1] = '\0';
    return true;
}

// Only the offsets from `index` on change, so the string before it appears to grow or shrink by
// the same distance. Callers have to write or remove that part themselves.
void MutableStringArrayView::moveData(std::size_t index, std::uint64_t newOffset) {
    LUMARA_ASSERT(index < size(), "MutableStringArrayView::moveData(): invalid index" << index << "for size" << size());
    const std::uint64_t begin = _offsets[index];
    const std::uint64_t length = _offsets.back() - begin;
    /* Never write past the buffer */
    LUMARA_ASSERT(newOffset + length <= _dataSize,
        "MutableStringArrayView::moveData(): new offset" << newOffset << "out of bounds for data size" << _dataSize);
    // The old and new ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(_mutableData + newOffset, _mutableData + begin, std::size_t(length));
    const std::int64_t delta = std::int64_t(newOffset) - std::int64_t(begin);
    // The loop includes the end offset, so the used size follows the move.
    for(std::size_t i = index; i != _offsets.size(); ++i)
        _offsets[i] = std::uint64_t(std::int64_t(_offsets[i]) + delta);
}

void MutableStringArrayView::removeRange(std::size_t first, std::size_t count) {
    LUMARA_ASSERT(first <= size() && count <= size() - first, "MutableStringArrayView::removeRange(): range out of bounds");
    if(count == 0) return;
    // The tail slides down over the removed strings. Removing string 1 from offsets 0, 2, 4, 7
    // moves the tail from 4 to 2 and gives 0, 2, 2, 5 for the moment. A range that reaches the end
    // has no tail to move.
    if(first + count < size()) moveData(first + count, _offsets[first]);
    // Erasing starts one past `first`, because offset `first` is now the start of the tail, or the
    // new end. The example ends as 0, 2, 5.
    _offsets.erase(_offsets.begin() + std::ptrdiff_t(first) + 1, _offsets.begin() + std::ptrdiff_t(first + count) + 1);
}

void MutableStringArrayView::removeSuffix(std::size_t n) {
    /* Dropping every string is allowed; the message keeps its historical wording */
    if(n > size()) LUMARA_INTERNAL_ASSERT_FAILED("n < size()");
    _offsets.resize(_offsets.size() - n);
}

void MutableStringArrayView::setSize(std::size_t n) {
    const std::size_t current = size();
    if(n <= current) {
        // One offset more than the number of strings is kept, as the end of the last one.
        _offsets.resize(n + 1);
        return;
    }
    // Each added empty string costs exactly one byte, its NUL. Going from offsets 0, 3 to three
    // strings gives 0, 3, 4, 5.
    const std::size_t needed = n - current;
    LUMARA_ASSERT(unusedCapacity() >= needed,
        "MutableStringArrayView::setSize(): Need at least" << needed << "unused capacity to set size to" << n);
    /* The new empty strings get their NULs written, so a buffer with old bytes stays valid */
    std::memset(_mutableData + _offsets.back(), 0, needed);
    for(std::size_t i = 0; i != needed; ++i) _offsets.push_back(_offsets.back() + 1);
}

void MutableStringArrayView::clear() {
    // The leading 0 has to stay in the table, since add() reads the last offset to find its place.
    _offsets.assign(1, 0);
}

/* ---------------------------------------------------------------- owning array */

StringArray::StringArray(std::size_t capacity): _array{capacity} {
    setMutableData(_array.data(), _array.size());
}

StringArray::StringArray(Array<char>&& bytes, std::size_t count) {
    // The scan runs while `bytes` still holds the data. The offsets it leaves are relative, so
    // they stay right after the buffer is moved into place.
    scanCount(std::span<const char>{bytes.data(), bytes.size()}, count);
    _array = std::move(bytes);
    setMutableData(_array.data(), _array.size());
}

// The base constructor takes the offsets and clears the pointers of the source; the body then
// points this object at the buffer it now owns.
StringArray::StringArray(StringArray&& other) noexcept: MutableStringArrayView{std::move(other)}, _array{std::move(other._array)} {
    setMutableData(_array.data(), _array.size());
}

StringArray& StringArray::operator=(StringArray&& other) noexcept {
    std::swap(_offsets, other._offsets);
    std::swap(_array, other._array);
    // The swaps leave the data pointers of both objects on their former buffers, so each is set
    // again to the buffer it now owns.
    setMutableData(_array.data(), _array.size());
    other.setMutableData(other._array.data(), other._array.size());
    return *this;
}

StringArray::~StringArray() = default;

// Growth replaces the buffer, which ends the life of views obtained from get() or data(); the
// offsets stay valid because they are relative.
void StringArray::reserveUnused(std::size_t bytes) {
    std::size_t capacity = _array.size();
    if(unusedCapacity() >= bytes) return;
    // The need is counted from the end of the used bytes. With 6 of 8 bytes used, asking for 5
    // needs 11, so the capacity doubles to 16.
    const std::size_t needed = std::size_t(_offsets.back()) + bytes;
    /* An empty buffer has nothing to double: start from a small size */
    if(capacity == 0) capacity = 8;
    while(capacity < needed) capacity *= 2;
    Array<char> grown{capacity};
    if(_array.size()) std::memcpy(grown.data(), _array.data(), _array.size());
    _array = std::move(grown);
    setMutableData(_array.data(), _array.size());
}

std::size_t StringArray::add(std::string_view string) {
    reserveUnused(string.size() + 1);
    return MutableStringArrayView::add(string);
}

std::size_t StringArray::append(const StringArrayView& other) {
    // Reserving the total up front means the buffer grows at most once, and the add() calls made
    // for the single strings find their room ready.
    reserveUnused(other.offsets().empty() ? 0 : std::size_t(other.offsets().back()));
    return MutableStringArrayView::append(other);
}

// The returned buffer has its full capacity, unused tail included, but not the number of strings.
// Read size() beforehand to rebuild an array with the count form.
Array<char> StringArray::releaseArray() {
    Array<char> out = std::move(_array);
    // The offsets are reset along with the pointers, so none of them refers to bytes that have
    // left this object.
    clear();
    setMutableData(nullptr, 0);
    return out;
}

/* ---------------------------------------------------------------- free functions */

StringArray split(std::string_view bytes, char separator) {
    // Empty input would otherwise count as one empty piece.
    if(bytes.empty()) return StringArray{24};
    // The extra byte stays zero and ends the last piece. Splitting "a,b" at the comma fills 4
    // bytes, "a\0b\0", with a count of 2; "a," gives "a" and an empty string.
    Array<char> data{bytes.size() + 1};
    std::memcpy(data.data(), bytes.data(), bytes.size());
    for(std::size_t i = 0; i != bytes.size(); ++i)
        if(data[i] == separator) data[i] = '\0';
    std::size_t count = 1;
    for(char c: bytes) if(c == separator) ++count;
    return StringArray{std::move(data), count};
}

// Separators inside the strings are not escaped, so split() restores the list only if no string
// contains one. A list of one empty string joins to empty text, which splits into no strings.
std::string join(const StringArrayView& strings, char separator) {
    std::string out;
    for(std::size_t i = 0; i != strings.size(); ++i) {
        if(i) out += separator;
        out += strings.get(i);
    }
    return out;
}

StringArray filter(const StringArrayView& strings, const std::function<bool(std::string_view)>& predicate) {
    // The small starting buffer only saves early growth; add() enlarges it when needed.
    StringArray out{24};
    for(std::string_view s: strings)
        if(predicate(s)) out.add(s);
    return out;
}

}
