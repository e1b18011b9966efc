// Delete entries: the entries to delete behind the 26-byte delete header, or
// behind the 44-byte delete-at-location header; never segmented.
#include <array>

#include "acl_tcam.h"
#include "requests/entry_requests.h"
#include "requests/headers.h"
#include "requests/payload.h"
#include "requests/segments.h"
#include "transport/console.h"
#include "transport/request.h"

namespace acl::requests {

namespace {

using request::Family;

// The two delete forms share opcode and SAP and differ in name and header size. A change to the
// opcode or SAP of one has to be weighed against the other.
constexpr Family kDelete{"acl_tcam_send_delete_entries", ACL_TCAM_OPC_DELETE_ENTRIES,
                         ACL_TCAM_SAP, kDeleteHdr.size};
constexpr Family kDeleteAtLocation{"acl_tcam_send_delete_entries_at_location",
                                   ACL_TCAM_OPC_DELETE_ENTRIES, ACL_TCAM_SAP,
                                   kDeleteLocHdr.size};

// The at-location form names exactly one entry, and carries 4097 where the
// ordinary header has the VSAN: the linecard service expects these values.
constexpr uint32_t kLocNumEntries = 1;
constexpr uint32_t kLocVsan = 4097;

// Filled by position from a braced list, so member order matters. if_index is the index after
// resolution, still in host form.
struct DeleteAtLocation {
    uint32_t direction, location, aux_byte, if_index, flags;
    gen_queue *entries;
    uint32_t seq_num;
    mts_msg_ref *msg_ref;
};

// The at-location delete once its destination is known.
acl_tcam_status send_delete_at_location(mts_handle handle, const mts_addr &dst,
                                        const DeleteAtLocation &a) {
    const uint32_t if_index = a.if_index, flags = a.flags, seq_num = a.seq_num;
    // Checked before assembly, so a null queue is refused with nothing built or sent.
    if (a.entries == nullptr) return ACL_TCAM_ERR_INVALID_ARG;

    console::Batch lines;
    OwnedPayload payload;
    if (const acl_tcam_status st = payload.assemble(a.entries, lines); st != ACL_TCAM_OK) {
        return st;
    }

    // The header lives on the stack like every other request's: the payload
    // is the request's one allocation.
    const DeleteLocHeader &layout = kDeleteLocHdr;
    // Starts zeroed, so a byte that no put below covers goes out as 0.
    std::array<std::byte, kDeleteLocHdr.size> hdr{};
    put(hdr, layout.seq_num, seq_num);
    put(hdr, layout.direction, a.direction);
    // This form takes no region from its caller; the entry is named by direction and location
    // instead.
    put(hdr, layout.region_id, 0);
    put(hdr, layout.flags, flags);
    put(hdr, layout.num_entries, kLocNumEntries);
    put(hdr, layout.if_index, if_index);
    put(hdr, layout.vsan, kLocVsan);
    put(hdr, layout.reserved, 0);
    // The sequence number, direction, interface index and flags each appear twice in this header.
    // Both copies must hold the same value, so a change to one put needs the same change to its
    // partner.
    put(hdr, layout.seq_num_2, seq_num);
    put(hdr, layout.direction_2, a.direction);
    put(hdr, layout.location, a.location);
    put(hdr, layout.aux_byte, a.aux_byte);
    put(hdr, layout.if_index_2, if_index);
    put(hdr, layout.flags_2, flags);

    lines.line("Location      : %d\n", as_int(a.location));
    // Read back from the header, so the console shows the value the field really holds rather than
    // the argument.
    lines.line("direction     : %d\n", as_int(get(hdr, layout.direction_2)));
    lines.line("if_index      : %x\n", if_index);
    lines.line("Flags         : %x\n", flags);
    lines.line("Sequence Num  : %d\n", as_int(seq_num));
    print_sizes(lines, static_cast<uint32_t>(layout.size), payload.size());

    // Conversion waits until the lines above are composed, so they show the host form. Both copies
    // are converted from the untouched local if_index; converting a value already stored in the
    // header could apply the conversion twice.
    put(hdr, layout.if_index, hton_if_index(if_index));
    put(hdr, layout.if_index_2, hton_if_index(if_index));
    mts_send_opts opts{};
    opts.mode = kSendMode;
    lines.line("Number of IOVEC buffers: %d\n", as_int(kScatterCount));
    // The header and the payload are locals of this function, so their bytes are valid only until
    // it returns.
    return send_scattered(handle, dst, kDeleteAtLocation.opcode, hdr, payload.bytes(),
                          a.msg_ref, opts, &lines);
}

}  // namespace

// The layout decides where each field goes, so one body serves several delete headers. It fills
// the header, assembles the entries, composes the console lines, converts the interface index and
// sends a single message.
acl_tcam_status send_delete_message(const Family &family, const DeleteHeader &layout,
                                    mts_handle handle, const mts_addr &dst,
                                    const EntryRequest &req) {
    // Sized for the largest header, of which only the first layout.size bytes are used and sent. A
    // layout larger than kMaxHeader would make first() undefined, so kMaxHeader has to grow with
    // any new layout.
    std::array<std::byte, kMaxHeader> buf{};
    const std::span<std::byte> hdr = std::span(buf).first(layout.size);
    // The null test is needed here because the queue is dereferenced before the null check further
    // down. With flags 0x6, 0x6 & 0x4 is 0x4, so a queue of 5 entries is announced as 0; its
    // entries are still assembled and sent.
    const uint32_t num_entries =
        (req.flags & kFlagZeroEntryCount) != 0 || req.entries == nullptr ? 0 : req.entries->count;
    put(hdr, layout.seq_num, req.seq_num);
    put(hdr, layout.tcam_instance, req.tcam_instance);
    put(hdr, layout.region_id, req.region_id);
    put(hdr, layout.flags, req.flags);
    put(hdr, layout.gen6_word, req.gen6_word);
    put(hdr, layout.num_entries, num_entries);
    // Host form for now; the converted index overwrites it just before the send.
    put(hdr, layout.if_index, req.if_index);
    put(hdr, layout.vsan, req.vsan);
    if (req.entries == nullptr) return ACL_TCAM_ERR_INVALID_ARG;

    console::Batch lines;
    OwnedPayload payload;
    if (const acl_tcam_status st = payload.assemble(req.entries, lines); st != ACL_TCAM_OK) {
        return st;
    }

    lines.line("TCAM  Instance: %d\n", as_int(get(hdr, layout.tcam_instance)));
    // Shows the count placed in the header, so it reads 0 when the flag suppresses the count,
    // however many entries follow.
    lines.line("Num Enties    : %d\n", as_int(num_entries));
    lines.line("region_id     : %d\n", as_int(get(hdr, layout.region_id)));
    // Printed as a signed decimal, unlike the hexadecimal of the at-location form. An index of
    // 0x80000000 appears as -2147483648.
    lines.line("if_index      : %d\n", as_int(req.if_index));
    lines.line("VSAN Num      : %d\n", as_int(req.vsan));
    lines.line("Flags         : %x\n", req.flags);
    lines.line("Sequence Num  : %d\n", as_int(req.seq_num));
    print_sizes(lines, static_cast<uint32_t>(layout.size), payload.size());

    mts_send_opts opts{};
    opts.mode = kSendMode;
    lines.line("Number of IOVEC buffers: %d\n", as_int(kScatterCount));
    // Converts from req.if_index, not from the stored field, so the conversion is applied exactly
    // once.
    put(hdr, layout.if_index, hton_if_index(req.if_index));
    return send_scattered(handle, dst, family.opcode, hdr, payload.bytes(), req.msg_ref, opts,
                          &lines);
}

}  // namespace acl::requests

