// Update matching entries: the caller's entries behind the 18-byte update
// header, in one message (ordinary or high-priority SAP).  Also the sender
// shared with the move request and the decoder of the fixed reply part that
// answers every match-based request.
#include <array>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "requests/match_requests.h"
#include "requests/payload.h"
#include "requests/segments.h"
#include "transport/bytes.h"
#include "transport/console.h"
#include "transport/request.h"

namespace acl::requests {

namespace {

using request::Family;

// The ordinary and high-priority variants share opcode and header size. They differ in the name
// and in the SAP, which send_update compares to decide whether to override the destination.
constexpr Family kUpdate{"acl_tcam_send_update_matching_entries", ACL_TCAM_OPC_UPDATE_MATCHING,
                         ACL_TCAM_SAP, kUpdMatchHdr.size};
constexpr Family kUpdateHiPriority{"acl_tcam_send_update_matching_entries_hi_priority",
                                   ACL_TCAM_OPC_UPDATE_MATCHING, ACL_TCAM_SAP_HI_PRIO,
                                   kUpdMatchHdr.size};

// send_match_message takes the first layout.size bytes of a kMaxHeader buffer, and span::first is
// undefined beyond the buffer's end. The move layout passes through that function too, so it must
// fit as well.
static_assert(kMoveMatchHdr.size <= kMaxHeader);

constexpr int kLogError = 2;

// The TLV array behind the fixed reply part is looked at only in replies
// longer than 20 bytes, and ignored when it claims more than three items.
constexpr size_t kTlvMinReply = 21;
// A reply claiming three items is walked; one claiming four is logged and its array skipped, yet
// the parse still returns ACL_TCAM_OK.
constexpr uint32_t kMaxTlvs = 3;
// The TLV type whose word becomes tlv1_value; items of other types are passed over.
constexpr uint16_t kTlvResult = 1;

// Runs the send inside resolve_then, which supplies the destination address and the resolved
// interface index. The address arrives by value, so changing its SAP touches only this call's
// copy.
acl_tcam_status send_update(const Family &family, mts_handle handle, uint32_t tcam_instance,
                            uint32_t region_id, uint32_t if_index, uint32_t flags,
                            gen_queue *entries, uint32_t seq_num, mts_msg_ref *msg_ref) {
    return resolve_then(family, if_index, flags, [&](mts_addr dst, uint32_t resolved) {
        // The high-priority SAP whatever resolution chose; the node stays.
        if (family.sap == ACL_TCAM_SAP_HI_PRIO) dst.sap = family.sap;
        // The initializers are positional, so their order must follow MatchRequest. The 0 is the
        // destination region, which an update does not have, and the index is the resolved one,
        // not the caller's if_index.
        const MatchRequest req{tcam_instance, region_id, 0,      resolved,
                               flags,         entries,   seq_num, msg_ref};
        return send_match_message(family, kUpdMatchHdr, handle, dst, req);
    });
}

}  // namespace

// Assembles the entries first, then builds the header, prints it and sends both parts. A null
// queue or a failed assembly therefore returns before anything is printed or sent. The payload is
// a local object, so it outlives the send call but not this function.
acl_tcam_status send_match_message(const Family &family, const MatchHeader &layout,
                                   mts_handle handle, const mts_addr &dst,
                                   const MatchRequest &req) {
    if (req.entries == nullptr) return ACL_TCAM_ERR_INVALID_ARG;

    OwnedPayload payload;
    if (const acl_tcam_status st = payload.assemble(req.entries); st != ACL_TCAM_OK) return st;

    // Zero-filled, so a header byte that no field covers goes out as zero and not as stack
    // contents.
    std::array<std::byte, kMaxHeader> buf{};
    const std::span<std::byte> hdr = std::span(buf).first(layout.size);
    put(hdr, layout.num_entries, req.entries->count);
    put(hdr, layout.tcam_instance, req.tcam_instance);
    put(hdr, layout.region_id, req.region_id);
    put(hdr, layout.dest_region_id, req.dest_region_id);
    put(hdr, layout.if_index, req.if_index);
    put(hdr, layout.flags, req.flags);
    put(hdr, layout.seq_num, req.seq_num);

    // The instance line shows the whole argument, the region lines the bytes sent.
    console::line("TCAM Instance : %d\n", as_int(req.tcam_instance));
    // A layout with a destination region prints a source and destination pair; otherwise a single
    // region line is printed.
    if (layout.dest_region_id.present()) {
        console::line("src region_id : %d\n", as_int(get(hdr, layout.region_id)));
        console::line("dest region_id: %d\n", as_int(get(hdr, layout.dest_region_id)));
    } else {
        console::line("region_id     : %d\n", as_int(get(hdr, layout.region_id)));
    }
    console::line("ifIndex       : %x\n", req.if_index);
    console::line("Num Entries   : %d\n", as_int(req.entries->count));
    console::line("Flags         : %x\n", req.flags);
    console::line("Sequence Num  : %d\n", as_int(req.seq_num));
    print_sizes(static_cast<uint32_t>(layout.size), payload.size());

    // Overwrites the plain index stored earlier with its wire form. This comes after the console
    // lines, which show the index unconverted.
    put(hdr, layout.if_index, hton_if_index(req.if_index));
    mts_send_opts opts{};
    opts.mode = kSendMode;
    return send_scattered(handle, dst, family.opcode, hdr, payload.bytes(), req.msg_ref, opts);
}

// Writes out and payload only on success. The payload view starts at the fixed part, not behind
// it, so a caller adds kMatchReply.size to reach the TLVs. It owns nothing and must not be used
// after the reply's bytes are gone.
acl_tcam_status decode_match_reply(mts_msg_ref *reply, MatchReply &out,
                                   std::span<const std::byte> &payload) {
    std::span<const std::byte> data;
    if (!request::reply_payload(reply, kMatchReply.size, data)) return ACL_TCAM_ERR_NO_PAYLOAD;
    out.reply_word0 = get(data, kMatchReply.reply_word0);
    out.status = get(data, kMatchReply.status);
    out.seq_num = get(data, kMatchReply.seq_num);
    payload = data;
    return ACL_TCAM_OK;
}

// The return value tells only whether the reply could be decoded; the result carried in the reply
// is in *status. On failure the three outputs keep their old values and nothing is printed.
acl_tcam_status parse_fixed_match_reply(mts_msg_ref *reply, uint32_t *seq_num, uint32_t *status,
                                        uint32_t *reply_word0) {
    MatchReply r;
    std::span<const std::byte> payload;
    if (const acl_tcam_status st = decode_match_reply(reply, r, payload); st != ACL_TCAM_OK) {
        return st;
    }
    *status = r.status;
    *seq_num = r.seq_num;
    *reply_word0 = r.reply_word0;
    console::line("Seq#   : %d\n", as_int(r.seq_num));
    return ACL_TCAM_OK;
}

}  // namespace acl::requests

