// Update-match-and-program entries: entries to match and delete, then
// entries to program, in one payload behind the 42-byte header, sent in
// segments of at most ACL_TCAM_SEG_MAX payload bytes.
#include <array>
#include <cstdio>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "requests/match_requests.h"
#include "requests/payload.h"
#include "requests/segments.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// The name and SAP go to resolution through this constant, while the opcode is read from it again
// when the segments are sent.
constexpr Family kUpdMatchProg{"acl_tcam_send_upd_match_and_program_entries",
                               ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM, ACL_TCAM_SAP,
                               kUpdMatchProgHdr.size};

// Lets either list be null: its count goes into the header as 0 without the pointer being
// followed.
uint32_t count_of(const gen_queue *q) { return q != nullptr ? q->count : 0; }

// Filled from a brace list in the send function, so the order of members matters. The two queues
// are adjacent and of one type; swapping them would compile and turn entries to program into
// entries to delete.
struct UpdMatchProg {
    uint32_t tcam_instance, region_id, if_index, vsan, flags;
    gen_queue *del_match_entries, *prog_entries;
    uint32_t seq_num;
    mts_msg_ref *msg_ref;
};

// The request once its destination is known.
acl_tcam_status send_resolved(mts_handle handle, const mts_addr &dst, const UpdMatchProg &a) {
    const UpdMatchProgHeader &layout = kUpdMatchProgHdr;
    std::array<std::byte, kUpdMatchProgHdr.size> hdr{};

    // Where the entries to program begin in the combined payload.
    uint32_t prog_offset = 0;
    // The offset equals the byte size of the delete-match entries. If three of them take 120 bytes
    // and two program entries take 80, the offset is 120, the counts are 3 and 2, and the payload
    // is 200 bytes.
    if (const acl_tcam_status st = sum_entry_sizes(a.del_match_entries, prog_offset);
        st != ACL_TCAM_OK) {
        return st;
    }
    const uint32_t num_del = count_of(a.del_match_entries);
    const uint32_t num_prog = count_of(a.prog_entries);
    put(hdr, layout.prog_offset, prog_offset);
    put(hdr, layout.num_del_match_entries, num_del);
    put(hdr, layout.num_prog_entries, num_prog);

    OwnedPayload payload;
    // Delete-match entries go first because prog_offset was measured from them; the order here and
    // the list given to sum_entry_sizes must change together.
    if (const acl_tcam_status st = payload.assemble(a.del_match_entries, a.prog_entries);
        st != ACL_TCAM_OK) {
        return st;
    }

    // A plain value that is replaced by the converted index before sending.
    put(hdr, layout.if_index, a.if_index);
    put(hdr, layout.seq_num, a.seq_num);
    put(hdr, layout.tcam_instance, a.tcam_instance);
    put(hdr, layout.region_id, a.region_id);
    put(hdr, layout.flags, a.flags);
    put(hdr, layout.vsan, a.vsan);

    std::printf("TCAM Instance : %d\n", as_int(a.tcam_instance));
    std::printf("region_id     : %d\n", as_int(get(hdr, layout.region_id)));
    std::printf("ifIndex       : %x\n", a.if_index);
    std::printf("Num Prog Entries : %d\n", as_int(num_prog));
    std::printf("Num Del Match Entries : %d\n", as_int(num_del));
    std::printf("Prog Offset   : %d\n", as_int(prog_offset));
    std::printf("Flags         : %x\n", a.flags);
    std::printf("Sequence Num  : %d\n", as_int(a.seq_num));
    std::printf("Header Size   : %d\n", as_int(static_cast<uint32_t>(layout.size)));
    // The two parts of the combined payload: delete-match, then program.
    std::printf("Payload 1 Size: %d\n", as_int(prog_offset));
    // Gives 200 - 120 = 80 for the sizes above, the bytes of the program entries.
    std::printf("Payload 2 Size: %d\n", as_int(payload.size() - prog_offset));

    // Comes before the segment loop, which does not touch this field, so a single conversion
    // serves all segments.
    put(hdr, layout.if_index, hton_if_index(a.if_index));
    // The whole request and not one segment: 42 + 200 gives 242, repeated in each segment's
    // header.
    put(hdr, layout.total_size, static_cast<uint32_t>(layout.size) + payload.size());

    // Unlike the program request, the options do not mark the messages as
    // segmented: the header alone tells the linecard.
    mts_send_opts opts{};
    opts.mode = kSendMode;
    // Holds pointers and spans to locals of this function. That is enough because send_segments
    // finishes its loop before returning. The console batch is left at its null default, as the
    // lines above were printed directly.
    const SegmentedRequest seg_req{handle,           &dst,            kUpdMatchProg.opcode,
                                   hdr,              layout.segment_num, layout.final_seg,
                                   payload.bytes(),  &opts,           a.msg_ref};
    return send_segments(seg_req, nullptr, nullptr);
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_upd_match_and_program_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *del_match_entries, gen_queue *prog_entries,
    uint32_t seq_num, mts_msg_ref *msg_ref) {
    // Resolution runs first, and the callback builds the request with the resolved index in place
    // of the caller's.
    return resolve_then(kUpdMatchProg, if_index, flags, [&](const mts_addr &dst, uint32_t resolved) {
        return send_resolved(handle, dst,
                             {tcam_instance, region_id, resolved, vsan, flags, del_match_entries,
                              prog_entries, seq_num, msg_ref});
    });
}

// Uses the fixed match-reply parser, which also fills reply_word0, unlike the at-location parser
// with its status and sequence number alone.
ACL_TCAM_API acl_tcam_status acl_tcam_parse_upd_match_and_program_entries(mts_msg_ref *reply,
                                                                          uint32_t *seq_num,
                                                                          uint32_t *status,
                                                                          uint32_t *reply_word0) {
    return parse_fixed_match_reply(reply, seq_num, status, reply_word0);
}

// Here reply_word0 stands before flags, whereas the parse function takes it last.
ACL_TCAM_API acl_tcam_status acl_tcam_upd_match_and_program_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t *reply_word0, uint32_t flags, gen_queue *del_match_entries,
    gen_queue *prog_entries) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            // Sequence number 0 is sent, and the reference from sync_call goes with the final
            // segment, so one reply answers the whole request.
            return acl_tcam_send_upd_match_and_program_entries(handle, tcam_instance, region_id,
                                                               if_index, vsan, flags,
                                                               del_match_entries, prog_entries, 0,
                                                               req);
        },
        [&](mts_msg_ref *reply, uint32_t *status) {
            // The reply's sequence number is dropped, but reply_word0 is the caller's own pointer
            // and is filled by the parser. This lambda captures by reference to reach it.
            uint32_t seq = 0;
            return acl_tcam_parse_upd_match_and_program_entries(reply, &seq, status,
                                                                reply_word0);
        });
}

}  // extern "C"
