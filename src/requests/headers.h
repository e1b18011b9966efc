// Request headers of the entry programming requests, each described once as
// the (offset, width) of its fields.  Headers are packed big-endian records;
// byte-wide fields take the low 8 bits of their value.
#pragma once

#include <array>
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

// These requests are flat messages, written field by field in wire order by
// one small writer per layout.  Each writer's length is pinned at compile
// time by writing a sample into a roomier buffer.
template <size_t Room, class Write>
constexpr size_t written_size(Write &&write) {
    std::array<std::byte, Room> buf{};
    bytes::ByteWriter w(buf);
    return write(w) && w.ok() ? w.size() : 0;
}

// Writes n zero bytes.
constexpr bool put_zeros(bytes::ByteWriter &w, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!w.put8(0)) return false;
    }
    return true;
}

// Adjacency update: a fixed part of caller values for one interface, the
// listed interfaces (at most 255, the count is one byte) and a zero word.
// Its first 14 bytes are laid out as the update-matching header up to flags.
struct AdjUpdateRequest {
    uint32_t seq_num = 0;
    uint32_t tcam_instance = 0;  // low 8 bits sent
    uint32_t region_id = 0;      // low 8 bits sent
    uint32_t if_index = 0;       // wire form
    uint32_t flags = 0;
    uint32_t adj_arg1 = 0, adj_arg2 = 0, adj_arg3 = 0;
    std::array<std::byte, 4> adj_rec1{}, adj_rec2{};  // sent as they are
    uint8_t adj_byte = 0;
    std::span<const uint32_t> if_index_list;  // host form; to_wire converts each
};
inline constexpr size_t kAdjUpdateFixedLen = 36;
inline constexpr size_t kAdjUpdateMaxList = 255;
constexpr size_t adj_update_size(size_t listed) { return kAdjUpdateFixedLen + 4 * listed + 4; }

template <class ToWire>
constexpr bool write_adj_update(bytes::ByteWriter &w, const AdjUpdateRequest &r, ToWire to_wire) {
    if (r.if_index_list.size() > kAdjUpdateMaxList) return false;
    w.put32(r.seq_num);
    w.put8(r.tcam_instance);
    w.put8(r.region_id);
    w.put32(r.if_index);
    w.put32(r.flags);
    w.put32(r.adj_arg1);
    w.put32(r.adj_arg2);
    w.put32(r.adj_arg3);
    w.put_bytes(r.adj_rec1);
    w.put_bytes(r.adj_rec2);
    w.put8(r.adj_byte);
    w.put8(static_cast<uint32_t>(r.if_index_list.size()));
    for (const uint32_t if_index : r.if_index_list) w.put32(to_wire(if_index));
    return w.put32(0);
}
static_assert(written_size<64>([](bytes::ByteWriter &w) {
                  return write_adj_update(w, AdjUpdateRequest{}, [](uint32_t v) { return v; });
              }) == adj_update_size(0) &&
              adj_update_size(0) == 40);
static_assert(written_size<64>([](bytes::ByteWriter &w) {
                  constexpr uint32_t list[3] = {1, 2, 3};
                  AdjUpdateRequest r;
                  r.if_index_list = list;
                  return write_adj_update(w, r, [](uint32_t v) { return v; });
              }) == adj_update_size(3) &&
              adj_update_size(3) == 52);

// Share flip: the value and the flags between zero words.
struct FlipShareRequest {
    uint32_t value = 0;
    uint32_t flags = 0;
};
inline constexpr size_t kFlipShareLen = 32;

constexpr bool write_flip_share(bytes::ByteWriter &w, const FlipShareRequest &r) {
    put_zeros(w, 16);
    w.put32(r.value);
    w.put32(r.flags);
    return put_zeros(w, 8);
}
static_assert(written_size<kFlipShareLen + 8>([](bytes::ByteWriter &w) {
                  return write_flip_share(w, {});
              }) == kFlipShareLen);

