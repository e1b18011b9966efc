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
// (layouts follow)


// ---- adjacency and flag requests
// (layouts follow)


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


// The largest header above: room for any of them on the stack.
inline constexpr size_t kMaxHeader = 44;
static_assert(kProgramGen6Hdr.size <= kMaxHeader && kDeleteLocHdr.size <= kMaxHeader);

}  // namespace acl::requests
