"""Every request family end to end, against an in-process chassis and a
daemon alike (any_chassis), each case checked by what the emulator then
holds or keeps."""

import errno
import time

import pytest

import acl_tcam
from acl_tcam import Entry, Error, FLAG_GROUP_1, Status

from conftest import FC_IF, FCOE_IF, IPS_IF, STROM_IF, zone

FC_NODE, IPS_NODE, STROM_NODE, FCOE_NODE = 0x102, 0x302, 0x402, 0x502
FIXED_NODE = 0xFE000000


def program_three(c):
    es = zone(3)
    c.program_entries(es, instance=0, region=1, if_index=FC_IF, vsan=100)
    return es


def case_program(c):
    es = zone(3)
    r = c.program_entries(es, instance=0, region=1, if_index=FC_IF, vsan=100)
    assert r.status == Status.OK and r.tlv0 == 0xFFFFFFFF and r.seq_num == 0
    assert c.records(0, 0, 1) == es and c.count(0, 0, 1) == 3


def case_program_hi_priority(c):
    es = zone(2)
    c.program_entries(es, region=1, node=FC_NODE, hi_priority=True)
    assert c.records(0, 0, 1) == es
    assert c.node_state(FC_NODE)["last_sap"] == 940


def case_program_by_slot_from_a_batch(c):
    batch = acl_tcam.Entries.from_columns(0, {0: 1, 1: 100, 3: list(range(50))})
    c.program_entries(batch, region=2, slot=0)
    assert c.records(0, 0, 2) == list(batch)


def case_program_at_location(c):
    a, b = program_three(c)[:2]
    new = zone(1, first=0x0F0000)[0]
    c.program_entries_at_location([new], region=1, top2bottom=1, location=1, if_index=FC_IF)
    assert c.records(0, 0, 1)[:3] == [a, new, b]


def case_delete(c):
    es = program_three(c)
    r = c.delete_entries(es[:2], region=1, if_index=FC_IF, vsan=100)
    assert r.status == 0 and c.records(0, 0, 1) == es[2:]


def case_delete_at_location(c):
    es = program_three(c)
    c.delete_entries_at_location(direction=0, location=1, aux_byte=1, node=FC_NODE)
    assert c.records(0, 0, 1) == [es[0], es[2]]


def case_gen6(c):
    es = [Entry(0, {1: 100, 3: i}, additional={0: 1, 2: i}) for i in range(3)]
    c.program_entries_gen_6(es, region=1, if_index=STROM_IF, vsan=100)
    assert c.records(3, 0, 1) == es
    c.delete_entries_gen_6(es[:1], region=1, if_index=STROM_IF, vsan=100)
    assert c.records(3, 0, 1) == es[1:]
    assert c.records(3, 0, 1)[0].additional == {0: 1, 2: 1}
    assert c.dump_entries(dump_byte1=3, dump_byte3=1, gen6=True).records == es[1:]


def case_gen6_refused_off_strom(c):
    with pytest.raises(Error) as e:
        c.program_entries_gen_6(zone(1), region=1, if_index=FC_IF)
    assert e.value.status == Status.ERR_FORMAT and c.count(0, 0, 1) == 0


def case_ips(c):
    es = zone(2)
    r = c.program_entries_for_ips(es, region=1, if_index=IPS_IF)
    assert r.sent and c.records(2, 0, 1) == es
    assert c.node_state(IPS_NODE)["last_sap"] == 1472
    c.delete_entries_for_ips(es[:1], region=1, node=IPS_NODE)
    assert c.records(2, 0, 1) == es[1:]
    # Not an IPS card: nothing is sent.
    r = c.program_entries_for_ips(es, region=1, node=FC_NODE)
    assert not r.sent and r.status == 0 and c.count(0, 0, 1) == 0


def case_update_matching(c):
    a, b, d = program_three(c)
    new = zone(1, first=0x0F0000)[0]
    r = c.update_matching_entries([b, new], region=1, if_index=FC_IF)
    assert r.reply_word0 == 1 and r.tlv1 == 3
    assert c.records(0, 0, 1) == [a, new, d]


