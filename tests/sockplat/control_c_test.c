/* A program against the chassis daemon from C99, through the socket
 * platform and the daemon's control requests (acl_tcam/sockplat_control.h):
 * entries programmed by interface and read back whole and in slices, every
 * fault, a region's capacity, a reload and a reset, and the requests the
 * daemon refuses.  The same program, built for the 32-bit big-endian
 * target, runs against the native daemon: entries built in the target's
 * byte order must come back as the same bytes.
 * Usage: control_c_test SOCKET   (the daemon serves the sample chassis,
 * daemon/chassis/demo.toml)
 * Exit 0 when every check held. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "acl_tcam.h"
#include "c_check.h"
#include "acl_tcam/sockplat.h"
#include "acl_tcam/sockplat_control.h"

#define FC_NODE 0x102u      /* slot 0 */
#define KESTRIN_NODE 0x202u /* slot 1 */
#define FC_IF 0x01000000u   /* type 1 on slot 0 */
#define REGION 1u           /* 8192 records on slot 0 in the sample chassis */
#define VSAN 10u
#define ENTRIES 6u
#define ENTRY_BYTES 25u
#define TIMED_OUT ACL_TCAM_ERR_SYS_CODE(62)
#define TABLE_FULL 0x4c430001u

/* ENTRIES kind-0 zoning entries (fields 0, 1, 3, 4: 25 bytes each) and their
 * queue; bytes holds them back to back as built on this host. */
struct zone {
    acl_tcam_entry *entries[ENTRIES];
    gen_queue_elem elems[ENTRIES];
    gen_queue queue;
    unsigned char bytes[ENTRIES * ENTRY_BYTES];
};

static void zone_build(struct zone *z, uint32_t base, unsigned n) {
    const uint64_t mask = 0x1bu;
    unsigned i;

    memset(z, 0, sizeof *z);
    for (i = 0; i < n; i++) {
        const uint8_t action = 1;
        const uint32_t vsan = VSAN, src = base + i, dst = 0x0b0000u | i;
        if (acl_tcam_entry_alloc(0, &z->entries[i], mask) != ACL_TCAM_OK) abort();
        acl_tcam_set_field(0, z->entries[i], 1u << 0, &action);
        acl_tcam_set_field(0, z->entries[i], 1u << 1, &vsan);
        acl_tcam_set_field(0, z->entries[i], 1u << 3, &src);
        acl_tcam_set_field(0, z->entries[i], 1u << 4, &dst);
        memcpy(z->bytes + ENTRY_BYTES * i, z->entries[i], ENTRY_BYTES);
        z->elems[i].data = z->entries[i];
        enqueue_tail(&z->queue, &z->elems[i]);
    }
}

static void zone_free(struct zone *z) {
    unsigned i;
    for (i = 0; i < ENTRIES; i++) free(z->entries[i]);
}

static acl_tcam_status program(mts_handle h, struct zone *z) {
    return acl_tcam_program_entries(h, 0, REGION, FC_IF, VSAN, 0, &z->queue);
}

static uint32_t count_of(sockplat_control *ctl) {
    uint32_t n = 0xffffffffu;
    int rc = sockplat_control_entry_count(ctl, FC_NODE, 0, REGION, &n, NULL);
    CHECK(rc == 0, "entry count: %d (%s)", rc, sockplat_control_error(ctl));
    return n;
}

