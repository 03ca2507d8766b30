/*
 * Implements bit sets as whole 32-bit words: a view reads and writes words it is given, and the
 * owning set is a view over its own storage. Each change of that storage is followed by repoint(),
 * because the words may have moved.
 */
#include "LumaraEngine/BitSet.h"

#include "Base/Assert.h"

namespace LumaraEngine {

BitSetView::BitSetView(std::span<std::uint32_t> words, std::size_t bits) {
    LUMARA_ASSERT(bits % 32 == 0, "BitSetView::BitSetView(): Number of bits (size) must be a multiple of 32.");
    LUMARA_ASSERT(bits <= 32*words.size(), "BitSetView::BitSetView(): Number of bits (size) too large for data.");
    _words = words.data();
    _wordCount = bits/32;
}

void BitSetView::setAll(bool value) const {
    for(std::size_t i = 0; i != _wordCount; ++i) _words[i] = value ? ~0u : 0u;
}

bool BitSetView::any() const {
    for(std::size_t i = 0; i != _wordCount; ++i) if(_words[i]) return true;
    return false;
}

// Shares the words instead of copying them: slice(32, 96) starts at word 1 and spans 2 words.
BitSetView BitSetView::slice(std::size_t start, std::size_t end) const {
    LUMARA_ASSERT(end >= start, "BitSetView::slice(): End must be greater than or equal to start.");
    LUMARA_ASSERT(start % 32 == 0 && end % 32 == 0, "BitSetView::slice(): Start and end must be multiples of 32.");
    BitSetView out;
    out._words = _words + start/32;
    out._wordCount = (end - start)/32;
    return out;
}

BitSet BitSetView::operator~() const {
    BitSet out;
    out._storage.resize(_wordCount);
    for(std::size_t i = 0; i != _wordCount; ++i) out._storage[i] = ~_words[i];
    out.repoint();
    return out;
}

// Rounds up to whole words, so 33 bits take 2 words and the spare bits count in any() and
// operator~.
BitSet::BitSet(std::size_t bits): _storage((bits + 31)/32, 0u) { repoint(); }

// The base starts empty rather than copied, or it would refer to the other set's words.
BitSet::BitSet(const BitSet& other): BitSetView{}, _storage{other._storage} { repoint(); }

BitSet::BitSet(BitSet&& other) noexcept: BitSetView{}, _storage{std::move(other._storage)} {
    repoint();
    other._storage.clear();
    other.repoint();
}

BitSet& BitSet::operator=(const BitSet& other) {
    _storage = other._storage;
    repoint();
    return *this;
}

BitSet& BitSet::operator=(BitSet&& other) noexcept {
    std::swap(_storage, other._storage);
    repoint();
    // The swap hands the old words to the other set, so both views need refreshing.
    other.repoint();
    return *this;
}

void BitSet::resize(std::size_t bits) {
    _storage.resize((bits + 31)/32, 0u);
    repoint();
}

}
