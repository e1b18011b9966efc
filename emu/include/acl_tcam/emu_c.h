/*
 * The linecard service emulator seen from C (C99): a model of the
 * linecards' ACL TCAM service behind the software platform, for running and
 * testing a process's TCAM logic off the switch.  It answers every request
 * the library sends, from the request's bytes alone, and keeps per linecard
 * node, TCAM instance (0 or 1) and region (0-255) an ordered table of entry
 * records with a capacity.  What each request does to the tables, and the
 * meaning of the dump's and the location query's selectors, is in the C++
 * header acl_tcam/emu.h and in acl_tcam.h; this header is the same service
 * for C programs.
 *
 * Link: libacl_tcam_emu with the software platform (pkg-config
 * acl_tcam_emu, CMake acl_tcam::emu or acl_tcam::emu_static).
 *
 * One emulator per process at a time.  Its functions may be called from
 * several threads at once, like the requests it answers.  swplat_reset()
 * detaches it: destroy it before a reset of the software platform and
 * create another after.
 * Nodes are linecard node addresses, ((slot + 1) & 0xff) << 8 | 2 for a
 * 0-based slot (ACL_EMU_NODE_OF_SLOT).
 */
#ifndef ACL_TCAM_EMU_C_H
#define ACL_TCAM_EMU_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The service's own status words, in its replies (the library passes them
 * through as the linecard's status). */
#define ACL_EMU_OK             0x00000000u
#define ACL_EMU_TABLE_FULL     0x4c430001u /* the region has no room */
#define ACL_EMU_BAD_SEGMENT    0x4c430002u /* gap, duplicate or size mismatch */
#define ACL_EMU_MALFORMED      0x4c430003u /* header or record does not parse */
#define ACL_EMU_UNKNOWN_OPCODE 0x4c430004u /* not a request of this SAP */
#define ACL_EMU_BAD_INSTANCE   0x4c430005u /* TCAM instance other than 0 or 1 */
#define ACL_EMU_NOT_FOUND      0x4c430006u /* a record to match is not there */
#define ACL_EMU_BAD_LOCATION   0x4c430007u /* location beyond the table */

/* A region's capacity until set_capacity changes it, and the most it can
 * be (a larger capacity is taken as this one). */
#define ACL_EMU_DEFAULT_CAPACITY 4096u
#define ACL_EMU_MOST_CAPACITY 4194304u

/* The node of the linecard in a 0-based slot. */
#define ACL_EMU_NODE_OF_SLOT(slot) ((((slot) + 1u) & 0xffu) << 8 | 2u)

typedef struct acl_emu acl_emu;

/* Creates the emulator and puts it behind the software platform: from now
 * on it answers at the fixed nodes 0xfe000000 (SAPs 906, 940, 0) and
 * 0xfe000001 (SAP 22), at the group nodes 0xff000001, 0xff000008,
 * 0xff000009 and 0xff000011, and, once added, at its linecards (SAPs 906,
 * 940, 1472, 1473), and it decides which sends the message service
 * refuses.  NULL when an emulator exists already or memory runs out. */
acl_emu *acl_emu_create(void);
/* Takes the emulator away from the platform and frees it; NULL is allowed. */
void acl_emu_destroy(acl_emu *emu);

/* "ok", "table full", ... for the words above; NULL for any other. */
const char *acl_emu_status_name(uint32_t status);

/* Linecards and their tables.  A request to a group node is applied to
 * every linecard, in the order they were added. */
void acl_emu_add_linecard(acl_emu *emu, uint32_t node);
/* Capacity of a region in records (ACL_EMU_DEFAULT_CAPACITY until set).  A
 * request that would take a region past it changes nothing and is answered
 * ACL_EMU_TABLE_FULL; setting a capacity below the records held shrinks the
 * region's room without removing any. */
size_t acl_emu_capacity(const acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region);
void acl_emu_set_capacity(acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region,
                          size_t capacity);
/* The entry kind (0, or 1 for any non-zero kind) whose field catalogue
 * checks the region's records (entry_size must be what the mask says) and
 * prints them in a shadow print; 0 until set. */
void acl_emu_set_entry_kind(acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region,
                            int kind);
/* The kind the service reads records of a request to node with: 1 and
 * *kind for a linecard of the emulator (or a group node whose linecards all
 * agree), 0 for any other node, or an instance or region above 255. */
int acl_emu_entry_kind(const acl_emu *emu, uint32_t node, uint32_t instance, uint32_t region,
                       int32_t *kind);
/* How often TCAM instance of node was initialised (opcode 700). */
size_t acl_emu_inits(const acl_emu *emu, uint32_t node, uint8_t instance);

/* Reading a region back.  The number of records the region holds (0 for an
 * unknown one). */
size_t acl_emu_entry_count(const acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region);
/* The region's records from index `first` on (at most max_records of them,
 * 0 = all), back to back exactly as the requests carried them, like the
 * dumped data of a dump reply.  Returns the bytes those records take; when
 * that is no more than cap they are copied to buf, otherwise nothing is
 * copied (call with cap 0 to size a buffer).  0 when there are none. */
size_t acl_emu_entries(const acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region,
                       size_t first, size_t max_records, void *buf, size_t cap);

/* Faults, per node and applied to every SAP of it; a group node's own
 * faults apply to requests sent to the group. */
/* The message service refuses sends to node with error number err: the
 * next `count` of them, or every one for count 0. */
void acl_emu_refuse_sends(acl_emu *emu, uint32_t node, int err, size_t count);
/* on non-zero: node takes no request and never replies (a wait times out). */
void acl_emu_never_reply(acl_emu *emu, uint32_t node, int on);
/* node answers each request delay_ms milliseconds late. */
void acl_emu_answer_late(acl_emu *emu, uint32_t node, uint32_t delay_ms);
/* The nth request to node from now (1 = the next; a segmented request
 * counts once) is answered with status, changing nothing. */
void acl_emu_fail_nth(acl_emu *emu, uint32_t node, size_t nth, uint32_t status);
/* Clears every fault of node.  (A region that fills: acl_emu_set_capacity.) */
void acl_emu_clear_faults(acl_emu *emu, uint32_t node);

/* The latest requests the service took, oldest first, with the status it
 * answered (or would have answered, when the reply was withheld): a log of
 * the latest 65,536 unless acl_emu_set_request_log sets another size (at
 * least 1; about 20 bytes a request). */
typedef struct acl_emu_request {
    uint32_t node;
    uint32_t sap;
    uint32_t opcode;
    uint32_t status;
    int replied; /* 0: no reply was sent (a silent node, a segment before the last) */
} acl_emu_request;
void acl_emu_set_request_log(acl_emu *emu, size_t size);
size_t acl_emu_request_count(const acl_emu *emu);
/* The index-th request the log holds (0 = the oldest) into *out: 1, or 0
 * (and *out untouched) for an index it does not hold. */
int acl_emu_request_at(const acl_emu *emu, size_t index, acl_emu_request *out);

/* A linecard reload: every region of node empties (capacities and entry
 * kinds stay) and its partial segmented requests are dropped. */
void acl_emu_reload(acl_emu *emu, uint32_t node);
/* Forgets everything but the linecards: every record, capacity, entry kind,
 * init count, fault, partial segmented request, request taken and kept
 * message. */
void acl_emu_clear(acl_emu *emu);

#ifdef __cplusplus
}
#endif

#endif /* ACL_TCAM_EMU_C_H */
