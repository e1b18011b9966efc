// Entry records, field by field.
#include "entries.h"

#include <cinttypes>
#include <string_view>

#include "entry/catalogue.h"

namespace acl::decoder {
namespace {

const entry::Catalogue &catalogue(int32_t kind) { return entry::catalogue_of(kind); }

std::string_view value_label(entry::Value v) {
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
    if (with_added) n += entry::kAdditional.values_size(added);
    return n;
}

// One field's line: "field 3  FCID    255.252.255 (0x00fffcff)".
void print_value(Out &out, int depth, const Wire &rec, size_t off, size_t bit,
                 const entry::Field &f, std::string_view prefix) {
    out.begin(depth).str(prefix).str("field ").dec_padded(bit, 2).str(" ");
    const std::string_view label = value_label(f.value);
    if (f.value == entry::Value::none) {
        out.padded(label, 7).bytes(rec.part(off, f.size)).end();
        return;
    }
    out.padded(label, 7).str(" ");
    switch (f.value) {
        case entry::Value::uint8:
            out.dec(*rec.big(off, 1));
            break;
        case entry::Value::uint16: {
            const uint64_t v = *rec.big(off, 2);
            out.dec(v).str(" (0x").hex_digits(v, 4).str(")");
            break;
        }
        case entry::Value::integer: {
            const auto v = static_cast<uint32_t>(*rec.big(off, 4));
            out.dec_signed(static_cast<int32_t>(v)).str(" (0x").hex_digits(v, 8).str(")");
            break;
        }
        case entry::Value::vsan:
            out.dec(*rec.big(off, 4));
            break;
        case entry::Value::fcid: {
            // Stored port byte first: the word read little-endian is the FCID.
            const auto v = static_cast<uint32_t>(*rec.little(off, 4));
            out.dec((v >> 16) & 0xffu).str(".").dec((v >> 8) & 0xffu).str(".").dec(v & 0xffu);
            out.str(" (0x").hex_digits(v, 8).str(")");
            break;
        }
        case entry::Value::lun:
            out.str("0x").hex_digits(*rec.big(off, 8), 16);
            break;
        case entry::Value::none:
            break;
    }
    out.end();
}

// Prints the fields of one set of mask bits from off; false when the record
// ends first.
bool print_fields_of(Out &out, int depth, const Wire &rec, size_t &off, uint64_t mask,
                     const entry::Catalogue &c, const char *prefix) {
    for (uint64_t bits = mask; bits != 0; bits &= bits - 1) {
        const auto bit = static_cast<size_t>(__builtin_ctzll(bits));
        if (!rec.has(off, c[bit].size)) {
            out.mark(depth, "%sfield %zu (%u bytes at offset %zu) is beyond the record's %zu bytes",
                     prefix, bit, c[bit].size, off, rec.size());
            return false;
        }
        if (out.text()) print_value(out, depth, rec, off, bit, c[bit], prefix);
        off += c[bit].size;
    }
    return true;
}

}  // namespace

Fit sizes_fit(const Wire &w, bool gen6) {
    Fit fit;
    size_t off = 0;
    while (w.has(off, 4) && (fit.kind0 || fit.kind1)) {
        const uint32_t size = *w.u32(off);
        if (size < record_head(gen6) || !w.has(off, size)) break;  // judged when printed
        const uint64_t mask = *w.little(off + 4, 8);
        const uint64_t added = gen6 ? *w.little(off + 12, 8) : 0;
        const size_t head = record_head(gen6);
        if (size != head + values_needed(mask, added, entry::kKind0, gen6)) fit.kind0 = false;
        if (size != head + values_needed(mask, added, entry::kKind1, false)) fit.kind1 = false;
        off += size;
    }
    return fit;
}

EntryRun print_entries(Out &out, const Wire &w, int32_t kind, bool gen6, bool may_continue,
                       size_t first, int depth) {
    EntryRun run;
    const entry::Catalogue &cat = catalogue(kind);
    const bool with_added = gen6 && kind == 0;
    const size_t head = record_head(gen6);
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
        if (out.text()) {
            out.begin(depth).str("entry ").dec(n).str(": ").dec(size).str(" bytes, field_mask 0x");
            out.hex_digits(mask, 16);
            if (gen6) out.str(", additional_mask 0x").hex_digits(added, 16);
            out.end();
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
    return run;
}

}  // namespace acl::decoder
