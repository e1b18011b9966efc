/* The capture's C interface from C99: a file that cannot be made is said
 * so, and a request sent is written as its pseudo-header and payload. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "acl_tcam.h"
#include "c_check.h"
#include "acl_tcam/capture_c.h"
#include "acl_tcam/swplat_c.h"

int main(int argc, char **argv) {
    /* pseudo-header: version 1, request, no flags, node 0x102, SAP 906,
     * opcode 701, no reference, segment 0; then the payload. */
    static const unsigned char expected[] = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x03, 0x8a,
        0x00, 0x00, 0x02, 0xbd, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        'a',  'b',  'c'};
    const mts_addr dst = {0x102u, ACL_TCAM_SAP};
    char error[128] = "";
    unsigned char file[256];
    size_t n;
    FILE *f;
    mts_handle h;

    if (argc != 2) {
        printf("usage: capture_c_test SCRATCH_FILE\n");
        return 2;
    }
    h = swplat_open_handle();
    CHECK(swplat_capture_start("/nonexistent-folder/x.pcap", error, sizeof error) == -1 &&
              error[0] != '\0',
          "an impossible path: \"%s\"", error);
    CHECK(swplat_capture_start(NULL, NULL, 0) == -1, "no path");
    CHECK(swplat_capture_start(argv[1], error, sizeof error) == 0, "start: %s", error);
    CHECK(acl_tcam_mts_send(h, &dst, 701, "abc", 3, NULL, NULL) == 0, "send");
    CHECK(swplat_capture_count() == 1, "%u packets", (unsigned)swplat_capture_count());
    swplat_capture_stop();
    swplat_capture_stop();

    f = fopen(argv[1], "rb");
    n = f != NULL ? fread(file, 1, sizeof file, f) : 0;
    if (f != NULL) fclose(f);
    /* The file: a 24-byte file header of link type 147, one 16-byte record
     * header, then the packet. */
    CHECK(n == 24 + 16 + sizeof expected, "%u bytes", (unsigned)n);
    CHECK(n >= 24 && (file[20] == 147 || file[23] == 147), "link type");
    CHECK(n >= 40 + sizeof expected && memcmp(file + 40, expected, sizeof expected) == 0,
          "the packet differs");
    swplat_close_handle(h);
    remove(argv[1]);
    if (failures == 0) printf("capture from C: as documented\n");
    return failures != 0;
}
