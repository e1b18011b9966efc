// The emulator's wire helpers: the reader of request bytes (bounded,
// big-endian unless told otherwise, sticky on the first short read, so a
// handler reads a whole header and checks once), appends for replies, and
// the checks and descriptions of entry records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "acl_tcam/emu.h"
#include "platform_common/bytes.h"

namespace emu::wire {

// The request bytes are read with the tools' shared bounded reader.
using Reader = platform_common::ByteReader;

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
