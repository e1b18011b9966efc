/* The public header compiles as C99 and its functions link from C. */
#include <stdio.h>
#include <string.h>

#include "acl_tcam.h"

/* A console callback from C: keeps the last line. */
struct last_line {
    char text[128];
    size_t len;
};

static void keep_line(const char *text, size_t len, void *ctx) {
    struct last_line *last = (struct last_line *)ctx;
    last->len = len < sizeof last->text - 1 ? len : sizeof last->text - 1;
    memcpy(last->text, text, last->len);
    last->text[last->len] = '\0';
}

int main(void) {
    int failures = 0;
    mts_send_opts opts = {0};
    acl_tcam_payload payload = {0};
    logical_if_map map = {0};
    acl_tcam_status st = ACL_TCAM_ERR_SYS_CODE(110);

    (void)opts;
    (void)payload;
    (void)map;
    if (st != 0x804e006eu) {
        printf("ACL_TCAM_ERR_SYS_CODE(110) = 0x%x\n", (unsigned)st);
        failures++;
    }
    if (strcmp(acl_tcam_version(), ACL_TCAM_VERSION_STRING) != 0) {
        printf("library %s, headers %s\n", acl_tcam_version(), ACL_TCAM_VERSION_STRING);
        failures++;
    }
    if (ACL_TCAM_SEG_MAX != 120632u || ACL_TCAM_GEN6_REQD_FLAG != 0x00400000u) {
        printf("constants differ\n");
        failures++;
    }
    {
        /* Instance 2 is refused before anything reaches the platform. */
        unsigned char init[6] = {0, 0, 0, 0, 2, 0};
        if (acl_tcam_send_init_tcam(NULL, 0x102u, init, NULL) != ACL_TCAM_ERR_BAD_INSTANCE) {
            printf("acl_tcam_send_init_tcam not callable from C\n");
            failures++;
        }
    }
    {
        /* The console setting from C: the refusal's line reaches the callback. */
        struct last_line last = {{0}, 0};
        unsigned char init[6] = {0, 0, 0, 0, 3, 0};
        if (acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, keep_line, &last) != ACL_TCAM_OK ||
            acl_tcam_send_init_tcam(NULL, 0x102u, init, NULL) != ACL_TCAM_ERR_BAD_INSTANCE ||
            acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, NULL, NULL) != ACL_TCAM_OK ||
            strcmp(last.text, "Invalid Value 3 for TCAM Instance.\n") != 0) {
            printf("acl_tcam_set_console not callable from C: \"%s\"\n", last.text);
            failures++;
        }
    }
    {
        /* Status text from C: a static string, and a family into the buffer. */
        char text[ACL_TCAM_STATUS_STR_LEN];
        if (strcmp(acl_tcam_status_str(ACL_TCAM_ERR_BAD_INSTANCE, NULL, 0),
                   "ACL_TCAM_ERR_BAD_INSTANCE: TCAM instance other than 0 or 1") != 0 ||
            acl_tcam_status_str(5u, text, sizeof text) != text ||
            strcmp(text, "linecard status 0x5") != 0) {
            printf("acl_tcam_status_str not callable from C\n");
            failures++;
        }
    }
    /* The field tables link from C; kind-1 field 38 holds one byte in a
     * 2-byte slot. */
    if (acl_tcam_field_sizes[64 + 38] != 2u || acl_tcam_field_value_widths[64 + 38] != 1u) {
        printf("field tables differ\n");
        failures++;
    }
    printf("%d passed, %d failed\n", 5 - failures, failures);
    return failures != 0;
}
