// Request headers of the entry programming requests, each described once as
// the (offset, width) of its fields.  Headers are packed big-endian records;
// byte-wide fields take the low 8 bits of their value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "transport/bytes.h"

namespace acl::requests {

// One header field.  A width of 0 marks a field the header does not have.
struct HeaderField {
    size_t offset = 0;
    size_t width = 0;

    constexpr bool present() const { return width != 0; }
};

// True when the present fields, listed in wire order, are 1 or 4 bytes wide,
// follow one another without gaps from offset 0 and end exactly at size.
constexpr bool packed(std::initializer_list<HeaderField> in_order, size_t size) {
    size_t at = 0;
    for (const HeaderField &f : in_order) {
        if (!f.present()) continue;
        if (f.width != 1 && f.width != 4) return false;
        if (f.offset != at) return false;
        at += f.width;
    }
    return at == size;
}

// Stores v big-endian in the field (its low 8 bits for a byte field).
inline void put(std::span<std::byte> header, HeaderField f, uint32_t v) {
    if (!f.present() || f.offset + f.width > header.size()) return;
    bytes::store_n(header.data() + f.offset, f.width, v, bytes::Order::big);
}

inline uint32_t get(std::span<const std::byte> header, HeaderField f) {
    if (!f.present() || f.offset + f.width > header.size()) return 0;
    return static_cast<uint32_t>(bytes::load_n(header.data() + f.offset, f.width, bytes::Order::big));
}

// The program header and its gen-6 form (one more word after `flags`).
struct ProgramHeader {
    size_t size;
    HeaderField seq_num, segment_num, total_size, final_seg, tcam_instance, region_id, flags,
        gen6_word, reserved, num_entries, if_index, vsan;
};

inline constexpr ProgramHeader kProgramHdr{
    38,       {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 1}, {17, 1},
    {18, 4},  {},      {22, 4}, {26, 4}, {30, 4}, {34, 4},
};
inline constexpr ProgramHeader kProgramGen6Hdr{
    42,       {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 1}, {17, 1},
    {18, 4},  {22, 4}, {26, 4}, {30, 4}, {34, 4}, {38, 4},
};

constexpr bool packed(const ProgramHeader &h) {
    return packed({h.seq_num, h.segment_num, h.total_size, h.final_seg, h.tcam_instance,
                   h.region_id, h.flags, h.gen6_word, h.reserved, h.num_entries, h.if_index,
                   h.vsan},
                  h.size);
}
static_assert(packed(kProgramHdr) && kProgramHdr.size == 38);
static_assert(packed(kProgramGen6Hdr) && kProgramGen6Hdr.size == 42);
static_assert(kProgramGen6Hdr.gen6_word.offset == 22);

// The delete header and its gen-6 form.
struct DeleteHeader {
    size_t size;
    HeaderField seq_num, tcam_instance, region_id, flags, gen6_word, num_entries, if_index, vsan,
        reserved;
};

inline constexpr DeleteHeader kDeleteHdr{
    26, {0, 4}, {4, 1}, {5, 1}, {6, 4}, {}, {10, 4}, {14, 4}, {18, 4}, {22, 4},
};
inline constexpr DeleteHeader kDeleteGen6Hdr{
    30, {0, 4}, {4, 1}, {5, 1}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 4},
};

constexpr bool packed(const DeleteHeader &h) {
    return packed({h.seq_num, h.tcam_instance, h.region_id, h.flags, h.gen6_word, h.num_entries,
                   h.if_index, h.vsan, h.reserved},
                  h.size);
}
static_assert(packed(kDeleteHdr) && kDeleteHdr.size == 26);
static_assert(packed(kDeleteGen6Hdr) && kDeleteGen6Hdr.size == 30);
static_assert(kDeleteGen6Hdr.gen6_word.offset == 10);

// Program at location.
struct ProgramLocHeader {
    size_t size;
    HeaderField seq_num, tcam_instance, region_id, flags, top2bottom, if_index, location,
        num_entries;
};

inline constexpr ProgramLocHeader kProgramLocHdr{
    26, {0, 4}, {4, 1}, {5, 1}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4},
};
static_assert(packed({kProgramLocHdr.seq_num, kProgramLocHdr.tcam_instance,
                      kProgramLocHdr.region_id, kProgramLocHdr.flags, kProgramLocHdr.top2bottom,
                      kProgramLocHdr.if_index, kProgramLocHdr.location,
                      kProgramLocHdr.num_entries},
                     kProgramLocHdr.size) &&
              kProgramLocHdr.size == 26);

// Delete at location: a delete header whose instance byte carries the
// direction, followed by an 18-byte location part that repeats the sequence
// number, the direction, the interface index and the flags.
struct DeleteLocHeader {
    size_t size;
    HeaderField seq_num, direction, region_id, flags, num_entries, if_index, vsan, reserved,
        seq_num_2, direction_2, location, aux_byte, if_index_2, flags_2;
};

