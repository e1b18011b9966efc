// Decoder of the ACL TCAM service's requests and replies.
#include "acl_decoder/decoder.h"

#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "acl_tcam.h"
#include "entry/catalogue.h"
#include "wire.h"

namespace acl::decoder {
namespace {

// ------------------------------------------------------------------ output

class Out {
public:
    [[gnu::format(printf, 3, 4)]] void line(int depth, const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        add(depth, "", fmt, ap);
        va_end(ap);
    }
    // A line that marks the message malformed.
    [[gnu::format(printf, 3, 4)]] void mark(int depth, const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        add(depth, "!! ", fmt, ap);
        va_end(ap);
        result.malformed = true;
    }
    // The bytes in hex, at most 32 of them on one line.
    void hex(int depth, const char *label, std::span<const uint8_t> b) {
        for (size_t at = 0; at < b.size(); at += 32) {
            std::string text;
            for (size_t i = at; i < b.size() && i < at + 32; ++i) {
                char byte[4];
                std::snprintf(byte, sizeof byte, " %02x", b[i]);
                text += byte;
            }
            line(depth, "%s+%zu:%s", label, at, text.c_str());
        }
    }

    Result result;

private:
    void add(int depth, const char *prefix, const char *fmt, va_list ap) {
        va_list again;
        va_copy(again, ap);
        const int n = std::vsnprintf(nullptr, 0, fmt, ap);
        std::string buf(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
        std::vsnprintf(buf.data(), buf.size(), fmt, again);
        va_end(again);
        buf.resize(buf.size() - 1);
        result.text.append(static_cast<size_t>(depth) * 2, ' ');
        result.text += prefix;
        result.text += buf;
        result.text += '\n';
    }
};

// ----------------------------------------------------------- header layouts

// How a header field is shown.
enum class Show : uint8_t {
    num,   // decimal and hex
    hex,   // hex only (flags, interface indexes in wire form, opaque words)
    zero,  // reserved: must be zero
    raw,   // bytes of any width, in hex
};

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

constexpr HField seq{"seq_num", 4};
constexpr HField instance{"tcam_instance", 1};
constexpr HField region{"region_id", 1};
constexpr HField flags{"flags", 4, Show::hex};
constexpr HField if_index{"if_index", 4, Show::hex};
constexpr HField vsan{"vsan", 4};
constexpr HField num_entries{"num_entries", 4};
constexpr HField reserved4{"reserved", 4, Show::zero};

constexpr std::array<HField, 11> kProgram{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, flags,
    reserved4, num_entries, if_index, vsan,
}};
constexpr std::array<HField, 12> kProgramGen6{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, flags,
    {"gen6_word", 4, Show::hex}, reserved4, num_entries, if_index, vsan,
}};
constexpr std::array<HField, 8> kProgramLoc{{
    seq, instance, region, flags, {"top2bottom", 4}, if_index, {"location", 4}, num_entries,
}};
constexpr std::array<HField, 8> kDelete{{
    seq, instance, region, flags, num_entries, if_index, vsan, reserved4,
}};
constexpr std::array<HField, 9> kDeleteGen6{{
    seq, instance, region, flags, {"gen6_word", 4, Show::hex}, num_entries, if_index, vsan,
    reserved4,
}};
// The delete header with the direction in the instance byte, then the
// location part, which repeats the sequence number, direction, interface
// index and flags.
constexpr std::array<HField, 14> kDeleteLoc{{
    seq, {"direction", 1}, {"region_id", 1, Show::num, 0}, flags, {"num_entries", 4, Show::num, 1},
    if_index, {"vsan", 4, Show::num, 4097}, reserved4, {"seq_num (again)", 4},
    {"direction (again)", 1}, {"location", 4}, {"aux_byte", 1}, {"if_index (again)", 4, Show::hex},
    {"flags (again)", 4, Show::hex},
}};
constexpr std::array<HField, 6> kUpdMatch{{seq, instance, region, if_index, flags, num_entries}};
constexpr std::array<HField, 7> kMoveMatch{{
    seq, instance, {"src_region_id", 1}, {"dest_region_id", 1}, if_index, flags, num_entries,
}};
constexpr std::array<HField, 12> kUpdMatchProg{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, if_index, vsan,
    flags, {"num_del_match_entries", 4}, {"num_prog_entries", 4}, {"prog_offset", 4},
}};
constexpr std::array<HField, 13> kSearchOverwrite{{
    seq, {"segment_num", 4}, {"total_size", 4}, {"final_seg", 4}, instance, region, if_index, vsan,
    flags, {"num_search_entries", 4}, {"num_overwrite_entries", 4}, {"aux_word", 4, Show::hex},
    {"overwrite_offset", 4},
}};
constexpr std::array<HField, 12> kAdjUpdate{{
    seq, instance, region, if_index, flags, {"adj_arg1", 4, Show::hex}, {"adj_arg2", 4, Show::hex},
    {"adj_arg3", 4, Show::hex}, {"adj_rec1", 4, Show::raw}, {"adj_rec2", 4, Show::raw},
    {"adj_byte", 1}, {"num_if_indexes", 1},
}};
constexpr std::array<HField, 4> kFlipShare{{
    {"reserved", 16, Show::zero}, {"value", 4, Show::hex}, flags, {"reserved", 8, Show::zero},
}};
constexpr std::array<HField, 4> kAdjDropsHead{{
    reserved4, {"if_index", 4, Show::hex}, {"one_vsan_only", 4}, {"vsan or bitmap length", 4},
}};
constexpr std::array<HField, 3> kRedirectDrops{{
    {"redirect_arg1", 4, Show::hex}, {"redirect_arg2", 4, Show::hex}, if_index,
}};
constexpr std::array<HField, 6> kFlip{{
    seq, {"reserved", 1, Show::zero}, {"flip_byte1", 1}, {"flip_byte2", 1}, {"flip_byte3", 1}, flags,
}};
constexpr std::array<HField, 1> kFcoeIntf{{{"fcoe_intf_data", 12, Show::raw}}};
constexpr std::array<HField, 3> kFcoeFib{{{"instance_num", 4}, {"program", 4}, flags}};
constexpr std::array<HField, 4> kInterop4{{{"program", 4}, vsan, {"domain", 1}, flags}};
constexpr std::array<HField, 6> kDump{{
    seq, {"dump_byte1", 1}, {"dump_byte2", 1}, {"dump_byte3", 1}, {"dump_arg1", 4, Show::hex},
    {"dump_arg2", 4, Show::hex},
}};
constexpr std::array<HField, 5> kSloc{{
    seq, {"sloc_byte1", 1}, {"sloc_byte2", 1}, {"sloc_arg1", 4, Show::hex},
    {"sloc_arg2", 4, Show::hex},
}};
constexpr std::array<HField, 6> kPrintShadow{{
    seq, {"print_all", 4}, {"vemra_instance", 1}, {"tcam_instance", 1}, flags,
    {"value", 4, Show::hex},
}};
constexpr std::array<HField, 3> kDownload{{
    {"download_arg1", 4, Show::hex}, {"constant", 4, Show::num, 12}, {"download_arg2", 4, Show::hex},
}};
constexpr std::array<HField, 3> kUsage{{
    {"slot", 1}, {"usage_value", 4, Show::hex}, {"constant", 4, Show::num, 1},
}};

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
constexpr HField status{"status", 4, Show::hex};
constexpr HField not_read{"(not read)", 4, Show::hex};
constexpr std::array<HField, 1> kStatusReply{{status}};
constexpr std::array<HField, 3> kStatusSeqReply{{status, not_read, seq}};
constexpr std::array<HField, 4> kMatchReply{{{"reply_word0", 4, Show::hex}, status, not_read, seq}};
constexpr std::array<HField, 6> kDumpReply{{
    status, not_read, seq, {"(not read)", 16, Show::raw}, {"dump_word", 4, Show::hex}, not_read,
}};
constexpr std::array<HField, 4> kShadowReply{{status, not_read, seq, {"(not read)", 8, Show::raw}}};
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

