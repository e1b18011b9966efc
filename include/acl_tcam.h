/*
 * acl_tcam: client library for the access-control TCAMs on the linecards.
 *
 * Builds TCAM entry records, classifies interfaces and linecards, sends
 * requests to the linecards' ACL TCAM service over MTS and decodes the
 * replies.  Plain C interface; compiles as C99 and as C++.
 *
 * Conventions for every function below:
 *  - acl_tcam_status is 0 on success.  Failures are the ACL_TCAM_ERR_ values,
 *    platform error codes passed through unchanged, or (synchronous calls)
 *    the status word of the linecard's reply.
 *  - Queues, entries and out-parameters belong to the caller.  Buffers the
 *    library allocates for a request are released before the call returns.
 *  - Entry records returned by the allocators belong to the caller, who
 *    releases them with free().
 *  - A sending function that is given an mts_msg_ref and returns 0 has
 *    filled it with the sent request; the caller then waits with
 *    acl_tcam_mts_recv, which always releases that request.  After a non-zero
 *    result there is nothing to wait for or release.  A reply obtained from
 *    acl_tcam_mts_recv is the caller's to release with mts_drop.
 *  - Exception: acl_tcam_send_program_entries_for_ips and
 *    acl_tcam_send_delete_entries_for_ips return 0 without sending anything
 *    when the target is known not to be an IPS linecard.  They then clear
 *    *msg_ref (every byte 0); a cleared reference holds no request and must
 *    be neither waited on nor dropped.
 *
 * Threads:
 *  - The library creates no thread and takes no lock; every call runs to
 *    completion on the caller's thread.  There is no initialisation and no
 *    shutdown: any function may be called at any time.
 *  - Any functions may run concurrently in different threads as long as
 *    they do not share mutable arguments: an entry being written, a queue,
 *    an acl_tcam_payload, an mts_msg_ref or an out-parameter belongs to one
 *    thread at a time.  Reading one entry from several threads is safe.
 *  - Sharing one mts_handle between threads is the platform's matter: the
 *    library passes it to the message service and keeps nothing of it.  A
 *    reply is waited for by the token of its own request, so concurrent
 *    requests on a handle the platform allows to be shared do not take each
 *    other's replies.
 *  - The one process-wide state is the descriptor of "/dev/fcfwd", opened by
 *    the first successful acl_ivr_is_virtual_domain and held, never closed,
 *    for the life of the process.  Concurrent first calls keep one
 *    descriptor; later calls only read it.
 *  - Console output is the caller's: request senders, decoders, the entry
 *    codec and payload assembly print with printf/puts to the process's
 *    stdout, and failed sends use perror on stderr.  The library never
 *    changes their buffering or redirects them, so lines of concurrent calls
 *    may interleave; a process that wants them elsewhere redirects its own
 *    stdout.  Failures are also logged through the platform's norv_syslog.
 *  - errno may be changed by any call except acl_tcam_status_str.
 */
#ifndef ACL_TCAM_H
#define ACL_TCAM_H

#include <stddef.h>
#include <stdint.h>

#include "acl_tcam/version.h"
#include "acl_tcam_platform.h"

#if defined(ACL_TCAM_BUILDING) && defined(__GNUC__)
#define ACL_TCAM_API __attribute__((visibility("default")))
#else
#define ACL_TCAM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------- */
/* Version                                                                */
/* ---------------------------------------------------------------------- */

/* ACL_TCAM_VERSION_MAJOR, _MINOR, _PATCH and ACL_TCAM_VERSION_STRING
 * ("MAJOR.MINOR.PATCH") are the version of these headers
 * (acl_tcam/version.h).  acl_tcam_version() returns the version of the
 * library actually linked, a static string of the same form; a program can
 * compare the two to catch headers and a library of different releases.
 * Never fails, safe from any thread. */
ACL_TCAM_API const char *acl_tcam_version(void);

/* ---------------------------------------------------------------------- */
/* Status words                                                           */
/* ---------------------------------------------------------------------- */

typedef uint32_t acl_tcam_status;

#define ACL_TCAM_OK                0x00000000u
/* A gen-6 request was refused before sending. */
#define ACL_TCAM_ERR_FORMAT        0x404e0000u
/* The requested field is not present in the entry. */
#define ACL_TCAM_ERR_NO_FIELD      0x404e000au
/* A required pointer is null or a value is out of range. */
#define ACL_TCAM_ERR_INVALID_ARG   0x404e000du
/* A reply carries no payload (or too little to hold its fixed part). */
#define ACL_TCAM_ERR_NO_PAYLOAD    0x404e000eu
/* A heap allocation failed. */
#define ACL_TCAM_ERR_NO_MEMORY     0x404e0011u
/* TCAM instance other than 0 or 1. */
#define ACL_TCAM_ERR_BAD_INSTANCE  0x404e0015u
/* The interface is not associated with a TCAM. */
#define ACL_TCAM_ERR_NOT_TCAM_INTF 0x404e0016u
/* System, database or message-service failure: low 12 bits hold the error
 * number. */
#define ACL_TCAM_ERR_SYS           0x804e0000u
#ifdef __cplusplus
#define ACL_TCAM_ERR_SYS_CODE(err) (ACL_TCAM_ERR_SYS | (static_cast<uint32_t>(err) & 0xfffu))
#else
#define ACL_TCAM_ERR_SYS_CODE(err) (ACL_TCAM_ERR_SYS | ((uint32_t)(err) & 0xfffu))
#endif
/* The message service refused the table-download notification: low 12 bits
 * hold errno. */
#define ACL_TCAM_ERR_DOWNLOAD      0x80270000u

/* Room that acl_tcam_status_str needs to never truncate. */
#define ACL_TCAM_STATUS_STR_LEN 128u

/* Any status word as text, for logs and console messages:
 *  - a named value:  its name and meaning, e.g.
 *                    "ACL_TCAM_ERR_NO_MEMORY: a heap allocation failed";
 *  - ACL_TCAM_ERR_SYS and ACL_TCAM_ERR_DOWNLOAD: the family, the error
 *                    number's name and the system's text for it, e.g.
 *                    "ACL_TCAM_ERR_SYS (ETIMEDOUT): Connection timed out";
 *  - anything else (a linecard's reply status, a platform database code):
 *                    "linecard status 0x%x".
 * Named values return a static string and leave buf untouched.  The other
 * texts are written into buf (size bytes, always terminated, truncated when
 * short; ACL_TCAM_STATUS_STR_LEN always suffices) and buf is returned; with
 * buf NULL or size 0 a static text naming the family alone is returned.
 * Never allocates, never fails, leaves errno as it was; safe to call from
 * any thread. */
ACL_TCAM_API const char *acl_tcam_status_str(acl_tcam_status status, char *buf, size_t size);

/* ---------------------------------------------------------------------- */
/* Request flags                                                          */
/* ---------------------------------------------------------------------- */

/* The interface-index argument holds a node address. */
#define ACL_TCAM_FLAG_NODE_ADDR 0x00000001u
/* Send to group node 0xff000001. */
#define ACL_TCAM_FLAG_GROUP_1   0x00000002u
/* Send to group node 0xff000009. */
#define ACL_TCAM_FLAG_GROUP_9   0x00040000u
/* Send to group node 0xff000008. */
#define ACL_TCAM_FLAG_GROUP_8   0x00080000u
/* Required in the flags of every gen-6 request. */
#define ACL_TCAM_GEN6_REQD_FLAG 0x00400000u

/* Largest number of entry bytes in one message of a segmented request. */
#define ACL_TCAM_SEG_MAX 120632u

