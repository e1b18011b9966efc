// Explicit byte-order writers and readers over byte buffers.
//
// Every header, reply and entry record goes through these; nothing casts a
// struct over wire bytes.  Big-endian unless asked otherwise.  Capacity is
// checked as `n > capacity - pos` so the check cannot overflow, and the first
// failure is sticky: later puts and gets do nothing and report failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace acl::bytes {

enum class Order { big, little };

// Pure codec helpers, usable in constant expressions.
constexpr uint16_t load16(const std::byte *p, Order o = Order::big) {
    const auto b0 = static_cast<uint16_t>(p[0]);
    const auto b1 = static_cast<uint16_t>(p[1]);
    return o == Order::big ? static_cast<uint16_t>((b0 << 8) | b1)
                           : static_cast<uint16_t>((b1 << 8) | b0);
}

constexpr uint64_t load_n(const std::byte *p, size_t n, Order o) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t idx = (o == Order::big) ? i : n - 1 - i;
        v = (v << 8) | static_cast<uint64_t>(p[idx]);
    }
    return v;
}

constexpr void store_n(std::byte *p, size_t n, uint64_t v, Order o) {
    for (size_t i = 0; i < n; ++i) {
        const size_t idx = (o == Order::big) ? n - 1 - i : i;
        p[idx] = static_cast<std::byte>(v & 0xffu);
        v >>= 8;
    }
}

constexpr uint32_t load32(const std::byte *p, Order o = Order::big) {
    return static_cast<uint32_t>(load_n(p, 4, o));
}
constexpr uint64_t load64(const std::byte *p, Order o = Order::big) { return load_n(p, 8, o); }
constexpr void store16(std::byte *p, uint16_t v, Order o = Order::big) { store_n(p, 2, v, o); }
constexpr void store32(std::byte *p, uint32_t v, Order o = Order::big) { store_n(p, 4, v, o); }
constexpr void store64(std::byte *p, uint64_t v, Order o = Order::big) { store_n(p, 8, v, o); }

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