inline constexpr DeleteLocHeader kDeleteLocHdr{
    44,       {0, 4},  {4, 1},  {5, 1},  {6, 4},  {10, 4}, {14, 4}, {18, 4},
    {22, 4},  {26, 4}, {30, 1}, {31, 4}, {35, 1}, {36, 4}, {40, 4},
};
static_assert(packed({kDeleteLocHdr.seq_num, kDeleteLocHdr.direction, kDeleteLocHdr.region_id,
                      kDeleteLocHdr.flags, kDeleteLocHdr.num_entries, kDeleteLocHdr.if_index,
                      kDeleteLocHdr.vsan, kDeleteLocHdr.reserved, kDeleteLocHdr.seq_num_2,
                      kDeleteLocHdr.direction_2, kDeleteLocHdr.location, kDeleteLocHdr.aux_byte,
                      kDeleteLocHdr.if_index_2, kDeleteLocHdr.flags_2},
                     kDeleteLocHdr.size) &&
              kDeleteLocHdr.size == 44);
// Its first 26 bytes have the delete header's layout.
static_assert(kDeleteLocHdr.seq_num.offset == kDeleteHdr.seq_num.offset &&
              kDeleteLocHdr.direction.offset == kDeleteHdr.tcam_instance.offset &&
              kDeleteLocHdr.flags.offset == kDeleteHdr.flags.offset &&
              kDeleteLocHdr.num_entries.offset == kDeleteHdr.num_entries.offset &&
              kDeleteLocHdr.if_index.offset == kDeleteHdr.if_index.offset &&
              kDeleteLocHdr.vsan.offset == kDeleteHdr.vsan.offset &&
              kDeleteLocHdr.reserved.offset + 4 == kDeleteHdr.size);

// ---- match-based update requests
// acl_tcam_upd_match_hdr (18 bytes) and acl_tcam_move_match_hdr (19 bytes):
// one layout, the move header having a destination region byte after the
// source region, which moves every later field up by one (unaligned) byte.
struct MatchHeader {
    size_t size;
    HeaderField seq_num, tcam_instance, region_id, dest_region_id, if_index, flags, num_entries;
};

inline constexpr MatchHeader kUpdMatchHdr{
    18, {0, 4}, {4, 1}, {5, 1}, {}, {6, 4}, {10, 4}, {14, 4},
};
inline constexpr MatchHeader kMoveMatchHdr{
    19, {0, 4}, {4, 1}, {5, 1}, {6, 1}, {7, 4}, {11, 4}, {15, 4},
};

constexpr bool packed(const MatchHeader &h) {
    return packed({h.seq_num, h.tcam_instance, h.region_id, h.dest_region_id, h.if_index, h.flags,
                   h.num_entries},
                  h.size);
}
static_assert(packed(kUpdMatchHdr) && kUpdMatchHdr.size == 18);
static_assert(packed(kMoveMatchHdr) && kMoveMatchHdr.size == 19);
static_assert(kMoveMatchHdr.if_index.offset == 7 && kMoveMatchHdr.num_entries.offset == 15);

// acl_tcam_upd_match_prog_hdr (42 bytes): the header of every segment of an
// update-match-and-program request.
struct UpdMatchProgHeader {
    size_t size;
    HeaderField seq_num, segment_num, total_size, final_seg, tcam_instance, region_id, if_index,
        vsan, flags, num_del_match_entries, num_prog_entries, prog_offset;
};

inline constexpr UpdMatchProgHeader kUpdMatchProgHdr{
    42,      {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 1}, {17, 1},
    {18, 4}, {22, 4}, {26, 4}, {30, 4}, {34, 4}, {38, 4},
};
static_assert(packed({kUpdMatchProgHdr.seq_num, kUpdMatchProgHdr.segment_num,
                      kUpdMatchProgHdr.total_size, kUpdMatchProgHdr.final_seg,
                      kUpdMatchProgHdr.tcam_instance, kUpdMatchProgHdr.region_id,
                      kUpdMatchProgHdr.if_index, kUpdMatchProgHdr.vsan, kUpdMatchProgHdr.flags,
                      kUpdMatchProgHdr.num_del_match_entries, kUpdMatchProgHdr.num_prog_entries,
                      kUpdMatchProgHdr.prog_offset},
                     kUpdMatchProgHdr.size) &&
              kUpdMatchProgHdr.size == 42);

// acl_tcam_match_reply: the 16 fixed bytes of every match-based reply; an
// optional TLV array follows them.
struct MatchReplyLayout {
    size_t size;
    HeaderField reply_word0, status, reserved, seq_num;
};

inline constexpr MatchReplyLayout kMatchReply{16, {0, 4}, {4, 4}, {8, 4}, {12, 4}};
static_assert(packed({kMatchReply.reply_word0, kMatchReply.status, kMatchReply.reserved,
                      kMatchReply.seq_num},
                     kMatchReply.size) &&
              kMatchReply.size == 16);


