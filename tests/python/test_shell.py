"""The interactive shell: preloaded names, both chassis kinds, completion and
history on a terminal, and its command line."""

import os
import pty
import rlcompleter
import select
import subprocess
import sys
import time

import pytest

import acl_tcam
from acl_tcam import shell

PYTHON = sys.executable


def run_shell(args, stdin, timeout=30):
    return subprocess.run([PYTHON, "-m", "acl_tcam.shell", *args], input=stdin, capture_output=True, text=True,
                          timeout=timeout, env=os.environ)


SESSION = """\
r = chassis.program_entries([Entry(0, {1: 100, 3: Fcid(1, 2, 3)})], region=1, if_index=0x01000000)
print("status", r.status.name, chassis.count(0, 0, 1))
with chassis.fault(node_of_slot(0)).refuse():
    try:
        chassis.program_entries([Entry(0, {1: 5})], region=1, slot=0)
    except Error as e:
        print("refused", e.status == Status.sys(113), EMU_TABLE_FULL.name)

print(chassis.records(0, 0, 1))
"""


def test_session_in_process():
    out = run_shell([], SESSION)
    assert out.returncode == 0, out.stderr
    assert "status OK 1\n" in out.stdout and "refused True EMU_TABLE_FULL\n" in out.stdout
    assert "[Entry(0, {1: 100, 3: Fcid(1, 2, 3)})]" in out.stdout
    assert "shell on <Chassis in-process 'demo'" in out.stderr  # the banner


def test_session_against_the_daemon(emud):
    out = run_shell(["--socket", emud.socket], SESSION)
    assert out.returncode == 0, out.stderr
    assert "status OK 1\n" in out.stdout
    with emud.connect() as c:  # the session's entry stayed in the daemon
        assert c.records(0, 0, 1) == [acl_tcam.Entry(0, {1: 100, 3: acl_tcam.Fcid(1, 2, 3)})]


def test_command_and_capture(tmp_path):
    cap = tmp_path / "s.pcap"
    out = run_shell(["--capture", str(cap), "-c", "chassis.program_entries([], region=1, slot=0); print(OK.text)"], "")
    assert out.returncode == 0 and out.stdout == "ACL_TCAM_OK: success\n", out.stderr
    assert [m.opcode for m in acl_tcam.capture.read(cap)] == [701, 701]


@pytest.mark.parametrize("args, rc, words", [
    (["--chassis", "/nonexistent.toml"], 1, "acl_tcam-shell: /nonexistent.toml"),
    (["--socket", "/nonexistent.sock"], 1, "no daemon to connect to"),
    (["--socket", "x", "--chassis", "y"], 2, "not allowed with argument"),
    (["--socket", "x", "--capture", "y"], 2, "--capture records an in-process chassis"),
])
def test_command_line_errors(args, rc, words):
    out = run_shell(args, "")
    assert out.returncode == rc and words in out.stderr and out.stdout == ""


def test_completion_of_preloaded_names():
    with acl_tcam.Chassis.in_process() as c:
        ns = shell.namespace(c)
        complete = rlcompleter.Completer(ns).complete
        assert complete("chassis.program_entries_a", 0) == "chassis.program_entries_at_location("
        assert complete("EMU_TABLE_", 0) == "EMU_TABLE_FULL"
        assert {"Entry", "Entries", "Fcid", "Status", "ERR_NO_MEMORY", "FLAG_NODE_ADDR"} <= set(ns)


def test_terminal_session_keeps_history(tmp_path):
    history = tmp_path / "history"
    env = dict(os.environ, ACL_TCAM_SHELL_HISTORY=str(history), TERM="dumb")
    status = None
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execve(PYTHON, [PYTHON, "-m", "acl_tcam.shell"], env)
        finally:
            os._exit(127)
    out = b""

    def read_until(token, deadline):
        nonlocal out
        while token not in out and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.1)[0]:
                try:
                    out += os.read(fd, 4096)
                except OSError:
                    break
        return token in out

    deadline = time.monotonic() + 30
    try:
        assert read_until(b">>> ", deadline), out
        os.write(fd, b"chassis.count(0, 0, 1) + 41\n")
        assert read_until(b"41\r\n>>> ", deadline), out
        os.write(fd, b"\x04")
        status = None
        while status is None and time.monotonic() < deadline:
            read_until(b"never", time.monotonic() + 0.1)
            done, st = os.waitpid(pid, os.WNOHANG)
            status = st if done else None
        assert status is not None, out
    finally:
        if status is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        os.close(fd)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert "chassis.count(0, 0, 1) + 41" in history.read_text()


@pytest.mark.parametrize("args, first_line", [
    (["--bogus"], "acl_tcam-shell: unrecognised option '--bogus'"),
    (["--bogus=1"], "acl_tcam-shell: unrecognised option '--bogus'"),
    (["stray"], "acl_tcam-shell: unexpected argument 'stray'"),
])
def test_usage_errors_name_the_program_and_what_it_refused(args, first_line):
    out = run_shell(args, "")
    lines = out.stderr.splitlines()
    assert out.returncode == 2 and out.stdout == ""
    assert lines == [first_line, "Try 'python3 -m acl_tcam.shell --help' for more information."]