def case_move_matching(c):
    a, b, d = program_three(c)
    r = c.move_matching_entries([a, d], src_region=1, dest_region=5, if_index=FC_IF)
    assert r.reply_word0 == 2
    assert c.records(0, 0, 1) == [b] and c.records(0, 0, 5) == [a, d]


def case_upd_match_and_program(c):
    a, b, d = program_three(c)
    new = zone(2, first=0x0F0000)
    r = c.upd_match_and_program_entries([a], new, region=1, if_index=FC_IF, vsan=100)
    assert r.reply_word0 == 1 and c.records(0, 0, 1) == [b, d] + new


def case_search_and_overwrite(c):
    a, b, d = program_three(c)
    new = zone(1, first=0x0F0000)[0]
    r = c.search_and_overwrite_entry([b], [new], region=1, if_index=FC_IF, vsan=100)
    assert r.reply_word0 == 1 and c.records(0, 0, 1) == [a, new, d]


def case_fcoe_domain_update(c):
    # The emulated card holds no placeholder entry to overwrite.
    with pytest.raises(Error) as e:
        c.fcoe_domain_update(if_index=FCOE_IF, domain=5, add=True)
    assert e.value.status == Status.EMU_NOT_FOUND and e.value.result.sent


def case_fcoe_interface(c):
    c.fcoe_interface(bytes(range(12)), node=FCOE_NODE)
    assert c.node_state(FCOE_NODE)["last_opcode"] == 1333
    r = c.fcoe_interface_to_fib(instance_num=1, program=1)
    assert r.status == 0


def case_adjacency(c):
    c.update_adj_entries(region=1, if_index=FC_IF, adj_arg1=7, adj_rec1=b"\x01\x02\x03\x04",
                         if_indexes=[FC_IF, 0x01000001])
    assert c.node_state(FC_NODE)["last_opcode"] == 716
    c.flip_share_adj_entries(value=1, flags=FLAG_GROUP_1)
    assert c.node_state(0xFF000001)["last_opcode"] == 708  # the group node took it


def case_drops(c):
    c.update_adj_drops(if_index=FC_IF, one_vsan_only=0, vsans=[1, 2, 4094])
    c.redirect_drops(redirect_arg1=1, redirect_arg2=2, if_index=FC_IF)
    assert c.node_state(FIXED_NODE)["last_opcode"] == 1343


def case_flips(c):
    c.flip_vsan_mask(flip_byte1=1, flip_byte2=2, flip_byte3=3, flags=FLAG_GROUP_1)
    assert c.vsan_mask(FC_NODE) == (1, 2, 3, FLAG_GROUP_1)
    c.flip_ivr_trap_entries(flip_byte1=1, node=FC_NODE)
    assert c.node_state(FC_NODE)["last_opcode"] == 217


def case_interop4(c):
    c.update_interop4_local_route(vsan=10, domain=3, flags=0)
    assert (10, 3) in c.interop4_routes()
    c.update_interop4_local_route(program=0, vsan=10, domain=3)
    assert (10, 3) not in c.interop4_routes()


def case_dump(c):
    es = zone(5)
    c.program_entries(es, region=1, if_index=FC_IF)
    r = c.dump_entries(dump_byte1=0, dump_byte2=0, dump_byte3=1, dump_arg1=1, dump_arg2=2)
    assert r.records == es[1:3] and r.dump_word == 2 and r.region_count == 5


def case_location(c):
    program_three(c)
    r = c.get_sloc(sloc_byte1=0, sloc_byte2=1, sloc_arg1=0)
    assert (r.count, r.capacity) == (3, 8192)


def case_shadow(c):
    program_three(c)
    r = c.print_shadow_tcam(print_all=1, tcam_instance=0, slot=0)
    assert "node 0x102" in r.text and r.text.count("\n") >= 3