// ---- adjacency and flag requests
// (layouts follow)


// ---- FCoE and fabric route requests
// (layouts follow)


// ---- diagnostics and table management
// (layouts follow)

// The fixed node of the diagnostic requests (dump, location query, shadow
// TCAM print); they go to its ACL TCAM service.
inline constexpr uint32_t kDiagnosticsNode = 0xfe000000u;

// Entry dump request: three selector bytes and two words, the words at the
// unaligned offsets 7 and 11.
struct DumpHeader {
    size_t size;
    HeaderField seq_num, dump_byte1, dump_byte2, dump_byte3, dump_arg1, dump_arg2;
};
inline constexpr DumpHeader kDumpHdr{15, {0, 4}, {4, 1}, {5, 1}, {6, 1}, {7, 4}, {11, 4}};
static_assert(packed({kDumpHdr.seq_num, kDumpHdr.dump_byte1, kDumpHdr.dump_byte2,
                      kDumpHdr.dump_byte3, kDumpHdr.dump_arg1, kDumpHdr.dump_arg2},
                     kDumpHdr.size) &&
              kDumpHdr.size == 15);

// Dump reply: status at 0, echoed sequence number at 8, the dump word at 28
// and the dumped data from 36 to the end.
struct DumpReply {
    HeaderField status, seq_num, dump_word;
    size_t data;  // offset of the dumped data; also the shortest reply read
};
inline constexpr DumpReply kDumpReply{{0, 4}, {8, 4}, {28, 4}, 36};
static_assert(kDumpReply.dump_word.offset + kDumpReply.dump_word.width <= kDumpReply.data);

// Location query: two selector bytes and two words at the unaligned offsets
// 6 and 10.
struct SlocHeader {
    size_t size;
    HeaderField seq_num, sloc_byte1, sloc_byte2, sloc_arg1, sloc_arg2;
};
inline constexpr SlocHeader kSlocHdr{14, {0, 4}, {4, 1}, {5, 1}, {6, 4}, {10, 4}};
static_assert(packed({kSlocHdr.seq_num, kSlocHdr.sloc_byte1, kSlocHdr.sloc_byte2,
                      kSlocHdr.sloc_arg1, kSlocHdr.sloc_arg2},
                     kSlocHdr.size) &&
              kSlocHdr.size == 14);

// Shadow TCAM print request.
struct PrintShadowHeader {
    size_t size;
    HeaderField seq_num, print_all, vemra_instance, tcam_instance, flags, value;
};
inline constexpr PrintShadowHeader kPrintShadowHdr{18,     {0, 4},  {4, 4}, {8, 1},
                                                   {9, 1}, {10, 4}, {14, 4}};
static_assert(packed({kPrintShadowHdr.seq_num, kPrintShadowHdr.print_all,
                      kPrintShadowHdr.vemra_instance, kPrintShadowHdr.tcam_instance,
                      kPrintShadowHdr.flags, kPrintShadowHdr.value},
                     kPrintShadowHdr.size) &&
              kPrintShadowHdr.size == 18);

// Shadow TCAM print reply: status at 0, echoed sequence number at 8, then the
// service's text from 20, ended by a NUL byte or by the payload.
struct PrintShadowReply {
    HeaderField status, seq_num;
    size_t text;  // offset of the text; also the shortest reply read
};
inline constexpr PrintShadowReply kPrintShadowReply{{0, 4}, {8, 4}, 20};
static_assert(kPrintShadowReply.seq_num.offset + kPrintShadowReply.seq_num.width <=
              kPrintShadowReply.text);

// Table download request: the caller's two words around the constant 12.
struct DownloadHeader {
    size_t size;
    HeaderField download_arg1, constant, download_arg2;
};
inline constexpr DownloadHeader kDownloadHdr{12, {0, 4}, {4, 4}, {8, 4}};
inline constexpr uint32_t kDownloadConstant = 12;
static_assert(packed({kDownloadHdr.download_arg1, kDownloadHdr.constant,
                      kDownloadHdr.download_arg2},
                     kDownloadHdr.size) &&
              kDownloadHdr.size == 12);

// TCAM usage report: the slot byte, then the value and the constant 1 at the
// unaligned offsets 1 and 5.
struct UsageHeader {
    size_t size;
    HeaderField slot, usage_value, constant;
};
inline constexpr UsageHeader kUsageHdr{9, {0, 1}, {1, 4}, {5, 4}};
inline constexpr uint32_t kUsageConstant = 1;
static_assert(packed({kUsageHdr.slot, kUsageHdr.usage_value, kUsageHdr.constant},
                     kUsageHdr.size) &&
              kUsageHdr.size == 9);


// The largest header above: room for any of them on the stack.
inline constexpr size_t kMaxHeader = 44;
static_assert(kProgramGen6Hdr.size <= kMaxHeader && kDeleteLocHdr.size <= kMaxHeader);

}  // namespace acl::requests
