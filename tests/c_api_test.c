/* The public header compiles as C99 and its functions link from C. */
#include <stdio.h>
#include <string.h>

#include "acl_tcam.h"
#include "c_check.h"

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
    mts_send_opts opts = {0};
    acl_tcam_payload payload = {0};
    logical_if_map map = {0};
    acl_tcam_status st = ACL_TCAM_ERR_SYS_CODE(110);

    (void)opts;
    (void)payload;
    (void)map;
    CHECK(st == 0x804e006eu, "ACL_TCAM_ERR_SYS_CODE(110) = 0x%x", (unsigned)st);
    CHECK(strcmp(acl_tcam_version(), ACL_TCAM_VERSION_STRING) == 0, "library %s, headers %s", acl_tcam_version(),
          ACL_TCAM_VERSION_STRING);
    CHECK(ACL_TCAM_SEG_MAX == 120632u && ACL_TCAM_GEN6_REQD_FLAG == 0x00400000u, "constants differ");
    {
        /* Instance 2 is refused before anything reaches the platform. */
        unsigned char init[6] = {0, 0, 0, 0, 2, 0};
        CHECK(acl_tcam_send_init_tcam(NULL, 0x102u, init, NULL) == ACL_TCAM_ERR_BAD_INSTANCE,
              "acl_tcam_send_init_tcam not callable from C");
    }
    {
        /* The console setting from C: the refusal's line reaches the callback. */
        struct last_line last = {{0}, 0};
        unsigned char init[6] = {0, 0, 0, 0, 3, 0};
        CHECK(acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, keep_line, &last) == ACL_TCAM_OK &&
                  acl_tcam_send_init_tcam(NULL, 0x102u, init, NULL) == ACL_TCAM_ERR_BAD_INSTANCE &&
                  acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, NULL, NULL) == ACL_TCAM_OK &&
                  strcmp(last.text, "Invalid Value 3 for TCAM Instance.\n") == 0,
              "acl_tcam_set_console not callable from C: \"%s\"", last.text);
    }
    {
        /* Status text from C: a static string, and a family into the buffer. */
        char text[ACL_TCAM_STATUS_STR_LEN];
        CHECK(strcmp(acl_tcam_status_str(ACL_TCAM_ERR_BAD_INSTANCE, NULL, 0),
                     "ACL_TCAM_ERR_BAD_INSTANCE: TCAM instance other than 0 or 1") == 0 &&
                  acl_tcam_status_str(5u, text, sizeof text) == text && strcmp(text, "linecard status 0x5") == 0,
              "acl_tcam_status_str not callable from C");
    }
    /* The field tables link from C; kind-1 field 38 holds one byte in a
     * 2-byte slot. */
    CHECK(acl_tcam_field_sizes[64 + 38] == 2u && acl_tcam_field_value_widths[64 + 38] == 1u, "field tables differ");
    if (failures == 0) printf("public header from C: as documented\n");
    return failures != 0;
}
