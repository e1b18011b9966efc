// Every reply decoder of the library, as data: the truncation sweep, the
// fuzz targets and their corpus replays walk this one table.  Gtest-free, so
// that the fuzz build can use it too.
//
// Each row calls its decoder with up to kMaxOutputs words for its outputs, in
// the decoder's argument order.  Every decoder reads the linecard's status
// word at offset 0; most also read the echoed sequence number at offset 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "acl_tcam.h"

namespace acl_test {

constexpr size_t kMaxOutputs = 8;

struct ReplyDecoder {
    const char *name;     // the exported decoder
    size_t min_len;       // shortest reply it decodes; shorter: ACL_TCAM_ERR_NO_PAYLOAD
    acl_tcam_status (*decode)(mts_msg_ref *reply, uint32_t *out);
    int status_at;        // output that receives the word at offset 0
    int seq_at;           // output that receives the word at offset 8 (-1: none)
    // Outputs the decoder sets to documented defaults before it looks at the
    // reply, with their values; every other output is left untouched by a
    // reply that is missing or too short.
    uint32_t preset_mask;
    uint32_t preset[kMaxOutputs];
};

inline constexpr ReplyDecoder kReplyDecoders[] = {
    {"acl_tcam_parse_init_tcam", 4,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_init_tcam(r, &o[0]); }, 0, -1, 0,
     {}},
    {"acl_tcam_parse_program_entries", 12,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_program_entries(r, &o[0], &o[1], &o[2], &o[3]);
     },
     3, 0, 0x6, {0, 0xffffffffu, 0}},
    {"acl_tcam_parse_program_entries_at_location", 12,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_program_entries_at_location(r, &o[0], &o[1]);
     },
     1, 0, 0, {}},
    {"acl_tcam_parse_delete_entries", 12,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_delete_entries(r, &o[0], &o[1]); },
     1, 0, 0, {}},
    // (more decoders follow)
};

inline const ReplyDecoder *find_reply_decoder(std::string_view name) {
    for (const ReplyDecoder &d : kReplyDecoders) {
        if (name == d.name) return &d;
    }
    return nullptr;
}

inline uint32_t load_be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// What a decoder did with one reply, against what it must do: a clean status,
// ACL_TCAM_ERR_NO_PAYLOAD (and untouched outputs) exactly when the reply is
// missing or shorter than min_len, else the status word and sequence number
// from their offsets.  reply is null for a reply without payload.  Returns
// the first rule broken, or nullptr.
inline const char *check_decoded(const ReplyDecoder &d, const uint8_t *reply, size_t size,
                                 acl_tcam_status result, const uint32_t *out,
                                 uint32_t untouched) {
    for (size_t i = 0; i < kMaxOutputs; ++i) {
        const bool preset = (d.preset_mask >> i) & 1u;
        if (preset && out[i] != d.preset[i] && (reply == nullptr || size < d.min_len)) {
            return "a preset output lacks its default";
        }
    }
    if (reply == nullptr || size < d.min_len) {
        if (result != ACL_TCAM_ERR_NO_PAYLOAD) return "short reply not reported as no payload";
        for (size_t i = 0; i < kMaxOutputs; ++i) {
            if (!((d.preset_mask >> i) & 1u) && out[i] != untouched) {
                return "short reply changed an output";
            }
        }
        return nullptr;
    }
    if (result != ACL_TCAM_OK) return "full reply not decoded";
    if (out[d.status_at] != load_be32(reply)) return "status word not from offset 0";
    if (d.seq_at >= 0 && out[d.seq_at] != load_be32(reply + 8)) {
        return "sequence number not from offset 8";
    }
    return nullptr;
}

}  // namespace acl_test
