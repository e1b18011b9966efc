// Adjacency entries: the adjacency update (a fixed record of caller values
// and a list of interfaces, in a heap buffer) and the share flip.
#include <cstring>

#include "acl_tcam.h"
#include "requests/flat_requests.h"
#include "requests/headers.h"
#include "requests/payload.h"
#include "transport/request.h"

namespace {

using acl::request::Family;
using namespace acl::requests;

// This family and the next share the opcode and the fixed length and differ in name and SAP, so
// both priorities carry the same message layout.
constexpr Family kAdjUpdate{"acl_tcam_send_update_adj_entries", ACL_TCAM_OPC_UPDATE_ADJ,
                            ACL_TCAM_SAP, kAdjUpdateFixedLen};
constexpr Family kAdjUpdateHiPriority{"acl_tcam_send_update_adj_entries_hi_priority",
                                      ACL_TCAM_OPC_UPDATE_ADJ, ACL_TCAM_SAP_HI_PRIO,
                                      kAdjUpdateFixedLen};
constexpr Family kFlipShare{"acl_tcam_send_flip_share_adj_entries", ACL_TCAM_OPC_FLIP_SHARED_ADJ,
                            ACL_TCAM_SAP, kFlipShareLen};

// Copies the first four bytes of the record as they lie in memory. No byte order is applied, so
// the caller's bytes reach the request unchanged.
std::array<std::byte, 4> rec_bytes(const acl_tcam_adj_rec &rec) {
    std::array<std::byte, 4> out{};
    std::memcpy(out.data(), rec.bytes, out.size());
    return out;
}

// The caller's arguments of an adjacency update, in parameter order.
struct AdjUpdateArgs {
    // The exported senders fill this struct by position from a braced list. Reordering these
    // members, or two arguments in such a list, still compiles because the types match, and would
    // put values into the wrong request fields.
    uint32_t tcam_instance, region_id, if_index, flags, adj_arg1, adj_arg2, adj_arg3;
    acl_tcam_adj_rec adj_rec1, adj_rec2;
    uint8_t num_if_indexes;
    const uint32_t *if_index_list;
    uint8_t adj_byte;
    uint32_t seq_num;
    mts_msg_ref *msg_ref;
};

// Both exported update senders end here. Resolves the destination, copies the arguments into a
// request, serializes it into a buffer sized for the interface list and sends that. Each failure
// returns before anything is sent.
acl_tcam_status send_adj_update(const Family &family, bool hi_priority, mts_handle handle,
                                const AdjUpdateArgs &a) {
    // A local copy, because resolution takes the index by pointer and may replace it. The request
    // must carry the index as resolution left it, not the caller's.
    uint32_t if_index = a.if_index;
    mts_addr dst{};
    if (const acl_tcam_status st = acl_tcam_get_addr(&if_index, a.flags, &dst);
        st != ACL_TCAM_OK) {
        return st;
    }
    if (hi_priority) dst.sap = family.sap;  // whatever resolution chose; the node stays
    const size_t listed = a.num_if_indexes;
    // A null list is accepted only with a count of 0. The test comes after resolution, so when
    // both are wrong the caller sees the resolution status.
    if (listed != 0 && a.if_index_list == nullptr) return ACL_TCAM_ERR_INVALID_ARG;

    AdjUpdateRequest req;
    req.seq_num = a.seq_num;
    req.tcam_instance = a.tcam_instance;
    req.region_id = a.region_id;
    // Only this single index is converted here. The listed ones stay in the caller's form, and
    // hton_if_index is handed to write_adj_update for them.
    req.if_index = hton_if_index(if_index);
    req.flags = a.flags;
    req.adj_arg1 = a.adj_arg1;
    req.adj_arg2 = a.adj_arg2;
    req.adj_arg3 = a.adj_arg3;
    req.adj_rec1 = rec_bytes(a.adj_rec1);
    req.adj_rec2 = rec_bytes(a.adj_rec2);
    req.adj_byte = a.adj_byte;
    // With a count of 0 the list keeps its default, whatever pointer the caller passed.
    if (listed != 0) req.if_index_list = {a.if_index_list, listed};

    HeapBytes buf;
    // The count is a uint8_t, so the size is computed for at most 255 listed interfaces.
    if (!buf.allocate(adj_update_size(listed))) return ACL_TCAM_ERR_NO_MEMORY;
    acl::bytes::ByteWriter w(buf.bytes());
    // The writer fills every byte of the buffer or fails.
    if (!write_adj_update(w, req, hton_if_index) || w.size() != buf.bytes().size()) {
        // A length mismatch means adj_update_size and write_adj_update disagree on the layout.
        // Change the two together.
        return ACL_TCAM_ERR_INVALID_ARG;
    }
    return send_flat(handle, dst, family.opcode, buf.bytes(), a.msg_ref, Opts::mode1);
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_update_adj_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, uint32_t adj_arg1, uint32_t adj_arg2, uint32_t adj_arg3,
    acl_tcam_adj_rec adj_rec1, acl_tcam_adj_rec adj_rec2, uint8_t num_if_indexes,
    const uint32_t *if_index_list, uint8_t adj_byte, uint32_t seq_num, mts_msg_ref *msg_ref) {
    return send_adj_update(kAdjUpdate, false, handle,
                           {tcam_instance, region_id, if_index, flags, adj_arg1, adj_arg2,
                            adj_arg3, adj_rec1, adj_rec2, num_if_indexes, if_index_list,
                            adj_byte, seq_num, msg_ref});
}

// Takes the same arguments as the ordinary sender. Passing true replaces the resolved SAP with the
// high-priority one, while resolution still picks the node.
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_adj_entries_hi_priority(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, uint32_t adj_arg1, uint32_t adj_arg2, uint32_t adj_arg3,
    acl_tcam_adj_rec adj_rec1, acl_tcam_adj_rec adj_rec2, uint8_t num_if_indexes,
    const uint32_t *if_index_list, uint8_t adj_byte, uint32_t seq_num, mts_msg_ref *msg_ref) {
    return send_adj_update(kAdjUpdateHiPriority, true, handle,
                           {tcam_instance, region_id, if_index, flags, adj_arg1, adj_arg2,
                            adj_arg3, adj_rec1, adj_rec2, num_if_indexes, if_index_list,
                            adj_byte, seq_num, msg_ref});
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_adj_entries(mts_msg_ref *reply,
                                                               uint32_t *seq_num,
                                                               uint32_t *status) {
    return decode_reply(reply, kAdjUpdateReply, seq_num, status);
}

// There is no interface argument, so the destination comes from flags alone. The same flags also
// travel in the request, after value.
ACL_TCAM_API acl_tcam_status acl_tcam_send_flip_share_adj_entries(mts_handle handle,
                                                                  uint32_t value,
                                                                  uint32_t flags,
                                                                  mts_msg_ref *msg_ref) {
    mts_addr dst{};
    if (const acl_tcam_status st = resolve_without_interface(flags, dst); st != ACL_TCAM_OK) {
        return st;
    }
    // The length is a compile-time constant, so unlike the adjacency update this request needs no
    // sizing or allocation of its own.
    return send_written<kFlipShareLen>(
        handle, dst, kFlipShare.opcode, msg_ref, Opts::mode1,
        [&](acl::bytes::ByteWriter &w) { return write_flip_share(w, {value, flags}); });
}

ACL_TCAM_API acl_tcam_status acl_tcam_parse_flip_share_adj_entries(mts_msg_ref *reply,
                                                                   uint32_t *status) {
    return decode_status_line(reply, "acl_tcam_parse_flip_share_adj_entries", status);
}

// Gives sync_call the matching send and parse steps. The caller gets one status back and never
// handles a message reference.
ACL_TCAM_API acl_tcam_status acl_tcam_flip_share_adj_entries(mts_handle handle, uint32_t value,
                                                             uint32_t flags) {
    return acl::request::sync_call(
        handle,
        [&](mts_msg_ref *req) {
            return acl_tcam_send_flip_share_adj_entries(handle, value, flags, req);
        },
        [](mts_msg_ref *reply, uint32_t *status) {
            return acl_tcam_parse_flip_share_adj_entries(reply, status);
        });
}

}  // extern "C"
