/*
 * The software platform seen from C: enough to run a C program against the
 * library off the switch.  A handle to pass to the library, linecards that
 * answer with fixed replies, a refused send, a look at what was sent, a
 * chassis of linecards, interfaces and port channels for the requests that
 * find their linecard by interface, and console capture.  The linecard
 * service emulator from C is acl_tcam/emu_c.h.  The full control API
 * (responders, fault injection, database failures) is the C++ one in
 * acl_tcam/swplat.h.
 *
 * Like the rest of the software platform, these functions keep
 * process-wide state; all but swplat_reset may be called from several
 * threads at once (swplat_reset only while no other thread uses the
 * platform).
 */
#ifndef ACL_TCAM_SWPLAT_C_H
#define ACL_TCAM_SWPLAT_C_H

#include <stddef.h>
#include <stdint.h>

#include "acl_tcam_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An MTS endpoint of the software platform; closed with swplat_close_handle. */
mts_handle swplat_open_handle(void);
void swplat_close_handle(mts_handle handle);

/* Forgets every message, reply, answer and fault.  Open handles stay usable. */
void swplat_reset(void);

/* From now on every request sent to (node, sap) is answered with a copy of
 * the len bytes at reply; reply NULL answers with a message without payload.
 * A request to a (node, sap) that has no answer gets no reply, so a wait for
 * it times out. */
void swplat_answer(uint32_t node, uint32_t sap, const void *reply, size_t len);

/* The same with the reply of the ACL TCAM service: the status word, then a
 * zero word and a zero sequence number (all big-endian). */
void swplat_answer_status(uint32_t node, uint32_t sap, uint32_t status);

/* The next send is refused with the service error number err. */
void swplat_fail_next_send(int err);

/* Number of sends since the last reset, refused ones included. */
size_t swplat_sent_count(void);

/* From now on keeps a copy of the first limit sends (SIZE_MAX: all of them,
 * 0: none) for swplat_sent_message, and forgets the ones kept before.  A
 * reset forgets what was kept and counts again under the same limit.  Until
 * a program asks, no send is kept. */
void swplat_record_sent(size_t limit);

/* The index-th kept send (0 = the first): its opcode and destination (either
 * may be NULL), and up to cap bytes of its payload (header and entries as the
 * service received them) copied to buf.  Returns the payload's whole size,
 * or 0 for an index that was not kept. */
size_t swplat_sent_message(size_t index, uint32_t *opcode, mts_addr *dst, void *buf,
                           size_t cap);

/* Message references handed out by the service and not yet dropped: 0 after
 * a program that released everything it received. */
size_t swplat_outstanding_refs(void);

/* The chassis: what the library asks the module, interface, index-map and
 * port-channel databases.  (The C++ control API has the same and more:
 * vfc bindings, bundle paths, database failures.) */

/* A linecard: the module database answers card_id for slot (0-based).  The
 * linecard's node is ((slot + 1) & 0xff) << 8 | 2. */
void swplat_add_linecard(uint8_t slot, uint16_t card_id);

/* An interface as the databases describe it. */
typedef struct swplat_interface {
    uint8_t type;          /* if_index_get_type: 1 FC, 13 IPS, 30 FCoE, ... */
    uint8_t pc_subtype;    /* if_index_port_channel_get_subtype */
    uint8_t slot;          /* if_index_get_slot */
    uint8_t eth_slot;      /* if_index_phy_eth_get_fields: slot, */
    uint8_t eth_field2;    /* second and */
    uint8_t eth_field3;    /* third field */
    uint8_t in_idxmap;     /* non-zero: known to the index map */
    uint8_t idx_slot;      /* the index map's slot */
    uint32_t node;         /* idxmap_node_by_if_index: the node serving it */
    uint32_t has_out_tcam_index;
    uint16_t out_tcam_index;
    uint16_t kestrin_out_tcam_index;
} swplat_interface;

/* Fills *intf for an interface of the given type on the linecard in slot:
 * known to the index map and served by the slot's node, the slot in every
 * slot field, everything else 0.  Change fields after it as needed. */
void swplat_interface_init(swplat_interface *intf, uint8_t type, uint8_t slot);
/* Makes if_index known to the databases as *intf describes it (replacing
 * what they knew of it). */
void swplat_add_interface(uint32_t if_index, const swplat_interface *intf);

/* A port channel's member: its interface index and the member byte the
 * port-channel map reports with it. */
typedef struct swplat_member {
    uint32_t if_index;
    uint8_t member_byte;
} swplat_member;
/* Makes if_index a port channel of the port-channel map with count members
 * (members may be NULL when count is 0).  The map holds at most 16; it
 * reports count, the members beyond 16 are not stored.  The port channel's
 * own type and subtype are an interface's (swplat_add_interface). */
void swplat_add_port_channel(uint32_t if_index, const swplat_member *members, size_t count);

/* Console capture, for a program that checks what the library prints (a
 * refused send's "Unable to send MTS message" line on standard error, say)
 * or keeps it off the terminal.  From swplat_console_capture_begin on, what
 * the process writes to its standard output and standard error (file
 * descriptors 1 and 2; stdout and stderr are flushed first) goes to
 * temporary files instead.  swplat_console_capture_end puts both back and
 * copies what was written meanwhile: standard output into out, standard
 * error into err, each cut to its cap - 1 bytes and NUL-terminated (NULL or
 * a cap of 0: not copied).  Both return 0, or -1 when a capture is already
 * running (begin) or none is (end).  Not for concurrent use: it redirects
 * the whole process's file descriptors. */
int swplat_console_capture_begin(void);
int swplat_console_capture_end(char *out, size_t out_cap, char *err, size_t err_cap);

#ifdef __cplusplus
}
#endif

#endif /* ACL_TCAM_SWPLAT_C_H */