// Adjacency drops: one VSAN, or the 512 bytes of a 4096-bit VSAN bitmap
// (VSAN v is bit 0x80 >> (v % 8) of byte v / 8).
inline constexpr size_t kVsanBitmapLen = 512;
inline constexpr size_t kVsanBitmapOffset = 16;
struct AdjDropsRequest {
    uint32_t if_index = 0;  // wire form
    uint32_t one_vsan_only = 0;
    uint32_t vsan = 0;
    std::span<const std::byte> vsan_bitmap;  // kVsanBitmapLen bytes; not read for one VSAN
    uint32_t flags = 0;
};
inline constexpr size_t kAdjDropsLen = 536;

constexpr bool write_adj_drops(bytes::ByteWriter &w, const AdjDropsRequest &r) {
    w.put32(0);
    w.put32(r.if_index);
    w.put32(r.one_vsan_only);
    if (r.one_vsan_only != 0) {
        w.put32(r.vsan);
        put_zeros(w, kVsanBitmapLen);
    } else {
        if (r.vsan_bitmap.size() != kVsanBitmapLen) return false;
        w.put32(static_cast<uint32_t>(kVsanBitmapLen));
        w.put_bytes(r.vsan_bitmap);
    }
    w.put32(r.flags);
    return w.put32(0);
}
static_assert(written_size<kAdjDropsLen + 8>([](bytes::ByteWriter &w) {
                  AdjDropsRequest r;
                  r.one_vsan_only = 1;
                  return write_adj_drops(w, r);
              }) == kAdjDropsLen);
static_assert(written_size<kAdjDropsLen + 8>([](bytes::ByteWriter &w) {
                  constexpr std::array<std::byte, kVsanBitmapLen> bitmap{};
                  AdjDropsRequest r;
                  r.vsan_bitmap = bitmap;
                  return write_adj_drops(w, r);
              }) == kAdjDropsLen);
static_assert(kAdjDropsLen == kVsanBitmapOffset + kVsanBitmapLen + 8);

// Redirect drops: two caller values and an interface index.
struct RedirectDropsRequest {
    uint32_t redirect_arg1 = 0;
    uint32_t redirect_arg2 = 0;
    uint32_t if_index = 0;  // wire form
};
inline constexpr size_t kRedirectDropsLen = 12;

constexpr bool write_redirect_drops(bytes::ByteWriter &w, const RedirectDropsRequest &r) {
    w.put32(r.redirect_arg1);
    w.put32(r.redirect_arg2);
    return w.put32(r.if_index);
}
static_assert(written_size<kRedirectDropsLen + 8>([](bytes::ByteWriter &w) {
                  return write_redirect_drops(w, {});
              }) == kRedirectDropsLen);

// VSAN-mask and IVR-trap flips: a sequence number, a zero byte, three byte
// values and the flags.
struct FlipRequest {
    uint32_t seq_num = 0;
    uint32_t flip_byte1 = 0, flip_byte2 = 0, flip_byte3 = 0;  // low 8 bits sent
    uint32_t flags = 0;
};
inline constexpr size_t kFlipLen = 12;

constexpr bool write_flip(bytes::ByteWriter &w, const FlipRequest &r) {
    w.put32(r.seq_num);
    w.put8(0);
    w.put8(r.flip_byte1);
    w.put8(r.flip_byte2);
    w.put8(r.flip_byte3);
    return w.put32(r.flags);
}
static_assert(written_size<kFlipLen + 8>([](bytes::ByteWriter &w) {
                  return write_flip(w, {});
              }) == kFlipLen);

// Where the replies of this family carry the words the decoders read.
struct ReplyLayout {
    HeaderField status;
    HeaderField seq_num;  // absent for status-only replies

