/* The emulator's and the software platform's chassis interfaces from C99:
 * a chassis described from C, the emulator behind the platform, entries
 * programmed by interface and read back from the emulator's tables and
 * with a dump, every fault, the requests taken and a clear. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "acl_tcam.h"
#include "c_check.h"
#include "acl_tcam/emu_c.h"
#include "acl_tcam/swplat_c.h"

/* Runs one chassis and one emulator through a fixed series of steps that share state. The chassis
   is registered with the platform first, so interfaces resolve to nodes before an emulator exists.
   Requests then go from the library through the platform to the emulator, whose own query calls
   show what it took and now holds. The order matters: later steps use the records and capacities
   that earlier ones leave behind. Failures are counted, not fatal, and main turns the count into
   the exit status. */
#define FC_SLOT 0u
#define STROM_SLOT 3u
#define FC_IF 0x01000000u    /* type 1 on slot 0 */
#define STROM_IF 0x01030000u /* type 1 on slot 3 */
#define XGFC_PC 0x04000001u  /* xgfc port channel (type 4, subtype 1) of STROM_IF */
#define PLAIN_PC 0x04000002u /* port channel of subtype 0 with two members */
#define REGION 3u
#define VSAN 10u

/* Three kind-0 zoning entries (fields 0, 1, 3, 4: 25 bytes each) and their
 * queue; bytes holds them back to back. */
struct zone {
    /* The queue links elems, and each element points at the entry of the same index. The entries
       are separate allocations, while elements and queue live inside the struct, so it must stay
       in place while the queue is in use. */
    acl_tcam_entry *entries[3];
    gen_queue_elem elems[3];
    gen_queue queue;
    unsigned char bytes[75];
};

/* The three records differ only in field 3, which is base plus the index, so a comparison of the
   bytes also checks their order. Different bases keep the sets of different callers apart. */
static void zone_build(struct zone *z, uint32_t base) {
    /* Bits 0, 1, 3 and 4 (1 + 2 + 8 + 16 = 0x1b), the same fields that are set one at a time
       below. */
    const uint64_t mask = 0x1bu;
    int i;

    /* Zeroes the queue as well, so the first enqueue_tail starts from an empty one. */
    memset(z, 0, sizeof *z);
    for (i = 0; i < 3; i++) {
        const uint8_t action = 1;
        const uint32_t vsan = VSAN, src = base + (uint32_t)i, dst = 0x0b0000u;
        if (acl_tcam_entry_alloc(0, &z->entries[i], mask) != ACL_TCAM_OK) abort();
        acl_tcam_set_field(0, z->entries[i], 1u << 0, &action);
        acl_tcam_set_field(0, z->entries[i], 1u << 1, &vsan);
        acl_tcam_set_field(0, z->entries[i], 1u << 3, &src);
        acl_tcam_set_field(0, z->entries[i], 1u << 4, &dst);
        /* Copied once the four fields are set, as the record expected back from the emulator:
           entry 1 lands at bytes 25 to 49. */
        memcpy(z->bytes + 25 * i, z->entries[i], 25);
        z->elems[i].data = z->entries[i];
        enqueue_tail(&z->queue, &z->elems[i]);
    }
}

/* Afterwards the queue still points at the freed entries, so it must not be programmed or deleted
   from again. */
static void zone_free(struct zone *z) {
    int i;
    for (i = 0; i < 3; i++) free(z->entries[i]);
}

/* Only the interface and the entries vary. Instance 0 and REGION are fixed, and the table queries
   below ask for the same pair. */
static acl_tcam_status program(mts_handle h, uint32_t if_index, struct zone *z) {
    return acl_tcam_program_entries(h, 0, REGION, if_index, VSAN, 0, &z->queue);
}

