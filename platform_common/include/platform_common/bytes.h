// Big-endian byte writer and bounded reader for the wires the tools around
// the library speak: the emulator's reading of requests and the chassis
// daemon's frames and codecs.  The reader is sticky: the first short read
// fails it, later reads return 0 (or nothing), and the caller checks ok()
// once after reading a whole header.  Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform_common {

using Bytes = std::vector<uint8_t>;

class ByteWriter {
public:
    explicit ByteWriter(Bytes &out) : out_(out) {}
    ByteWriter &u8(uint32_t v) {
        out_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteWriter &u16(uint32_t v) { return u8(v >> 8).u8(v); }
    ByteWriter &u32(uint32_t v) { return u16(v >> 16).u16(v); }
    ByteWriter &bytes(std::span<const uint8_t> b) {
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    // A u32 length, then the bytes.
    ByteWriter &blob(std::span<const uint8_t> b) {
        u32(static_cast<uint32_t>(b.size()));
        return bytes(b);
    }
    ByteWriter &text(const std::string &s) {
        return blob(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(s.data()), s.size()));
    }

private:
    Bytes &out_;
};

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> b) : b_(b) {}

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    // An entry record's field masks, the one little-endian word of the wire.
    uint64_t u64_le() {
        if (!have(8)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i) v |= uint64_t{b_[pos_ + i]} << (8 * i);
        pos_ += 8;
        return v;
    }
    void skip(size_t n) {
        if (have(n)) pos_ += n;
    }
    // The next n bytes (empty and a failed reader when fewer are left).
    std::span<const uint8_t> bytes(size_t n) {
        if (!have(n)) return {};
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::span<const uint8_t> rest() { return bytes(left()); }
    // A u32 length, then that many bytes.
    std::span<const uint8_t> blob() { return bytes(u32()); }
    std::string text() {
        const auto s = blob();
        return std::string(s.begin(), s.end());
    }
    // A count of items that each take at least min_size bytes: fails the
    // reader when the rest cannot hold that many (so a hostile count never
    // drives an allocation).
    uint32_t count(size_t min_size) {
        const uint32_t n = u32();
        if (ok_ && min_size > 0 && n > left() / min_size) ok_ = false;
        return ok_ ? n : 0;
    }

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t left() const { return b_.size() - pos_; }
    // True when every byte was read and no read fell short.
    bool done() const { return ok_ && pos_ == b_.size(); }

private:
    bool have(size_t n) {
        if (!ok_ || n > b_.size() - pos_) ok_ = false;
        return ok_;
    }
    uint64_t take(size_t n) {
        if (!have(n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | b_[pos_ + i];
        pos_ += n;
        return v;
    }

    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace platform_common
