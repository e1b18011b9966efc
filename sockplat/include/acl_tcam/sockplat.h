/*
 * The socket platform: the whole platform contract of acl_tcam_platform.h
 * over a connection to the chassis daemon (acl-tcam-emud).  A program linked
 * against libacl_tcam_sockplat instead of the software platform runs
 * unchanged against the daemon's emulated chassis.
 *
 * - Message service: every handle is one connection.  mts_send waits for
 *   the daemon to accept or refuse the message; mts_recv waits for the reply
 *   in real time, at most the options' timeout in units of
 *   sockplat_set_wait_unit_ms (default 1000 ms: the library's 5 is five
 *   seconds).  When the daemon goes away, every waiting receive returns at
 *   once with errno 62 (the time-out the library reports), a send whose
 *   message was written whole counts as sent (its receive then times out at
 *   once), later sends fail with errno ENOTCONN, and the handle stays dead:
 *   open a new one.
 * - Interface and module databases: answered from the chassis the daemon
 *   sends when a handle connects (the latest connection's chassis), without
 *   a round trip.  Unknown interfaces and records fail with 0x41; a slot
 *   without a module fails with errno ENODEV.
 * - TLV arrays, the generic queue and the system log (syslog(3), the
 *   severity as its priority) are local.
 *
 * Every function is safe to call from several threads, on one handle or on
 * several.
 */
#ifndef SOCKPLAT_H
#define SOCKPLAT_H

#include <stddef.h>
#include <stdint.h>

#include "acl_tcam_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to the daemon at socket_path (NULL: $ACL_TCAM_EMUD_SOCKET, else
 * acl-tcam-emud.sock in $XDG_RUNTIME_DIR, else /tmp/acl-tcam-UID/emud.sock),
 * checks who serves it and receives its chassis.  NULL with errno set when
 * the daemon is not there (ENOENT, ECONNREFUSED), the socket is served by a
 * user this program does not trust (EPERM, below), the daemon refuses this
 * user (EACCES) or does not answer as a daemon does (EPROTO). */
mts_handle sockplat_open(const char *socket_path);

/* Who may serve the socket.  Right after connecting, before reading or
 * writing anything, the socket platform reads the server's credentials
 * (SO_PEERCRED): a daemon of this process's effective user or of root is
 * served; one of any other user is not (another user's program bound to the
 * path would read every request and answer them): sockplat_open fails with
 * errno EPERM and the system log gets a line at LOG_ERR ("acl_tcam: PATH is
 * served by user U (pid P), not this user (V) or root: ...").  A program
 * that means to use another user's daemon says so: with
 * sockplat_trust_server_uid(uid) (any number of users, for the rest of the
 * process; SOCKPLAT_ANY_SERVER trusts every user), or with
 * $ACL_TCAM_SOCKPLAT_SERVER_UIDS, user ids separated by commas ("1001,1002",
 * or "any"), read at every connect.  sockplat_control_open (sockplat_control.h)
 * checks the same way. */
#define SOCKPLAT_ANY_SERVER 0xffffffffu
void sockplat_trust_server_uid(uint32_t uid);
/* Closes the connection.  References still held stay valid until dropped. */
void sockplat_close(mts_handle handle);

/* The daemon's number for this connection (it names the client in its log
 * and capture); 0 for no handle. */
uint32_t sockplat_client_id(mts_handle handle);
/* Non-zero while the connection to the daemon is up (reads what the daemon
 * wrote so far, so a closed connection shows at once). */
int sockplat_connected(mts_handle handle);
/* Messages this handle sent with mts_send, refused ones included. */
size_t sockplat_sent_count(mts_handle handle);

/* Length of one unit of mts_recv's timeout, in milliseconds (default 1000;
 * also read from $ACL_TCAM_SOCKPLAT_WAIT_UNIT_MS). */
void sockplat_set_wait_unit_ms(uint32_t ms);

/* Message references handed out and not yet dropped, and drops of
 * references that were not live: both 0 after a program that released
 * everything it received exactly once. */
size_t sockplat_outstanding_refs(void);
size_t sockplat_bad_drops(void);

#ifdef __cplusplus
}
#endif

#endif /* SOCKPLAT_H */
