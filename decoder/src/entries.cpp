// Entry records, field by field.
#include "entries.h"

#include <array>
#include <cinttypes>
#include <cstring>
#include <string_view>

#include "entry/catalogue.h"

namespace acl::decoder {
namespace {

// Reads entry records laid back to back: a size word, one or two masks, then the value bytes of
// each set mask bit from the lowest bit up. sizes_fit walks the records silently to see which
// kind's field sizes agree with their size words, while print_entries describes them through
// print_fields_of and print_value. Both compare a record's size with its head plus values_needed,
// and both step to the next record by the size word, so a record with an unusable size ends the
// walk. Labels and byte numbers are built at compile time to keep the field loop short.
constexpr const entry::Catalogue &catalogue(int32_t kind) { return entry::catalogue_of(kind); }

constexpr std::string_view value_label(entry::Value v) {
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

// Value bytes that a record's masks call for.
size_t values_needed(uint64_t mask, uint64_t added, const entry::Catalogue &c, bool with_added) {
    size_t n = c.values_size(mask);
    // Additional fields take bytes only in gen-6 records of kind 0; for kind 1 the callers pass
    // false even when the additional mask is set.
    if (with_added) n += entry::kAdditional.values_size(added);
    return n;
}

// "field 3  FCID    " for each field of a catalogue: the part of a field's
// line that depends on the field alone.  For a JSON writer:
// `field 3", "FCID", "` (after `["` and the prefix; the value and `"]`
// follow).
using Label = put::Short;
using Labels = std::array<Label, 64>;

constexpr Labels labels_of(const entry::Catalogue &c, bool json) {
    Labels out{};
    for (size_t bit = 0; bit < 64; ++bit) {
        Label &l = out[bit];
        size_t n = 0;
        const auto put = [&](std::string_view text) {
            for (char ch : text) l.text[n++] = ch;
        };
        put("field ");
        if (bit >= 10) l.text[n++] = static_cast<char>('0' + bit / 10);
        l.text[n++] = static_cast<char>('0' + bit % 10);
        const std::string_view v = value_label(c[bit].value);
        if (json) {
            put("\", \"");
            put(v);
            put("\", \"");
        } else {
            put(bit < 10 ? "  " : " ");
            put(v);
            for (size_t i = v.size(); i < 7; ++i) l.text[n++] = ' ';
            if (c[bit].value != entry::Value::none) l.text[n++] = ' ';
        }
        l.size = static_cast<uint8_t>(n);
    }
    return out;
}

// Text labels, then JSON ones, of kinds 0 and 1 and the additional fields.
constexpr std::array<std::array<Labels, 3>, 2> kLabels = {{
    {labels_of(entry::kKind0, false), labels_of(entry::kKind1, false), labels_of(entry::kAdditional, false)},
    {labels_of(entry::kKind0, true), labels_of(entry::kKind1, true), labels_of(entry::kAdditional, true)},
}};

const Labels &labels_for(const entry::Catalogue &c, bool json) {
    const auto &set = kLabels[json ? 1 : 0];
    return &c == &entry::kAdditional ? set[2] : &c == &entry::kKind1 ? set[1] : set[0];
}

// "0" to "255".
constexpr std::array<put::Short, 256> kBytes = [] {
    std::array<put::Short, 256> out{};
    for (size_t v = 0; v < 256; ++v) {
        put::Short &s = out[v];
        if (v >= 100) s.text[s.size++] = static_cast<char>('0' + v / 100);
        // The second % 10 drops the hundreds: for 205, 205 / 10 % 10 is 0, giving "2", "0", "5".
        if (v >= 10) s.text[s.size++] = static_cast<char>('0' + v / 10 % 10);
        s.text[s.size++] = static_cast<char>('0' + v % 10);
    }
    return out;
}();

// Longest line of a field: an indent, "additional ", the label and the
// longest value ("-2147483648 (0x80000000)", or eight bytes in hex).
constexpr size_t kFieldLineMax = 16 + 11 + sizeof(Label::text) + 32;

// Big-endian value of n bytes at b (the caller has checked they are there).
inline uint64_t big_at(const uint8_t *b, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
}

// One field's line: "field 3  FCID    255.252.255 (0x00fffcff)".  The field's
// slot is within the record.
// Inlined into the field loop: a million entries' fields go through it.
// With `inline_first` (JSON only), the field continues the entry's line:
// ", " before all but the first.
[[gnu::always_inline]] inline void print_value(Out &out, int depth, const Wire &rec, size_t off,
                                               const Label &label, const entry::Field &f,
                                               std::string_view prefix, bool *inline_first) {
    const uint8_t *slot = rec.part(off, f.size).data();
    char *p = out.room(kFieldLineMax + 8);
    if (inline_first != nullptr) {
        p = put::str(p, *inline_first ? "[\"" : ", [\"");
        *inline_first = false;
    } else if (out.json()) {
        p = put::str(p, "\x02[\"");
    } else {
        p = put::indent(p, depth);
    }
    p = put::str(p, prefix);
    p = put::short_str(p, label);
    switch (f.value) {
        case entry::Value::none: {
            char *at = p;
            p = put::bytes(p, rec.part(off, f.size));
            // In JSON, without the space before the first byte.
            if (out.json() && p > at) {
                std::memmove(at, at + 1, static_cast<size_t>(p - at - 1));
                --p;
            }
            break;
        }
        case entry::Value::uint8:
            p = put::short_str(p, kBytes[slot[0]]);
            break;
        case entry::Value::uint16: {
            const auto v = static_cast<uint32_t>(big_at(slot, 2));
            p = put::dec(p, v);
            p = put::hex(put::str(p, " (0x"), v, 4);
            *p++ = ')';
            break;
        }
        case entry::Value::integer: {
            const auto v = static_cast<uint32_t>(big_at(slot, 4));
            p = put::dec_signed(p, static_cast<int32_t>(v));
            p = put::hex(put::str(p, " (0x"), v, 8);
            *p++ = ')';
            break;
        }
        case entry::Value::vsan:
            p = put::dec(p, static_cast<uint32_t>(big_at(slot, 4)));
            break;
        case entry::Value::fcid: {
            // Stored port byte first: the word read little-endian is the FCID.
            const auto v = uint32_t{slot[0]} | uint32_t{slot[1]} << 8 | uint32_t{slot[2]} << 16 |
                           uint32_t{slot[3]} << 24;
            p = put::short_str(p, kBytes[(v >> 16) & 0xffu]);
            *p++ = '.';
            p = put::short_str(p, kBytes[(v >> 8) & 0xffu]);
            *p++ = '.';
            p = put::short_str(p, kBytes[v & 0xffu]);
            p = put::hex(put::str(p, " (0x"), v, 8);
            *p++ = ')';
            break;
        }
        case entry::Value::lun:
            p = put::hex(put::str(p, "0x"), big_at(slot, 8), 16);
            break;
    }
    if (out.json()) p = put::str(p, "\"]");
    if (inline_first != nullptr) {
        out.extend(p);
    } else {
        out.end(p);
    }
}

// Prints the fields of one set of mask bits from off; false when the record
// ends first.
bool print_fields_of(Out &out, int depth, const Wire &rec, size_t &off, uint64_t mask,
                     const entry::Catalogue &c, std::string_view prefix, bool *inline_first = nullptr) {
    const Labels &labels = labels_for(c, out.json());
    for (uint64_t bits = mask; bits != 0; bits &= bits - 1) {
        const auto bit = static_cast<size_t>(__builtin_ctzll(bits));
        if (!rec.has(off, c[bit].size)) {
            out.mark(depth, "%.*sfield %zu (%u bytes at offset %zu) is beyond the record's %zu bytes",
                     static_cast<int>(prefix.size()), prefix.data(), bit, c[bit].size, off, rec.size());
            return false;
        }
        if (out.text()) print_value(out, depth, rec, off, labels[bit], c[bit], prefix, inline_first);
        off += c[bit].size;
    }
    return true;
}

}  // namespace

Fit sizes_fit(const Wire &w, bool gen6) {
    Fit fit;
    size_t off = 0;
    // Empty input passes straight through: both kinds fit, no records, and to_end true.
    while (w.has(off, 4) && (fit.kind0 || fit.kind1)) {
        const uint32_t size = *w.u32(off);
        // Past this test the whole head is present, so the masks below can be dereferenced, and
        // size is at least 12 or 20, so the walk always moves forward.
        if (size < record_head(gen6) || !w.has(off, size)) break;  // judged when printed
        const uint64_t mask = *w.little(off + 4, 8);
        const uint64_t added = gen6 ? *w.little(off + 12, 8) : 0;
        const size_t head = record_head(gen6);
        // A gen-6 record whose mask calls for 8 bytes and whose additional mask calls for 4 must
        // say 32 under kind 0 (20 + 8 + 4) but 28 under kind 1, if both catalogues give the mask 8
        // bytes.
        if (size != head + values_needed(mask, added, entry::kKind0, gen6)) fit.kind0 = false;
        if (size != head + values_needed(mask, added, entry::kKind1, false)) fit.kind1 = false;
        off += size;
        ++fit.records;
    }
    fit.to_end = off == w.size();
    return fit;
}

EntryRun print_entries(Out &out, const Wire &w, int32_t kind, bool gen6, bool may_continue,
                       size_t first, int depth) {
    EntryRun run;
    const entry::Catalogue &cat = catalogue(kind);
    const bool with_added = gen6 && kind == 0;
    const size_t head = record_head(gen6);
    size_t off = 0;
    // For a JSON writer, sound records in a row are one line:
    // "\x03{...}, {...}, ..." up to the first record that is not.
    bool in_run = false;
    const auto sound = [&](size_t at) {
        if (!w.has(at, 4)) return false;
        const uint32_t sz = *w.u32(at);
        if (sz < head || !w.has(at, sz)) return false;
        const Wire r(w.part(at, sz));
        const uint64_t m = *r.little(4, 8), a = gen6 ? *r.little(12, 8) : 0;
        return head + values_needed(m, a, cat, with_added) == sz && !(gen6 && kind != 0 && a != 0);
    };
    while (off < w.size()) {
        const size_t n = first + run.records;
        if (in_run && !sound(off)) {
            out.end(out.room(0));
            in_run = false;
        }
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
        if (size < head) {
            out.mark(depth, "entry %zu at offset %zu: entry_size %" PRIu32
                     " is less than the %zu-byte record head", n, off, size, head);
            out.hex(depth + 1, "bytes", w.part(off, 64));
            return run;
        }
        const bool whole = w.has(off, size);
        const Wire rec(w.part(off, size));
        const uint64_t mask = rec.little(4, 8).value_or(0);
        const uint64_t added = gen6 ? rec.little(12, 8).value_or(0) : 0;
        // For a JSON writer, a sound record is one line: its object whole.
        if (out.text() && out.json() && (in_run || sound(off))) {
            char *p = put::str(out.room(160), in_run ? ", {\"entry\": " : "\x03{\"entry\": ");
            p = put::str(put::dec(p, n), ", \"head\": \"");
            p = put::str(put::dec(p, size), " bytes, field_mask 0x");
            p = put::hex(p, mask, 16);
            if (gen6) p = put::hex(put::str(p, ", additional_mask 0x"), added, 16);
            out.extend(put::str(p, "\", \"fields\": ["));
            bool first_field = true;
            size_t at = head;
            print_fields_of(out, depth + 1, rec, at, mask, cat, "", &first_field);
            if (with_added) print_fields_of(out, depth + 1, rec, at, added, entry::kAdditional, "additional ", &first_field);
            out.extend_piece(put::str(out.room(4), "]}"));
            in_run = true;
            ++run.records;
            off += size;
            continue;
        }
        if (out.text()) {
            char *p = out.room(160);
            p = out.json() ? put::str(p, "\x01{\"entry\": ") : put::str(put::indent(p, depth), "entry ");
            p = put::str(put::dec(p, n), out.json() ? ", \"head\": \"" : ": ");
            p = put::str(put::dec(p, size), " bytes, field_mask 0x");
            p = put::hex(p, mask, 16);
            if (gen6) p = put::hex(put::str(p, ", additional_mask 0x"), added, 16);
            if (out.json()) *p++ = '"';
            out.end(p);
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
        if (!rec.has(0, head)) return run;
        const size_t needed = head + values_needed(mask, added, cat, with_added);
        if (needed != size) {
            out.mark(depth + 1, "inconsistent: the masks call for %zu bytes, entry_size says %" PRIu32,
                     needed, size);
        }
        // Without text, the fields need a look only when they do not fit:
        // that look marks the one beyond the record.
        if (out.text() || needed > rec.size()) {
            size_t at = head;
            if (print_fields_of(out, depth + 1, rec, at, mask, cat, "") && gen6) {
                if (kind == 0) {
                    print_fields_of(out, depth + 1, rec, at, added, entry::kAdditional, "additional ");
                } else if (added != 0) {
                    out.line(depth + 1, "additional fields take no room in a kind-1 record");
                }
            }
        }
        if (!whole) return run;
        ++run.records;
        off += size;
    }
    if (in_run) out.end(out.room(0));
    return run;
}

}  // namespace acl::decoder