/* ---------------------------------------------------------------------- */
/* Service access points and opcodes                                      */
/* ---------------------------------------------------------------------- */

#define ACL_TCAM_SAP            906u  /* ACL TCAM service */
#define ACL_TCAM_SAP_HI_PRIO    940u  /* its high-priority requests */
#define ACL_TCAM_SAP_IPS        1472u /* service on IPS linecards */
#define ACL_TCAM_SAP_IPS_HI_PRIO 1473u
#define ACL_TCAM_SAP_DOWNLOAD   22u
#define ACL_TCAM_SAP_FWD_BASE   0u

#define ACL_TCAM_OPC_FLIP_IVR_TRAP          217u
#define ACL_TCAM_OPC_INIT_TCAM              700u
#define ACL_TCAM_OPC_PROGRAM_ENTRIES        701u
#define ACL_TCAM_OPC_DELETE_ENTRIES         703u
#define ACL_TCAM_OPC_SEARCH_OVERWRITE       704u
#define ACL_TCAM_OPC_DUMP_ENTRIES           706u
#define ACL_TCAM_OPC_PRINT_SHADOW_TCAM      707u
#define ACL_TCAM_OPC_FLIP_SHARED_ADJ        708u
#define ACL_TCAM_OPC_UPDATE_MATCHING        709u
#define ACL_TCAM_OPC_PROGRAM_AT_LOCATION    710u
#define ACL_TCAM_OPC_UPDATE_MATCH_PROGRAM   713u
#define ACL_TCAM_OPC_FLIP_VSAN_MASK         714u
#define ACL_TCAM_OPC_MOVE_MATCHING          715u
#define ACL_TCAM_OPC_UPDATE_ADJ             716u
#define ACL_TCAM_OPC_UPDATE_ADJ_DROPS       717u
#define ACL_TCAM_OPC_TCAM_USAGE             718u
#define ACL_TCAM_OPC_DOWNLOAD_TABLES        1324u
#define ACL_TCAM_OPC_FCOE_INTF              1333u
#define ACL_TCAM_OPC_INTEROP4_LOCAL_ROUTE   1340u
#define ACL_TCAM_OPC_GET_SLOC               1341u
#define ACL_TCAM_OPC_FCOE_INTF_FWD_BASE     1342u
#define ACL_TCAM_OPC_REDIRECT_DROPS         1343u

/* ---------------------------------------------------------------------- */
/* Request transport                                                      */
/* ---------------------------------------------------------------------- */

/* Sends one request to *dst (not changed) with the given opcode.  payload and
 * len are NULL and 0 when the payload travels in opts->iov.  ref receives the
 * sent request, or is NULL when no reply will be awaited.  opts may be NULL;
 * with options, a group node (top byte 0xff) is delivered as a group, and
 * after an accepted send the options hold mode 2 and group 1.  Returns 0,
 * ACL_TCAM_ERR_SYS with the service's error number, or
 * ACL_TCAM_ERR_NO_MEMORY (nothing sent) when a group node list cannot be
 * allocated; whenever nothing is sent, *opts is left as the caller gave it. */
ACL_TCAM_API acl_tcam_status acl_tcam_mts_send(mts_handle handle, const mts_addr *dst,
                                               uint32_t opcode, const void *payload,
                                               uint32_t len, mts_msg_ref *ref,
                                               mts_send_opts *opts);

/* Waits (bounded) for the reply to the request in *req and releases *req
 * whatever happens.  On 0, *reply holds the reply, which the caller releases
 * with mts_drop; otherwise ACL_TCAM_ERR_SYS with the service's error number
 * and nothing to release. */
ACL_TCAM_API acl_tcam_status acl_tcam_mts_recv(mts_handle handle, mts_msg_ref *req,
                                               mts_msg_ref *reply);

/* Console.  The library prints diagnostic lines as it works: request
 * senders their "ACL TCAM Event! ..." line and header fields, decoders the
 * echoed sequence number, the entry codec one line per field access, payload
 * assembly its running sums.  By default each line goes to the C library's
 * standard output (stdout), in order with the caller's own output there.
 * acl_tcam_set_console chooses where they go instead:
 *   ACL_TCAM_CONSOLE_STDOUT    the default; fn and ctx are ignored.
 *   ACL_TCAM_CONSOLE_CALLBACK  fn(text, len, ctx) receives each line on the
 *                              calling thread: len bytes (a line's newline
 *                              included, some lines also begin with one),
 *                              followed by a NUL; text is valid only during
 *                              the call.  A line longer than 255 bytes comes
 *                              in several calls.
 *   ACL_TCAM_CONSOLE_OFF       nothing is printed, and nothing formatted.
 * Returns 0, or ACL_TCAM_ERR_INVALID_ARG (setting unchanged) for an unknown
 * mode or a callback mode without fn.
 * The setting is process-wide and may be changed at any time from any
 * thread, also while other threads are inside library calls: every line goes
 * whole to one setting, the previous or the new, and a callback is always
 * called with its own ctx.  An entry request reads the setting once, when it
 * begins, for all of its lines; on standard output they are written in
 * pieces of a few kilobytes, the rest before each message the request sends
 * and before it returns (so in order with the caller's own output, and ahead
 * of the line of a refused send on standard error).  A line already being formatted when the setting
 * changes may still reach the previous callback, so keep a ctx valid until
 * library calls that began before the change have returned.
 * The line of a refused send on standard error ("Unable to send MTS
 * message: ...") and the system log are not console lines. */
#define ACL_TCAM_CONSOLE_STDOUT 0u
#define ACL_TCAM_CONSOLE_CALLBACK 1u
#define ACL_TCAM_CONSOLE_OFF 2u
typedef void (*acl_tcam_console_fn)(const char *text, size_t len, void *ctx);
ACL_TCAM_API acl_tcam_status acl_tcam_set_console(uint32_t mode, acl_tcam_console_fn fn,
                                                  void *ctx);

/* ---------------------------------------------------------------------- */
/* TCAM initialisation                                                    */
/* ---------------------------------------------------------------------- */

/* payload: byte 4 is the TCAM instance (0 or 1), byte 5 the number N of
 * 73-byte records that follow byte 6; 6 + 73 * N bytes are sent unchanged to
 * SAP 906 of node with opcode 700.  ref as for acl_tcam_mts_send.
 * ACL_TCAM_ERR_BAD_INSTANCE (nothing sent) for another instance. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_init_tcam(mts_handle handle, uint32_t node,
                                                     const void *payload, mts_msg_ref *ref);
/* The same, to SAP 1472 of an IPS linecard. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_init_tcam_for_ips(mts_handle handle,
                                                             uint32_t node,
                                                             const void *payload,
                                                             mts_msg_ref *ref);
/* Reads the reply's status word into *status.  ACL_TCAM_ERR_NO_PAYLOAD (and
 * *status unchanged) when the reply carries no status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_init_tcam(mts_msg_ref *reply, uint32_t *status);
/* Synchronous acl_tcam_send_init_tcam: the first failure on the library's
 * side, else the linecard's status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_init_tcam(mts_handle handle, uint32_t node,
                                                const void *payload);

/* ---------------------------------------------------------------------- */
/* TCAM entry records                                                     */
/* ---------------------------------------------------------------------- */

/* A variable-length entry record: entry_size (u32, big-endian, whole record),
 * field_mask (u64, little-endian), then the values of the present fields in
 * ascending bit order.  The gen-6 form has a second little-endian mask,
 * additional_mask, at offset 12 and its values start at 20.  Only pointers to
 * records cross this interface. */
typedef struct acl_tcam_entry acl_tcam_entry;