def case_download_and_usage(c):
    c.download_tables(download_arg1=1, download_arg2=2)
    c.tcam_usage_msg(slot=0, usage_value=5)
    assert c.node_state(FC_NODE)["last_opcode"] == 718


def case_init(c):
    program_three(c)
    c.init_tcam(bytes(6), node=FC_NODE)
    assert c.count(0, 0, 1) == 0 and c.inits(FC_NODE, 0) == 1
    with pytest.raises(Error) as e:
        c.init_tcam(bytes([0, 0, 0, 0, 2, 0]), node=FC_NODE)
    assert e.value.status == Status.ERR_BAD_INSTANCE


def case_table_full(c):
    c.set_capacity(0, 0, 1, 2)
    r = c.program_entries(zone(3), region=1, if_index=FC_IF, check=False)
    assert r.status == Status.EMU_TABLE_FULL and not r and c.count(0, 0, 1) == 0
    assert r.status.name == "EMU_TABLE_FULL" and "table full" in r.status.text


CASES = {name[5:]: f for name, f in sorted(globals().items()) if name.startswith("case_")}


@pytest.mark.parametrize("case", sorted(CASES))
def test_request_family(any_chassis, case):
    CASES[case](any_chassis)
    assert any_chassis.outstanding_refs() == 0


def test_request_log_holds_each_request_with_its_status(any_chassis):
    c = any_chassis
    c.program_entries(zone(2), region=1, if_index=FC_IF)
    r = c.delete_entries(zone(1, first=0x0e0000), region=1, if_index=FC_IF, check=False)
    assert r.status != Status.OK
    tail = [(q.node, q.opcode, q.status, q.replied) for q in c.requests()[-2:]]
    assert tail == [(FC_NODE, 701, Status.OK, True), (FC_NODE, 703, r.status, True)]
    assert all(isinstance(q.status, Status) for q in c.requests())


# ------------------------------------------------------------------- faults

@pytest.mark.parametrize("fault, status", [
    (lambda f: f.refuse(errno.EHOSTUNREACH), Status.sys(errno.EHOSTUNREACH)),
    (lambda f: f.refuse(errno.EIO, count=1), Status.sys(errno.EIO)),
    (lambda f: f.silent(), Status.sys(errno.ETIME)),
    (lambda f: f.nth(1, 0x55), Status(0x55)),
], ids=["refuse", "refuse-once", "silent", "nth"])
def test_faults_fail_and_clear_on_exit(any_chassis, fault, status):
    c = any_chassis
    es = zone(2)
    with fault(c.fault(FC_NODE)):
        with pytest.raises(Error) as e:
            c.program_entries(es, region=1, if_index=FC_IF)
        assert e.value.status == status
        assert c.count(0, 0, 1) == 0
    state = c.fault(FC_NODE).state
    assert state == {"refuse": None, "refuse_count": 0, "silent": False, "late_ms": 0, "nth": 0, "nth_status": 0}
    c.program_entries(es, region=1, if_index=FC_IF)
    assert c.records(0, 0, 1) == es and c.outstanding_refs() == 0


def test_late_linecard_answers_late(any_chassis):
    # 60 ms: within the daemon chassis's shortened wait (5 x 20 ms).
    c = any_chassis
    with c.fault(FC_NODE).late(ms=60) as f:
        assert f.state["late_ms"] == 60
        t = time.monotonic()
        c.program_entries(zone(1), region=1, if_index=FC_IF)
        assert time.monotonic() - t >= 0.055
    assert c.fault(FC_NODE).state["late_ms"] == 0
    assert c.count(0, 0, 1) == 1


def test_reload_and_reset(any_chassis):
    c = any_chassis
    program_three(c)
    c.program_entries(zone(2), region=1, slot=1)
    c.fault(FC_NODE).silent()
    c.reload(FC_NODE)
    assert c.count(0, 0, 1) == 0 and c.count(1, 0, 1) == 2 and not c.fault(FC_NODE).state["silent"]
    c.set_capacity(0, 0, 1, 100)
    c.reset()
    assert c.count(1, 0, 1) == 0
    assert [r.capacity for r in c.regions() if (r.slot, r.region) == (0, 1)] == [8192]  # the file's setting