/* Records read back: whole, a slice, and a buffer too small. */
static void read_back(sockplat_control *ctl, const struct zone *z) {
    unsigned char buf[ENTRIES * ENTRY_BYTES + 8];
    size_t size = 0;
    uint32_t records = 0, count = 0, capacity = 0;
    int rc;

    rc = sockplat_control_entries(ctl, FC_NODE, 0, REGION, 0, 0, buf, sizeof buf, &size, &records);
    CHECK(rc == 0, "entries: %d (%s)", rc, sockplat_control_error(ctl));
    CHECK(records == ENTRIES && size == sizeof z->bytes, "entries: %u records, %u bytes", (unsigned)records,
          (unsigned)size);
    CHECK(memcmp(buf, z->bytes, sizeof z->bytes) == 0, "the records read back differ from those programmed");

    rc = sockplat_control_entries(ctl, FC_NODE, 0, REGION, 2, 3, buf, sizeof buf, &size, &records);
    CHECK(rc == 0 && records == 3 && size == 3 * ENTRY_BYTES, "slice: %d, %u records, %u bytes", rc,
          (unsigned)records, (unsigned)size);
    CHECK(memcmp(buf, z->bytes + 2 * ENTRY_BYTES, 3 * ENTRY_BYTES) == 0, "the slice differs");

    /* Past the end: nothing.  Too small a buffer: the size, nothing copied. */
    rc = sockplat_control_entries(ctl, FC_NODE, 0, REGION, ENTRIES, 0, buf, sizeof buf, &size, &records);
    CHECK(rc == 0 && records == 0 && size == 0, "past the end: %d, %u records", rc, (unsigned)records);
    memset(buf, 0xee, sizeof buf);
    rc = sockplat_control_entries(ctl, FC_NODE, 0, REGION, 0, 0, buf, 10, &size, &records);
    CHECK(rc == ERANGE && size == sizeof z->bytes && buf[0] == 0xee, "too small: %d, %u bytes", rc,
          (unsigned)size);
    rc = sockplat_control_entries(ctl, FC_NODE, 0, REGION, 0, 0, NULL, 0, &size, NULL);
    CHECK(rc == ERANGE && size == sizeof z->bytes, "sizing: %d, %u bytes", rc, (unsigned)size);

    rc = sockplat_control_entry_count(ctl, FC_NODE, 0, REGION, &count, &capacity);
    CHECK(rc == 0 && count == ENTRIES && capacity == 8192u, "count %u, capacity %u", (unsigned)count,
          (unsigned)capacity);
}

static void faults(mts_handle h, sockplat_control *ctl) {
    struct zone one;
    acl_tcam_status st;

    zone_build(&one, 0x0c0000u, 1);
    sockplat_set_wait_unit_ms(50); /* the library's 5 units: a quarter second */

    CHECK(sockplat_control_refuse_sends(ctl, FC_NODE, 105, 1) == 0, "refuse: %s", sockplat_control_error(ctl));
    st = program(h, &one);
    CHECK(st == ACL_TCAM_ERR_SYS_CODE(105), "refused send: 0x%x", (unsigned)st);
    CHECK(program(h, &one) == 0, "the send after the refused one");

    CHECK(sockplat_control_fail_nth(ctl, FC_NODE, 2, TABLE_FULL) == 0, "nth: %s", sockplat_control_error(ctl));
    CHECK(program(h, &one) == 0, "the request before the nth");
    st = program(h, &one);
    CHECK(st == TABLE_FULL, "the nth request: 0x%x", (unsigned)st);

    CHECK(sockplat_control_never_reply(ctl, FC_NODE) == 0, "silent: %s", sockplat_control_error(ctl));
    st = program(h, &one);
    CHECK(st == TIMED_OUT, "a silent card: 0x%x", (unsigned)st);
    CHECK(sockplat_control_clear_faults(ctl, FC_NODE) == 0, "clear: %s", sockplat_control_error(ctl));

    CHECK(sockplat_control_answer_late(ctl, FC_NODE, 20) == 0, "late: %s", sockplat_control_error(ctl));
    st = program(h, &one);
    CHECK(st == 0, "a late answer within the wait: 0x%x", (unsigned)st);
    CHECK(sockplat_control_answer_late(ctl, FC_NODE, 0) == 0, "on time: %s", sockplat_control_error(ctl));

    /* Taken: the refused send's retry, the one before the nth and the late
     * one (a silent card takes nothing). */
    CHECK(count_of(ctl) == 3, "after the faults: %u records", (unsigned)count_of(ctl));
    sockplat_set_wait_unit_ms(1000);
    zone_free(&one);
}

