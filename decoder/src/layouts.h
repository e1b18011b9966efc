// Header layouts of the service's requests and replies, as data: each
// header is a list of (name, width, how it is shown, a value it must hold),
// and the table of requests names each opcode and the layout of its reply.
// The decoder walks these lists; the dissector's tables are generated from
// them (dissector/gen_tables.cpp), so both read the same layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "acl_tcam.h"

namespace acl::decoder {

// ----------------------------------------------------------- header layouts

// How a header field is shown.
enum class Show : uint8_t {
    num,   // decimal and hex
    hex,   // hex only (flags, opaque words)
    zero,  // reserved: must be zero
    raw,   // bytes of any width, in hex
    ifx,   // an interface index: as the caller passed it, with its wire form
};

// The interface index a caller passed, from the form request headers carry
// it in (the platforms' hton_if_index: a rotation left by one byte).
constexpr uint32_t caller_if_index(uint32_t wire) { return (wire >> 8) | (wire << 24); }
static_assert(caller_if_index(0x00000001) == 0x01000000 && caller_if_index(0x03040201) == 0x01030402);

struct HField {
    const char *name;
    uint8_t width;
    Show show = Show::num;
    int64_t expect = -1;  // a fixed value the field must hold, or -1
};

using Layout = std::span<const HField>;

constexpr size_t layout_size(Layout l) {
    size_t n = 0;
    for (const HField &f : l) n += f.width;
    return n;
}

template <size_t N>
constexpr size_t layout_size(const std::array<HField, N> &l) {
    return layout_size(Layout(l));
}

inline constexpr HField seq{"seq_num", 4};
inline constexpr HField instance{"tcam_instance", 1};
inline constexpr HField region{"region_id", 1};
inline constexpr HField flags{"flags", 4, Show::hex};
inline constexpr HField if_index{"if_index", 4, Show::ifx};
inline constexpr HField vsan{"vsan", 4};
inline constexpr HField num_entries{"num_entries", 4};
inline constexpr HField reserved4{"reserved", 4, Show::zero};

inline constexpr std::array<HField, 11> kProgram{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, flags,
    reserved4, num_entries, if_index, vsan,
}};
inline constexpr std::array<HField, 12> kProgramGen6{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, flags,
    {"gen6_word", 4, Show::hex}, reserved4, num_entries, if_index, vsan,
}};
inline constexpr std::array<HField, 8> kProgramLoc{{
    seq, instance, region, flags, {"top2bottom", 4}, if_index, {"location", 4}, num_entries,
}};
inline constexpr std::array<HField, 8> kDelete{{
    seq, instance, region, flags, num_entries, if_index, vsan, reserved4,
}};
inline constexpr std::array<HField, 9> kDeleteGen6{{
    seq, instance, region, flags, {"gen6_word", 4, Show::hex}, num_entries, if_index, vsan,
    reserved4,
}};
// The delete header with the direction in the instance byte, then the
// location part, which repeats the sequence number, direction, interface
// index and flags.
inline constexpr std::array<HField, 14> kDeleteLoc{{
    seq, {"direction", 1}, {"region_id", 1, Show::num, 0}, flags, {"num_entries", 4, Show::num, 1},
    if_index, {"vsan", 4, Show::num, 4097}, reserved4, {"seq_num (again)", 4},
    {"direction (again)", 1}, {"location", 4}, {"aux_byte", 1}, {"if_index (again)", 4, Show::ifx},
    {"flags (again)", 4, Show::hex},
}};
inline constexpr std::array<HField, 6> kUpdMatch{{seq, instance, region, if_index, flags, num_entries}};
inline constexpr std::array<HField, 7> kMoveMatch{{
    seq, instance, {"src_region_id", 1}, {"dest_region_id", 1}, if_index, flags, num_entries,
}};
inline constexpr std::array<HField, 12> kUpdMatchProg{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, if_index, vsan,
    flags, {"num_del_match_entries", 4}, {"num_prog_entries", 4}, {"prog_offset", 4},
}};
inline constexpr std::array<HField, 13> kSearchOverwrite{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, if_index, vsan,
    flags, {"num_search_entries", 4}, {"num_overwrite_entries", 4}, {"aux_word", 4, Show::hex},
    {"overwrite_offset", 4},
}};
inline constexpr std::array<HField, 12> kAdjUpdate{{
    seq, instance, region, if_index, flags, {"adj_arg1", 4, Show::hex}, {"adj_arg2", 4, Show::hex},
    {"adj_arg3", 4, Show::hex}, {"adj_rec1", 4, Show::raw}, {"adj_rec2", 4, Show::raw},
    {"adj_byte", 1}, {"num_if_indexes", 1},
}};
inline constexpr std::array<HField, 4> kFlipShare{{
    {"reserved", 16, Show::zero}, {"value", 4, Show::hex}, flags, {"reserved", 8, Show::zero},
}};
inline constexpr std::array<HField, 4> kAdjDropsHead{{
    reserved4, if_index, {"one_vsan_only", 4}, {"vsan or bitmap length", 4},
}};
inline constexpr std::array<HField, 3> kRedirectDrops{{
    {"redirect_arg1", 4, Show::hex}, {"redirect_arg2", 4, Show::hex}, if_index,
}};
inline constexpr std::array<HField, 6> kFlip{{
    seq, {"reserved", 1, Show::zero}, {"flip_byte1", 1}, {"flip_byte2", 1}, {"flip_byte3", 1}, flags,
}};
inline constexpr std::array<HField, 1> kFcoeIntf{{{"fcoe_intf_data", 12, Show::raw}}};
inline constexpr std::array<HField, 3> kFcoeFib{{{"instance_num", 4}, {"program", 4}, flags}};
inline constexpr std::array<HField, 4> kInterop4{{{"program", 4}, vsan, {"domain", 1}, flags}};
inline constexpr std::array<HField, 6> kDump{{
    seq, {"dump_byte1", 1}, {"dump_byte2", 1}, {"dump_byte3", 1}, {"dump_arg1", 4, Show::hex},
    {"dump_arg2", 4, Show::hex},
}};
inline constexpr std::array<HField, 5> kSloc{{
    seq, {"sloc_byte1", 1}, {"sloc_byte2", 1}, {"sloc_arg1", 4, Show::hex},
    {"sloc_arg2", 4, Show::hex},
}};
inline constexpr std::array<HField, 6> kPrintShadow{{
    seq, {"print_all", 4}, {"vemra_instance", 1}, {"tcam_instance", 1}, flags,
    {"value", 4, Show::hex},
}};
inline constexpr std::array<HField, 3> kDownload{{
    {"download_arg1", 4, Show::hex}, {"constant", 4, Show::num, 12}, {"download_arg2", 4, Show::hex},
}};
inline constexpr std::array<HField, 3> kUsage{{
    {"slot", 1}, {"usage_value", 4, Show::hex}, {"constant", 4, Show::num, 1},
}};

