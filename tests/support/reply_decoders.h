// Every reply decoder of the library, as data: the truncation sweep, the
// fuzz targets and their corpus replays walk this one table.  Gtest-free, so
// that the fuzz build can use it too.
//
// Each row calls its decoder with up to kMaxOutputs words for its outputs, in
// the decoder's argument order, and names the words a full reply must fill
// from fixed offsets (the status word, the echoed sequence number, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "acl_tcam.h"

namespace acl_test {

constexpr size_t kMaxOutputs = 8;

// An output that a full reply fills with the big-endian word at offset.
struct Word {
    int out = -1;  // -1: none
    uint32_t offset = 0;
};

struct ReplyDecoder {
    const char *name;  // the exported decoder
    size_t min_len;    // shortest reply it decodes; shorter: ACL_TCAM_ERR_NO_PAYLOAD
    acl_tcam_status (*decode)(mts_msg_ref *reply, uint32_t *out);
    Word words[4];     // the words it reads at fixed offsets
    // Outputs the decoder sets to documented defaults before it looks at the
    // reply, with their values; every other output is left untouched by a
    // reply that is missing or too short.
    uint32_t preset_mask = 0;
    uint32_t preset[kMaxOutputs] = {};
    // An output the row's call sets to 1 when a decoded pointer output points
    // where it must (-1: none).
    int pointer_ok_at = -1;
};

// The status word and the echoed sequence number at offsets 0 and 8.
constexpr Word status0(int out) { return {out, 0}; }
constexpr Word seq8(int out) { return {out, 8}; }
// The fixed part of a match-based reply: reply word 0, status at 4, sequence
// number at 12.
constexpr Word match_word0(int out) { return {out, 0}; }
constexpr Word match_status(int out) { return {out, 4}; }
constexpr Word match_seq(int out) { return {out, 12}; }

inline constexpr ReplyDecoder kReplyDecoders[] = {
    {"acl_tcam_parse_init_tcam", 4,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_init_tcam(r, &o[0]); },
     {status0(0)}},
    {"acl_tcam_parse_program_entries", 12,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_program_entries(r, &o[0], &o[1], &o[2], &o[3]);
     },
     {seq8(0), status0(3)}, 0x6, {0, 0xffffffffu, 0}},
    {"acl_tcam_parse_program_entries_at_location", 12,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_program_entries_at_location(r, &o[0], &o[1]);
     },
     {seq8(0), status0(1)}},
    {"acl_tcam_parse_delete_entries", 12,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_delete_entries(r, &o[0], &o[1]); },
     {seq8(0), status0(1)}},
    {"acl_tcam_parse_update_matching_entries", 16,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_update_matching_entries(r, &o[0], &o[1], &o[2], &o[3]);
     },
     {match_seq(0), match_status(1), match_word0(3)}, 0x4, {0, 0, 0}},
    {"acl_tcam_parse_move_matching_entries", 16,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_move_matching_entries(r, &o[0], &o[1], &o[2]);
     },
     {match_seq(0), match_status(1), match_word0(2)}},
    {"acl_tcam_parse_upd_match_and_program_entries", 16,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_upd_match_and_program_entries(r, &o[0], &o[1], &o[2]);
     },
     {match_seq(0), match_status(1), match_word0(2)}},
    {"acl_tcam_parse_update_adj_entries", 16,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_update_adj_entries(r, &o[0], &o[1]); },
     {match_seq(0), match_status(1)}},
    {"acl_tcam_parse_flip_share_adj_entries", 4,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_flip_share_adj_entries(r, &o[0]); },
     {status0(0)}},
    {"acl_tcam_parse_update_adj_drops", 4,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_update_adj_drops(r, &o[0]); },
     {status0(0)}},
    {"acl_tcam_parse_flip_vsan_mask", 12,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_flip_vsan_mask(r, &o[0], &o[1]); },
     {seq8(0), status0(1)}},
    {"acl_tcam_parse_flip_ivr_trap_entries", 12,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_flip_ivr_trap_entries(r, &o[0], &o[1]);
     },
     {seq8(0), status0(1)}},
    {"acl_tcam_parse_update_interop4_local_route", 4,
     [](mts_msg_ref *r, uint32_t *o) {
         return acl_tcam_parse_update_interop4_local_route(r, &o[0]);
     },
     {status0(0)}},
    // The dumped data stays in the reply, from offset 36.
    {"acl_tcam_parse_dump_entries", 36,
     [](mts_msg_ref *r, uint32_t *o) {
         uint8_t *data = nullptr;
         const acl_tcam_status st = acl_tcam_parse_dump_entries(r, &o[0], &data, &o[1], &o[2]);
         if (st == ACL_TCAM_OK) {
             o[3] = data == static_cast<uint8_t *>(mts_payload_get(r)) + 36 ? 1u : 0u;
         } else if (data != nullptr) {
             o[3] = 0;
         }
         return st;
     },
     {{0, 28}, seq8(1), status0(2)}, 0, {}, 3},
    {"acl_tcam_parse_print_shadow_tcam", 20,
     [](mts_msg_ref *r, uint32_t *o) { return acl_tcam_parse_print_shadow_tcam(r, &o[0], &o[1]); },
     {seq8(0), status0(1)}},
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
// missing or shorter than min_len, else every fixed word from its offset.
// reply is null for a reply without payload.  Returns the first rule broken,
// or nullptr.
inline const char *check_decoded(const ReplyDecoder &d, const uint8_t *reply, size_t size,
                                 acl_tcam_status result, const uint32_t *out,
                                 uint32_t untouched) {
    const bool short_reply = reply == nullptr || size < d.min_len;
    for (size_t i = 0; i < kMaxOutputs; ++i) {
        const bool preset = (d.preset_mask >> i) & 1u;
        if (preset && short_reply && out[i] != d.preset[i]) return "a preset output lacks its default";
    }
    if (short_reply) {
        if (result != ACL_TCAM_ERR_NO_PAYLOAD) return "short reply not reported as no payload";
        for (size_t i = 0; i < kMaxOutputs; ++i) {
            if (!((d.preset_mask >> i) & 1u) && out[i] != untouched) {
                return "short reply changed an output";
            }
        }
        return nullptr;
    }
    if (result != ACL_TCAM_OK) return "full reply not decoded";
    for (const Word &w : d.words) {
        if (w.out >= 0 && out[w.out] != load_be32(reply + w.offset)) {
            return "a word not from its offset";
        }
    }
    if (d.pointer_ok_at >= 0 && out[d.pointer_ok_at] != 1u) return "a pointer output is wrong";
    return nullptr;
}

}  // namespace acl_test
