"""The two chassis kinds in one process, one after another, with the GIL
released while requests wait, and a daemon that goes away."""

import glob
import os
import subprocess
import threading
import time

import pytest

import acl_tcam
from acl_tcam import Chassis, Error, Status

from conftest import FC_IF, zone


def test_both_kinds_in_one_process_keep_their_own_platform(emud):
    # Each module calls the library and platform linked into it: a request
    # through one reaches only its own chassis.
    with Chassis.in_process() as local, emud.connect() as remote:
        local.program_entries(zone(2), region=1, if_index=FC_IF)
        remote.program_entries(zone(3), region=1, if_index=FC_IF)
        local.program_entries(zone(1, first=9), region=2, if_index=FC_IF)
        assert (local.count(0, 0, 1), local.count(0, 0, 2)) == (2, 1)
        assert (remote.count(0, 0, 1), remote.count(0, 0, 2)) == (3, 0)
        assert local.outstanding_refs() == 0 and remote.outstanding_refs() == 0


def test_modules_export_their_init_function_alone():
    folder = os.path.dirname(acl_tcam.__file__)
    modules = sorted(glob.glob(os.path.join(folder, "_*.so")))
    assert [os.path.basename(m).split(".")[0] for m in modules] == ["_inproc", "_sock"]
    for m in modules:
        out = subprocess.run(["nm", "-D", "--defined-only", m], check=True, capture_output=True, text=True).stdout
        names = [line.split()[-1] for line in out.splitlines() if line.strip()]
        assert names == ["PyInit_" + os.path.basename(m).split(".")[0]], names


def test_in_process_chassis_one_after_another():
    for n in (1, 2, 3):
        with Chassis.in_process() as c:
            assert c.count(0, 0, 1) == 0  # the previous one's records are gone
            c.program_entries(zone(n), region=1, if_index=FC_IF)
            assert c.count(0, 0, 1) == n
            assert c.requests()[-1].opcode == 701 and len(c.requests()) == 1


def test_one_in_process_chassis_at_a_time():
    with Chassis.in_process() as c:
        with pytest.raises(Error, match="open already"):
            Chassis.in_process()
        c.program_entries(zone(1), region=1, if_index=FC_IF)  # the first is unharmed
        assert c.count(0, 0, 1) == 1


@pytest.mark.parametrize("path, words", [
    ("/nonexistent/chassis.toml", "/nonexistent/chassis.toml"),
])
def test_bad_chassis_file(path, words):
    with pytest.raises(ValueError, match=words):
        Chassis.in_process(path)
    with Chassis.in_process() as c:  # nothing was left open
        assert c.name == "demo"


def test_chassis_file_errors_name_file_line_and_key(tmp_path):
    f = tmp_path / "bad.toml"
    f.write_text('name = "x"\n[[linecard]]\nslto = 0\n')
    with pytest.raises(ValueError, match=r"bad.toml:3: linecard\[0\].slto: unknown key"):
        Chassis.in_process(f)


def test_gil_released_while_a_request_waits(any_chassis):
    # A late linecard keeps one thread waiting; another thread runs Python
    # meanwhile.
    c = any_chassis
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    t = threading.Thread(target=tick)
    with c.fault(0x102).late(ms=80):
        t.start()
        start = time.monotonic()
        c.program_entries(zone(1), region=1, if_index=FC_IF)
        end = time.monotonic()
    done.set()
    t.join()
    assert len([x for x in ticks if start < x < end]) >= 3  # 16 when nothing else runs


def test_vanished_daemon(emud):
    c = emud.connect(wait_unit_ms=20)
    c.program_entries(zone(1), region=1, if_index=FC_IF)
    emud.stop()
    with pytest.raises(Error) as e:
        c.program_entries(zone(1, first=5), region=1, if_index=FC_IF)
    assert e.value.status in (Status.sys(62), Status.sys(107))  # waited: timed out; after: not connected
    with pytest.raises(Error):
        c.records(0, 0, 1)
    assert c.outstanding_refs() == 0
    c.close()


def test_no_daemon_to_connect_to(tmp_path):
    with pytest.raises(Error) as e:
        Chassis.connect(str(tmp_path / "none.sock"))
    assert e.value.status == Status.sys(2) and "no daemon to connect to" in str(e.value)


def test_several_clients_of_one_daemon(emud):
    with emud.connect() as a, emud.connect() as b:
        a.program_entries(zone(2), region=1, if_index=FC_IF)
        assert b.records(0, 0, 1) == zone(2)
        b.delete_entries(zone(1), region=1, if_index=FC_IF)
        assert a.count(0, 0, 1) == 1


def test_close_waits_for_a_request_another_thread_runs(any_chassis):
    c = any_chassis
    c.fault(0x102).late(ms=80)
    outcome = []
    started = threading.Event()

    def request():
        started.set()
        outcome.append(c.program_entries(zone(1), region=1, if_index=FC_IF, check=False).status)

    t = threading.Thread(target=request)
    t.start()
    started.wait()
    time.sleep(0.02)
    c.close()
    t.join()
    assert outcome == [Status.OK] and c.closed
    with pytest.raises(Error, match="closed"):
        c.program_entries(zone(1), region=1, if_index=FC_IF)
