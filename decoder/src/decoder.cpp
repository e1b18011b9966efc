// Decoder of the ACL TCAM service's requests and replies: the first line,
// the dispatch by opcode, and the status words in words.
#include "acl_tcam/decoder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace acl::decoder {

// Each handled case returns, so its decoder's output stands as the whole body; leaving the switch
// by break means the payload is shown as raw bytes instead.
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
            // False sends the message on to the raw dump, the same end as an opcode without a
            // case.
            if (decode_single_header_entry_request(out, ctx, w)) return;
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

void decode_into(Out &out, const Message &m, const Options &options) {
    const Request *req = find_request(m.opcode);
    const bool reply = m.direction == Direction::reply;
    const char *name = req != nullptr ? req->name : "unknown request";
    // Tests has_payload rather than an empty span: a reply with a payload of 0 bytes goes on to
    // decode_reply().
    if (reply && !m.has_payload) {
        out.line(0, "reply to %s (opcode %" PRIu32 ", 0x%" PRIx32 "), no payload", name, m.opcode,
                 m.opcode);
        // The mark is made even without text, because it also makes the result malformed; only the
        // costlier status wording is skipped.
        out.mark(1, "a reply without payload: the library's decoder reports %s",
                 out.text() ? status_text(ACL_TCAM_ERR_NO_PAYLOAD).c_str() : "");
        return;
    }
    out.line(0, "%s %s (opcode %" PRIu32 ", 0x%" PRIx32 "), %zu bytes", reply ? "reply to" : "request",
             name, m.opcode, m.opcode, m.bytes.size());
    const Wire w(m.bytes);
    const Context ctx{m, options};
    if (reply) {
        // req is null here for an unknown opcode.
        decode_reply(out, ctx, req, w);
    } else {
        decode_request(out, ctx, w);
    }
}

const char *request_name(uint32_t opcode) {
    const Request *r = find_request(opcode);
    return r != nullptr ? r->name : nullptr;
}

std::string status_text(uint32_t st, const StatusNameLookup &names) {
    char text[ACL_TCAM_STATUS_STR_LEN];
    // Room for two texts plus 16: "0x", eight digits, " (", ": ", ")" and the terminator are 2 + 8
    // + 2 + 2 + 1 + 1.
    char buf[2 * ACL_TCAM_STATUS_STR_LEN + 16];
    const char *said = acl_tcam_status_str(st, text, sizeof text);
    // Words the library does not name are the linecard's; the caller may
    // know their names.
    const char *name = nullptr;
    // Called without a buffer, the library gives the bare phrase, which can be compared; `said`
    // may carry the number as well. An empty `names` must be ruled out first, as calling it would
    // throw.
    if (names && std::strcmp(acl_tcam_status_str(st, nullptr, 0), "linecard status") == 0) {
        name = names(st);
    }
    if (name != nullptr) {
        // The precision cuts an overlong name from the caller, so the closing parenthesis still
        // fits.
        std::snprintf(buf, sizeof buf, "0x%" PRIx32 " (%s: %.*s)", st, said,
                      static_cast<int>(ACL_TCAM_STATUS_STR_LEN), name);
    } else {
        std::snprintf(buf, sizeof buf, "0x%" PRIx32 " (%s)", st, said);
    }
    return buf;
}

Result decode(const Message &m, const Options &options) {
    // The sink's address is never null, even when no sink is set; options must outlive `out`.
    Out out(options.text, &options.sink);
    // Must precede decoding, since the entry printer picks its format from this setting as it
    // writes.
    out.set_json(options.json_entries);
    decode_into(out, m, options);
    return out.finish();
}

}  // namespace acl::decoder
