// The hash and the comparison of record bytes that the region tables find
// records by.  Inline: both run once or more for every record a request
// names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace emu::detail {

namespace record_bytes {

inline uint64_t load64(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Folds two words into one through a full product where the compiler has
// one (64 x 64 -> 128), else through two multiplications.
#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Wide;
#endif
inline uint64_t fold(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
    const Wide p = static_cast<Wide>(a ^ 0xa0761d6478bd642full) * (b ^ 0xe7037ed1a0b428dbull);
    return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
#else
    a = (a ^ (a >> 31)) * 0xbf58476d1ce4e5b9ull;
    b = (b ^ (b >> 29)) * 0x94d049bb133111ebull;
    return a ^ (b >> 32) ^ (b << 32);
#endif
}

}  // namespace record_bytes

// The 64-bit hash of a record's bytes.
inline uint64_t hash_record(std::span<const uint8_t> b) {
    using record_bytes::fold;
    const auto load = [&](size_t at) { return record_bytes::load64(b.data() + at); };
    const size_t n = b.size();
    if (n > 32) {
        // 16 bytes a step; the last step takes the last 16 bytes, overlapping
        // what came before.
        uint64_t h = 0x8ebc6af09c88c6e3ull ^ n;
        size_t i = 0;
        for (; i + 16 < n; i += 16) h = fold(load(i) ^ h, load(i + 8));
        h = fold(load(n - 16) ^ h, load(n - 8));
        return fold(h, 0x1d8e4e27c47d124full);
    }
    if (n > 16) {
        // Most records: the first and the last 16 bytes (overlapping when
        // shorter than 32), one step each, without the longer records' loop
        // and last fold.  Two steps in turn measured a little faster here
        // than two products side by side joined by an exclusive or.
        return fold(fold(load(0) ^ 0x8ebc6af09c88c6e3ull, load(8) ^ n) ^ load(n - 16), load(n - 8));
    }
    uint64_t h = 0x8ebc6af09c88c6e3ull ^ n;
    if (n >= 8) {
        h = fold(load(0) ^ h, load(n - 8));
    } else {
        uint64_t w = 0;
        for (size_t i = 0; i < n; ++i) w |= uint64_t{b[i]} << (8 * i);
        h = fold(w ^ h, 0x589965cc75374cc3ull);
    }
    return fold(h, 0x1d8e4e27c47d124full);
}

// Record bytes equal: records of 16 to 32 bytes (most) in four overlapping
// words and no branch on the bytes; longer ones 16 bytes a step.
inline bool same_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    using record_bytes::load64;
    const size_t n = a.size();
    if (n != b.size()) return false;
    const uint8_t *x = a.data(), *y = b.data();
    if (n < 8) return std::equal(x, x + n, y);
    if (n < 16) return ((load64(x) ^ load64(y)) | (load64(x + n - 8) ^ load64(y + n - 8))) == 0;
    for (size_t i = 0; i + 32 < n; i += 16) {
        if (((load64(x + i) ^ load64(y + i)) | (load64(x + i + 8) ^ load64(y + i + 8))) != 0) return false;
    }
    const size_t m = n > 32 ? n - 32 : 0;  // the last 32 bytes, or all of them
    return ((load64(x + m) ^ load64(y + m)) | (load64(x + m + 8) ^ load64(y + m + 8)) |
            (load64(x + n - 16) ^ load64(y + n - 16)) | (load64(x + n - 8) ^ load64(y + n - 8))) == 0;
}

}  // namespace emu::detail
