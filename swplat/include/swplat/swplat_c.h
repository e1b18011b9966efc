/*
 * The software platform seen from C: enough to run a C program against the
 * library off the switch.  A handle to pass to the library, linecards that
 * answer with fixed replies, a refused send, and a look at what was sent.
 * The full control API (responders, fault injection, the chassis, console
 * capture) is the C++ one in swplat/swplat.h.
 *
 * Like the rest of the software platform, these functions keep
 * process-wide state; all but swplat_reset may be called from several
 * threads at once (swplat_reset only while no other thread uses the
 * platform).
 */
#ifndef SWPLAT_C_H
#define SWPLAT_C_H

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

#ifdef __cplusplus
}
#endif

#endif /* SWPLAT_C_H */