static void build_chassis(void) {
    swplat_interface intf;
    const swplat_member xgfc_members[1] = {{STROM_IF, 7}};
    const swplat_member plain_members[2] = {{FC_IF, 1}, {STROM_IF, 2}};

    swplat_add_linecard(FC_SLOT, 0x05);
    /* STROM_IF and XGFC_PC are both placed on this slot, so both lead to the same linecard. */
    swplat_add_linecard(STROM_SLOT, 0x180);
    swplat_interface_init(&intf, 1, FC_SLOT);
    swplat_add_interface(FC_IF, &intf);
    swplat_interface_init(&intf, 1, STROM_SLOT);
    swplat_add_interface(STROM_IF, &intf);
    swplat_interface_init(&intf, 4, STROM_SLOT);
    /* Set after the init and before the add. PLAIN_PC gets a fresh init below and so does not
       carry this subtype over. */
    intf.pc_subtype = 1;
    swplat_add_interface(XGFC_PC, &intf);
    swplat_add_port_channel(XGFC_PC, xgfc_members, 1);
    swplat_interface_init(&intf, 4, FC_SLOT);
    swplat_add_interface(PLAIN_PC, &intf);
    swplat_add_port_channel(PLAIN_PC, plain_members, 2);
}

static void chassis_from_c(void) {
    pcmap_port_channel pc;
    mts_addr addr;
    uint32_t if_index = FC_IF;

    memset(&pc, 0, sizeof pc);
    CHECK(acl_tcam_is_xgfc_interface(XGFC_PC) == 1, "xgfc port channel");
    CHECK(acl_tcam_is_port_channel_interface(PLAIN_PC, &pc) == 1, "plain port channel");
    CHECK(pc.num_members == 2 && pc.members[0].if_index == FC_IF &&
              pc.members[1].if_index == STROM_IF && pc.members[1].member_byte == 2,
          "members %u: 0x%x 0x%x", (unsigned)pc.num_members, (unsigned)pc.members[0].if_index,
          (unsigned)pc.members[1].if_index);
    /* Slot 0 resolves to node 0x102 from the platform's description alone, as main has not created
       an emulator yet. */
    CHECK(acl_tcam_get_addr(&if_index, 0, &addr) == ACL_TCAM_OK && addr.node == 0x102u &&
              addr.sap == ACL_TCAM_SAP,
          "FC_IF goes to node 0x%x SAP %u", (unsigned)addr.node, (unsigned)addr.sap);
}

/* Leaves three records on each linecard, which the later steps count on, and a capacity of 5 on
   the FC region. */
