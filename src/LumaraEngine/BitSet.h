#pragma once
// Bit sets over 32-bit words: `BitSetView` looks at words someone else owns (a region of a stored
// buffer), `BitSet` owns them. Bit i is bit i % 32 of word i / 32, from the least significant bit.
// The dirty, changed and active flags of the scene graph and managers are kept this way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace LumaraEngine {

class BitSet;

class BitSetView {
public:
    // No words.
    BitSetView() = default;
    // The first `bits` / 32 words of `words`; `bits` must be a multiple of 32 and fit the words.
    BitSetView(std::span<std::uint32_t> words, std::size_t bits);

    // Number of words and of bits (always whole words).
    std::size_t wordCount() const { return _wordCount; }
    std::size_t size() const { return _wordCount*32; }
    std::span<std::uint32_t> words() const { return {_words, _wordCount}; }

    // Bit access; `index` must be below size().
    bool operator[](std::size_t index) const { return (_words[index >> 5] >> (index & 31)) & 1u; }
    void set(std::size_t index) const { _words[index >> 5] |= 1u << (index & 31); }
    void reset(std::size_t index) const { _words[index >> 5] &= ~(1u << (index & 31)); }
    void set(std::size_t index, bool value) const { value ? set(index) : reset(index); }
    // Sets every word to all ones or all zeros.
    void setAll(bool value) const;
    // Whether any bit is set.
    bool any() const;

    // Words start / 32 up to end / 32 of the same storage; both multiples of 32, end ≥ start.
    BitSetView slice(std::size_t start, std::size_t end) const;
    // A new set whose every word is the complement of this view's word (all 32 bits).
    BitSet operator~() const;

protected:
    std::uint32_t* _words = nullptr;
    std::size_t _wordCount = 0;
};

class BitSet: public BitSetView {
public:
    BitSet() = default;
    // `bits` bits, all zero, in (bits + 31) / 32 words.
    explicit BitSet(std::size_t bits);
    BitSet(const BitSet& other);
    BitSet(BitSet&& other) noexcept;
    BitSet& operator=(const BitSet& other);
    BitSet& operator=(BitSet&& other) noexcept;

    // Word count becomes (bits + 31) / 32; kept words keep their values, new words are zero.
    void resize(std::size_t bits);

private:
    friend class BitSetView;
    void repoint() { _words = _storage.data(); _wordCount = _storage.size(); }
    std::vector<std::uint32_t> _storage;
};

}