/* Field sizes in bytes, the room a present field takes in a record: 0-63
 * kind 0, 64-127 kind 1, 128-191 the gen-6 additional fields.  Entry k of a
 * block belongs to mask bit k. */
ACL_TCAM_API extern const uint32_t acl_tcam_field_sizes[192];

/* Field values cross this interface in host byte order, in an object exactly
 * as wide as the field's value kind.  That width, per field and indexed like
 * acl_tcam_field_sizes, is acl_tcam_field_value_widths:
 *
 *   value kind   width   caller's object
 *   Uint8        1       uint8_t
 *   Uint16       2       uint16_t
 *   Integer      4       int32_t
 *   VSAN         4       uint32_t, the VSAN number
 *   FCID         4       uint32_t, domain in bits 23-16, area 15-8, port 7-0
 *   Lun          8       uint64_t
 *   none         0       nothing is read or written; the field takes room
 *
 * The width is not the slot size: kind-1 field 38 (a 2-byte slot) and the
 * additional fields 2 and 3 (8-byte slots) and 5 (a 2-byte slot) hold a
 * Uint8, passed and returned as one byte.  The writers read exactly `width`
 * bytes at value and the readers write exactly `width` bytes there, so size
 * the variable from this table, not from acl_tcam_field_sizes: a wider
 * variable is only partly read or filled, and on a big-endian host the value
 * then sits in its high-order bytes (a one-byte 3 read into a zeroed
 * uint64_t gives 0x0300000000000000). */
ACL_TCAM_API extern const uint32_t acl_tcam_field_value_widths[192];

/* Allocates a zeroed record for mask (kind 0, or kind 1 for any non-zero
 * kind) into *entry_out.  ACL_TCAM_ERR_NO_MEMORY with *entry_out NULL. */
ACL_TCAM_API acl_tcam_status acl_tcam_entry_alloc(int32_t kind, acl_tcam_entry **entry_out,
                                                  uint64_t mask);
/* Gen-6 record: additional fields take room in kind 0 only. */
ACL_TCAM_API acl_tcam_status acl_tcam_entry_alloc_gen_6(int32_t kind,
                                                        acl_tcam_entry **entry_out,
                                                        uint64_t mask,
                                                        uint64_t additional_mask);

/* Reading records back (from a dump reply, a capture, any byte buffer): the
 * size of the record that starts at record, its entry_size word (offset 0,
 * big-endian, the whole record including its header, gen-6 records too),
 * into *entry_size.  available is the number of bytes readable from record;
 * the word is read only when there are at least 4, and accepted only when
 * it covers a header (12 or more) and no more than available.  Otherwise
 * ACL_TCAM_ERR_INVALID_ARG, with *entry_size untouched (also for a NULL
 * pointer).  Records have no alignment: record may point anywhere.
 * Prints nothing; safe from any thread. */
ACL_TCAM_API acl_tcam_status acl_tcam_entry_size(const void *record, size_t available,
                                                 uint32_t *entry_size);

/* Unconditional byte reversal, whatever the host. */
ACL_TCAM_API uint64_t acl_tcam_hton64_force(uint64_t value);
ACL_TCAM_API uint32_t acl_tcam_htonl_force(uint32_t value);
/* Stores acl_tcam_htonl_force(fcid) at out and returns out. */
ACL_TCAM_API uint32_t *acl_tcam_hton_fcid_force(uint32_t *out, uint32_t fcid);
/* acl_tcam_htonl_force of the word at in. */
ACL_TCAM_API uint32_t acl_tcam_ntoh_fcid_force(const uint32_t *in);
ACL_TCAM_API uint32_t acl_tcam_ntoh_fcid_force_kestrin(const uint32_t *in);

/* Writes one field (field = 1 << field number) from the caller's value at
 * value (host order; as wide as acl_tcam_field_value_widths[field number],
 * [64 + field number] for kind 1) and prints its line.
 * 0 also when field is not one bit or its value kind is none (nothing
 * written); ACL_TCAM_ERR_NO_FIELD when the field is not present;
 * ACL_TCAM_ERR_INVALID_ARG when the slot lies past the record's entry_size.
 * The readers below report the last case the same way. */
ACL_TCAM_API acl_tcam_status acl_tcam_set_field(int32_t kind, acl_tcam_entry *entry,
                                                uint64_t field, const void *value);
/* Reads one field into value (host order, exactly the field's value width
 * from acl_tcam_field_value_widths; nothing for value kind none) and prints
 * its line.  ACL_TCAM_ERR_NO_FIELD when the field is not present. */
ACL_TCAM_API acl_tcam_status acl_tcam_get_field(int32_t kind, const acl_tcam_entry *entry,
                                                uint64_t field, void *value);
/* Gen-6 twins: ordinary values start at offset 20. */
ACL_TCAM_API acl_tcam_status acl_tcam_set_field_gen_6(int32_t kind, acl_tcam_entry *entry,
                                                      uint64_t field, const void *value);
ACL_TCAM_API acl_tcam_status acl_tcam_get_field_gen_6(int32_t kind,
                                                      const acl_tcam_entry *entry,
                                                      uint64_t field, void *value);
/* Additional fields 0 to 5 of kind-0 gen-6 records, one byte each at value
 * (acl_tcam_field_value_widths[128 + field number] is 1), whatever their slot
 * size.  A non-zero kind has no additional fields: ACL_TCAM_ERR_NO_FIELD. */
ACL_TCAM_API acl_tcam_status acl_tcam_set_additional_field_gen_6(int32_t kind,
                                                                 acl_tcam_entry *entry,
                                                                 uint64_t field,
                                                                 const void *value);
ACL_TCAM_API acl_tcam_status acl_tcam_get_additional_field_gen_6(int32_t kind,
                                                                 const acl_tcam_entry *entry,
                                                                 uint64_t field,
                                                                 void *value);

/* ---------------------------------------------------------------------- */
/* Interface classification                                               */
/* ---------------------------------------------------------------------- */

/* Filled by acl_tcam_is_logical_interface / acl_tcam_is_vfc_interface. */
typedef struct logical_if_map_entry {
    uint32_t if_index;
    uint8_t member_byte;
    uint8_t rsvd[3]; /* left untouched */
} logical_if_map_entry;

typedef struct logical_if_map {
    uint32_t map_count;
    logical_if_map_entry entries[16];
} logical_if_map;

/* 1 or 0; a failing platform query answers 0. */
ACL_TCAM_API uint32_t acl_tcam_is_supported_pc_interface(uint32_t if_index);
ACL_TCAM_API uint32_t acl_tcam_is_xgfc_interface(uint32_t if_index);
ACL_TCAM_API uint32_t acl_tcam_is_selk_interface(uint32_t if_index);
ACL_TCAM_API uint32_t acl_tcam_is_tcam_associated_interface(uint32_t if_index);
/* 1 when the interface is a (non-xgfc) port channel the port-channel map
 * knows; *pc then holds its members. */
ACL_TCAM_API uint32_t acl_tcam_is_port_channel_interface(uint32_t if_index,
                                                         pcmap_port_channel *pc);
/* Port channel of a bundle path index into *if_index; 0 or the platform's
 * error code. */
ACL_TCAM_API acl_tcam_status acl_tcam_pcmap_bundle_idx_2_if_idx(uint32_t path_index,
                                                                uint32_t *if_index);
/* 1 (map filled), 0, ACL_TCAM_ERR_INVALID_ARG for a null map, or the type
 * query's error code. */
ACL_TCAM_API acl_tcam_status acl_tcam_is_logical_interface(uint32_t if_index,
                                                           uint32_t vfc_arg,
                                                           logical_if_map *logical_if_map_p);
