// The emulator's reader of request bytes: bounded, big-endian unless told
// otherwise, and sticky on the first short read, so a handler reads a whole
// header and checks once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "acl_tcam/emu.h"

namespace emu::wire {

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }
    uint64_t u64_le() {
        uint64_t v = 0;
        if (!have(8)) return 0;
        for (size_t i = 0; i < 8; ++i) v |= uint64_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += 8;
        return v;
    }
    void skip(size_t n) {
        if (have(n)) pos_ += n;
    }
    // The next n bytes (empty and a failed reader when fewer are left).
    std::span<const uint8_t> bytes(size_t n) {
        if (!have(n)) return {};
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::span<const uint8_t> rest() { return bytes(bytes_.size() - pos_); }

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t left() const { return bytes_.size() - pos_; }

private:
    bool have(size_t n) {
        if (!ok_ || n > bytes_.size() - pos_) ok_ = false;
        return ok_;
    }
    uint64_t take(size_t n) {
        if (!have(n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | bytes_[pos_ + i];
        pos_ += n;
        return v;
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Big-endian appends for replies.
inline void put32(swplat::Bytes &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Checks that `bytes` are entry records back to back, each of the size its
// masks give in the catalogue of `kind` (gen6: the 20-byte record header),
// and counts them.  Nothing when a record is short, runs past the end or has
// the wrong size.
std::optional<size_t> check_records(std::span<const uint8_t> bytes, int kind, bool gen6);
// The same, giving each record.
std::optional<std::vector<std::span<const uint8_t>>> read_records(std::span<const uint8_t> bytes,
                                                                  int kind, bool gen6);
// The same into `out` (whose room is kept from one request to the next);
// false when check_records finds nothing.
bool read_records(std::span<const uint8_t> bytes, int kind, bool gen6,
                  std::vector<std::span<const uint8_t>> &out);
// One record field by field, as the shadow print shows it.
void describe(std::string &out, int kind, std::span<const uint8_t> bytes, bool gen6);

}  // namespace emu::wire