static void create_and_tables(mts_handle h, acl_emu *emu) {
    const uint32_t fc = ACL_EMU_NODE_OF_SLOT(FC_SLOT), strom = ACL_EMU_NODE_OF_SLOT(STROM_SLOT);
    struct zone z, more;
    unsigned char buf[80];
    int32_t kind = -1;
    size_t n;

    CHECK(fc == 0x102u && strom == 0x402u, "nodes 0x%x 0x%x", (unsigned)fc, (unsigned)strom);
    /* One emulator at a time: main holds the first, so this create gives NULL. main creates
       another after destroying it. */
    CHECK(acl_emu_create() == NULL, "a second emulator");
    zone_build(&z, 0x0a0000u);
    zone_build(&more, 0x0c0000u);

    CHECK(program(h, FC_IF, &z) == ACL_TCAM_OK, "program by interface");
    CHECK(acl_emu_entry_count(emu, fc, 0, REGION) == 3, "3 records");
    CHECK(acl_emu_entry_count(emu, fc, 1, REGION) == 0, "other instance");
    /* The filler shows what was written: 75 bytes of records, with byte 75 still 0xee. */
    memset(buf, 0xee, sizeof buf);
    n = acl_emu_entries(emu, fc, 0, REGION, 0, 0, buf, sizeof buf);
    CHECK(n == 75 && memcmp(buf, z.bytes, 75) == 0 && buf[75] == 0xee, "all records: %u bytes",
          (unsigned)n);
    /* A window, a buffer too small (nothing copied), an index beyond. */
    memset(buf, 0xee, sizeof buf);
    CHECK(acl_emu_entries(emu, fc, 0, REGION, 1, 1, buf, 25) == 25 &&
              memcmp(buf, z.bytes + 25, 25) == 0,
          "record 1");
    memset(buf, 0xee, sizeof buf);
    /* First index 1 and count 0 ask for the rest, records 1 and 2. The result is the 50 bytes
       needed, even though 49 are offered and nothing is copied. */
    CHECK(acl_emu_entries(emu, fc, 0, REGION, 1, 0, buf, 49) == 50 && buf[0] == 0xee,
          "records 1 and 2 into 49 bytes");
    CHECK(acl_emu_entries(emu, fc, 0, REGION, 0, 0, NULL, 0) == 75, "sizing call");
    /* Three records have indexes 0 to 2, so 3 is the first one past the end. */
    CHECK(acl_emu_entries(emu, fc, 0, REGION, 3, 0, buf, sizeof buf) == 0, "beyond the end");

    /* The xgfc port channel goes by its member on the STROM card. */
    CHECK(program(h, XGFC_PC, &more) == ACL_TCAM_OK, "program by port channel");
    CHECK(acl_emu_entry_count(emu, strom, 0, REGION) == 3, "on the member's linecard");

    /* Capacities and entry kinds. */
    CHECK(acl_emu_capacity(emu, fc, 0, REGION) == ACL_EMU_DEFAULT_CAPACITY, "default capacity");
    /* Three records are held, so three more would make 6 against 5. The request is refused as a
       whole: the two that would fit are not added either. */
    acl_emu_set_capacity(emu, fc, 0, REGION, 5);
    CHECK(acl_emu_capacity(emu, fc, 0, REGION) == 5, "capacity 5");
    CHECK(program(h, FC_IF, &more) == ACL_EMU_TABLE_FULL, "full region");
    CHECK(acl_emu_entry_count(emu, fc, 0, REGION) == 3, "nothing added");
    CHECK(strcmp(acl_emu_status_name(ACL_EMU_TABLE_FULL), "table full") == 0 &&
              acl_emu_status_name(5) == NULL,
          "status names");
    CHECK(acl_emu_entry_kind(emu, fc, 0, REGION, &kind) == 1 && kind == 0, "kind 0");
    /* Any nonzero kind would do here: 7 is read back as 1. */
    acl_emu_set_entry_kind(emu, fc, 0, REGION, 7);
    CHECK(acl_emu_entry_kind(emu, fc, 0, REGION, &kind) == 1 && kind == 1, "kind 1");
    /* Reset so that a failed query can be seen to leave the output alone. */
    kind = -1;
    CHECK(acl_emu_entry_kind(emu, 0x902u, 0, REGION, &kind) == 0 && kind == -1, "unknown node");
    /* If 256 were cut to eight bits, instance 256 would be taken for instance 0, whose region 3
       exists, and the call would return 1. */
    CHECK(acl_emu_entry_kind(emu, fc, 256, REGION, &kind) == 0 && acl_emu_entry_kind(emu, fc, 0, 256, &kind) == 0, "instance or region 256");
    {
        unsigned char init[6] = {0, 0, 0, 0, 1, 0};
        CHECK(acl_emu_inits(emu, strom, 1) == 0, "no init yet");
        CHECK(acl_tcam_init_tcam(h, strom, init) == ACL_TCAM_OK, "init");
        CHECK(acl_emu_inits(emu, strom, 1) == 1, "one init");
    }
    zone_free(&z);
    zone_free(&more);
}

/* What the library reads back with a dump is what the emulator holds. */
static void dump_matches_tables(mts_handle h, acl_emu *emu) {
    /* Relies on the three records that create_and_tables programmed here through the port channel. */
    const uint32_t strom = ACL_EMU_NODE_OF_SLOT(STROM_SLOT);
    mts_msg_ref req, rep;
    /* status starts at 1, so a parse that never stored it would fail the check for 0. */
    uint32_t word = 0, seq = 0, status = 1, count = 0, len = 0;
    uint8_t *data = NULL;
    unsigned char held[75];

    memset(&req, 0, sizeof req);
    memset(&rep, 0, sizeof rep);
    CHECK(acl_emu_entries(emu, strom, 0, REGION, 0, 0, held, sizeof held) == 75, "held");
    /* The dump is addressed by slot, not by node. Sending only fills req; the reply is fetched by
       the receive below. The 4 is the sequence number expected back. */
    CHECK(acl_tcam_send_dump_entries(h, STROM_SLOT, 0, REGION, 0, 0, 4, &req) == 0, "dump");
    if (acl_tcam_mts_recv(h, &req, &rep) != 0) {
        CHECK(0, "no dump reply");
        return;
    }
    CHECK(acl_tcam_parse_dump_entries(&rep, &word, &data, &seq, &status) == 0, "parse");
    CHECK(acl_tcam_dump_data_size(&rep, &count, &len) == 0, "measure");
    CHECK(status == 0 && seq == 4 && word == 3 && count == 3 && len == 75 &&
              memcmp(data, held, 75) == 0,
          "dump: status 0x%x seq %u word %u, %u records in %u bytes", (unsigned)status,
          (unsigned)seq, (unsigned)word, (unsigned)count, (unsigned)len);
    /* Dropped after the last use of data, which was parsed from this reply. main checks at the end
       that no reference is left. */
    mts_drop(h, &rep);
}

