/*
 * The software platform's message capture seen from C (C99): every message
 * the platform carries (requests when they are sent, refused ones included;
 * replies when they are received) written to a pcap file of link type 147
 * (user 0), each packet a 24-byte pseudo-header and the payload exactly as
 * the service carried it (the layout is in acl_tcam/capture.h).  Read it
 * with msgdump.
 *
 * Link: libacl_tcam_capture (pkg-config acl_tcam_capture, CMake
 * acl_tcam::capture or acl_tcam::capture_static), which needs libpcap.
 */
#ifndef ACL_TCAM_CAPTURE_C_H
#define ACL_TCAM_CAPTURE_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts writing every carried message to a new pcap file at path,
 * replacing a capture already running (which is closed first).  0, or -1
 * when the file cannot be created, with the reason in error (error_cap
 * bytes, always terminated; error may be NULL). */
int swplat_capture_start(const char *path, char *error, size_t error_cap);
/* Flushes and closes the capture file; the platform stops observing.
 * Nothing happens when no capture runs. */
void swplat_capture_stop(void);
/* Packets written since the last swplat_capture_start. */
size_t swplat_capture_count(void);

#ifdef __cplusplus
}
#endif

#endif /* ACL_TCAM_CAPTURE_C_H */
