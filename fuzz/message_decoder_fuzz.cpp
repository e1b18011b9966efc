// Fuzz target for the message decoder: any request or reply of any opcode.
//
// Input: [opcode index][form: bit 0 reply, bit 1 no payload, bits 2-3 entry
// kind known as 0, 1 or not at all][node byte] then the payload, which lives
// in a heap block of exactly its size.  The decoder must read nothing past
// it, describe it in whole lines, and name a status only for a reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "acl_tcam/decoder.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const size_t len = size - 3;
    auto *bytes = static_cast<uint8_t *>(std::malloc(len == 0 ? 1 : len));
    acl_fuzz::require(bytes != nullptr, "out of memory");
    if (len > 0) std::memcpy(bytes, data + 3, len);

    acl::decoder::Message m;
    m.opcode = acl_fuzz::opcode_of(data[0]);
    m.direction = (data[1] & 1u) != 0 ? acl::decoder::Direction::reply
                                      : acl::decoder::Direction::request;
    m.has_payload = (data[1] & 2u) == 0;
    m.bytes = m.has_payload ? std::span<const uint8_t>(bytes, len) : std::span<const uint8_t>();
    m.node = (uint32_t{data[2]} + 1u) << 8 | 2u;
    acl::decoder::Options options;
    switch ((data[1] >> 2) & 3u) {
    case 0: options.entry_kind = 0; break;
    case 1: options.entry_kind = 1; break;
    case 2:
        options.region_kind = [](uint32_t, uint32_t, uint32_t region) -> std::optional<int32_t> {
            if (region % 3 == 2) return std::nullopt;
            return static_cast<int32_t>(region % 3);
        };
        break;
    default: break;
    }

    const acl::decoder::Result r = acl::decoder::decode(m, options);
    acl_fuzz::require(r.text.empty() || r.text.back() == '\n', "text not in whole lines");
    acl_fuzz::require(!r.status || m.direction == acl::decoder::Direction::reply,
                      "a status for a request");
    std::free(bytes);
    return 0;
}