static void faults_and_requests(mts_handle h, acl_emu *emu) {
    const uint32_t fc = ACL_EMU_NODE_OF_SLOT(FC_SLOT);
    struct zone z;
    acl_emu_request r;
    char err[128] = "";
    size_t before, held;

    zone_build(&z, 0x0d0000u);
    /* The region still has a capacity of 5 and holds three records, so another three would be
       refused as table full. */
    acl_emu_set_capacity(emu, fc, 0, REGION, 100);

    /* One refused send, then accepted again; the perror line is captured. */
    acl_emu_refuse_sends(emu, fc, 105, 1);
    swplat_console_capture_begin();
    CHECK(program(h, FC_IF, &z) == ACL_TCAM_ERR_SYS_CODE(105), "refused");
    swplat_console_capture_end(NULL, 0, err, sizeof err);
    /* Compares only the 26 characters of the fixed prefix, since perror adds the system's own
       error text after it. */
    CHECK(strncmp(err, "Unable to send MTS message", 26) == 0, "stderr: \"%s\"", err);
    /* The refused program stored nothing, so there is nothing to delete. The emulator's own status
       for that proves the request reached it. */
    CHECK(acl_tcam_delete_entries(h, 0, REGION, FC_IF, VSAN, 0, &z.queue) == ACL_EMU_NOT_FOUND,
          "accepted again");

    /* The count before a request is also the index that request gets in the log. */
    before = acl_emu_request_count(emu);
    acl_emu_never_reply(emu, fc, 1);
    CHECK(program(h, FC_IF, &z) == ACL_TCAM_ERR_SYS_CODE(ETIME), "silent");
    CHECK(acl_emu_request_count(emu) == before + 1, "taken while silent");
    CHECK(acl_emu_request_at(emu, before, &r) == 1 && r.replied == 0 && r.opcode == 701,
          "silent request: replied %d opcode %u", r.replied, (unsigned)r.opcode);
    acl_emu_never_reply(emu, fc, 0);

    acl_emu_answer_late(emu, fc, 5);
    CHECK(program(h, FC_IF, &z) == ACL_TCAM_OK, "late");
    /* Ends the delay, so only the fault set next acts on the following requests. */
    acl_emu_clear_faults(emu, fc);

    /* Counted from here: the delete is the 1st, the next program fails as the 2nd with 0x77 passed
       back unchanged, and the same program succeeds as the 3rd. */
    acl_emu_fail_nth(emu, fc, 2, 0x77u);
    CHECK(acl_tcam_delete_entries(h, 0, REGION, FC_IF, VSAN, 0, &z.queue) == 0, "1st");
    held = acl_emu_entry_count(emu, fc, 0, REGION);
    CHECK(program(h, FC_IF, &z) == 0x77u, "2nd fails");
    CHECK(acl_emu_entry_count(emu, fc, 0, REGION) == held, "the failed one changed nothing");
    CHECK(program(h, FC_IF, &z) == ACL_TCAM_OK, "3rd");
    CHECK(acl_emu_entry_count(emu, fc, 0, REGION) == held + 3, "the 3rd programmed");

    CHECK(acl_emu_request_at(emu, acl_emu_request_count(emu) - 1, &r) == 1 && r.node == fc &&
              r.sap == ACL_TCAM_SAP && r.opcode == 701 && r.status == 0 && r.replied == 1,
          "last request: node 0x%x sap %u opcode %u status 0x%x", (unsigned)r.node,
          (unsigned)r.sap, (unsigned)r.opcode, (unsigned)r.status);
    /* A marker, to show that an index equal to the count leaves r untouched. */
    r.node = 0xabcd;
    CHECK(acl_emu_request_at(emu, acl_emu_request_count(emu), &r) == 0 && r.node == 0xabcd,
          "beyond the requests");

    /* A log of one keeps the latest request alone. */
    acl_emu_set_request_log(emu, 1);
    CHECK(acl_emu_request_count(emu) == 1, "log of one: %zu", acl_emu_request_count(emu));
    /* Replaces the program request that filled the log of one, so index 0 now shows opcode 703
       instead of 701. */
    CHECK(acl_tcam_delete_entries(h, 0, REGION, FC_IF, VSAN, 0, &z.queue) == 0, "delete");
    CHECK(acl_emu_request_count(emu) == 1 && acl_emu_request_at(emu, 0, &r) == 1 && r.opcode == 703,
          "the latest: opcode %u", (unsigned)r.opcode);
    acl_emu_set_request_log(emu, 65536);
    zone_free(&z);
}

