// Program entries at location: the caller's entries behind the 26-byte
// at-location header, in one message (ordinary or high-priority SAP).
#include <array>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "requests/payload.h"
#include "requests/segments.h"
#include "transport/console.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// Both variants use the same opcode and header size and differ only in the name and the SAP, so a
// change to the message layout reaches both through kProgramLocHdr.
constexpr Family kAtLocation{"acl_tcam_send_program_entries_at_location",
                             ACL_TCAM_OPC_PROGRAM_AT_LOCATION, ACL_TCAM_SAP, kProgramLocHdr.size};
constexpr Family kAtLocationHiPriority{"acl_tcam_send_program_entries_at_location_hi_priority",
                                       ACL_TCAM_OPC_PROGRAM_AT_LOCATION, ACL_TCAM_SAP_HI_PRIO,
                                       kProgramLocHdr.size};

// The entry points below fill this with brace lists, so the member order must match those lists.
// The first six members share one type, and two swapped values would still compile and go out in
// the wrong header fields.
struct AtLocation {
    uint32_t if_index, tcam_instance, region_id, top2bottom, location, flags;
    gen_queue *entries;
    uint32_t seq_num;
    mts_msg_ref *msg_ref;
};

// The request once its destination is known.
acl_tcam_status send_resolved(const Family &family, mts_handle handle, const mts_addr &dst,
                              const AtLocation &a) {
    // This has to come before a.entries->count is read for the header. A list that is empty but
    // not null passes the test and is left to payload assembly.
    if (a.entries == nullptr) return ACL_TCAM_ERR_INVALID_ARG;

    OwnedPayload payload;
    // Assembly comes before the send, so a failure returns its status with no message sent. The
    // payload is a local of this function because bytes() must stay valid until send_scattered
    // returns.
    if (const acl_tcam_status st = payload.assemble(a.entries); st != ACL_TCAM_OK) return st;

    const ProgramLocHeader &layout = kProgramLocHdr;
    // Zero-filled, so a header byte that no put below covers goes out as 0 and not as leftover
    // stack content.
    std::array<std::byte, kProgramLocHdr.size> hdr{};
    put(hdr, layout.num_entries, a.entries->count);
    put(hdr, layout.if_index, a.if_index);
    put(hdr, layout.seq_num, a.seq_num);
    put(hdr, layout.tcam_instance, a.tcam_instance);
    put(hdr, layout.region_id, a.region_id);
    put(hdr, layout.top2bottom, a.top2bottom);
    put(hdr, layout.flags, a.flags);

    // Read back from the header, so this line shows what the field holds after put; lines such as
    // Flags print the argument itself.
    acl::console::line("TCAM  Instance: %d\n", as_int(get(hdr, layout.tcam_instance)));
    acl::console::line("Num Entries   : %d\n", as_int(a.entries->count));
    acl::console::line("location      : %d\n", as_int(a.location));
    acl::console::line("region_id     : %d\n", as_int(get(hdr, layout.region_id)));
    acl::console::line("ifIndex       : %x\n", a.if_index);
    acl::console::line("Flags         : %x\n", a.flags);
    acl::console::line("Top2Bottom    : %d\n", as_int(a.top2bottom));
    acl::console::line("Sequence Num  : %d\n", as_int(a.seq_num));
    print_sizes(static_cast<uint32_t>(layout.size), payload.size());

    mts_send_opts opts{};
    opts.mode = kSendMode;
    acl::console::line("Number of IOVEC buffers: %d\n", as_int(kScatterCount));
    put(hdr, layout.location, a.location);
    // Replaces the index stored above with its converted form. The argument a.if_index stays
    // unconverted, which is why the ifIndex line prints the plain value.
    put(hdr, layout.if_index, hton_if_index(a.if_index));
    return send_scattered(handle, dst, family.opcode, hdr, payload.bytes(), a.msg_ref, opts);
}

// Takes the arguments by value because the callback changes them: the resolved interface index
// replaces the caller's before the header is built.
acl_tcam_status send_at_location(const Family &family, bool hi_priority, mts_handle handle,
                                 AtLocation a) {
    // The callback receives the address by value, so it can change the SAP in its own copy. It
    // captures this function's locals by reference and therefore has to run before the function
    // returns.
    return resolve_then(family, a.if_index, a.flags, [&](mts_addr dst, uint32_t resolved) {
        a.if_index = resolved;
        if (hi_priority) dst.sap = family.sap;  // whatever resolution chose; the node stays
        return send_resolved(family, handle, dst, a);
    });
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_at_location(
    mts_handle handle, uint32_t if_index, uint32_t tcam_instance, uint32_t region_id,
    uint32_t top2bottom, uint32_t location, uint32_t flags, gen_queue *entries,
    uint32_t seq_num, mts_msg_ref *msg_ref) {
    // With false, the SAP that resolution put into the address is kept, even where it differs from
    // the one in kAtLocation.
    return send_at_location(kAtLocation, false, handle,
                            {if_index, tcam_instance, region_id, top2bottom, location, flags,
                             entries, seq_num, msg_ref});
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_at_location_hi_priority(
    mts_handle handle, uint32_t if_index, uint32_t tcam_instance, uint32_t region_id,
    uint32_t top2bottom, uint32_t location, uint32_t flags, gen_queue *entries,
    uint32_t seq_num, mts_msg_ref *msg_ref) {
    // The flag and the family belong together: true copies family.sap over the resolved SAP, so
    // pairing it with kAtLocation would send to the ordinary SAP.
    return send_at_location(kAtLocationHiPriority, true, handle,
                            {if_index, tcam_instance, region_id, top2bottom, location, flags,
                             entries, seq_num, msg_ref});
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_program_entries_at_location(mts_msg_ref *reply,
                                                                        uint32_t *seq_num,
                                                                        uint32_t *status) {
    return acl::request::decode_status_seq(reply, seq_num, status);
}

// Joins the ordinary send and its parser through sync_call. The request goes out with sequence
// number 0, and the number in the reply is read into a local and dropped, so the caller gets just
// the status.
ACL_TCAM_API acl_tcam_status acl_tcam_program_entries_at_location(
    mts_handle handle, uint32_t if_index, uint32_t tcam_instance, uint32_t region_id,
    uint32_t top2bottom, uint32_t location, uint32_t flags, gen_queue *entries) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_program_entries_at_location(handle, if_index, tcam_instance,
                                                             region_id, top2bottom, location,
                                                             flags, entries, 0, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            uint32_t seq = 0;
            return acl_tcam_parse_program_entries_at_location(reply, &seq, status);
        });
}

}  // extern "C"
