// Program entries: the caller's entries behind the 38-byte program header,
// in segments (ordinary) or in one message to the high-priority SAP.
#include <array>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "requests/payload.h"
#include "requests/segments.h"
#include "transport/bytes.h"
#include "transport/console.h"
#include "transport/request.h"

namespace acl::requests {

namespace {

using request::Family;

// Opcode and header size match the high-priority family below; the two requests differ in SAP and
// in how the payload is split, not in header layout.
constexpr Family kProgram{"acl_tcam_send_program_entries", ACL_TCAM_OPC_PROGRAM_ENTRIES,
                          ACL_TCAM_SAP, kProgramHdr.size};
constexpr Family kProgramHiPriority{"acl_tcam_send_program_entries_hi_priority",
                                    ACL_TCAM_OPC_PROGRAM_ENTRIES, ACL_TCAM_SAP_HI_PRIO,
                                    kProgramHdr.size};

// Fills every field the caller's arguments give; segment fields stay 0.
void fill(std::span<std::byte> hdr, const ProgramHeader &layout, const EntryRequest &req) {
    // Reads req.entries->count without a test, so both senders reject a null list before calling
    // this. The segment number, final flag and total size are left to the sender, since their
    // values depend on how the payload is sent.
    put(hdr, layout.seq_num, req.seq_num);
    put(hdr, layout.tcam_instance, req.tcam_instance);
    put(hdr, layout.region_id, req.region_id);
    put(hdr, layout.flags, req.flags);
    put(hdr, layout.gen6_word, req.gen6_word);
    put(hdr, layout.num_entries, req.entries->count);
    // Stored unconverted here. Each sender overwrites the field with the hton_if_index form after
    // printing and before sending.
    put(hdr, layout.if_index, req.if_index);
    put(hdr, layout.vsan, req.vsan);
}

// The field lines both program senders print after assembling the payload.
void print_fields(console::Batch &lines, std::span<const std::byte> hdr,
                  const ProgramHeader &layout, const EntryRequest &req) {
    // Instance and region are read back from the header and the other values come from the
    // request, so the header must be filled before this is called.
    lines.line("TCAM  Instance: %d\n", as_int(get(hdr, layout.tcam_instance)));
    lines.line("Num Entries   : %d\n", as_int(req.entries->count));
    lines.line("region_id     : %d\n", as_int(get(hdr, layout.region_id)));
    lines.line("ifIndex       : %x\n", req.if_index);
    lines.line("VSAN Num      : %d\n", as_int(req.vsan));
    lines.line("Flags         : %x\n", req.flags);
    lines.line("Sequence Num  : %d\n", as_int(req.seq_num));
}

// SAP of a high-priority program request.  Only a destination resolved from
// the interface can be the IPS service: resolution has then already asked
// whether the card is an IPS linecard and the interface not of the ordinary
// type, and chose the IPS SAP, whose high-priority twin is 1473.  Group nodes
// and caller's nodes were never asked about, and get 940.
uint32_t hi_priority_sap(const mts_addr &resolved) {
    return resolved.sap == ACL_TCAM_SAP_IPS ? ACL_TCAM_SAP_IPS_HI_PRIO : ACL_TCAM_SAP_HI_PRIO;
}

// The high-priority request: the whole payload in one message.
acl_tcam_status send_program_one_message(mts_handle handle, const mts_addr &dst,
                                         const EntryRequest &req) {
    // Must precede fill, which reads the entry count through this pointer.
    if (req.entries == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    const ProgramHeader &layout = kProgramHdr;
    std::array<std::byte, kProgramHdr.size> hdr{};
    fill(hdr, layout, req);
    // One message: it is its own first and final segment; total_size stays 0.
    put(hdr, layout.segment_num, 1);
    put(hdr, layout.final_seg, 1);

    // Gathers the console lines of the whole request, including those that assembly adds, so that
    // they can be handed on together just before the message leaves.
    console::Batch lines;
    OwnedPayload payload;
    if (const acl_tcam_status st = payload.assemble(req.entries, lines); st != ACL_TCAM_OK) {
        return st;
    }

    print_fields(lines, hdr, layout, req);
    print_sizes(lines, static_cast<uint32_t>(layout.size), payload.size());

    mts_send_opts opts{};
    opts.mode = kSendMode;
    // The last change to the header before it is sent. fill stored the plain index, and sending
    // without this step would put that form on the wire.
    put(hdr, layout.if_index, hton_if_index(req.if_index));
    // Passing the batch makes send_scattered flush it ahead of the transport call, so the
    // request's lines come before anything the transport prints.
    return send_scattered(handle, dst, kProgramHiPriority.opcode, hdr, payload.bytes(),
                          req.msg_ref, opts, &lines);
}

}  // namespace

void print_sizes(console::Batch &lines, uint32_t header_size, uint32_t payload_size) {
    lines.line("Header Size   : %d\n", as_int(header_size));
    lines.line("Payload Size  : %d\n", as_int(payload_size));
}

// For callers without a batch of their own, such as the at-location sender. The local batch is not
// flushed explicitly, so its lines depend on the batch's destructor to come out.
void print_sizes(uint32_t header_size, uint32_t payload_size) {
    console::Batch lines;
    print_sizes(lines, header_size, payload_size);
}

// Family and layout are parameters, so another request with the same fields in a different
// arrangement can share this path. The layout decides the header size and the field positions, and
// the family supplies the opcode.
acl_tcam_status send_program_segmented(const Family &family, const ProgramHeader &layout,
                                       mts_handle handle, const mts_addr &dst,
                                       const EntryRequest &req) {
    if (req.entries == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
    std::array<std::byte, kMaxHeader> buf{};
    // The buffer is sized for the longest header and cut to this layout's size. layout.size must
    // not exceed kMaxHeader, or first() is outside its precondition. The span refers to buf, so
    // later puts through hdr change the bytes that are sent.
    const std::span<std::byte> hdr = std::span(buf).first(layout.size);
    fill(hdr, layout, req);

    console::Batch lines;
    OwnedPayload payload;
    if (const acl_tcam_status st = payload.assemble(req.entries, lines); st != ACL_TCAM_OK) {
        return st;
    }

    print_fields(lines, hdr, layout, req);
    lines.line("Total Size    : %d\n", as_int(payload.size()));

    mts_send_opts opts{};
    opts.mode = kSendMode;
    // Marks the messages as segmented in the send options too, even when the payload fits into a
    // single segment.
    opts.segmented = 1;
    // Cannot wrap: payload assembly leaves room for the longest header.
    put(hdr, layout.total_size, static_cast<uint32_t>(layout.size) + payload.size());
    // Done once, outside the segment loop: send_segments rewrites just the segment number and
    // final flag, so the converted index and the total size repeat unchanged in each segment. With
    // the 38-byte header and 1000 payload bytes, each segment carries a total of 1038.
    put(hdr, layout.if_index, hton_if_index(req.if_index));

    const SegmentedRequest seg_req{handle,           &dst,
                                   family.opcode,    hdr,
                                   layout.segment_num, layout.final_seg,
                                   payload.bytes(),  &opts,
                                   req.msg_ref,      &lines};
    // Runs before each segment is sent, and the send then flushes the batch. The first flush
    // therefore carries the request's field lines and segment 1, and later flushes carry one
    // segment's lines each.
    return send_segments(seg_req, [&layout, &lines](const Segment &s) {
        print_sizes(lines, static_cast<uint32_t>(layout.size), s.length);
        lines.line("final Seg     : %d\n", as_int(s.final_seg));
        lines.line("Segment Num   : %d\n", as_int(s.number));
    });
}

}  // namespace acl::requests

using acl::requests::EntryRequest;

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num, mts_msg_ref *msg_ref) {
    using namespace acl::requests;
    return resolve_then(kProgram, if_index, flags, [&](const mts_addr &dst, uint32_t resolved) {
        // Uses the resolved interface index in place of the caller's. The 0 after flags is
        // gen6_word, which this request does not set.
        const EntryRequest req{tcam_instance, region_id, resolved, vsan, flags, 0,
                               entries,       seq_num,   msg_ref};
        return send_program_segmented(kProgram, kProgramHdr, handle, dst, req);
    });
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_hi_priority(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num, mts_msg_ref *msg_ref) {
    using namespace acl::requests;
    return resolve_then(kProgramHiPriority, if_index, flags,
                        [&](const mts_addr &resolved, uint32_t if_resolved) {
                            // A copy, because the resolved address is const here. The node is kept
                            // and only the SAP is replaced.
                            mts_addr dst = resolved;
                            dst.sap = hi_priority_sap(resolved);
                            const EntryRequest req{tcam_instance, region_id, if_resolved, vsan,
                                                   flags,         0,         entries,     seq_num,
                                                   msg_ref};
                            return send_program_one_message(handle, dst, req);
                        });
}

// Both TLV outputs are set before anything is decoded, so they hold 0xffffffff and 0 when decoding
// fails, when the reply has no TLVs and when a type is absent. The two pointers must not be null.
ACL_TCAM_API acl_tcam_status acl_tcam_parse_program_entries(mts_msg_ref *reply,
                                                            uint32_t *seq_num,
                                                            uint32_t *tlv0_value,
                                                            uint32_t *tlv1_value,
                                                            uint32_t *status) {
    *tlv0_value = 0xffffffffu;
    *tlv1_value = 0;
    if (const acl_tcam_status st = acl::request::decode_status_seq(reply, seq_num, status);
        st != ACL_TCAM_OK) {
        return st;
    }
    // Optional TLV array at offset 12, looked at only beyond 16 bytes.
    constexpr size_t kTlvOffset = 12;
    // A reply of 16 bytes is complete without TLVs; 17 is the shortest one in which the array is
    // looked at.
    constexpr size_t kTlvMinReply = 17;
    std::span<const std::byte> data;
    // A reply too short for TLVs is not an error: status and sequence number are already decoded,
    // so the defaults stay and the call succeeds.
    if (!acl::request::reply_payload(reply, kTlvMinReply, data)) return ACL_TCAM_OK;
    const std::byte *tlvs = data.data() + kTlvOffset;
    const uint32_t count = tlv_array_get_num_tlvs(tlvs, 1);
    // Holds the position between calls to tlv_array_get_next_tlv, so it has to start at 0 and live
    // outside the loop.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t type = 0;
        uint16_t len = 0;
        const void *value = nullptr;
        // A TLV that cannot be read ends the walk without failing the call; values taken from
        // earlier TLVs are kept.
        if (tlv_array_get_next_tlv(tlvs, &type, &len, &value, 1, &cursor) != 0) break;
        uint32_t word = 0;
        // Other types are passed over, and an output changes only if tlv_word accepts the value.
        // If a type occurs twice, the later accepted one wins.
        if ((type == 0 || type == 1) && acl::request::tlv_word(data, value, len, word)) {
            *(type == 0 ? tlv0_value : tlv1_value) = word;
        }
    }
    return ACL_TCAM_OK;
}

ACL_TCAM_API acl_tcam_status acl_tcam_program_entries(mts_handle handle, uint32_t tcam_instance,
                                                      uint32_t region_id, uint32_t if_index,
                                                      uint32_t vsan, uint32_t flags,
                                                      gen_queue *entries) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            // Sends on the segmented path with sequence number 0; the reference from sync_call
            // travels with the final segment.
            return acl_tcam_send_program_entries(handle, tcam_instance, region_id, if_index, vsan,
                                                 flags, entries, 0, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            // The parser writes through these pointers, so locals are needed even though sequence
            // number and TLV values are dropped. A caller who wants the TLV values has to use the
            // send and parse functions separately.
            uint32_t seq = 0, tlv0 = 0, tlv1 = 0;
            return acl_tcam_parse_program_entries(reply, &seq, &tlv0, &tlv1, status);
        });
}

}  // extern "C"