    constexpr size_t min_len() const {
        const size_t a = status.offset + status.width, b = seq_num.offset + seq_num.width;
        return a > b ? a : b;
    }
};
inline constexpr ReplyLayout kAdjUpdateReply{{4, 4}, {12, 4}};  // the match reply's fixed part
inline constexpr ReplyLayout kFlipReply{{0, 4}, {8, 4}};
inline constexpr ReplyLayout kStatusReply{{0, 4}, {}};
static_assert(kAdjUpdateReply.min_len() == 16 && kFlipReply.min_len() == 12 &&
              kStatusReply.min_len() == 4);


// ---- FCoE and fabric route requests
// (layouts follow)

// Search and overwrite: the segment fields of the segmented requests, then
// the counts of the two entry lists and the offset in the payload at which
// the overwrite entries begin.
struct SearchOverwriteHeader {
    size_t size;
    HeaderField seq_num, segment_num, total_size, final_seg, tcam_instance, region_id, if_index,
        vsan, flags, num_search_entries, num_overwrite_entries, aux_word, overwrite_offset;
};

inline constexpr SearchOverwriteHeader kSearchOverwriteHdr{
    46,       {0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 1}, {17, 1},
    {18, 4},  {22, 4}, {26, 4}, {30, 4}, {34, 4}, {38, 4}, {42, 4},
};
static_assert(packed({kSearchOverwriteHdr.seq_num, kSearchOverwriteHdr.segment_num,
                      kSearchOverwriteHdr.total_size, kSearchOverwriteHdr.final_seg,
                      kSearchOverwriteHdr.tcam_instance, kSearchOverwriteHdr.region_id,
                      kSearchOverwriteHdr.if_index, kSearchOverwriteHdr.vsan,
                      kSearchOverwriteHdr.flags, kSearchOverwriteHdr.num_search_entries,
                      kSearchOverwriteHdr.num_overwrite_entries, kSearchOverwriteHdr.aux_word,
                      kSearchOverwriteHdr.overwrite_offset},
                     kSearchOverwriteHdr.size) &&
              kSearchOverwriteHdr.size == 46);

// The FCoE interface notification to the forwarding base.
struct FcoeFibNotify {
    size_t size;
    HeaderField instance_num, program, flags;
};

inline constexpr FcoeFibNotify kFcoeFibNotify{12, {0, 4}, {4, 4}, {8, 4}};
static_assert(packed({kFcoeFibNotify.instance_num, kFcoeFibNotify.program, kFcoeFibNotify.flags},
                     kFcoeFibNotify.size) &&
              kFcoeFibNotify.size == 12);

// The interop-4 local route request: the flags word follows the domain byte
// at an odd offset.
struct Interop4RouteReq {
    size_t size;
    HeaderField program, vsan, domain, flags;
};

inline constexpr Interop4RouteReq kInterop4RouteReq{13, {0, 4}, {4, 4}, {8, 1}, {9, 4}};
static_assert(packed({kInterop4RouteReq.program, kInterop4RouteReq.vsan, kInterop4RouteReq.domain,
                      kInterop4RouteReq.flags},
                     kInterop4RouteReq.size) &&
              kInterop4RouteReq.size == 13);

// The node of the forwarding base and of the service that takes the interop-4
// route requests.
inline constexpr uint32_t kFabricServicesNode = 0xfe000000u;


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


// Room on the stack for any of the entry and match headers above (the
// 46-byte search-and-overwrite header has its own buffer).
inline constexpr size_t kMaxHeader = 44;
static_assert(kProgramGen6Hdr.size <= kMaxHeader && kDeleteLocHdr.size <= kMaxHeader);

// The longest header of any request that carries entries: the entries of a
// request must leave this much room in its 32-bit total size.
inline constexpr size_t kLongestEntryHeader = kSearchOverwriteHdr.size;
static_assert(kLongestEntryHeader >= kMaxHeader && kLongestEntryHeader >= kUpdMatchProgHdr.size);

}  // namespace acl::requests
