// The program and delete requests after their destination is chosen, shared
// by the ordinary, gen-6 and IPS senders: fill the header, assemble the
// entries, print the header lines, convert the interface index, send.
#pragma once

#include <cstdint>

#include "acl_tcam.h"
#include "requests/headers.h"
#include "transport/console.h"
#include "transport/request.h"

namespace acl::requests {

// The caller's arguments of a program or delete request.  if_index is the
// index as destination resolution left it (host form); gen6_word is only
// sent by headers that have the word.
struct EntryRequest {
    uint32_t tcam_instance = 0;
    uint32_t region_id = 0;
    uint32_t if_index = 0;
    uint32_t vsan = 0;
    uint32_t flags = 0;
    uint32_t gen6_word = 0;
    gen_queue *entries = nullptr;
    uint32_t seq_num = 0;
    mts_msg_ref *msg_ref = nullptr;
};

// Options of every entry request: cleared, mode 1, and the header and the
// entries as two scatter elements.
inline constexpr uint32_t kSendMode = 1;
inline constexpr uint32_t kScatterCount = 2;

// Console lines show 32-bit words with %d, that is as signed values.
inline int as_int(uint32_t v) { return static_cast<int>(v); }

// "Header Size" and "Payload Size" lines of the unsegmented senders, with
// the request's other lines or on their own.
void print_sizes(console::Batch &lines, uint32_t header_size, uint32_t payload_size);
void print_sizes(uint32_t header_size, uint32_t payload_size);

// Flag bit that makes a delete header carry num_entries 0.
inline constexpr uint32_t kFlagZeroEntryCount = 0x4;

// A destination resolution: acl_tcam_get_addr or acl_tcam_get_fcoe_addr.
using Resolver = acl_tcam_status (*)(uint32_t *if_index, uint32_t flags, mts_addr *addr);

// Prints the family's event line, resolves the destination from if_index
// (which resolution may replace) and flags, and hands both to
// send(const mts_addr &, uint32_t if_index).  A resolution failure is
// returned at once.
template <class Send>
acl_tcam_status resolve_then(const request::Family &family, Resolver resolve, uint32_t if_index,
                             uint32_t flags, Send &&send) {
    request::print_event(family);
    mts_addr dst{};
    if (const acl_tcam_status st = resolve(&if_index, flags, &dst); st != ACL_TCAM_OK) {
        return st;
    }
    return send(dst, if_index);
}

// The same with acl_tcam_get_addr.
template <class Send>
acl_tcam_status resolve_then(const request::Family &family, uint32_t if_index, uint32_t flags,
                             Send &&send) {
    return resolve_then(family, acl_tcam_get_addr, if_index, flags, static_cast<Send &&>(send));
}

// Programs the entries in segments of at most ACL_TCAM_SEG_MAX bytes behind
// header `layout`, with opcode family.opcode, to dst.  ACL_TCAM_ERR_INVALID_ARG
// for a null queue; the payload's failure status; else the status of the
// last segment sent (a refused segment ends the request).
acl_tcam_status send_program_segmented(const request::Family &family, const ProgramHeader &layout,
                                       mts_handle handle, const mts_addr &dst,
                                       const EntryRequest &req);

// Deletes the entries in one message behind header `layout`.
acl_tcam_status send_delete_message(const request::Family &family, const DeleteHeader &layout,
                                    mts_handle handle, const mts_addr &dst,
                                    const EntryRequest &req);

}  // namespace acl::requests