/* What the daemon does not take, and what a lost connection answers. */
static void refusals(sockplat_control *ctl) {
    int rc = sockplat_control_reload(ctl, 0x0902u);
    CHECK(rc == ENODEV, "reload of a node not in the chassis: %d", rc);
    CHECK(strlen(sockplat_control_error(ctl)) > 0, "no text for the failure");
    CHECK(sockplat_control_refuse_sends(ctl, FC_NODE, 0, 0) == EINVAL, "refuse with error number 0");
    CHECK(sockplat_control_refuse_sends(ctl, FC_NODE, 4096, 0) == EINVAL, "refuse with error number 4096");
    CHECK(sockplat_control_fail_nth(ctl, FC_NODE, 0, 1) == EINVAL, "the 0th request");
    CHECK(sockplat_control_set_capacity(ctl, FC_NODE, 0, REGION, 0) == EINVAL, "capacity 0");
    CHECK(sockplat_control_set_capacity(ctl, FC_NODE, 0, REGION, SOCKPLAT_CONTROL_MOST_CAPACITY + 1) == EINVAL,
          "capacity above the most");
    CHECK(sockplat_control_set_capacity(ctl, FC_NODE, 2, REGION, 5) == EINVAL, "instance 2");
    CHECK(sockplat_control_entry_count(ctl, 0x0902u, 0, REGION, NULL, NULL) == ENODEV, "count of no node");
    CHECK(sockplat_control_never_reply(ctl, FC_NODE) == 0 && sockplat_control_clear_faults(ctl, FC_NODE) == 0,
          "a good request after the refusals: %s", sockplat_control_error(ctl));
    CHECK(sockplat_control_reset(NULL) == EINVAL, "no connection");
}

int main(int argc, char **argv) {
    mts_handle h;
    sockplat_control *ctl;
    struct zone z, more;
    acl_tcam_status st;
    uint32_t capacity = 0;
    int rc;

    if (argc != 2) {
        fprintf(stderr, "usage: control_c_test SOCKET\n");
        return 2;
    }
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, NULL, NULL);
    errno = 0;
    CHECK(sockplat_control_open("/nonexistent/emud.sock") == NULL && errno == ENOENT, "open of no socket: %d",
          errno);
    h = sockplat_open(argv[1]);
    ctl = sockplat_control_open(argv[1]);
    if (h == NULL || ctl == NULL) {
        printf("cannot connect to %s: %s\n", argv[1], strerror(errno));
        return 3;
    }
    CHECK(sockplat_control_reset(ctl) == 0, "reset: %s", sockplat_control_error(ctl));

    zone_build(&z, 0x0a0000u, ENTRIES);
    st = program(h, &z);
    CHECK(st == 0, "program: 0x%x", (unsigned)st);
    read_back(ctl, &z);

    /* A reload empties the card. */
    CHECK(sockplat_control_reload(ctl, FC_NODE) == 0, "reload: %s", sockplat_control_error(ctl));
    CHECK(count_of(ctl) == 0, "after the reload: %u records", (unsigned)count_of(ctl));

    faults(h, ctl);

    /* A capacity of 5 takes one more entry, not six. */
    CHECK(sockplat_control_reload(ctl, FC_NODE) == 0, "reload: %s", sockplat_control_error(ctl));
    CHECK(sockplat_control_set_capacity(ctl, FC_NODE, 0, REGION, 5) == 0, "capacity: %s",
          sockplat_control_error(ctl));
    st = program(h, &z);
    CHECK(st == TABLE_FULL, "six entries in a region of 5: 0x%x", (unsigned)st);
    zone_build(&more, 0x0d0000u, 5);
    CHECK(program(h, &more) == 0, "five entries in a region of 5");
    CHECK(sockplat_control_entry_count(ctl, FC_NODE, 0, REGION, NULL, &capacity) == 0 && capacity == 5,
          "capacity read back: %u", (unsigned)capacity);

    refusals(ctl);

    /* A reset: the chassis file's capacity again, every card empty. */
    rc = sockplat_control_reset(ctl);
    CHECK(rc == 0, "reset: %d", rc);
    CHECK(count_of(ctl) == 0, "after the reset: %u records", (unsigned)count_of(ctl));
    CHECK(sockplat_control_entry_count(ctl, FC_NODE, 0, REGION, NULL, &capacity) == 0 && capacity == 8192u,
          "capacity after the reset: %u", (unsigned)capacity);

    zone_free(&z);
    zone_free(&more);
    sockplat_control_close(ctl);
    sockplat_close(h);
    CHECK(sockplat_outstanding_refs() == 0, "%u references left", (unsigned)sockplat_outstanding_refs());
    if (failures == 0) printf("control_c_test: every check held\n");
    return failures == 0 ? 0 : 1;
}
