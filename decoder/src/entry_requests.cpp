// The entry requests: a header, then entry records in one list or two, in
// one message or in segments.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "entries.h"
#include "internal.h"

namespace acl::decoder {
namespace {

// Decodes the requests that carry entry records after a header. decode_program and decode_delete
// pick a header form from the flags and fixed words, while the other opcodes find theirs in
// kEntryPlans; an EntryPlan then tells decode_entry_request what to expect. That function prints
// the header, checks the segment arithmetic, settles which bytes to read, lets choose_kind pick
// the entry kind, and reads one or two lists against their counts. Header values travel by name in
// Values, so the names in a plan must match those in its layout. The at-location delete does its
// own reading because its count word is fixed.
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
    bool whole_when_total_zero = false;   // the high-priority program's total_size 0
};

struct Kind {
    int32_t kind;
    std::string how;
    // When the kind was inferred from sizes that fit it in every record to
    // the end: how many records there are (all whole, all consistent).
    std::optional<size_t> clean = std::nullopt;
};

// The entries of a list: described, or (without text) counted alone when
// the kind's inference already found every record sound.
EntryRun read_entries(Out &out, const Wire &w, const Kind &kind, bool gen6, bool may_continue) {
    // Skips a second walk over records already measured. continues is false because clean is set
    // only when the records reached the end of the bytes.
    if (!out.text() && kind.clean) return EntryRun{*kind.clean, false};
    return print_entries(out, w, kind.kind, gen6, may_continue, 1, 2);
}

Kind choose_kind(const Context &ctx, const Values &v, const EntryPlan &plan, const Wire &entries) {
    // The sources are tried in order: the caller's fixed kind, the region lookup, then the record
    // sizes. Any non-zero kind counts as 1, and the first two leave clean unset, so those records
    // are still checked one by one.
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
    const Fit fit = sizes_fit(entries, plan.gen6);
    // Bytes left after the last whole record leave clean empty, so that print_entries runs even
    // without text and reports the tail.
    const auto clean = fit.to_end ? std::optional<size_t>(fit.records) : std::nullopt;
    if (fit.kind0 && fit.kind1) return {0, "not known; the sizes fit both kinds, read as kind 0", clean};
    if (fit.kind1) return {1, "not known; the sizes fit kind 1 only", clean};
    if (fit.kind0) return {0, "not known; the sizes fit kind 0 only", clean};
    // No clean count here: print_entries must visit the records to mark the sizes that disagree.
    return {0, "not known; the sizes fit neither kind, read as kind 0"};
}

void check_count(Out &out, const char *list, const char *count_name, uint32_t count,
                 size_t found, bool complete, bool dropped) {
    // A list that goes on in another segment cannot be held against the count for the whole
    // request.
    if (!complete) return;
    // Only a count of 0 is excused; a non-zero count is compared even when the flag is set.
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
    Wire slice(w.part(hlen));

    // Where this message's entry bytes sit in the request's whole entry payload.
    size_t at = 0;
    // A request without segments counts as its own first and last segment, and its whole entry
    // payload is what follows the header.
    bool first_seg = true, final_seg = true;
    size_t whole = slice.size();
    if (plan.segmented) {
        const uint32_t seg = v.get32("segment_num"), total = v.get32("total_size");
        final_seg = v.get32("final_seg") != 0;
        if (v.get32("final_seg") > 1) out.mark(1, "final_seg should be 0 or 1");
        // Must come before seg - 1 below, which would wrap to 4294967295 for segment 0.
        if (seg == 0) {
            out.mark(1, "inconsistent: segment_num 0 (segments count from 1)");
            return;
        }
        first_seg = seg == 1;
        // Every segment but the last is full, so segment 3 starts at entry byte 2 *
        // ACL_TCAM_SEG_MAX.
        at = size_t{seg - 1} * ACL_TCAM_SEG_MAX;
        // whole keeps the size of this message's entry bytes here, as total_size gives nothing to
        // compute it from.
        if (total == 0 && first_seg && final_seg && plan.whole_when_total_zero) {
            out.line(1, "total_size 0: the whole request in one message (the high-priority form)");
        } else {
            // Guards the unsigned subtraction below. total_size counts the header once, however
            // many segments repeat it: a header of hlen bytes and 100 entry bytes give hlen + 100.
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
            // The last segment must end exactly at whole; an earlier one must be full and end
            // before it. With whole at 2 * ACL_TCAM_SEG_MAX + 10, segments 1 and 2 are full and
            // segment 3 brings 10 bytes. A mismatch is marked and reading goes on.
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
        const Segments how = ctx.message.segments;
        // Returning before result.entries is set leaves it without a value, which tells the caller
        // that the entries come with a later segment.
        if (how == Segments::held && !final_seg) {
            out.line(1, "its entries are read with the request's last segment");
            return;
        }
        // The joined bytes start at entry byte 0, hence at a record boundary, so first_seg is set
        // to let the reading below go ahead. final_seg stays true, so the counts are checked in
        // full.
        if (how == Segments::last && final_seg && !first_seg) {
            slice = Wire(ctx.message.whole);
            out.line(1, "the whole request, joined from %" PRIu32 " segments: %zu entry bytes",
                     ctx.message.joined, slice.size());
            if (slice.size() != whole) {
                out.mark(1, "inconsistent: the joined segments bring %zu entry bytes, total_size "
                         "calls for %zu", slice.size(), whole);
            }
            first_seg = true;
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
        const EntryRun run = read_entries(out, slice, kind, plan.gen6, !final_seg);
        out.result.entries = run.records;
        // The test of the plan comes first, so flags matter only for requests that may drop their
        // count.
        check_count(out, plan.first_list, plan.count, v.get32(plan.count), run.records, complete,
                    plan.count_dropped_by_flag4 && (v.get32("flags") & 4u) != 0);
        return;
    }
    const uint32_t split = v.get32(plan.split);
    // The split is an offset into the entry bytes, not the message: with 100 entry bytes and a
    // split of 40, the lists hold bytes 0 to 39 and 40 to 99. A split equal to whole is valid and
    // leaves the second list empty.
    if (split > whole) {
        out.mark(1, "inconsistent: %s %" PRIu32 " is beyond the %zu entry bytes", plan.split, split,
                 whole);
        return;
    }
    const Wire one(slice.part(0, split));
    out.line(1, "%s (bytes 0 to %" PRIu32 "):", plan.first_list, split);
    // This message may end before the split, as a first segment read alone can. The first list is
    // then incomplete, its count is not checked, and the second list is not reached.
    const bool one_cut = one.size() < split;
    // Calls print_entries directly because the clean count covers both lists together and cannot
    // say how many records lie on each side of the split.
    const EntryRun run1 = print_entries(out, one, kind.kind, plan.gen6, one_cut, 1, 2);
    out.result.entries = run1.records;
    check_count(out, plan.first_list, plan.count, v.get32(plan.count), run1.records, !one_cut,
                false);
    if (one_cut) return;
    const Wire two(slice.part(split));
    out.line(1, "%s (bytes %" PRIu32 " to %zu):", plan.second_list, split, whole);
    const EntryRun run2 = print_entries(out, two, kind.kind, plan.gen6, !final_seg, 1, 2);
    out.result.entries = run1.records + run2.records;
    check_count(out, plan.second_list, plan.second_count, v.get32(plan.second_count),
                run2.records, complete, false);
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

}  // namespace

// 701 and 703 carry several headers; the flags and fixed values tell them apart.
void decode_program(Out &out, const Context &ctx, const Wire &w) {
    // The flags are read at a fixed offset before a layout is chosen. A message too short to hold
    // them gives 0 and is read as the plain form.
    const bool gen6 = (w.u32(18).value_or(0) & ACL_TCAM_GEN6_REQD_FLAG) != 0;
    EntryPlan plan;
    plan.header = gen6 ? Layout(kProgramGen6) : Layout(kProgram);
    plan.segmented = true;
    plan.gen6 = gen6;
    // Only the plain header accepts total_size 0; in a gen-6 header it is marked as less than the
    // header size.
    plan.whole_when_total_zero = !gen6;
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
    // The at-location form takes precedence: once its fixed words match, the gen-6 flag is ignored
    // and the records are read with the 12-byte head.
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
        // A differing repeat is marked, but the entries are still read.
        if (v.get("direction") != v.get("direction (again)") ||
            v.get("if_index") != v.get("if_index (again)") ||
            v.get("flags") != v.get("flags (again)")) {
            out.mark(1, "inconsistent: the location part does not repeat the header's fields");
        }
        const Wire rest(w.part(layout_size(kDeleteLoc)));
        const Kind kind = choose_kind(ctx, v, plan, rest);
        out.line(1, "entry kind %d (%s)", kind.kind, kind.how.c_str());
        out.line(1, "entries:");
        // Nothing continues in another message here, so a cut last record is marked as truncated.
        // The number found is reported without being compared with the count word.
        out.result.entries = read_entries(out, rest, kind, false, false).records;
        return;
    }
    decode_entry_request(out, ctx, w, plan);
}

// True means that a plan was found and applied, even if decoding stopped early at a mark; false
// sends decode_request to its byte dump.
bool decode_single_header_entry_request(Out &out, const Context &ctx, const Wire &w) {
    for (const auto &[opcode, plan] : kEntryPlans) {
        if (opcode == ctx.message.opcode) {
            decode_entry_request(out, ctx, w, plan);
            return true;
        }
    }
    return false;
}

}  // namespace acl::decoder