ACL_TCAM_API acl_tcam_status acl_tcam_is_vfc_interface(uint32_t if_index, uint32_t vfc_arg,
                                                       logical_if_map *logical_if_map_p);

/* ---------------------------------------------------------------------- */
/* Linecard classification                                                */
/* ---------------------------------------------------------------------- */

/* Software card identifier of the module in slot (0-based). */
ACL_TCAM_API acl_tcam_status acl_tcam_get_sw_card_id(uint8_t slot, uint16_t *card_id);
ACL_TCAM_API uint32_t acl_tcam_is_linecard_post_4_0(uint16_t card_id);
/* Always 0; *answer is 1 for a plim card identifier, else 0. */
ACL_TCAM_API acl_tcam_status acl_tcam_is_plim_linecard(uint16_t card_id, uint32_t *answer);
/* 1 when the module in slot is a brask card, else 0 (also on failure). */
ACL_TCAM_API uint32_t acl_tcam_is_brask_linecard(uint8_t slot);
/* Slot predicates: *answer 1 or 0; ACL_TCAM_ERR_SYS when the module database
 * fails. */
ACL_TCAM_API acl_tcam_status acl_tcam_is_module_post_4_0(uint8_t slot, uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_kestrin_linecard(uint8_t slot, uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_varn_linecard(uint8_t slot, uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_pomra_linecard(uint8_t slot, uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_tulvan_linecard(uint8_t slot, uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_ormel_linecard(uint8_t slot, uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_dce_linecard(uint8_t slot, uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_fc_capable_linecard(uint8_t slot, uint32_t *answer);
/* Interface predicates: as the slot predicates for the interface's slot, or
 * the index map's error code. */
ACL_TCAM_API acl_tcam_status acl_tcam_is_intf_on_post_4_0_linecard(uint32_t if_index,
                                                                   uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_kestrin_interface(uint32_t if_index,
                                                           uint32_t *answer);
ACL_TCAM_API acl_tcam_status acl_tcam_is_dce_interface(uint32_t if_index, uint32_t *answer);
/* Card queries: the slot of *if_index (when if_index is not NULL), replaced
 * by the slot of node_addr when that is not 0. */
ACL_TCAM_API acl_tcam_status acl_is_if_drovel_card(const uint32_t *if_index,
                                                   uint32_t node_addr, uint8_t *is_drovel);
ACL_TCAM_API acl_tcam_status acl_is_gen_6_card(const uint32_t *if_index, uint32_t node_addr,
                                               uint8_t *is_gen_6);
ACL_TCAM_API acl_tcam_status acl_is_if_strom_card(const uint32_t *if_index,
                                                  uint32_t node_addr, uint8_t *is_strom);

/* ---------------------------------------------------------------------- */
/* Destination resolution                                                 */
/* ---------------------------------------------------------------------- */

/* Chooses node and SAP for a request from flags and *if_index; an xgfc port
 * channel's index is replaced by its first member's.  0,
 * ACL_TCAM_ERR_NOT_TCAM_INTF, or a platform error code unchanged. */
ACL_TCAM_API acl_tcam_status acl_tcam_get_addr(uint32_t *if_index, uint32_t flags,
                                               mts_addr *addr);
/* As acl_tcam_get_addr for FCoE requests: node from the interface's slot. */
ACL_TCAM_API acl_tcam_status acl_tcam_get_fcoe_addr(uint32_t *if_index, uint32_t flags,
                                                    mts_addr *addr);
/* Output TCAM index of the interface, 0xffff when it has none. */
ACL_TCAM_API acl_tcam_status acl_tcam_get_output_tcam_index_for_interface(uint32_t if_index,
                                                                          uint16_t *out);

/* ---------------------------------------------------------------------- */
/* Fabric helpers                                                         */
/* ---------------------------------------------------------------------- */

/* *is_virtual 1 when the forwarding driver attributes domain (0-239) in vsan
 * to another VSAN.  ACL_TCAM_ERR_INVALID_ARG for a domain above 239,
 * ACL_TCAM_ERR_SYS when the driver cannot be reached. */
ACL_TCAM_API acl_tcam_status acl_ivr_is_virtual_domain(uint32_t vsan, uint32_t domain,
                                                       uint32_t *is_virtual);
/* 1 for the failure statuses a zone-server caller may ignore, else 0. */
ACL_TCAM_API uint32_t acl_tcam_is_zs_ignorable_error(acl_tcam_status status);

/* ---------------------------------------------------------------------- */
/* Payload assembly                                                       */
/* ---------------------------------------------------------------------- */

/* Entries of one or two queues, back to back, in a heap buffer that the
 * sending function owns and frees. */
typedef struct acl_tcam_payload {
    uint8_t *data; /* NULL when there is nothing to carry */
    uint32_t size; /* bytes at data */
} acl_tcam_payload;

/* Sums the entry sizes, allocates exactly that (nothing for 0 bytes) and
 * copies the entries in queue order; prints the running sums and copies.
 * Results: 0; ACL_TCAM_ERR_NO_MEMORY with data NULL and size the total;
 * ACL_TCAM_ERR_INVALID_ARG for a null pointer, the descriptor then untouched;
 * ACL_TCAM_ERR_INVALID_ARG also, with data NULL and size 0 (nothing to
 * free), when the entry sizes add up to more than a request can carry (its
 * header and entries must fit a 32-bit size: 0xffffffff less the longest
 * request header) or when the entries no longer add up to that total while
 * they are copied (a size word changed between the passes).  On 0 the
 * caller frees data. */
ACL_TCAM_API acl_tcam_status acl_tcam_get_payload_from_queue(gen_queue *entries,
                                                             acl_tcam_payload *payload);
/* The same for two queues (either may be NULL and counts as empty), the
 * second's entries right after the first's.  Same results, except that only
 * a null descriptor is a null pointer here and ACL_TCAM_ERR_NO_MEMORY leaves
 * data NULL and size 0. */
ACL_TCAM_API acl_tcam_status acl_tcam_get_payload_from_two_queues(gen_queue *first,
                                                                  gen_queue *second,
                                                                  acl_tcam_payload *payload);
/* queue_traverse callback: payload is the acl_tcam_payload being filled;
 * copies elem's entry to data + size and advances size.  Returns 0. */
ACL_TCAM_API int acl_tcam_put_entry(void *payload, gen_queue_elem *elem);

/* ---------------------------------------------------------------------- */
/* Program and delete requests                                            */
/* ---------------------------------------------------------------------- */

/* Programs the queued entries into region_id of tcam_instance on the
 * linecard serving if_index (or the node / group that flags select), in
 * segments of at most ACL_TCAM_SEG_MAX entry bytes; msg_ref goes with the
 * last segment. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref);
/* One unsegmented message to the high-priority SAP: 1473 when resolution
 * from if_index chose the IPS service (SAP 1472), else 940, which is also the
 * SAP for group and node-address flags. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_hi_priority(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref);
/* Decodes a program reply: *tlv0_value 0xffffffff and *tlv1_value 0 unless
 * the reply carries TLVs of type 0 / 1. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_program_entries(mts_msg_ref *reply,
                                                            uint32_t *seq_num,
                                                            uint32_t *tlv0_value,
                                                            uint32_t *tlv1_value,
                                                            uint32_t *status);
/* Synchronous acl_tcam_send_program_entries (sequence number 0): the first
 * failure on the library's side, else the linecard's status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_program_entries(mts_handle handle,
                                                      uint32_t tcam_instance,
                                                      uint32_t region_id, uint32_t if_index,
                                                      uint32_t vsan, uint32_t flags,
                                                      gen_queue *entries);

/* Programs the queued entries at location (one message, opcode 710); the
 * _hi_priority form sends the same message to SAP 940. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_at_location(
    mts_handle handle, uint32_t if_index, uint32_t tcam_instance, uint32_t region_id,
    uint32_t top2bottom, uint32_t location, uint32_t flags, gen_queue *entries,
    uint32_t seq_num, mts_msg_ref *msg_ref);
ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_at_location_hi_priority(
    mts_handle handle, uint32_t if_index, uint32_t tcam_instance, uint32_t region_id,
    uint32_t top2bottom, uint32_t location, uint32_t flags, gen_queue *entries,
    uint32_t seq_num, mts_msg_ref *msg_ref);
/* Reply decoders: the status word (offset 0) and the echoed sequence number
 * (offset 8).  ACL_TCAM_ERR_NO_PAYLOAD, outputs untouched, when the reply is
 * missing or shorter than 12 bytes. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_program_entries_at_location(mts_msg_ref *reply,
                                                                        uint32_t *seq_num,
                                                                        uint32_t *status);
ACL_TCAM_API acl_tcam_status acl_tcam_program_entries_at_location(
    mts_handle handle, uint32_t if_index, uint32_t tcam_instance, uint32_t region_id,
    uint32_t top2bottom, uint32_t location, uint32_t flags, gen_queue *entries);

/* Deletes the queued entries (one message, opcode 703); with flag 4 the
 * header's entry count is 0. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref);
ACL_TCAM_API acl_tcam_status acl_tcam_parse_delete_entries(mts_msg_ref *reply,
                                                           uint32_t *seq_num,
                                                           uint32_t *status);
ACL_TCAM_API acl_tcam_status acl_tcam_delete_entries(mts_handle handle,
                                                     uint32_t tcam_instance,
                                                     uint32_t region_id, uint32_t if_index,
                                                     uint32_t vsan, uint32_t flags,
                                                     gen_queue *entries);
/* Deletes at location: a 44-byte header naming direction, location and
 * aux_byte, then the queued entries. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries_at_location(
    mts_handle handle, uint32_t direction, uint32_t location, uint32_t aux_byte,
    uint32_t if_index, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref);

/* Gen-6 forms: flags must hold ACL_TCAM_GEN6_REQD_FLAG and the destination
 * must be a STROM linecard, else ACL_TCAM_ERR_FORMAT and nothing is sent. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_gen_6(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, uint32_t gen6_word, gen_queue *entries,
    uint32_t seq_num, mts_msg_ref *msg_ref);
ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries_gen_6(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, uint32_t gen6_word, gen_queue *entries,
    uint32_t seq_num, mts_msg_ref *msg_ref);

/* IPS forms.  if_index 0 means no interface: the message goes to node at
 * SAP 1472.  Otherwise the destination is resolved from if_index and flags,
 * with node (when not 0) replacing the resolved node.  Before anything is
 * sent the sender asks whether the target is an IPS linecard: the program
 * form about if_index (when not 0) and node, the delete form about node
 * alone.  When the answer is "no", the call returns 0 having sent nothing and
 * clears *msg_ref (all bytes 0: nothing to wait for or drop); when the
 * question cannot be answered, the request goes on. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_program_entries_for_ips(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t node, uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref);
ACL_TCAM_API acl_tcam_status acl_tcam_send_delete_entries_for_ips(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t node, uint32_t vsan, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref);

/* ---------------------------------------------------------------------- */
/* Match-based update requests: update, move, update-and-program matching */
/* ---------------------------------------------------------------------- */

/* Asks the linecard serving if_index (or the node / group that flags select;
 * an xgfc port channel goes by its first member) to update, in region_id of
 * tcam_instance (low 8 bits of each sent), the entries matching the queued
 * ones: one message, opcode 709, to the SAP that resolution chooses (906,
 * or 1472 for some interfaces of IPS linecards).  entries stays the
 * caller's and must not be NULL (ACL_TCAM_ERR_INVALID_ARG, nothing sent);
 * msg_ref as for acl_tcam_mts_send.  Prints the event line, the assembly
 * lines and one line per header field.  Returns 0, the resolution's status
 * (nothing allocated or sent), ACL_TCAM_ERR_INVALID_ARG when the entry sizes
 * add up to more than 32 bits (nothing allocated or sent),
 * ACL_TCAM_ERR_NO_MEMORY (nothing sent) or the transport's status; the entry
 * buffer is freed before returning. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, gen_queue *entries, uint32_t seq_num, mts_msg_ref *msg_ref);
/* The same message to the high-priority SAP 940 of the same node, whatever
 * SAP resolution chose. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_matching_entries_hi_priority(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, gen_queue *entries, uint32_t seq_num, mts_msg_ref *msg_ref);
/* Decodes the reply to an update: *reply_word0 (an opaque result word,
 * offset 0), *status (offset 4), *seq_num (offset 12) and *tlv1_value, the
 * first word of the reply's type-1 TLV, or 0 when it has none.  TLVs are
 * looked at only in replies longer than 20 bytes; an array of more than
 * three is logged and ignored.  ACL_TCAM_ERR_NO_PAYLOAD when the reply is
 * missing or shorter than 16 bytes: *tlv1_value is then 0 and the other
 * outputs are untouched.  Prints nothing.  The reply stays the caller's. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_matching_entries(mts_msg_ref *reply,
                                                                    uint32_t *seq_num,
                                                                    uint32_t *status,
                                                                    uint32_t *tlv1_value,
                                                                    uint32_t *reply_word0);
/* Synchronous acl_tcam_send_update_matching_entries (sequence number 0):
 * waits (bounded) for the reply, fills *tlv1_value and *reply_word0 from
 * it as the decoder does, releases it, and returns the first failure on
 * the library's side, else the linecard's status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_update_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t *tlv1_value, uint32_t *reply_word0, uint32_t flags, gen_queue *entries);

/* Asks the linecard serving if_index (destination as for the update) to
 * move the entries matching the queued ones from src_region_id to
 * dest_region_id of tcam_instance (low 8 bits of each sent): one message,
 * opcode 715.  Arguments, ownership and results as for
 * acl_tcam_send_update_matching_entries. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_move_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t src_region_id, uint32_t dest_region_id,
    uint32_t if_index, uint32_t flags, gen_queue *entries, uint32_t seq_num,
    mts_msg_ref *msg_ref);
/* Decodes the reply to a move or to an update-match-and-program request:
 * *reply_word0 (offset 0), *status (offset 4), *seq_num (offset 12), and
 * prints "Seq#   : <seq_num>"; nothing behind the 16 fixed bytes is read.
 * ACL_TCAM_ERR_NO_PAYLOAD, outputs untouched and nothing printed, when the
 * reply is missing or shorter than 16 bytes.  The reply stays the
 * caller's. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_move_matching_entries(mts_msg_ref *reply,
                                                                  uint32_t *seq_num,
                                                                  uint32_t *status,
                                                                  uint32_t *reply_word0);
/* Synchronous acl_tcam_send_move_matching_entries (sequence number 0):
 * fills *reply_word0; results as for acl_tcam_update_matching_entries. */
ACL_TCAM_API acl_tcam_status acl_tcam_move_matching_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t src_region_id, uint32_t dest_region_id,
    uint32_t if_index, uint32_t *reply_word0, uint32_t flags, gen_queue *entries);

/* Sends, to the linecard serving if_index (destination as for the update),
 * the entries of del_match_entries to match and delete followed by those of
 * prog_entries to program, in region_id of tcam_instance, opcode 713, SAP
 * as for the update; the header carries vsan unchanged and the offset at
 * which the entries to program begin.  Either queue may be NULL (no
 * entries); the queues stay the caller's.  The combined entries go in
 * segments of at most ACL_TCAM_SEG_MAX bytes, each behind the whole header;
 * msg_ref goes with the last segment only.  A refused segment ends the
 * request: later segments are not sent and its status is returned (msg_ref
 * then holds no request unless the refused segment was the last).  Returns
 * 0, the resolution's status, ACL_TCAM_ERR_INVALID_ARG when the entry sizes
 * add up to more than 32 bits (nothing allocated or sent),
 * ACL_TCAM_ERR_NO_MEMORY (nothing sent) or the transport's status; the entry
 * buffer is freed before returning. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_upd_match_and_program_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *del_match_entries, gen_queue *prog_entries,
    uint32_t seq_num, mts_msg_ref *msg_ref);
/* Decodes its reply, as acl_tcam_parse_move_matching_entries. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_upd_match_and_program_entries(mts_msg_ref *reply,
                                                                          uint32_t *seq_num,
                                                                          uint32_t *status,
                                                                          uint32_t *reply_word0);
/* Synchronous acl_tcam_send_upd_match_and_program_entries (sequence number
 * 0): waits for the reply to the last segment, fills *reply_word0; results
 * as for acl_tcam_update_matching_entries. */
ACL_TCAM_API acl_tcam_status acl_tcam_upd_match_and_program_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t *reply_word0, uint32_t flags, gen_queue *del_match_entries,
    gen_queue *prog_entries);


/* ---------------------------------------------------------------------- */
/* Adjacency and flag requests: adjacency updates, drops, VSAN mask, IVR trap */
/* ---------------------------------------------------------------------- */

/* (declarations follow) */

/* These requests are flat messages (one payload, no scatter list) and print
 * no "ACL TCAM Event!" line.  Byte-wide fields take the low 8 bits of their
 * argument; the other caller values are carried unchanged, and only
 * interface indexes are converted (hton_if_index).  msg_ref as for
 * acl_tcam_mts_send.  Every decoder returns ACL_TCAM_ERR_NO_PAYLOAD, with its
 * outputs untouched, for a reply that is missing or shorter than the words
 * it reads. */

/* A 4-byte record of the adjacency update, passed by value and sent as its
 * four bytes stand. */
typedef struct acl_tcam_adj_rec {
    uint8_t bytes[4];
} acl_tcam_adj_rec;

/* Updates the adjacency entries of if_index (or of the node / group that
 * flags select) in region_id of tcam_instance: opcode 716, 40 + 4 * n bytes
 * in a heap buffer freed before the call returns.  Offsets: seq_num 0,
 * tcam_instance 4, region_id 5, the resolved if_index 6, flags 10, adj_arg1
 * to adj_arg3 14/18/22, adj_rec1 26, adj_rec2 30, adj_byte 34, n 35, the
 * listed interfaces from 36 in the caller's order, then a zero word.
 * n is num_if_indexes, so at most 255: the message has room for exactly n
 * interfaces, and a caller's count beyond 255 keeps only its low 8 bits
 * (258 sends 2); if_index_list must hold n indexes and is not read when n
 * is 0.  Returns destination resolution's status (nothing sent),
 * ACL_TCAM_ERR_INVALID_ARG for a null list with n > 0, ACL_TCAM_ERR_NO_MEMORY
 * (nothing sent), else the transport's status.  No synchronous form. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_adj_entries(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, uint32_t adj_arg1, uint32_t adj_arg2, uint32_t adj_arg3,
    acl_tcam_adj_rec adj_rec1, acl_tcam_adj_rec adj_rec2, uint8_t num_if_indexes,
    const uint32_t *if_index_list, uint8_t adj_byte, uint32_t seq_num, mts_msg_ref *msg_ref);
/* The same message to SAP 940 of the resolved node. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_adj_entries_hi_priority(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t flags, uint32_t adj_arg1, uint32_t adj_arg2, uint32_t adj_arg3,
    acl_tcam_adj_rec adj_rec1, acl_tcam_adj_rec adj_rec2, uint8_t num_if_indexes,
    const uint32_t *if_index_list, uint8_t adj_byte, uint32_t seq_num, mts_msg_ref *msg_ref);
/* Decodes an adjacency-update reply: *status from offset 4, *seq_num from
 * offset 12 (16 bytes needed).  Prints nothing. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_adj_entries(mts_msg_ref *reply,
                                                               uint32_t *seq_num,
                                                               uint32_t *status);

/* Switches the sharing of adjacency entries on the node or group that flags
 * select (opcode 708, 32 bytes: zeros, value at 16, flags at 20, zeros).
 * Without a group or node-address flag the destination is resolved from an
 * interface index of 0, and its failure status is returned, nothing sent. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_flip_share_adj_entries(mts_handle handle,
                                                                  uint32_t value,
                                                                  uint32_t flags,
                                                                  mts_msg_ref *msg_ref);
/* Reads the status word (offset 0) into *status and prints
 * "\nacl_tcam_parse_flip_share_adj_entries: status: 0x<status>\n". */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_flip_share_adj_entries(mts_msg_ref *reply,
                                                                   uint32_t *status);
/* Synchronous share flip: the first failure on the library's side, else the
 * linecard's status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_flip_share_adj_entries(mts_handle handle,
                                                             uint32_t value, uint32_t flags);

/* The VSAN set of an adjacency-drops update: VSAN v (0 to 4095) is the bit
 * 0x80 >> (v % 8) of bitmap[v / 8]. */
typedef struct acl_tcam_vsan_bitmap {
    uint32_t word0; /* not read by the library */
    uint8_t bitmap[512];
} acl_tcam_vsan_bitmap;

/* Sets the drop policy of if_index for one VSAN (one_vsan_only non-zero) or
 * for the VSANs of vsan_bitmap (read only when one_vsan_only is 0; then it
 * must not be null, else ACL_TCAM_ERR_INVALID_ARG and nothing is sent).
 * Always to SAP 940 of node 0xfe000000, opcode 717, 536 bytes: converted
 * if_index at 4, one_vsan_only at 8, vsan (or 512) at 12, the 512 bitmap
 * bytes (or zeros) at 16, flags at 528.  Prints
 * "\nacl_tcam_send_update_adj_drops ifIndex: ..." and one "VSAN: %d" line
 * per VSAN sent, ascending.  Returns the transport's status. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_adj_drops(
    mts_handle handle, uint32_t if_index, uint32_t one_vsan_only, uint32_t vsan,
    const acl_tcam_vsan_bitmap *vsan_bitmap, uint32_t flags, mts_msg_ref *msg_ref);
/* Reads the status word (offset 0) into *status and prints
 * "\nacl_tcam_parse_update_adj_drops: status: 0x<status>\n". */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_adj_drops(mts_msg_ref *reply,
                                                             uint32_t *status);
/* Synchronous adjacency-drops update: the first failure on the library's
 * side, else the linecard's status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_update_adj_drops(
    mts_handle handle, uint32_t if_index, uint32_t one_vsan_only, uint32_t vsan,
    const acl_tcam_vsan_bitmap *vsan_bitmap, uint32_t flags);

/* Redirect-drops notification to SAP 906 of node 0xfe000000, whatever the
 * interface: opcode 1343, 12 bytes (the two values, the converted
 * if_index), no send options.  Returns the transport's status.  No decoder. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_redirect_drops(mts_handle handle,
                                                          uint32_t redirect_arg1,
                                                          uint32_t redirect_arg2,
                                                          uint32_t if_index,
                                                          mts_msg_ref *msg_ref);

/* Switches the VSAN mask on the node or group that flags select (resolved
 * as for the share flip): opcode 714, 12 bytes: seq_num, a zero byte, the
 * low 8 bits of the three byte arguments, flags.  Returns resolution's
 * status (nothing sent) or the transport's. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_flip_vsan_mask(mts_handle handle,
                                                          uint32_t flip_byte1,
                                                          uint32_t flip_byte2,
                                                          uint32_t flip_byte3, uint32_t flags,
                                                          uint32_t seq_num,
                                                          mts_msg_ref *msg_ref);
/* Flip reply decoders: *status from offset 0, *seq_num from offset 8 (12
 * bytes needed).  Print nothing. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_flip_vsan_mask(mts_msg_ref *reply,
                                                           uint32_t *seq_num,
                                                           uint32_t *status);
/* Synchronous VSAN-mask flip (sequence number 0). */
ACL_TCAM_API acl_tcam_status acl_tcam_flip_vsan_mask(mts_handle handle, uint32_t flip_byte1,
                                                     uint32_t flip_byte2,
                                                     uint32_t flip_byte3, uint32_t flags);

/* Switches the IVR trap entries on SAP 906 of node (any value, no lookup):
 * opcode 217, the flip layout with 0 as sequence number, no send options.
 * Returns the transport's status. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_flip_ivr_trap_entries(
    mts_handle handle, uint32_t flip_byte1, uint32_t flip_byte2, uint32_t flip_byte3,
    uint32_t flags, uint32_t node, mts_msg_ref *msg_ref);
/* Decodes the IVR-trap flip's reply as acl_tcam_parse_flip_vsan_mask does:
 * *status from offset 0, *seq_num from offset 8.  Prints nothing. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_flip_ivr_trap_entries(mts_msg_ref *reply,
                                                                  uint32_t *seq_num,
                                                                  uint32_t *status);
/* Synchronous IVR-trap flip. */
ACL_TCAM_API acl_tcam_status acl_tcam_flip_ivr_trap_entries(mts_handle handle,
                                                            uint32_t flip_byte1,
                                                            uint32_t flip_byte2,
                                                            uint32_t flip_byte3,
                                                            uint32_t flags, uint32_t node);


/* ---------------------------------------------------------------------- */
/* FCoE and fabric route requests: search-and-overwrite, FCoE, interop-4 */
/* ---------------------------------------------------------------------- */

/* (declarations follow) */

/* Sends the entries of search_entries, for the linecard to search for, and
 * those of overwrite_entries, to overwrite them with, as one payload (search
 * entries first; either queue may be NULL) to region_id of tcam_instance on
 * the linecard of the FCoE interface if_index, or on node if_index when flags
 * hold ACL_TCAM_FLAG_NODE_ADDR.  Opcode 704, SAP 906, a 46-byte header with
 * seq_num, aux_word, vsan, flags, both entry counts and the byte offset of
 * the overwrite entries; in segments of at most ACL_TCAM_SEG_MAX entry bytes,
 * msg_ref (may be NULL) going with the last.  Returns 0; the destination's
 * status (nothing allocated or sent); ACL_TCAM_ERR_INVALID_ARG when the entry
 * sizes add up to more than 32 bits or ACL_TCAM_ERR_NO_MEMORY (nothing sent);
 * or the status of the first segment the transport refuses, after which no
 * further segment is sent.  The queues and entries are not changed. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_search_and_overwrite_entry(
    mts_handle handle, uint32_t tcam_instance, uint32_t region_id, uint32_t if_index,
    uint32_t vsan, uint32_t flags, gen_queue *search_entries, gen_queue *overwrite_entries,
    uint32_t seq_num, uint32_t aux_word, mts_msg_ref *msg_ref);

/* Adds (add non-zero) or removes (add 0) Fibre Channel domain (low 8 bits)
 * in the TCAM of the FCoE interface if_index: on an ormel linecard through
 * acl_tcam_send_fcoe_domain_update_ormel when the interface's second field
 * is odd, on another linecard through acl_tcam_send_fcoe_domain_update_zavik
 * to the slot's node when that field is 1; otherwise 0 and nothing is sent.
 * Returns the builder's result, or (nothing sent) the interface database's
 * error code or the linecard query's status.  A caller that wants the reply
 * passes msg_ref and waits with acl_tcam_mts_recv; the library offers no
 * synchronous form. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_domain_update(mts_handle handle,
                                                              uint32_t if_index, uint32_t domain,
                                                              uint32_t add,
                                                              mts_msg_ref *msg_ref);
/* The builders: a placeholder entry and a domain entry of kind 0, the
 * library's own, in one search-and-overwrite request (instance, region, VSAN
 * and sequence number 0).  add non-zero searches for the placeholder and
 * overwrites it with the domain entry (aux_word 0); add 0 the reverse
 * (aux_word 1).  The zavik builder sends to node with flags 1 or 0x1000001;
 * the ormel builder's entries have field 8 too and go to the linecard of
 * if_index with flags 0 or 0x1000000.  Every entry and queue element is freed
 * before return.  Returns the request's status, or ACL_TCAM_ERR_NO_MEMORY
 * with nothing sent when an entry cannot be built. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_domain_update_zavik(mts_handle handle,
                                                                    uint32_t node,
                                                                    uint32_t domain, uint32_t add,
                                                                    mts_msg_ref *msg_ref);
ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_domain_update_ormel(mts_handle handle,
                                                                    uint32_t if_index,
                                                                    uint32_t domain, uint32_t add,
                                                                    mts_msg_ref *msg_ref);

/* Sends the caller's 12 bytes at fcoe_intf_data unchanged to node with opcode
 * 1333: to SAP 1472 when node holds an IPS linecard, else (also when the
 * module database cannot tell) to SAP 906.  msg_ref as for acl_tcam_mts_send.
 * Returns the transport's status; ACL_TCAM_ERR_INVALID_ARG (nothing sent)
 * for a NULL fcoe_intf_data. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_interface(mts_handle handle, uint32_t node,
                                                          const void *fcoe_intf_data,
                                                          mts_msg_ref *msg_ref);
/* Notifies the forwarding base (node 0xfe000000, SAP 0, opcode 1342) of an
 * FCoE interface: the 12 bytes instance_num, program, flags, big-endian; no
 * reply is awaited.  Returns 0, or when the message service refuses the
 * notification logs that and returns ACL_TCAM_ERR_SYS with the service's
 * error number. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_interface_to_fib(mts_handle handle,
                                                                 uint32_t instance_num,
                                                                 uint32_t program,
                                                                 uint32_t flags);

/* Programs (program 1) or removes (any other value) the interop-4 local route
 * of domain (low 8 bits sent) in vsan: a 13-byte request (program, vsan,
 * domain byte, flags) to node 0xfe000000, SAP 906, opcode 1340, logged to the
 * system log.  msg_ref as for acl_tcam_mts_send.  Returns the transport's
 * status. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_update_interop4_local_route(
    mts_handle handle, uint32_t program, uint32_t vsan, uint32_t domain, uint32_t flags,
    mts_msg_ref *msg_ref);
/* Reads the reply's status word into *status and logs it.
 * ACL_TCAM_ERR_NO_PAYLOAD (and *status unchanged) when the reply carries no
 * status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_update_interop4_local_route(mts_msg_ref *reply,
                                                                        uint32_t *status);
/* Synchronous acl_tcam_send_update_interop4_local_route: the first failure on
 * the library's side, else the status word of the reply.  A request without
 * flags for a domain above 31 is logged and dropped: 0, nothing sent. */
ACL_TCAM_API acl_tcam_status acl_tcam_update_interop4_local_route(mts_handle handle,
                                                                  uint32_t program,
                                                                  uint32_t vsan, uint32_t domain,
                                                                  uint32_t flags);


/* ---------------------------------------------------------------------- */
/* Diagnostics and table management: dump, location, shadow, download, usage */
/* ---------------------------------------------------------------------- */

/* (declarations follow) */

/* Diagnostic requests go to SAP 906 of the fixed node 0xfe000000 as flat
 * payloads without options; ref as for acl_tcam_mts_send.  Byte-sized
 * selectors are sent as their low 8 bits, the other values unchanged; the
 * library gives them no meaning.
 *
 * What they mean to the linecard service emulator (the emu component):
 *   dump:  dump_byte1 the slot (0-based), dump_byte2 the TCAM instance,
 *          dump_byte3 the region, dump_arg1 the index of the first record
 *          (0 = the region's first), dump_arg2 the most records to return
 *          (0 = all from the first).  The reply's dump_word is the number of
 *          records returned, the word after it (offset 32) the number the
 *          region holds, and the dumped data those records back to back,
 *          exactly as the requests that programmed them carried them.
 *          acl_tcam_dump_data_size counts and measures them.
 *   sloc:  sloc_byte1 the TCAM instance, sloc_byte2 the region, sloc_arg1
 *          the slot; sloc_arg2 is not read.  The reply is the status, a zero
 *          word, the sequence number, then the number of records the region
 *          holds (offset 12) and its capacity (offset 16).
 * An unknown slot is answered with its status word for "not found", an
 * instance other than 0 or 1 with "bad instance". */

/* Asks the service to dump the entries the selectors choose (opcode 706,
 * 15 bytes).  Prints nothing.  Returns the transport's status. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_dump_entries(mts_handle handle, uint32_t dump_byte1,
                                                        uint32_t dump_byte2, uint32_t dump_byte3,
                                                        uint32_t dump_arg1, uint32_t dump_arg2,
                                                        uint32_t seq_num, mts_msg_ref *msg_ref);
/* Decodes a dump reply: *dump_word (offset 28), *dump_data the address of
 * the dumped data (offset 36, up to the end of the payload), *seq_num
 * (offset 8) and *status (offset 0); prints "Seq#   : <seq>".  *dump_data
 * points into the reply and is valid only until the reply is dropped.
 * ACL_TCAM_ERR_NO_PAYLOAD, outputs untouched, when the reply is missing or
 * shorter than 36 bytes. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_dump_entries(mts_msg_ref *reply, uint32_t *dump_word,
                                                         uint8_t **dump_data, uint32_t *seq_num,
                                                         uint32_t *status);
/* The dumped data of a dump reply, measured within the reply's payload: the
 * bytes from offset 36 to the end of the payload (what the *dump_data of
 * acl_tcam_parse_dump_entries points at) into *data_len, and the number of
 * whole records they hold, walked with acl_tcam_entry_size, into
 * *num_entries.  0 when the records fill the data exactly (an empty dump
 * gives 0 and 0); ACL_TCAM_ERR_NO_PAYLOAD, outputs untouched, when the reply
 * is missing or shorter than 36 bytes, or when the data ends inside a
 * record or holds a size word shorter than a record's header;
 * ACL_TCAM_ERR_INVALID_ARG for a NULL output.  Reads only the reply's
 * payload, prints nothing, and leaves the reply the caller's. */
ACL_TCAM_API acl_tcam_status acl_tcam_dump_data_size(mts_msg_ref *reply, uint32_t *num_entries,
                                                     uint32_t *data_len);
/* Synchronous acl_tcam_send_dump_entries (sequence number 0): the first
 * failure on the library's side, else the linecard's status word.  The dump
 * word and data are not passed back. */
ACL_TCAM_API acl_tcam_status acl_tcam_dump_entries(mts_handle handle, uint32_t dump_byte1,
                                                   uint32_t dump_byte2, uint32_t dump_byte3,
                                                   uint32_t dump_arg1, uint32_t dump_arg2);
/* Location query (opcode 1341, 14 bytes); sent only, the library has no
 * decoder for its reply.  Prints nothing.  Returns the transport's status. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_get_sloc(mts_handle handle, uint32_t sloc_byte1,
                                                    uint32_t sloc_byte2, uint32_t sloc_arg1,
                                                    uint32_t sloc_arg2, uint32_t seq_num,
                                                    mts_msg_ref *msg_ref);

/* Asks the service to print its shadow copy of TCAM tcam_instance of ASIC
 * vemra_instance (opcode 707, 18 bytes): the whole table when print_all is
 * non-zero, else what flags and value select.  Prints its event line and
 * one line per field before sending, also when the send then fails.
 * Returns the transport's status. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_print_shadow_tcam(mts_handle handle,
                                                             uint32_t print_all,
                                                             uint32_t vemra_instance,
                                                             uint32_t tcam_instance,
                                                             uint32_t flags, uint32_t value,
                                                             uint32_t seq_num,
                                                             mts_msg_ref *msg_ref);
/* The same request to SAP 906 of the linecard in slot (0-based; node
 * ((slot + 1) & 0xff) << 8 | 2). */
ACL_TCAM_API acl_tcam_status acl_tcam_send_print_shadow_tcam_info(
    mts_handle handle, uint32_t print_all, uint32_t vemra_instance, uint32_t tcam_instance,
    uint32_t slot, uint32_t flags, uint32_t value, uint32_t seq_num, mts_msg_ref *msg_ref);
/* Decodes a shadow TCAM reply: *status (offset 0) and *seq_num (offset 8).
 * Prints the service's text (from offset 20 up to its first NUL byte or the
 * end of the payload, printed literally) as one line, then
 * "Seq#   : <seq>".  ACL_TCAM_ERR_NO_PAYLOAD, outputs untouched and nothing
 * printed, when the reply is missing or shorter than 20 bytes. */
ACL_TCAM_API acl_tcam_status acl_tcam_parse_print_shadow_tcam(mts_msg_ref *reply,
                                                              uint32_t *seq_num,
                                                              uint32_t *status);
/* Synchronous acl_tcam_send_print_shadow_tcam with flags, value and sequence
 * number 0 (the fixed node only): prints the reply's text; the first failure
 * on the library's side, else the linecard's status word. */
ACL_TCAM_API acl_tcam_status acl_tcam_print_shadow_tcam(mts_handle handle, uint32_t print_all,
                                                        uint32_t vemra_instance,
                                                        uint32_t tcam_instance);

/* Asks for the tables to be downloaded from the supervisor: 12 bytes
 * (download_arg1, 12, download_arg2) with opcode 1324 to SAP 22 of node
 * 0xfe000001, options mode 1, straight to mts_send (msg_ref may be NULL).
 * 0, or when the service refuses it the line "MTS send failed while
 * downloading tables from SUP, error: <errno>" and ACL_TCAM_ERR_DOWNLOAD with
 * the low 12 bits of errno. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_download_tables(mts_handle handle,
                                                           uint32_t download_arg1,
                                                           uint32_t download_arg2,
                                                           mts_msg_ref *msg_ref);
/* Reports usage_value for slot (0-based) to SAP 906 of that slot's linecard
 * (opcode 718, 9 bytes: the slot's low 8 bits, the value, the constant 1),
 * without options.  Prints nothing.  Returns the transport's status. */
ACL_TCAM_API acl_tcam_status acl_tcam_send_tcam_usage_msg(mts_handle handle, uint32_t slot,
                                                          uint32_t usage_value,
                                                          mts_msg_ref *msg_ref);


#ifdef __cplusplus
}
#endif

#endif /* ACL_TCAM_H */