static void clear_keeps_linecards(mts_handle h, acl_emu *emu) {
    const uint32_t fc = ACL_EMU_NODE_OF_SLOT(FC_SLOT), strom = ACL_EMU_NODE_OF_SLOT(STROM_SLOT);
    /* Above zero because the first set from create_and_tables was never deleted. Without it, the
       check that the reload spares other linecards would prove nothing. */
    const size_t fc_held = acl_emu_entry_count(emu, fc, 0, REGION);
    struct zone z;

    /* A reload empties one linecard's regions and keeps their capacities. */
    acl_emu_set_capacity(emu, strom, 0, REGION, 9);
    acl_emu_reload(emu, strom);
    CHECK(acl_emu_entry_count(emu, strom, 0, REGION) == 0, "reloaded");
    CHECK(acl_emu_capacity(emu, strom, 0, REGION) == 9, "capacity kept");
    CHECK(fc_held > 0 && acl_emu_entry_count(emu, fc, 0, REGION) == fc_held, "others kept");

    /* Set just before the clear: if the refusal outlived it, the program call below would fail. */
    acl_emu_refuse_sends(emu, fc, 105, 0);
    acl_emu_clear(emu);
    CHECK(acl_emu_entry_count(emu, fc, 0, REGION) == 0, "records cleared");
    CHECK(acl_emu_capacity(emu, fc, 0, REGION) == ACL_EMU_DEFAULT_CAPACITY, "capacity cleared");
    CHECK(acl_emu_request_count(emu) == 0, "requests cleared");
    zone_build(&z, 0x0e0000u);
    /* No linecard is added again after the clear, so success also shows that the node is still
       known. */
    CHECK(program(h, FC_IF, &z) == ACL_TCAM_OK, "fault cleared, linecard kept");
    CHECK(acl_emu_entry_count(emu, fc, 0, REGION) == 3, "programmed after the clear");
    zone_free(&z);
}

int main(void) {
    mts_handle h = swplat_open_handle();
    acl_emu *emu;

    /* Done before the first library call that could print. */
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, NULL, NULL);
    build_chassis();
    chassis_from_c();
    emu = acl_emu_create();
    if (emu == NULL) {
        printf("FAIL: no emulator\n");
        return 1;
    }
    acl_emu_add_linecard(emu, ACL_EMU_NODE_OF_SLOT(FC_SLOT));
    acl_emu_add_linecard(emu, ACL_EMU_NODE_OF_SLOT(STROM_SLOT));
    create_and_tables(h, emu);
    dump_matches_tables(h, emu);
    faults_and_requests(h, emu);
    clear_keeps_linecards(h, emu);
    acl_emu_destroy(emu);
    emu = acl_emu_create();
    CHECK(emu != NULL, "a new emulator after the first is destroyed");
    acl_emu_destroy(emu);
    acl_emu_destroy(NULL);

    /* Counted before the handle is closed, after every request and reply is finished with. */
    CHECK(swplat_outstanding_refs() == 0, "%u references left", (unsigned)swplat_outstanding_refs());
    swplat_close_handle(h);
    if (failures == 0) printf("emulator and chassis from C: as documented\n");
    return failures != 0;
}
