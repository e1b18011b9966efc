// Bounded reads of an untrusted message.  Every accessor checks the offset
// and width against the bytes the message has; a read that does not fit
// yields no value instead of touching anything beyond the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace acl::decoder {

class Wire {
public:
    constexpr explicit Wire(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    constexpr size_t size() const { return bytes_.size(); }
    // True when n bytes exist at offset off (cannot overflow).
    constexpr bool has(size_t off, size_t n) const {
        return off <= bytes_.size() && n <= bytes_.size() - off;
    }

    // Unsigned value of n (1 to 8) bytes at off, most significant byte first.
    constexpr std::optional<uint64_t> big(size_t off, size_t n) const {
        if (n == 0 || n > 8 || !has(off, n)) return std::nullopt;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | bytes_[off + i];
        return v;
    }
    // The same with the least significant byte first.
    constexpr std::optional<uint64_t> little(size_t off, size_t n) const {
        if (n == 0 || n > 8 || !has(off, n)) return std::nullopt;
        uint64_t v = 0;
        for (size_t i = n; i > 0; --i) v = (v << 8) | bytes_[off + i - 1];
        return v;
    }
    constexpr std::optional<uint32_t> u32(size_t off) const {
        const auto v = big(off, 4);
        return v ? std::optional<uint32_t>(static_cast<uint32_t>(*v)) : std::nullopt;
    }

    // The bytes from off, at most n of them (fewer when the message ends).
    constexpr std::span<const uint8_t> part(size_t off, size_t n = SIZE_MAX) const {
        if (off >= bytes_.size()) return {};
        const size_t avail = bytes_.size() - off;
        return bytes_.subspan(off, n < avail ? n : avail);
    }

private:
    std::span<const uint8_t> bytes_;
};

}  // namespace acl::decoder