# ------------------------------------------------------------ bad arguments

@pytest.mark.parametrize("call, error, words", [
    (lambda c: c.program_entries([1, 2], region=1, if_index=FC_IF), TypeError, "an iterable of Entry, but it holds a int"),
    (lambda c: c.program_entries(5, region=1, if_index=FC_IF), TypeError, "an iterable of Entry, not int"),
    (lambda c: c.program_entries(zone(1), region=-1, if_index=FC_IF), ValueError, "region: 0 to"),
    (lambda c: c.program_entries(zone(1), region=1, if_index="fc0"), TypeError, "if_index: an int, not str"),
    (lambda c: c.program_entries(zone(1), region=1, if_index=FC_IF, node=FC_NODE), TypeError, "one destination"),
    (lambda c: c.program_entries(zone(1), region=1), TypeError, "a destination"),
    (lambda c: c.program_entries(b"\x00\x00\x00\x30", region=1, if_index=FC_IF), ValueError, "whole entry records"),
    (lambda c: c.records(256, 0, 1), ValueError, "slot: 0 to 0xff"),
    (lambda c: c.records(0, 2, 1), ValueError, "instance: 0 to 0x1"),
    (lambda c: c.update_adj_entries(region=1, if_index=FC_IF, adj_rec1=b"\x01"), ValueError, "adj_rec1: an adjacency record is 4 bytes"),
    (lambda c: c.update_adj_entries(region=1, if_index=FC_IF, if_indexes=range(256)), ValueError, "at most 255"),
    (lambda c: c.update_adj_drops(if_index=FC_IF, one_vsan_only=0), ValueError, "vsans: needed"),
    (lambda c: c.update_adj_drops(if_index=FC_IF, one_vsan_only=0, vsans=[4096]), ValueError, "vsans: 0 to 0xfff"),
    (lambda c: c.init_tcam(bytes(5), node=FC_NODE), ValueError, "payload: 6 bytes"),
    (lambda c: c.fcoe_interface(bytes(11), node=FCOE_NODE), ValueError, "12 bytes, not 11"),
    (lambda c: c.fault(FC_NODE).refuse(0), ValueError, "an error number, not 0"),
    (lambda c: c.fault(FC_NODE).nth(0, 5), ValueError, "n: 1 or more"),
])
def test_bad_arguments_leave_nothing_behind(any_chassis, call, error, words):
    c = any_chassis
    with pytest.raises(error) as e:
        call(c)
    assert words in str(e.value)
    assert c.count(0, 0, 1) == 0 and c.outstanding_refs() == 0
    assert all(r.count == 0 for r in c.regions())


def test_closed_chassis(any_chassis):
    c = any_chassis
    f = c.fault(FC_NODE)
    c.close()
    for call in (lambda: c.program_entries(zone(1), region=1, if_index=FC_IF), lambda: c.records(0, 0, 1),
                 lambda: c.fault(FC_NODE), lambda: f.silent(), lambda: c.reset()):
        with pytest.raises(Error) as e:
            call()
        assert "chassis is closed" in str(e.value) and e.value.status == Status.ERR_INVALID_ARG
    c.close()  # twice is harmless
    assert c.closed and "closed" in repr(c)


def test_error_carries_status_text_and_result(any_chassis):
    c = any_chassis
    c.set_capacity(0, 0, 1, 1)
    with pytest.raises(Error) as e:
        c.program_entries(zone(2), region=1, if_index=FC_IF)
    err = e.value
    assert err.status == 0x4C430001 and err.status is not None and err.result.request == "program_entries"
    assert str(err) == "program_entries: linecard status 0x4c430001: table full [0x4c430001: linecard status 0x4c430001: table full]"