using acl::requests::EntryRequest;

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries(mts_handle handle,
                                                          uint32_t tcam_instance,
                                                          uint32_t region_id, uint32_t if_index,
                                                          uint32_t vsan, uint32_t flags,
                                                          gen_queue *entries, uint32_t seq_num,
                                                          mts_msg_ref *msg_ref) {
    using namespace acl::requests;
    // The lambda runs before resolve_then returns, so capturing the arguments by reference is
    // sound. It is not called at all when resolution fails.
    return resolve_then(kDelete, if_index, flags, [&](const mts_addr &dst, uint32_t resolved) {
        // Filled by position. The literal 0 is gen6_word, for which this sender has no argument.
        const EntryRequest req{tcam_instance, region_id, resolved, vsan, flags, 0,
                               entries,       seq_num,   msg_ref};
        return send_delete_message(kDelete, kDeleteHdr, handle, dst, req);
    });
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries_at_location(
    mts_handle handle, uint32_t direction, uint32_t location, uint32_t aux_byte,
    uint32_t if_index, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref) {
    using namespace acl::requests;
    return resolve_then(kDeleteAtLocation, if_index, flags,
                        [&](const mts_addr &dst, uint32_t resolved) {
                            // Passes resolved rather than the caller's if_index, since resolution
                            // may have replaced it.
                            return send_delete_at_location(
                                handle, dst,
                                {direction, location, aux_byte, resolved, flags, entries, seq_num,
                                 msg_ref});
                        });
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_delete_entries(mts_msg_ref *reply,
                                                           uint32_t *seq_num,
                                                           uint32_t *status) {
    return acl::request::decode_status_seq(reply, seq_num, status);
}

// Runs the send and parse functions above as one blocking exchange and returns a single status.
ACL_TCAM_API acl_tcam_status acl_tcam_delete_entries(mts_handle handle, uint32_t tcam_instance,
                                                     uint32_t region_id, uint32_t if_index,
                                                     uint32_t vsan, uint32_t flags,
                                                     gen_queue *entries) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            // The sequence number is fixed at 0, as the caller has no way to see the one in the
            // reply.
            return acl_tcam_send_delete_entries(handle, tcam_instance, region_id, if_index, vsan,
                                                flags, entries, 0, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            // The parser needs somewhere to put the sequence number; the value is dropped.
            uint32_t seq = 0;
            return acl_tcam_parse_delete_entries(reply, &seq, status);
        });
}

}  // extern "C"
