/*
 * The chassis daemon's control requests from C (C99 or C++): what
 * acl-tcam-emuctl does, for a program under test that steers its emulated
 * chassis itself: faults at a node, a reset of the chassis, a reload of a
 * linecard, a region's capacity, and a region's records and their count.
 *
 * Link: libacl_tcam_sockplat (pkg-config acl_tcam_sockplat, CMake
 * acl_tcam::sockplat or acl_tcam::sockplat_static), beside the socket
 * platform of acl_tcam/sockplat.h.
 *
 * A control connection is a connection of its own to the daemon, checked
 * like the socket platform's (the server's user: see
 * sockplat_trust_server_uid).  Every call blocks until the daemon has
 * answered.  Calls on one connection from several threads take turns.
 * Nodes are linecard node addresses, ((slot + 1) & 0xff) << 8 | 2 for a
 * 0-based slot.
 *
 * Results: 0, or an error number: EINVAL for arguments the daemon does not
 * take (a zero error number or count, an instance other than 0 or 1, a
 * capacity of 0 or above SOCKPLAT_CONTROL_MOST_CAPACITY), ENODEV for a node
 * that is not the chassis's, ERANGE for records that do not fit the buffer
 * given, ENOTCONN once the connection is lost (open another), EPROTO when
 * the daemon answers out of turn or with an answer that does not parse.
 * sockplat_control_error says more about the last failure.  Nothing is
 * thrown across these functions.
 */
#ifndef SOCKPLAT_CONTROL_H
#define SOCKPLAT_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most records a region of the daemon holds (as the emulator's). */
#define SOCKPLAT_CONTROL_MOST_CAPACITY 4194304u

typedef struct sockplat_control sockplat_control;

/* Connects to the daemon at socket_path (NULL: the socket sockplat_open
 * takes for NULL).  NULL with errno set as sockplat_open sets it (ENOENT,
 * ECONNREFUSED, EPERM, EACCES, EPROTO, ETIMEDOUT), or ENOMEM. */
sockplat_control *sockplat_control_open(const char *socket_path);
/* Closes the connection and frees ctl; NULL is allowed. */
void sockplat_control_close(sockplat_control *ctl);
/* What the last failed call on ctl met, in words ("" when none failed).
 * Valid until the next call on ctl. */
const char *sockplat_control_error(const sockplat_control *ctl);

/* Faults, per node (a linecard, a fixed node or a group node) and applied to
 * every SAP of it. */
/* The message service refuses sends to node with error number err (1 to
 * 4095): the next `count` of them, or every one for count 0. */
int sockplat_control_refuse_sends(sockplat_control *ctl, uint32_t node, int err, uint32_t count);
/* node takes requests and never replies (a wait for its reply times out). */
int sockplat_control_never_reply(sockplat_control *ctl, uint32_t node);
/* node answers each request delay_ms milliseconds late (0: on time again). */
int sockplat_control_answer_late(sockplat_control *ctl, uint32_t node, uint32_t delay_ms);
/* The nth request to node from now (1 = the next) is answered with status,
 * changing nothing. */
int sockplat_control_fail_nth(sockplat_control *ctl, uint32_t node, uint32_t nth, uint32_t status);
/* Clears every fault of node. */
int sockplat_control_clear_faults(sockplat_control *ctl, uint32_t node);

/* Every linecard emptied and every fault cleared; regions take the
 * capacities and entry kinds of the chassis file again. */
int sockplat_control_reset(sockplat_control *ctl);
/* A linecard reload: its tables emptied, its faults cleared, its replies
 * still in flight dropped (their waits time out). */
int sockplat_control_reload(sockplat_control *ctl, uint32_t node);
/* The most records a region takes (1 to SOCKPLAT_CONTROL_MOST_CAPACITY). */
int sockplat_control_set_capacity(sockplat_control *ctl, uint32_t node, uint8_t instance, uint8_t region,
                                  uint32_t capacity);

/* The number of records a region holds into *count, and its capacity into
 * *capacity (either may be NULL). */
int sockplat_control_entry_count(sockplat_control *ctl, uint32_t node, uint8_t instance, uint8_t region,
                                 uint32_t *count, uint32_t *capacity);
/* A region's records from index `first` on, at most max_records of them (0:
 * all from first), back to back exactly as the requests that programmed
 * them carried them.  *size (not NULL) receives the bytes they take and
 * *records (may be NULL) how many they are; when *size is no more than cap
 * they are copied to buf, otherwise nothing is copied and the result is
 * ERANGE (cap 0 sizes a buffer; records programmed in between change what a
 * second call finds). */
int sockplat_control_entries(sockplat_control *ctl, uint32_t node, uint8_t instance, uint8_t region,
                             uint32_t first, uint32_t max_records, void *buf, size_t cap, size_t *size,
                             uint32_t *records);

#ifdef __cplusplus
}
#endif

#endif /* SOCKPLAT_CONTROL_H */