// The initialisation request's head; the tails of the adjacency update (after
// its interface list) and of the adjacency drops (after the VSAN bitmap).
inline constexpr std::array<HField, 3> kInitHead{{
    {"caller word", 4, Show::hex}, {"tcam_instance", 1}, {"records", 1},
}};
inline constexpr std::array<HField, 1> kAdjUpdateTail{{reserved4}};
inline constexpr std::array<HField, 2> kAdjDropsTail{{flags, reserved4}};

static_assert(layout_size(kProgram) == 38 && layout_size(kProgramGen6) == 42);
static_assert(layout_size(kProgramLoc) == 26 && layout_size(kDelete) == 26);
static_assert(layout_size(kDeleteGen6) == 30 && layout_size(kDeleteLoc) == 44);
static_assert(layout_size(kUpdMatch) == 18 && layout_size(kMoveMatch) == 19);
static_assert(layout_size(kUpdMatchProg) == 42 && layout_size(kSearchOverwrite) == 46);
static_assert(layout_size(kAdjUpdate) == 36 && layout_size(kFlipShare) == 32);
static_assert(layout_size(kAdjDropsHead) == 16 && layout_size(kRedirectDrops) == 12);
static_assert(layout_size(kFlip) == 12 && layout_size(kFcoeIntf) == 12);
static_assert(layout_size(kFcoeFib) == 12 && layout_size(kInterop4) == 13);
static_assert(layout_size(kDump) == 15 && layout_size(kSloc) == 14);
static_assert(layout_size(kPrintShadow) == 18 && layout_size(kDownload) == 12);
static_assert(layout_size(kUsage) == 9);

