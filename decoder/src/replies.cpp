// Replies: the status word and the fixed fields of each reply layout, then
// TLVs, dumped data or text.
#include <cinttypes>
#include <string>

#include "entries.h"
#include "internal.h"

namespace acl::decoder {
namespace {

// Turns a reply's bytes into indented output lines and into the status and entry count kept in
// out.result. decode_reply takes the layout from the matched request, prints the fixed fields,
// then picks one reading for the bytes behind them by the layout's tail kind; decode_tlvs serves
// one of those. The order matters: the status is stored before the check for incomplete fixed
// fields, so a reply cut short after its status word still yields it. Reads go through Wire, whose
// empty results become "short" or "truncated" marks.
void decode_tlvs(Out &out, const Wire &w, size_t at) {
    // The platform's TLV array: a reserved u16, the item count (u16), then
    // items of u16 type, u16 length and the value.
    const auto count = w.big(at + 2, 2);
    if (!count) {
        out.mark(1, "short: the TLV array at offset %zu has no room for its count", at);
        return;
    }
    out.line(1, "TLV array at offset %zu: %" PRIu64 " items", at, *count);
    // Items start right behind the 4-byte array header and follow each other without padding: with
    // at = 12 the first is at 16, and a 4-byte value puts the next at 24.
    size_t off = at + 4;
    for (uint64_t i = 0; i < *count; ++i) {
        const auto type = w.big(off, 2), len = w.big(off + 2, 2);
        if (!type || !len) {
            out.mark(2, "short: TLV %" PRIu64 " of %" PRIu64 " has no room for its type and length",
                     i + 1, *count);
            return;
        }
        const auto value_len = static_cast<size_t>(*len);  // at most 0xffff
        // Both reads above succeeded, so off + 4 is within the message and the subtraction for the
        // remaining bytes cannot wrap.
        if (!w.has(off + 4, value_len)) {
            out.mark(2, "truncated: TLV %" PRIu64 " (type %" PRIu64 ") says %" PRIu64
                     " value bytes, %zu remain", i + 1, *type, *len, w.size() - off - 4);
            return;
        }
        // The length is tested first because u32 checks against the message, not the item: a
        // 2-byte value would otherwise be shown with bytes of the next TLV.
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

}  // namespace

void decode_reply(Out &out, const Context &ctx, const Request *req, const Wire &w) {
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
        if (out.text()) {
            out.line(1, "status means: %s",
                     status_text(static_cast<uint32_t>(*st), ctx.options.status_name).c_str());
        }
    }
    // The tail starts at the end of the fixed fields, and the size subtractions below would wrap
    // on a shorter reply.
    if (!whole) return;
    const size_t fixed = layout_size(kind.fields);
    switch (kind.tail) {
        case Tail::unread:
            if (w.size() > fixed) {
                out.line(1, "%zu more bytes, not read by the library", w.size() - fixed);
                // The line above gives the full count, but at most 64 bytes are dumped.
                out.hex(2, "bytes", w.part(fixed, 64));
            }
            break;
        case Tail::tlvs:
            // tlv_beyond is where the first item would start, so the array header lies 4 bytes
            // before it. With tlv_beyond 16 the header is at 12, and a 16-byte reply is not read
            // as an array even if its count is 0.
            if (w.size() > kind.tlv_beyond) {
                decode_tlvs(out, w, kind.tlv_beyond - 4);
            } else if (w.size() > fixed) {
                out.line(1, "%zu more bytes, too few for a TLV array", w.size() - fixed);
            }
            break;
        case Tail::data: {
            // The records of the region back to back, each as the request
            // that programmed it carried it.
            const Wire data(w.part(fixed));
            out.line(1, "dumped data: %zu bytes", data.size());
            if (data.size() == 0) {
                out.result.entries = 0;
                break;
            }
            bool gen6 = false;
            int32_t entry_kind = 0;
            const char *how = "given";
            if (ctx.options.entry_kind) {
                // A given kind skips the size checks, so gen6 stays false on this path.
                entry_kind = *ctx.options.entry_kind != 0 ? 1 : 0;
            } else {
                Fit fit = sizes_fit(data, false);
                // Gen-6 sizes are tried only when neither kind fits the plain ones; if they fail
                // too, the plain result stands.
                if (!fit.kind0 && !fit.kind1) {
                    if (const Fit g = sizes_fit(data, true); g.kind0 || g.kind1) {
                        fit = g;
                        gen6 = true;
                    }
                }
                // Kind 1 is chosen only when it alone fits; both or neither give kind 0.
                entry_kind = !fit.kind0 && fit.kind1 ? 1 : 0;
                how = fit.kind0 && fit.kind1 ? "not known; the sizes fit both kinds, read as kind 0"
                      : fit.kind1            ? "not known; the sizes fit kind 1 only"
                      : fit.kind0            ? "not known; the sizes fit kind 0 only"
                                             : "not known; the sizes fit neither kind, read as kind 0";
            }
            out.line(1, "entry kind %d (%s)%s", entry_kind, how, gen6 ? ", gen-6 records" : "");
            out.line(1, "entries:");
            out.result.entries = print_entries(out, data, entry_kind, gen6, false, 1, 2).records;
            break;
        }
        case Tail::text: {
            const auto text = w.part(fixed);
            size_t n = 0;
            while (n < text.size() && text[n] != 0) ++n;
            // Copied as it is: the service's text is never a format.
            if (out.text()) {
                out.begin(1).str("text (").dec(n).str(" bytes): \"");
                out.str(std::string_view(reinterpret_cast<const char *>(text.data()), n)).str("\"");
                out.end();
            }
            // Reached without finding a NUL, which includes an empty text (n and size both 0).
            // Bytes after a NUL are not shown.
            if (n == text.size()) out.mark(1, "the text has no ending NUL byte");
            break;
        }
    }
}

}  // namespace acl::decoder
