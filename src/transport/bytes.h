// Explicit byte-order writers and readers over byte buffers.
//
// Every header, reply and entry record goes through these; nothing casts a
// struct over wire bytes.  Big-endian unless asked otherwise.  Capacity is
// checked as `n > capacity - pos` so the check cannot overflow, and the first
// failure is sticky: later puts and gets do nothing and report failure.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace acl::bytes {

enum class Order { big, little };

// Pure codec helpers, usable in constant expressions.  At run time the fixed
// widths are one memcpy plus a byte swap when the host's order differs; the
// byte loops serve constant evaluation and odd widths.
namespace detail {

constexpr uint64_t load_loop(const std::byte *p, size_t n, Order o) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t idx = (o == Order::big) ? i : n - 1 - i;
        v = (v << 8) | static_cast<uint64_t>(p[idx]);
    }
    return v;
}

constexpr void store_loop(std::byte *p, size_t n, uint64_t v, Order o) {
    for (size_t i = 0; i < n; ++i) {
        const size_t idx = (o == Order::big) ? n - 1 - i : i;
        p[idx] = static_cast<std::byte>(v & 0xffu);
        v >>= 8;
    }
}

constexpr bool host_is(Order o) {
    return (o == Order::big) == (std::endian::native == std::endian::big);
}

constexpr uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
constexpr uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
constexpr uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }

template <class T>
constexpr T load_fixed(const std::byte *p, Order o) {
    if (std::is_constant_evaluated()) return static_cast<T>(load_loop(p, sizeof(T), o));
    T v;
    std::memcpy(&v, p, sizeof v);
    return host_is(o) ? v : swap(v);
}

template <class T>
constexpr void store_fixed(std::byte *p, T v, Order o) {
    if (std::is_constant_evaluated()) {
        store_loop(p, sizeof(T), v, o);
        return;
    }
    const T w = host_is(o) ? v : swap(v);
    std::memcpy(p, &w, sizeof w);
}

}  // namespace detail

constexpr uint16_t load16(const std::byte *p, Order o = Order::big) {
    return detail::load_fixed<uint16_t>(p, o);
}

constexpr uint64_t load_n(const std::byte *p, size_t n, Order o) {
    switch (n) {
    case 1: return static_cast<uint64_t>(p[0]);
    case 2: return detail::load_fixed<uint16_t>(p, o);
    case 4: return detail::load_fixed<uint32_t>(p, o);
    case 8: return detail::load_fixed<uint64_t>(p, o);
    default: return detail::load_loop(p, n, o);
    }
}

constexpr void store_n(std::byte *p, size_t n, uint64_t v, Order o) {
    switch (n) {
    case 1: p[0] = static_cast<std::byte>(v & 0xffu); break;
    case 2: detail::store_fixed(p, static_cast<uint16_t>(v), o); break;
    case 4: detail::store_fixed(p, static_cast<uint32_t>(v), o); break;
    case 8: detail::store_fixed(p, v, o); break;
    default: detail::store_loop(p, n, v, o); break;
    }
}

constexpr uint32_t load32(const std::byte *p, Order o = Order::big) {
    return static_cast<uint32_t>(load_n(p, 4, o));
}
constexpr uint64_t load64(const std::byte *p, Order o = Order::big) { return load_n(p, 8, o); }
constexpr void store16(std::byte *p, uint16_t v, Order o = Order::big) { store_n(p, 2, v, o); }
constexpr void store32(std::byte *p, uint32_t v, Order o = Order::big) { store_n(p, 4, v, o); }
constexpr void store64(std::byte *p, uint64_t v, Order o = Order::big) { store_n(p, 8, v, o); }