extern "C" {

// Returns the outcome of the send alone; the reply is decoded separately by
// acl_tcam_parse_update_matching_entries.
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, gen_queue *entries, uint32_t seq_num, mts_msg_ref *msg_ref) {
    return acl::requests::send_update(acl::requests::kUpdate, handle, tcam_instance, region_id,
                                      if_index, flags, entries, seq_num, msg_ref);
}

// Takes the same path as the ordinary send, but the family makes send_update replace the resolved
// SAP.
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_matching_entries_hi_priority(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, gen_queue *entries, uint32_t seq_num, mts_msg_ref *msg_ref) {
    return acl::requests::send_update(acl::requests::kUpdateHiPriority, handle, tcam_instance,
                                      region_id, if_index, flags, entries, seq_num, msg_ref);
}

// Clears *tlv1_value before decoding, so it is 0 even on failure, while the other outputs change
// only once the fixed part is decoded. After that point every path returns ACL_TCAM_OK, so a 0 may
// mean either no usable result TLV or a result of 0.
ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_matching_entries(mts_msg_ref *reply,
                                                                    uint32_t *seq_num,
                                                                    uint32_t *status,
                                                                    uint32_t *tlv1_value,
                                                                    uint32_t *reply_word0) {
    using namespace acl::requests;
    *tlv1_value = 0;
    MatchReply r;
    std::span<const std::byte> payload;
    if (const acl_tcam_status st = decode_match_reply(reply, r, payload); st != ACL_TCAM_OK) {
        return st;
    }
    *status = r.status;
    *seq_num = r.seq_num;
    *reply_word0 = r.reply_word0;
    // A reply of exactly 20 bytes ends here with *tlv1_value still 0.
    if (payload.size() < kTlvMinReply) return ACL_TCAM_OK;

    const std::byte *tlvs = payload.data() + kMatchReply.size;
    const uint32_t count = tlv_array_get_num_tlvs(tlvs, 1);
    if (count > kMaxTlvs) {
        norv_syslog(kLogError, "num_tlv greater than 1, num_tlv is %d\n", as_int(count));
        return ACL_TCAM_OK;
    }
    // Carries the position from one tlv_array_get_next_tlv call to the next, so it must live
    // outside the loop.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t type = 0;
        uint16_t len = 0;
        const void *value = nullptr;
        // A failed step ends the walk but keeps a value already found.
        if (tlv_array_get_next_tlv(tlvs, &type, &len, &value, 1, &cursor) != 0) break;
        uint32_t word = 0;
        // The word is taken only if tlv_word accepts it against the payload's bounds. With several
        // result items the last accepted one wins: types 1, 5, 1 holding 7, 9, 8 give 8.
        if (type == kTlvResult && acl::request::tlv_word(payload, value, len, word)) {
            *tlv1_value = word;
        }
    }
    return ACL_TCAM_OK;
}

// Hands sync_call one step that sends and one that parses, using the ordinary SAP. The sequence
// number sent is 0.
ACL_TCAM_API acl_tcam_status acl_tcam_update_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t *tlv1_value, uint32_t *reply_word0, uint32_t flags, gen_queue *entries) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_update_matching_entries(handle, tcam_instance, region_id,
                                                         if_index, flags, entries, 0, req);
        },
        [&](mts_msg_ref *reply, uint32_t *status) {
            // Needed only because the parser writes a sequence number; the value is dropped, as
            // the caller has no output for it.
            uint32_t seq = 0;
            return acl_tcam_parse_update_matching_entries(reply, &seq, status, tlv1_value,
                                                          reply_word0);
        });
}

}  // extern "C"
