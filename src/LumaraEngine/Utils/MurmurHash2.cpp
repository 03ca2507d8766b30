/*
 * Hashes a byte string by mixing whole 8-byte blocks, then the 1 to 7 leftover bytes, then a
 * closing shift and multiply round.
 */
#include "LumaraEngine/Utils/MurmurHash2.h"

namespace LumaraEngine::Utils {

std::uint64_t murmurHash64A(std::string_view data, std::uint64_t seed) {
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
    constexpr int r = 47;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t size = data.size();

    std::uint64_t h = seed ^ (std::uint64_t(size)*m);

    const std::size_t blockEnd = size & ~std::size_t{7};
    for(std::size_t i = 0; i != blockEnd; i += 8) {
        std::uint64_t k = 0;
        // Building the word with shifts gives the same value on any host byte order and needs no
        // alignment.
        for(std::size_t b = 0; b != 8; ++b) k |= std::uint64_t(bytes[i + b]) << (8*b);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }

    if(const std::size_t rest = size & 7) {
        // With 11 bytes, blockEnd is 8 and b runs 2, 1, 0.
        for(std::size_t b = rest; b-- != 0; ) h ^= std::uint64_t(bytes[blockEnd + b]) << (8*b);
        h *= m;
    }

    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

}
