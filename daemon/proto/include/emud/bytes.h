// Big-endian byte writer and bounded reader for the daemon's wire: the
// frame header, the chassis a client receives on connect and the control
// requests.  The reader is sticky: the first short read fails it, later
// reads return 0, and the caller checks ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace emud {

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
    std::span<const uint8_t> bytes(size_t n) {
        if (!have(n)) return {};
        auto s = b_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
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

}  // namespace emud
