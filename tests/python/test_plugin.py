"""The pytest plugin: loaded through its entry point, fixtures that clean up,
failure reports that say what the chassis held and where the log and the
capture are."""

import importlib.metadata
import os

import pytest


def test_plugin_loads_through_its_entry_point(request):
    points = {e.name: e.value for e in importlib.metadata.entry_points(group="pytest11")}
    assert points.get("acl_tcam") == "acl_tcam.pytest_plugin"
    assert request.config.pluginmanager.has_plugin("acl_tcam")


def run(pytester, source):
    pytester.makepyfile(test_inner=source)
    return pytester.runpytest_subprocess("-p", "no:cacheprovider", "-rA")


def test_failing_test_reports_what_the_chassis_held(pytester):
    result = run(pytester, """
import acl_tcam

def test_fails(chassis):
    e = acl_tcam.Entry(0, {1: 7})
    chassis.program_entries([e, e], region=1, if_index=0x01000000)
    chassis.fault(0x202).silent()
    assert chassis.count(0, 0, 1) == 3
""")
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines([
        "*acl_tcam chassis*",
        "<Chassis in-process 'demo'*: 5 linecards>",
        "  slot 0 (node 0x102) instance 0 region 1: 2 records, capacity 8192, kind 0",
        "  faults of node 0x202: *'silent': True*",
    ])


def test_emud_is_stopped_and_its_log_attached(pytester, tmp_path):
    note = tmp_path / "emud.txt"
    result = run(pytester, f"""
def test_fails(emud):
    with emud.connect() as c:
        c.program_entries([], region=1, if_index=0x01000000)
    open({str(note)!r}, "w").write(f"{{emud.pid}} {{emud.folder}}")
    assert False, "on purpose"
""")
    result.assert_outcomes(failed=1)
    pid, folder = note.read_text().split()
    result.stdout.fnmatch_lines([f"*acl-tcam-emud log (pid {pid})*", "acl-tcam-emud: serving chassis \"demo\"*"])
    with pytest.raises(ProcessLookupError):
        os.kill(int(pid), 0)
    assert not os.path.exists(folder)


def test_capture_named_in_the_report(pytester):
    result = run(pytester, """
def test_fails(chassis, capture):
    chassis.program_entries([], region=1, if_index=0x01000000)
    assert len(capture.messages()) == 0
""")
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["*acl_tcam capture*", "the test's messages: */messages.pcap"])


def test_passing_fixtures_and_another_chassis_file(pytester):
    chassis = pytester.makefile(".toml", one='name = "one"\n[[linecard]]\nslot = 0\ncard_id = 5\n')
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider", f"--acl-tcam-chassis={chassis}",
                                           pytester.makepyfile(test_two="""
def test_in_process(chassis):
    assert chassis.name == "one" and len(chassis.linecards()) == 1

def test_daemon(emud):
    with emud.connect() as c:
        assert c.name == "one"
"""))
    result.assert_outcomes(passed=2)