// Short copies and fills with fixed-size moves, inlined rather than calls of
// the C library: console pieces and entry records are a few dozen bytes.
// Reads and writes stay within the n bytes.  (Loops of fixed-size moves, not
// byte loops, so that the compiler does not turn them back into calls.)
inline void copy_short(void *to, const void *from, size_t n) {
    auto *t = static_cast<unsigned char *>(to);
    const auto *f = static_cast<const unsigned char *>(from);
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(t + i, f + i, 16);
        std::memcpy(t + n - 16, f + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(t, f, 8);
        std::memcpy(t + n - 8, f + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(t, f, 4);
        std::memcpy(t + n - 4, f + n - 4, 4);
    } else if (n > 0) {
        t[0] = f[0];
        if (n > 1) t[n - 1] = f[n - 1];
        if (n > 2) t[1] = f[1];
    }
}

inline void zero_short(void *to, size_t n) {
    static constexpr unsigned char kZeros[16] = {};
    auto *t = static_cast<unsigned char *>(to);
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(t + i, kZeros, 16);
        std::memcpy(t + n - 16, kZeros, 16);
    } else if (n >= 8) {
        std::memcpy(t, kZeros, 8);
        std::memcpy(t + n - 8, kZeros, 8);
    } else if (n >= 4) {
        std::memcpy(t, kZeros, 4);
        std::memcpy(t + n - 4, kZeros, 4);
    } else if (n > 0) {
        t[0] = 0;
        t[n - 1] = 0;
        t[n / 2] = 0;
    }
}

// Appends fields to a fixed buffer.
class ByteWriter {
public:
    constexpr explicit ByteWriter(std::span<std::byte> buf) : buf_(buf) {}

    constexpr bool put8(uint32_t v) { return put(1, v & 0xffu, Order::big); }
    constexpr bool put16(uint32_t v, Order o = Order::big) { return put(2, v & 0xffffu, o); }
    constexpr bool put32(uint32_t v, Order o = Order::big) { return put(4, v, o); }
    constexpr bool put64(uint64_t v, Order o = Order::big) { return put(8, v, o); }
    constexpr bool put_bytes(std::span<const std::byte> src) {
        if (!reserve(src.size())) return false;
        for (size_t i = 0; i < src.size(); ++i) buf_[pos_ + i] = src[i];
        pos_ += src.size();
        return true;
    }
    constexpr bool skip(size_t n) {  // leaves the bytes as they are
        if (!reserve(n)) return false;
        pos_ += n;
        return true;
    }

    constexpr size_t size() const { return pos_; }
    constexpr bool ok() const { return ok_; }

private:
    constexpr bool reserve(size_t n) {
        if (!ok_ || n > buf_.size() - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    constexpr bool put(size_t n, uint64_t v, Order o) {
        if (!reserve(n)) return false;
        store_n(buf_.data() + pos_, n, v, o);
        pos_ += n;
        return true;
    }

    std::span<std::byte> buf_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Reads fields from an untrusted buffer; a read past its end fails and
// leaves the output alone.
class ByteReader {
public:
    constexpr explicit ByteReader(std::span<const std::byte> buf) : buf_(buf) {}

    constexpr bool get8(uint8_t &out) { return get(1, out); }
    constexpr bool get16(uint16_t &out, Order o = Order::big) { return get(2, out, o); }
    constexpr bool get32(uint32_t &out, Order o = Order::big) { return get(4, out, o); }
    constexpr bool get64(uint64_t &out, Order o = Order::big) { return get(8, out, o); }
    constexpr bool skip(size_t n) {
        if (!have(n)) return false;
        pos_ += n;
        return true;
    }
    // Positions the reader at an absolute offset.
    constexpr bool seek(size_t off) {
        if (!ok_ || off > buf_.size()) {
            ok_ = false;
            return false;
        }
        pos_ = off;
        return true;
    }

    constexpr size_t pos() const { return pos_; }
    constexpr size_t remaining() const { return buf_.size() - pos_; }
    constexpr bool ok() const { return ok_; }

private:
    constexpr bool have(size_t n) {
        if (!ok_ || n > buf_.size() - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    template <class T>
    constexpr bool get(size_t n, T &out, Order o = Order::big) {
        if (!have(n)) return false;
        out = static_cast<T>(load_n(buf_.data() + pos_, n, o));
        pos_ += n;
        return true;
    }

    std::span<const std::byte> buf_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace acl::bytes