// Reply fields.
inline constexpr HField status{"status", 4, Show::hex};
inline constexpr HField not_read{"(not read)", 4, Show::hex};
inline constexpr std::array<HField, 1> kStatusReply{{status}};
inline constexpr std::array<HField, 3> kStatusSeqReply{{status, not_read, seq}};
inline constexpr std::array<HField, 4> kMatchReply{{{"reply_word0", 4, Show::hex}, status, not_read, seq}};
inline constexpr std::array<HField, 6> kDumpReply{{
    status, not_read, seq, {"(not read)", 16, Show::raw}, {"dump_word", 4, Show::hex}, not_read,
}};
inline constexpr std::array<HField, 4> kShadowReply{{status, not_read, seq, {"(not read)", 8, Show::raw}}};
static_assert(layout_size(kMatchReply) == 16 && layout_size(kDumpReply) == 36 &&
              layout_size(kShadowReply) == 20);

// What follows a reply's fixed fields.
enum class Tail : uint8_t {
    unread,  // bytes the library does not read
    tlvs,    // a TLV array, looked at when the reply is longer than tlv_beyond
    data,    // dumped data
    text,    // text ended by a NUL byte
};

struct ReplyKind {
    Layout fields;
    Tail tail = Tail::unread;
    size_t tlv_beyond = 0;
};

struct Request {
    uint32_t opcode;
    const char *name;
    std::optional<ReplyKind> reply;  // none: the library reads no reply
};

inline constexpr std::array<Request, 22> kRequests{{
    {ACL_TCAM_OPC_FLIP_IVR_TRAP, "flip IVR trap entries", ReplyKind{kStatusSeqReply}},
    {ACL_TCAM_OPC_INIT_TCAM, "initialise TCAM", ReplyKind{kStatusReply}},
    {ACL_TCAM_OPC_PROGRAM_ENTRIES, "program entries", ReplyKind{kStatusSeqReply, Tail::tlvs, 16}},
    {ACL_TCAM_OPC_DELETE_ENTRIES, "delete entries", ReplyKind{kStatusSeqReply}},
    {ACL_TCAM_OPC_SEARCH_OVERWRITE, "search and overwrite entry", std::nullopt},
    {ACL_TCAM_OPC_DUMP_ENTRIES, "dump entries", ReplyKind{kDumpReply, Tail::data}},
    {ACL_TCAM_OPC_PRINT_SHADOW_TCAM, "print shadow TCAM", ReplyKind{kShadowReply, Tail::text}},
    {ACL_TCAM_OPC_FLIP_SHARED_ADJ, "flip shared adjacency entries", ReplyKind{kStatusReply}},
    {ACL_TCAM_OPC_UPDATE_MATCHING, "update matching entries", ReplyKind{kMatchReply, Tail::tlvs, 20}},
    {ACL_TCAM_OPC_PROGRAM_AT_LOCATION, "program entries at location", ReplyKind{kStatusSeqReply}},
    {ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM, "update matching and program entries",
     ReplyKind{kMatchReply}},
    {ACL_TCAM_OPC_FLIP_VSAN_MASK, "flip VSAN mask", ReplyKind{kStatusSeqReply}},
    {ACL_TCAM_OPC_MOVE_MATCHING, "move matching entries", ReplyKind{kMatchReply}},
    {ACL_TCAM_OPC_UPDATE_ADJ, "update adjacency entries", ReplyKind{kMatchReply}},
    {ACL_TCAM_OPC_UPDATE_ADJ_DROPS, "update adjacency drops", ReplyKind{kStatusReply}},
    {ACL_TCAM_OPC_TCAM_USAGE, "TCAM usage message", std::nullopt},
    {ACL_TCAM_OPC_DOWNLOAD_TABLES, "download tables", std::nullopt},
    {ACL_TCAM_OPC_FCOE_INTF, "FCoE interface", std::nullopt},
    {ACL_TCAM_OPC_INTEROP4_LOCAL_ROUTE, "interop-4 local route", ReplyKind{kStatusReply}},
    {ACL_TCAM_OPC_GET_SLOC, "get sloc", std::nullopt},
    {ACL_TCAM_OPC_FCOE_INTF_FWD_BASE, "FCoE interface to forwarding base", std::nullopt},
    {ACL_TCAM_OPC_REDIRECT_DROPS, "redirect drops", std::nullopt},
}};

constexpr const Request *find_request(uint32_t opcode) {
    for (const Request &r : kRequests) {
        if (r.opcode == opcode) return &r;
    }
    return nullptr;
}
}  // namespace acl::decoder