const std::array<Request, 22> kRequests{{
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

const Request *find_request(uint32_t opcode) {
    for (const Request &r : kRequests) {
        if (r.opcode == opcode) return &r;
    }
    return nullptr;
}

// ------------------------------------------------------------ header fields

// Values of the header fields that could be read, by name.
class Values {
public:
    void set(const char *name, uint64_t v) { items_.push_back({name, v}); }
    std::optional<uint64_t> get(const char *name) const {
        for (const auto &[n, v] : items_) {
            if (std::strcmp(n, name) == 0) return v;
        }
        return std::nullopt;
    }
    uint32_t get32(const char *name) const { return static_cast<uint32_t>(get(name).value_or(0)); }

private:
    std::vector<std::pair<const char *, uint64_t>> items_;
};

bool all_zero(std::span<const uint8_t> b) {
    for (uint8_t x : b) {
        if (x != 0) return false;
    }
    return true;
}

// Prints the fields of a layout that starts at base; false when the message
// ends inside it (what was there is printed, then the mark).
bool print_fields(Out &out, const Wire &w, size_t base, Layout layout, Values &values,
                  int depth = 1) {
    size_t off = base;
    for (const HField &f : layout) {
        if (!w.has(off, f.width)) {
            out.mark(depth, "short: %s at offset %zu needs %u bytes, the message has %zu", f.name,
                     off, f.width, w.size());
            return false;
        }
        if (f.width > 8 || f.show == Show::raw || (f.show == Show::zero && f.width > 4)) {
            const auto b = w.part(off, f.width);
            std::string text;
            for (uint8_t x : b) {
                char byte[4];
                std::snprintf(byte, sizeof byte, " %02x", x);
                text += byte;
            }
            out.line(depth, "%-22s%s", f.name, text.c_str());
            if (f.show == Show::zero && !all_zero(b)) out.mark(depth + 1, "%s is not zero", f.name);
            off += f.width;
            continue;
        }
        const uint64_t v = *w.big(off, f.width);
        values.set(f.name, v);
        const auto v32 = static_cast<uint32_t>(v);
        switch (f.show) {
            case Show::num:
                if (f.width == 1) {
                    out.line(depth, "%-22s %" PRIu32, f.name, v32);
                } else {
                    out.line(depth, "%-22s %" PRIu32 " (0x%" PRIx32 ")", f.name, v32, v32);
                }
                break;
            case Show::hex:
            case Show::zero:
                out.line(depth, "%-22s 0x%0*" PRIx32, f.name, f.width * 2, v32);
                if (f.show == Show::zero && v != 0) out.mark(depth + 1, "%s is not zero", f.name);
                break;
            case Show::raw:
                break;
        }
        if (f.expect >= 0 && v != static_cast<uint64_t>(f.expect)) {
            out.mark(depth + 1, "%s should be %" PRId64, f.name, f.expect);
        }
        off += f.width;
    }
    return true;
}

void print_extra(Out &out, const Wire &w, size_t from, const char *what) {
    if (w.size() <= from) return;
    out.mark(1, "too long: %zu bytes after the %s", w.size() - from, what);
    out.hex(2, "extra", w.part(from));
}

// ------------------------------------------------------------------ entries

const entry::Catalogue &catalogue(int32_t kind) { return entry::catalogue_of(kind); }

const char *value_label(entry::Value v) {
    switch (v) {
        case entry::Value::uint8: return "Uint8";
        case entry::Value::uint16: return "Uint16";
        case entry::Value::integer: return "Integer";
        case entry::Value::vsan: return "VSAN";
        case entry::Value::fcid: return "FCID";
        case entry::Value::lun: return "Lun";
        case entry::Value::none: break;
    }
    return "unused";
}

// The record's fixed part: size word, field mask and, in gen-6 records, the
// additional mask.
size_t record_head(bool gen6) { return gen6 ? 20 : 12; }

// Value bytes that a record's masks call for.
size_t values_needed(const Wire &rec, int32_t kind, bool gen6) {
    const uint64_t mask = rec.little(4, 8).value_or(0);
    size_t n = entry::values_size(catalogue(kind), mask);
    if (gen6 && kind == 0) n += entry::values_size(entry::kAdditional, rec.little(12, 8).value_or(0));
    return n;
}

// True when every whole record in the bytes has the size its masks give
// under kind.
bool sizes_fit(const Wire &w, int32_t kind, bool gen6) {
    size_t off = 0;
    while (w.has(off, 4)) {
        const uint32_t size = *w.u32(off);
        if (size < record_head(gen6) || !w.has(off, size)) return true;  // judged when printed
        const Wire rec(w.part(off, size));
        if (size != record_head(gen6) + values_needed(rec, kind, gen6)) return false;
        off += size;
    }
    return true;
}

void print_value(Out &out, int depth, const Wire &rec, size_t off, size_t bit,
                 const entry::Field &f, const char *prefix) {
    const auto slot = rec.part(off, f.size);
    switch (f.value) {
        case entry::Value::uint8:
            out.line(depth, "%sfield %-2zu %-7s %u", prefix, bit, value_label(f.value), slot[0]);
            break;
        case entry::Value::uint16: {
            const auto v = static_cast<uint32_t>(*rec.big(off, 2));
            out.line(depth, "%sfield %-2zu %-7s %" PRIu32 " (0x%04" PRIx32 ")", prefix, bit,
                     value_label(f.value), v, v);
            break;
        }
        case entry::Value::integer: {
            const auto v = static_cast<uint32_t>(*rec.big(off, 4));
            out.line(depth, "%sfield %-2zu %-7s %" PRId32 " (0x%08" PRIx32 ")", prefix, bit,
                     value_label(f.value), static_cast<int32_t>(v), v);
            break;
        }
        case entry::Value::vsan: {
            const auto v = static_cast<uint32_t>(*rec.big(off, 4));
            out.line(depth, "%sfield %-2zu %-7s %" PRIu32, prefix, bit, value_label(f.value), v);
            break;
        }
        case entry::Value::fcid: {
            // Stored port byte first: the word read little-endian is the FCID.
            const auto v = static_cast<uint32_t>(*rec.little(off, 4));
            out.line(depth, "%sfield %-2zu %-7s %" PRIu32 ".%" PRIu32 ".%" PRIu32 " (0x%08" PRIx32 ")",
                     prefix, bit, value_label(f.value), (v >> 16) & 0xffu, (v >> 8) & 0xffu,
                     v & 0xffu, v);
            break;
        }
        case entry::Value::lun: {
            const uint64_t v = *rec.big(off, 8);
            out.line(depth, "%sfield %-2zu %-7s 0x%016" PRIx64, prefix, bit, value_label(f.value), v);
            break;
        }
        case entry::Value::none: {
            std::string text;
            for (uint8_t x : slot) {
                char byte[4];
                std::snprintf(byte, sizeof byte, " %02x", x);
                text += byte;
            }
            out.line(depth, "%sfield %-2zu %-7s%s", prefix, bit, value_label(f.value), text.c_str());
            break;
        }
    }
}

// Prints the fields of one set of mask bits from off; false when the record
// ends first.
bool print_fields_of(Out &out, int depth, const Wire &rec, size_t &off, uint64_t mask,
                     const entry::Catalogue &c, const char *prefix) {
    for (size_t bit = 0; bit < 64; ++bit) {
        if (((mask >> bit) & 1u) == 0) continue;
        if (!rec.has(off, c[bit].size)) {
            out.mark(depth, "%sfield %zu (%u bytes at offset %zu) is beyond the record's %zu bytes",
                     prefix, bit, c[bit].size, off, rec.size());
            return false;
        }
        print_value(out, depth, rec, off, bit, c[bit], prefix);
        off += c[bit].size;
    }
    return true;
}

struct EntryRun {
    size_t records = 0;  // whole records
    bool continues = false;
};

// Describes the records in w, numbering them from first.  When may_continue,
// a last record cut by the end of w continues in the next segment.
EntryRun print_entries(Out &out, const Wire &w, int32_t kind, bool gen6, bool may_continue,
                       size_t first, int depth) {
    EntryRun run;
    size_t off = 0;
    while (off < w.size()) {
        const size_t n = first + run.records;
        if (!w.has(off, 4)) {
            if (may_continue) {
                out.line(depth, "entry %zu: starts here and continues in the next segment", n);
                run.continues = true;
            } else {
                out.mark(depth, "entry %zu: %zu bytes, too few for a size word", n, w.size() - off);
            }
            return run;
        }
        const uint32_t size = *w.u32(off);
        if (size < record_head(gen6)) {
            out.mark(depth, "entry %zu at offset %zu: entry_size %" PRIu32
                     " is less than the %zu-byte record head", n, off, size, record_head(gen6));
            out.hex(depth + 1, "bytes", w.part(off, 64));
            return run;
        }
        const bool whole = w.has(off, size);
        const Wire rec(w.part(off, size));
        const uint64_t mask = rec.little(4, 8).value_or(0);
        const uint64_t added = gen6 ? rec.little(12, 8).value_or(0) : 0;
        if (gen6) {
            out.line(depth, "entry %zu: %" PRIu32 " bytes, field_mask 0x%016" PRIx64
                     ", additional_mask 0x%016" PRIx64, n, size, mask, added);
        } else {
            out.line(depth, "entry %zu: %" PRIu32 " bytes, field_mask 0x%016" PRIx64, n, size, mask);
        }
        if (!whole) {
            if (may_continue) {
                out.line(depth + 1, "%zu of its bytes here, the rest in the next segment",
                         rec.size());
                run.continues = true;
            } else {
                out.mark(depth + 1, "truncated: %zu of its %" PRIu32 " bytes are in the message",
                         rec.size(), size);
            }
        }
        if (!rec.has(0, record_head(gen6))) return run;
        const size_t needed = record_head(gen6) + values_needed(rec, kind, gen6);
        if (needed != size) {
            out.mark(depth + 1, "inconsistent: the masks call for %zu bytes, entry_size says %" PRIu32,
                     needed, size);
        }
        size_t at = record_head(gen6);
        if (print_fields_of(out, depth + 1, rec, at, mask, catalogue(kind), "") && gen6) {
            if (kind == 0) {
                print_fields_of(out, depth + 1, rec, at, added, entry::kAdditional, "additional ");
            } else if (added != 0) {
                out.line(depth + 1, "additional fields take no room in a kind-1 record");
            }
        }
        if (!whole) return run;
        ++run.records;
        off += size;
    }
    return run;
}

// ---------------------------------------------------------- entry requests

struct EntryPlan {
    Layout header;
    bool segmented = false;     // segment_num, total_size and final_seg in the header
    bool gen6 = false;          // gen-6 records
    const char *count = "num_entries";
    const char *second_count = nullptr;  // two lists: the count of the second
    const char *split = nullptr;         // and the offset at which it begins
    const char *first_list = "entries";
    const char *second_list = nullptr;
    const char *region = "region_id";
    bool count_dropped_by_flag4 = false;  // a delete sends count 0 when flags bit 4 is set
};

struct Context {
    const Message &message;
    const Options &options;
};

struct Kind {
    int32_t kind;
    std::string how;
};

Kind choose_kind(const Context &ctx, const Values &v, const EntryPlan &plan, const Wire &entries) {
    if (ctx.options.entry_kind) {
        return {*ctx.options.entry_kind != 0 ? 1 : 0, "given"};
    }
    if (ctx.options.region_kind) {
        const uint32_t inst = v.get32("tcam_instance"), reg = v.get32(plan.region);
        if (const auto k = ctx.options.region_kind(ctx.message.node, inst, reg)) {
            char how[96];
            std::snprintf(how, sizeof how, "of region %" PRIu32 " on node 0x%" PRIx32 " instance %" PRIu32,
                          reg, ctx.message.node, inst);
            return {*k != 0 ? 1 : 0, how};
        }
    }
    const bool fit0 = sizes_fit(entries, 0, plan.gen6), fit1 = sizes_fit(entries, 1, plan.gen6);
    if (fit0 && fit1) return {0, "not known; the sizes fit both kinds, read as kind 0"};
    if (fit1) return {1, "not known; the sizes fit kind 1 only"};
    if (fit0) return {0, "not known; the sizes fit kind 0 only"};
    return {0, "not known; the sizes fit neither kind, read as kind 0"};
}

void check_count(Out &out, const char *list, const char *count_name, uint32_t count,
                 size_t found, bool complete, bool dropped) {
    if (!complete) return;
    if (dropped && count == 0) {
        out.line(1, "%s: %zu records (the count is sent as 0 with flags bit 4)", list, found);
        return;
    }
    if (found != count) {
        out.mark(1, "inconsistent: %s says %" PRIu32 " %s, the message holds %zu", count_name,
                 count, list, found);
    }
}

void decode_entry_request(Out &out, const Context &ctx, const Wire &w, const EntryPlan &plan) {
    Values v;
    if (!print_fields(out, w, 0, plan.header, v)) return;
    const size_t hlen = layout_size(plan.header);
    const Wire slice(w.part(hlen));

    // Where this message's entry bytes sit in the request's whole entry payload.
    size_t at = 0;
    bool first_seg = true, final_seg = true;
    size_t whole = slice.size();
    if (plan.segmented) {
        const uint32_t seg = v.get32("segment_num"), total = v.get32("total_size");
        final_seg = v.get32("final_seg") != 0;
        if (v.get32("final_seg") > 1) out.mark(1, "final_seg should be 0 or 1");
        if (seg == 0) {
            out.mark(1, "inconsistent: segment_num 0 (segments count from 1)");
            return;
        }
        first_seg = seg == 1;
        at = size_t{seg - 1} * ACL_TCAM_SEG_MAX;
        if (total < hlen) {
            out.mark(1, "inconsistent: total_size %" PRIu32 " is less than the %zu-byte header",
                     total, hlen);
            return;
        }
        whole = total - hlen;
        if (slice.size() > ACL_TCAM_SEG_MAX) {
            out.mark(1, "too long: %zu entry bytes in one segment, at most %u", slice.size(),
                     ACL_TCAM_SEG_MAX);
        }
        const size_t end = at + slice.size();
        if (final_seg ? end != whole : (slice.size() != ACL_TCAM_SEG_MAX || end >= whole)) {
            out.mark(1, "inconsistent: segment %" PRIu32 " carries entry bytes %zu to %zu, the "
                     "request's %zu entry bytes %s", seg, at, end, whole,
                     final_seg ? "end elsewhere" : "do not leave room for a later segment");
        }
        if (!first_seg || !final_seg) {
            out.line(1, "entry bytes %zu to %zu of %zu (segment %" PRIu32 "%s)", at, end, whole,
                     seg, final_seg ? ", the last" : "");
        }
    }
    if (!first_seg) {
        out.line(1, "records are not decoded here: a later segment may begin inside one");
        out.hex(2, "bytes", slice.part(0, 64));
        return;
    }

    const Kind kind = choose_kind(ctx, v, plan, slice);
    out.line(1, "entry kind %d (%s)", kind.kind, kind.how.c_str());
    const bool complete = final_seg;
    if (plan.second_count == nullptr) {
        out.line(1, "%s:", plan.first_list);
        const EntryRun run = print_entries(out, slice, kind.kind, plan.gen6, !final_seg, 1, 2);
        check_count(out, plan.first_list, plan.count, v.get32(plan.count), run.records, complete,
                    plan.count_dropped_by_flag4 && (v.get32("flags") & 4u) != 0);
        return;
    }
    const uint32_t split = v.get32(plan.split);
    if (split > whole) {
        out.mark(1, "inconsistent: %s %" PRIu32 " is beyond the %zu entry bytes", plan.split, split,
                 whole);
        return;
    }
    const Wire one(slice.part(0, split));
    out.line(1, "%s (bytes 0 to %" PRIu32 "):", plan.first_list, split);
    const bool one_cut = one.size() < split;
    const EntryRun run1 = print_entries(out, one, kind.kind, plan.gen6, one_cut, 1, 2);
    check_count(out, plan.first_list, plan.count, v.get32(plan.count), run1.records, !one_cut,
                false);
    if (one_cut) return;
    const Wire two(slice.part(split));
    out.line(1, "%s (bytes %" PRIu32 " to %zu):", plan.second_list, split, whole);
    const EntryRun run2 = print_entries(out, two, kind.kind, plan.gen6, !final_seg, 1, 2);
    check_count(out, plan.second_list, plan.second_count, v.get32(plan.second_count),
                run2.records, complete, false);
}

// --------------------------------------------------------- other requests

void decode_flat(Out &out, const Wire &w, Layout layout) {
    Values v;
    if (!print_fields(out, w, 0, layout, v)) return;
    print_extra(out, w, layout_size(layout), "request");
}

void decode_init(Out &out, const Wire &w) {
    constexpr std::array<HField, 3> head{{
        {"caller word", 4, Show::hex}, {"tcam_instance", 1}, {"records", 1},
    }};
    Values v;
    if (!print_fields(out, w, 0, head, v)) return;
    const uint32_t inst = v.get32("tcam_instance"), n = v.get32("records");
    if (inst > 1) out.mark(2, "instance %" PRIu32 " is not 0 or 1", inst);
    const size_t want = 6 + 73 * size_t{n};
    out.line(1, "%" PRIu32 " records of 73 bytes, caller-defined", n);
    if (w.size() < want) {
        out.mark(1, "short: %" PRIu32 " records need %zu bytes, the message has %zu", n, want,
                 w.size());
    }
    print_extra(out, w, want, "records");
}

void decode_adj_update(Out &out, const Wire &w) {
    Values v;
    if (!print_fields(out, w, 0, kAdjUpdate, v)) return;
    const uint32_t n = v.get32("num_if_indexes");
    size_t off = layout_size(kAdjUpdate);
    for (uint32_t i = 0; i < n; ++i, off += 4) {
        const auto x = w.u32(off);
        if (!x) {
            out.mark(1, "short: interface %" PRIu32 " of %" PRIu32 " is beyond the message", i + 1, n);
            return;
        }
        out.line(2, "listed if_index %-7" PRIu32 " 0x%08" PRIx32, i + 1, *x);
    }
    constexpr std::array<HField, 1> tail{{reserved4}};
    if (!print_fields(out, w, off, tail, v)) return;
    print_extra(out, w, off + 4, "request");
}

// Lists the set bits of a VSAN bitmap as ranges (VSAN v is bit 0x80 >> v % 8
// of byte v / 8).
std::string vsan_ranges(std::span<const uint8_t> map) {
    std::string text;
    const size_t n = map.size() * 8;
    for (size_t v = 0; v < n;) {
        auto set = [&](size_t x) { return (map[x / 8] & (0x80u >> (x % 8))) != 0; };
        if (!set(v)) {
            ++v;
            continue;
        }
        size_t end = v;
        while (end + 1 < n && set(end + 1)) ++end;
        char buf[32];
        std::snprintf(buf, sizeof buf, end == v ? "%s%zu" : "%s%zu-%zu", text.empty() ? "" : ",", v,
                      end);
        text += buf;
        v = end + 1;
    }
    return text.empty() ? "none" : text;
}

void decode_adj_drops(Out &out, const Wire &w) {
    Values v;
    if (!print_fields(out, w, 0, kAdjDropsHead, v)) return;
    constexpr size_t kMap = 16, kMapLen = 512;
    if (!w.has(kMap, kMapLen)) {
        out.mark(1, "short: the VSAN bitmap at offset 16 needs 512 bytes, the message has %zu",
                 w.size());
        return;
    }
    const auto map = w.part(kMap, kMapLen);
    if (v.get32("one_vsan_only") != 0) {
        out.line(1, "one VSAN: %" PRIu32, v.get32("vsan or bitmap length"));
        if (!all_zero(map)) out.mark(1, "the VSAN bitmap of a one-VSAN request is not zero");
    } else {
        if (v.get32("vsan or bitmap length") != kMapLen) {
            out.mark(1, "the bitmap length should be 512");
        }
        out.line(1, "VSANs set: %s", vsan_ranges(map).c_str());
    }
    constexpr std::array<HField, 2> tail{{flags, reserved4}};
    if (!print_fields(out, w, kMap + kMapLen, tail, v)) return;
    print_extra(out, w, kMap + kMapLen + 8, "request");
}

// 701 and 703 carry several headers; the flags and fixed values tell them apart.
void decode_program(Out &out, const Context &ctx, const Wire &w) {
    const bool gen6 = (w.u32(18).value_or(0) & ACL_TCAM_GEN6_REQD_FLAG) != 0;
    EntryPlan plan;
    plan.header = gen6 ? Layout(kProgramGen6) : Layout(kProgram);
    plan.segmented = true;
    plan.gen6 = gen6;
    out.line(1, "%s header (%zu bytes)", gen6 ? "gen-6 program" : "program",
             layout_size(plan.header));
    decode_entry_request(out, ctx, w, plan);
}

void decode_delete(Out &out, const Context &ctx, const Wire &w) {
    const uint32_t fl = w.u32(6).value_or(0);
    // The at-location form repeats the sequence number at 26 and carries
    // count 1 and VSAN 4097 where the plain header has count and VSAN.
    const bool at_location = w.size() >= layout_size(kDeleteLoc) && w.u32(10) == 1u &&
                             w.u32(18) == 4097u && w.u32(0) == w.u32(26);
    const bool gen6 = !at_location && (fl & ACL_TCAM_GEN6_REQD_FLAG) != 0;
    EntryPlan plan;
    plan.header = at_location ? Layout(kDeleteLoc) : gen6 ? Layout(kDeleteGen6) : Layout(kDelete);
    plan.gen6 = gen6;
    plan.count_dropped_by_flag4 = !at_location;
    out.line(1, "%s header (%zu bytes)",
             at_location ? "delete-at-location" : gen6 ? "gen-6 delete" : "delete",
             layout_size(plan.header));
    if (at_location) {
        // The count word is fixed at 1; the caller's entries follow the header.
        Values v;
        if (!print_fields(out, w, 0, plan.header, v)) return;
        if (v.get("direction") != v.get("direction (again)") ||
            v.get("if_index") != v.get("if_index (again)") ||
            v.get("flags") != v.get("flags (again)")) {
            out.mark(1, "inconsistent: the location part does not repeat the header's fields");
        }
        const Wire rest(w.part(layout_size(kDeleteLoc)));
        const Kind kind = choose_kind(ctx, v, plan, rest);
        out.line(1, "entry kind %d (%s)", kind.kind, kind.how.c_str());
        out.line(1, "entries:");
        print_entries(out, rest, kind.kind, false, false, 1, 2);
        return;
    }
    decode_entry_request(out, ctx, w, plan);
}

// The entry requests of one header each.
const std::pair<uint32_t, EntryPlan> kEntryPlans[] = {
    {ACL_TCAM_OPC_PROGRAM_AT_LOCATION, {.header = kProgramLoc}},
    {ACL_TCAM_OPC_UPDATE_MATCHING, {.header = kUpdMatch}},
    {ACL_TCAM_OPC_MOVE_MATCHING, {.header = kMoveMatch, .region = "src_region_id"}},
    {ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM,
     {.header = kUpdMatchProg,
      .segmented = true,
      .count = "num_del_match_entries",
      .second_count = "num_prog_entries",
      .split = "prog_offset",
      .first_list = "entries to match and delete",
      .second_list = "entries to program"}},
    {ACL_TCAM_OPC_SEARCH_OVERWRITE,
     {.header = kSearchOverwrite,
      .segmented = true,
      .count = "num_search_entries",
      .second_count = "num_overwrite_entries",
      .split = "overwrite_offset",
      .first_list = "search entries",
      .second_list = "overwrite entries"}},
};

void decode_request(Out &out, const Context &ctx, const Wire &w) {
    const uint32_t op = ctx.message.opcode;
    switch (op) {
        case ACL_TCAM_OPC_INIT_TCAM: return decode_init(out, w);
        case ACL_TCAM_OPC_PROGRAM_ENTRIES: return decode_program(out, ctx, w);
        case ACL_TCAM_OPC_DELETE_ENTRIES: return decode_delete(out, ctx, w);
        case ACL_TCAM_OPC_PROGRAM_AT_LOCATION:
        case ACL_TCAM_OPC_UPDATE_MATCHING:
        case ACL_TCAM_OPC_MOVE_MATCHING:
        case ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM:
        case ACL_TCAM_OPC_SEARCH_OVERWRITE:
            for (const auto &[opcode, plan] : kEntryPlans) {
                if (opcode == op) return decode_entry_request(out, ctx, w, plan);
            }
            break;
        case ACL_TCAM_OPC_UPDATE_ADJ: return decode_adj_update(out, w);
        case ACL_TCAM_OPC_FLIP_SHARED_ADJ: return decode_flat(out, w, kFlipShare);
        case ACL_TCAM_OPC_UPDATE_ADJ_DROPS: return decode_adj_drops(out, w);
        case ACL_TCAM_OPC_REDIRECT_DROPS: return decode_flat(out, w, kRedirectDrops);
        case ACL_TCAM_OPC_FLIP_VSAN_MASK:
        case ACL_TCAM_OPC_FLIP_IVR_TRAP: return decode_flat(out, w, kFlip);
        case ACL_TCAM_OPC_FCOE_INTF: return decode_flat(out, w, kFcoeIntf);
        case ACL_TCAM_OPC_FCOE_INTF_FWD_BASE: return decode_flat(out, w, kFcoeFib);
        case ACL_TCAM_OPC_INTEROP4_LOCAL_ROUTE: return decode_flat(out, w, kInterop4);
        case ACL_TCAM_OPC_DUMP_ENTRIES: return decode_flat(out, w, kDump);
        case ACL_TCAM_OPC_GET_SLOC: return decode_flat(out, w, kSloc);
        case ACL_TCAM_OPC_PRINT_SHADOW_TCAM: return decode_flat(out, w, kPrintShadow);
        case ACL_TCAM_OPC_DOWNLOAD_TABLES: return decode_flat(out, w, kDownload);
        case ACL_TCAM_OPC_TCAM_USAGE: return decode_flat(out, w, kUsage);
        default: break;
    }
    out.hex(1, "bytes", w.part(0));
}

// ------------------------------------------------------------------ replies

void decode_tlvs(Out &out, const Wire &w, size_t at) {
    // The platform's TLV array: a reserved u16, the item count (u16), then
    // items of u16 type, u16 length and the value.
    const auto count = w.big(at + 2, 2);
    if (!count) {
        out.mark(1, "short: the TLV array at offset %zu has no room for its count", at);
        return;
    }
    out.line(1, "TLV array at offset %zu: %" PRIu64 " items", at, *count);
    size_t off = at + 4;
    for (uint64_t i = 0; i < *count; ++i) {
        const auto type = w.big(off, 2), len = w.big(off + 2, 2);
        if (!type || !len) {
            out.mark(2, "short: TLV %" PRIu64 " of %" PRIu64 " has no room for its type and length",
                     i + 1, *count);
            return;
        }
        const auto value_len = static_cast<size_t>(*len);  // at most 0xffff
        if (!w.has(off + 4, value_len)) {
            out.mark(2, "truncated: TLV %" PRIu64 " (type %" PRIu64 ") says %" PRIu64
                     " value bytes, %zu remain", i + 1, *type, *len, w.size() - off - 4);
            return;
        }
        if (const auto word = *len >= 4 ? w.u32(off + 4) : std::nullopt) {
            out.line(2, "TLV type %" PRIu64 ", %" PRIu64 " bytes, first word 0x%08" PRIx32 " (%" PRIu32 ")",
                     *type, *len, *word, *word);
        } else {
            out.line(2, "TLV type %" PRIu64 ", %" PRIu64 " bytes (no value word)", *type, *len);
        }
        off += 4 + value_len;
    }
    print_extra(out, w, off, "TLV array");
}

void decode_reply(Out &out, const Request *req, const Wire &w) {
    if (req == nullptr || !req->reply) {
        out.line(1, "the library reads no reply to this request");
        out.hex(1, "bytes", w.part(0));
        return;
    }
    const ReplyKind &kind = *req->reply;
    Values v;
    const bool whole = print_fields(out, w, 0, kind.fields, v);
    if (const auto st = v.get("status")) {
        out.result.status = static_cast<uint32_t>(*st);
        out.line(1, "status means: %s", status_text(static_cast<uint32_t>(*st)).c_str());
    }
    if (!whole) return;
    const size_t fixed = layout_size(kind.fields);
    switch (kind.tail) {
        case Tail::unread:
            if (w.size() > fixed) {
                out.line(1, "%zu more bytes, not read by the library", w.size() - fixed);
                out.hex(2, "bytes", w.part(fixed, 64));
            }
            break;
        case Tail::tlvs:
            if (w.size() > kind.tlv_beyond) {
                decode_tlvs(out, w, kind.tlv_beyond - 4);
            } else if (w.size() > fixed) {
                out.line(1, "%zu more bytes, too few for a TLV array", w.size() - fixed);
            }
            break;
        case Tail::data:
            out.line(1, "dumped data: %zu bytes", w.size() - fixed);
            out.hex(2, "data", w.part(fixed));
            break;
        case Tail::text: {
            const auto text = w.part(fixed);
            size_t n = 0;
            while (n < text.size() && text[n] != 0) ++n;
            const std::string shown(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
            // Shown through %.*s: the service's text is never a format.
            out.line(1, "text (%zu bytes): \"%.*s\"", n, static_cast<int>(n), shown.c_str());
            if (n == text.size()) out.mark(1, "the text has no ending NUL byte");
            break;
        }
    }
}

}  // namespace

const char *request_name(uint32_t opcode) {
    const Request *r = find_request(opcode);
    return r != nullptr ? r->name : nullptr;
}

std::string status_text(uint32_t st) {
    char text[ACL_TCAM_STATUS_STR_LEN];
    char buf[ACL_TCAM_STATUS_STR_LEN + 16];
    std::snprintf(buf, sizeof buf, "0x%" PRIx32 " (%s)", st,
                  acl_tcam_status_str(st, text, sizeof text));
    return buf;
}

Result decode(const Message &m, const Options &options) {
    Out out;
    const Request *req = find_request(m.opcode);
    const bool reply = m.direction == Direction::reply;
    const char *name = req != nullptr ? req->name : "unknown request";
    if (reply && !m.has_payload) {
        out.line(0, "reply to %s (opcode %" PRIu32 ", 0x%" PRIx32 "), no payload", name, m.opcode,
                 m.opcode);
        out.mark(1, "a reply without payload: the library's decoder reports %s",
                 status_text(ACL_TCAM_ERR_NO_PAYLOAD).c_str());
        return out.result;
    }
    out.line(0, "%s %s (opcode %" PRIu32 ", 0x%" PRIx32 "), %zu bytes", reply ? "reply to" : "request",
             name, m.opcode, m.opcode, m.bytes.size());
    const Wire w(m.bytes);
    if (reply) {
        decode_reply(out, req, w);
    } else {
        decode_request(out, Context{m, options}, w);
    }
    return out.result;
}

}  // namespace acl::decoder
