"""The capture reader against the in-process pcap and the daemon's pcapng:
messages decoded, segments joined, the same count as msgdump's."""

import os
import subprocess

import pytest

import acl_tcam
from acl_tcam import Entries, Entry, Status, capture

from conftest import BUILD_DIR, FC_IF, zone

MSGDUMP = os.path.join(BUILD_DIR, "tools", "msgdump", "msgdump")


def run_session(c):
    """A segmented program request, a refused send, a dump and a flip."""
    big = Entries.from_columns(0, {0: 1, 1: 100, 3: list(range(15000))})  # 21 bytes each: 3 segments
    c.set_capacity(0, 0, 1, 20000)
    c.program_entries(big, region=1, if_index=FC_IF, vsan=100, seq_num=7)
    with c.fault(0x102).refuse():
        c.delete_entries(zone(1), region=1, if_index=FC_IF, check=False)
    c.dump_entries(dump_byte1=0, dump_byte2=0, dump_byte3=1, dump_arg1=2, dump_arg2=3)
    c.flip_vsan_mask(flip_byte1=4, flags=acl_tcam.FLAG_GROUP_1)
    return big


def check_session(messages, big):
    program = [m for m in messages if m.opcode == 701 and m.direction == "request"]
    assert len(program) == 1
    p = program[0]
    assert p.segments == 3 and p.entries == list(big) and not p.malformed
    assert (p.node, p.sap, p.name) == (0x102, 906, "program entries")
    assert p.fields["seq_num"] == 7 and p.fields["vsan"] == 100 and p.fields["region_id"] == 1
    assert p.fields["total_size"] == 38 + len(bytes(big)) and p.fields["final_seg"] == 1
    reply = [m for m in messages if m.opcode == 701 and m.direction == "reply"]
    assert [(m.status, m.token) for m in reply] == [(Status.OK, p.token)]
    refused = [m for m in messages if m.opcode == 703]
    assert [(m.direction, m.refused) for m in refused] == [("request", True)]
    assert refused[0].entries == zone(1)
    dump = [m for m in messages if m.opcode == 706]
    assert [m.direction for m in dump] == ["request", "reply"]
    assert dump[0].fields == {"seq_num": 0, "dump_byte1": 0, "dump_byte2": 0, "dump_byte3": 1, "dump_arg1": 2,
                              "dump_arg2": 3}
    assert dump[1].entries == list(big)[2:5] and dump[1].fields["dump_word"] == 3
    flip = [m for m in messages if m.opcode == 714 and m.direction == "request"]
    assert flip[0].fields["flip_byte1"] == 4 and flip[0].fields["flags"] == acl_tcam.FLAG_GROUP_1


def test_in_process_capture(tmp_path):
    path = tmp_path / "run.pcap"
    with acl_tcam.Chassis.in_process(capture=path) as c:
        big = run_session(c)
    messages = list(capture.read(path))
    check_session(messages, big)
    assert all(m.interface is None for m in messages)
    if os.path.exists(MSGDUMP):
        # msgdump counts every record: the two segments before the last too.
        out = subprocess.run([MSGDUMP, "--summary", str(path)], capture_output=True, text=True, check=True).stdout
        assert out.startswith(f"{len(messages) + 2} records, {len(messages) + 2} shown, 0 malformed messages")


def test_daemon_capture(emud, capture):
    # The plugin's emud records into the test's folder when the test asks
    # for capture.
    with emud.connect() as c:
        big = run_session(c)
    messages = capture.messages()
    check_session(messages, big)
    assert str(capture.path).endswith("messages.pcapng")
    assert {m.interface for m in messages} == {"client 1"}


def test_capture_fixture_with_the_chassis_fixture(chassis, capture):
    chassis.program_entries(zone(2), region=1, if_index=FC_IF)
    messages = capture.messages()
    assert [(m.direction, m.opcode) for m in messages] == [("request", 701), ("reply", 701)]
    assert messages[0].entries == zone(2)
    assert capture.path.parent == capture.folder and capture.path.exists()


@pytest.mark.parametrize("data, words", [
    (b"", "not a capture"),
    (b"\x01\x02\x03\x04\x05", "neither a pcap nor a pcapng"),
    (bytes.fromhex("a1b2c3d4") + bytes(4), "24 bytes"),
])
def test_not_a_capture(tmp_path, data, words):
    f = tmp_path / "x.pcap"
    f.write_bytes(data)
    with pytest.raises(ValueError, match=words):
        list(capture.read(f))


def test_truncated_capture(tmp_path):
    path = tmp_path / "run.pcap"
    with acl_tcam.Chassis.in_process(capture=path) as c:
        c.program_entries(zone(2), region=1, if_index=FC_IF)
    data = path.read_bytes()
    (tmp_path / "cut.pcap").write_bytes(data[:-3])
    with pytest.raises(ValueError, match="cut short"):
        list(capture.read(tmp_path / "cut.pcap"))


def test_entry_kind_by_region(tmp_path):
    chassis = tmp_path / "k1.toml"
    chassis.write_text('name = "k1"\n[[linecard]]\nslot = 0\ncard_id = 5\n'
                       '[[linecard.region]]\ninstance = 0\nregion = 9\ncapacity = 10\nkind = 1\n'
                       '[[interface]]\nif_index = 0x01000000\ntype = 1\nslot = 0\n')
    path = tmp_path / "k1.pcap"
    e1 = Entry(1, {38: 5, 19: 0x1234})
    with acl_tcam.Chassis.in_process(chassis, capture=path) as c:
        c.program_entries([e1], region=9, if_index=FC_IF)
        assert c.records(0, 0, 9, kind=1) == [e1]
    req = list(capture.read(path, kind=lambda node, inst, region: 1 if region == 9 else 0))[0]
    assert req.entries[0].kind == 1 and req.entries[0].fields == {19: 0x1234, 38: 5}
