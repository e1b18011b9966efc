// The platform records have fixed sizes and byte offsets; a platform header
// that drifts from them fails to compile here.
#include <cstddef>

#include "acl_tcam.h"

// The last assertion has no semicolon because each use supplies it. The stringised field name
// becomes the failure message, which identifies the field that moved or changed width.
#define ACL_FIELD_AT(type, field, off, width)                 \
    static_assert(offsetof(type, field) == (off), #field);    \
    static_assert(sizeof(type::field) == (width), #field " width")

// Sizes are asserted beside the offsets because a field added at the end, or changed tail padding,
// would move no offset.
static_assert(sizeof(mts_addr) == 8);
ACL_FIELD_AT(mts_addr, node, 0, 4);
ACL_FIELD_AT(mts_addr, sap, 4, 4);

static_assert(sizeof(mts_recv_opts) == 40);
ACL_FIELD_AT(mts_recv_opts, mode, 0, 4);
ACL_FIELD_AT(mts_recv_opts, timeout, 8, 4);
ACL_FIELD_AT(mts_recv_opts, rr_token, 12, 4);

// The send options are 20 words on the 32-bit target.
constexpr size_t kWord = sizeof(void *) == 4 ? 4 : 0;
static_assert(offsetof(mts_send_opts, mode) == 0);
static_assert(offsetof(mts_send_opts, segmented) == 4);
// Where pointers are not 4 bytes wide kWord is 0, so the first operand makes these assertions pass
// unchecked. On a 4-byte target they demand iov at 24, node_list at 52 and a total of 80 bytes.
static_assert(kWord == 0 || offsetof(mts_send_opts, iov) == 6 * kWord);
static_assert(kWord == 0 || offsetof(mts_send_opts, iov_count) == 7 * kWord);
static_assert(kWord == 0 || offsetof(mts_send_opts, group) == 8 * kWord);
static_assert(kWord == 0 || offsetof(mts_send_opts, node_list) == 13 * kWord);
static_assert(kWord == 0 || sizeof(mts_send_opts) == 20 * kWord);

static_assert(sizeof(idxmap_entry) == 48);
ACL_FIELD_AT(idxmap_entry, slot, 8, 1);
ACL_FIELD_AT(idxmap_entry, has_out_tcam_index, 20, 4);
ACL_FIELD_AT(idxmap_entry, out_tcam_index, 24, 2);
ACL_FIELD_AT(idxmap_entry, kestrin_out_tcam_index, 34, 2);

static_assert(sizeof(pcmap_member) == 12);
ACL_FIELD_AT(pcmap_member, if_index, 0, 4);
ACL_FIELD_AT(pcmap_member, member_byte, 4, 1);
static_assert(sizeof(pcmap_port_channel) == 224);
ACL_FIELD_AT(pcmap_port_channel, if_index, 0, 4);
ACL_FIELD_AT(pcmap_port_channel, num_members, 8, 4);
// Sixteen 12-byte members take 192 bytes from offset 32, which ends exactly at the record size of
// 224.
ACL_FIELD_AT(pcmap_port_channel, members, 32, 16 * 12);

static_assert(sizeof(pcmap_path_query) == 8);
ACL_FIELD_AT(pcmap_path_query, if_index, 0, 4);
ACL_FIELD_AT(pcmap_path_query, path_index, 4, 4);

static_assert(sizeof(mpmap_binding) == 8);
ACL_FIELD_AT(mpmap_binding, if_index, 0, 4);
ACL_FIELD_AT(mpmap_binding, member_byte, 4, 1);
static_assert(sizeof(mpmap_vfc_query) == 168);
ACL_FIELD_AT(mpmap_vfc_query, if_index, 4, 4);
ACL_FIELD_AT(mpmap_vfc_query, vfc_arg, 8, 4);
ACL_FIELD_AT(mpmap_vfc_query, query_flag, 13, 1);
ACL_FIELD_AT(mpmap_vfc_query, num_bindings, 14, 2);
// Likewise 40 + 16 * 8 = 168, so the bindings close the query record.
ACL_FIELD_AT(mpmap_vfc_query, bindings, 40, 16 * 8);

static_assert(sizeof(pdb_mod_info) == 16);
ACL_FIELD_AT(pdb_mod_info, card_id, 2, 2);

// These two follow the pointer width instead of fixed numbers: 8 bytes with 4-byte pointers, 16
// with 8-byte ones.
static_assert(sizeof(gen_queue_elem) == 2 * sizeof(void *));
static_assert(offsetof(gen_queue, count) == 2 * sizeof(void *));

static_assert(sizeof(logical_if_map) == 4 + 16 * 8);
ACL_FIELD_AT(logical_if_map_entry, if_index, 0, 4);
ACL_FIELD_AT(logical_if_map_entry, member_byte, 4, 1);
