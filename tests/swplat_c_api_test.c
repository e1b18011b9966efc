/* The software platform's C interface, from C99: console capture, and the
 * refused send's line it exists for. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "acl_tcam.h"
#include "c_check.h"
#include "acl_tcam/swplat_c.h"

/* Exercises the console capture in call order: an end without a begin fails, a second begin fails
   but leaves the first capture running, and the end hands back both streams. The refused send lies
   inside the capture, so its line must follow the test's own on standard error. main lends the
   handle and turns the failure count into the exit status. */
static void console_capture(mts_handle handle) {
    char out[64], err[256];
    char tiny[6];
    const mts_addr dst = {0x102u, ACL_TCAM_SAP};

    CHECK(swplat_console_capture_end(out, sizeof out, err, sizeof err) == -1,
          "end without a capture");
    CHECK(swplat_console_capture_begin() == 0, "begin");
    CHECK(swplat_console_capture_begin() == -1, "a second begin");
    printf("to standard output\n");
    fprintf(stderr, "to standard error\n");
    swplat_fail_next_send(EHOSTUNREACH);
    CHECK(acl_tcam_mts_send(handle, &dst, 701, "x", 1, NULL, NULL) ==
              ACL_TCAM_ERR_SYS_CODE(EHOSTUNREACH),
          "refused send");
    CHECK(swplat_console_capture_end(out, sizeof out, err, sizeof err) == 0, "end");
    CHECK(strcmp(out, "to standard output\n") == 0, "out: \"%s\"", out);
    CHECK(strcmp(err, "to standard error\nUnable to send MTS message: No route to host\n") == 0,
          "err: \"%s\"", err);

    /* Cut to the room given, always terminated; NULL copies nothing. */
    CHECK(swplat_console_capture_begin() == 0, "begin again");
    fprintf(stderr, "0123456789");
    CHECK(swplat_console_capture_end(NULL, 0, tiny, sizeof tiny) == 0, "end again");
    /* tiny holds six bytes, so five characters and the terminator fit. */
    CHECK(strcmp(tiny, "01234") == 0, "cut: \"%s\"", tiny);
}

int main(void) {
    mts_handle handle = swplat_open_handle();

    console_capture(handle);
    swplat_close_handle(handle);
    if (failures == 0) printf("software platform from C: as documented\n");
    /* Any number of failures becomes exit status 1; returning the count itself could wrap to 0. */
    return failures != 0;
}
