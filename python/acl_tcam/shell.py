"""python3 -m acl_tcam.shell: an interactive console on a chassis.

The chassis (``chassis``: in process on a chassis file, or a running daemon
with ``--socket``), ``Entry``, ``Entries``, ``Fcid``, ``Status``, ``Error``,
the status names (``OK``, ``ERR_NO_MEMORY``, ``EMU_TABLE_FULL`` ...), the
flags (``FLAG_NODE_ADDR`` ...) and ``node_of_slot`` are preloaded; tab
completes names and attributes; history is kept in ``$ACL_TCAM_SHELL_HISTORY``
(default ``~/.acl_tcam_shell_history``).
"""

from __future__ import annotations

import argparse
import code
import os
import sys
from typing import Any, Dict, List, NoReturn, Optional, Sequence

import acl_tcam
from acl_tcam import capture as _capture
from acl_tcam._status import _NAMED

BANNER = """acl_tcam {version} shell on {chassis!r}
  chassis.program_entries([Entry(0, {{1: 100, 3: Fcid(1, 2, 3)}})], region=1, if_index=0x01000000)
  chassis.records(0, 0, 1)       chassis.fault(0x102).silent()      help(chassis)
Preloaded: chassis, Entry, Entries, Fcid, Status, Error, the status names, FLAG_*, node_of_slot."""


NAME = "acl_tcam-shell"


class _Parser(argparse.ArgumentParser):
    """argparse with the messages of the project's other programs: a usage
    error names the program and what it refused, then where help is, and
    exits 2."""

    def error(self, message: str) -> NoReturn:
        sys.stderr.write(f"{NAME}: {message}\nTry '{self.prog} --help' for more information.\n")
        sys.exit(2)

    def parse_args(self, args: Optional[Sequence[str]] = None,  # type: ignore[override]
                   namespace: Optional[argparse.Namespace] = None) -> argparse.Namespace:
        parsed, extra = self.parse_known_args(args, namespace)
        for arg in extra:
            if arg.startswith("-"):
                self.error(f"unrecognised option '{arg.split('=', 1)[0]}'")
            self.error(f"unexpected argument '{arg}'")
        return parsed


def parser() -> argparse.ArgumentParser:
    p = _Parser(
        prog="python3 -m acl_tcam.shell",
        description="An interactive Python console on an emulated chassis: the in-process emulator on a "
                    "chassis file (the default, on the sample chassis), or a running acl-tcam-emud.")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--socket", metavar="PATH", help="connect to the acl-tcam-emud listening at PATH")
    where.add_argument("--chassis", metavar="FILE", help="emulate the chassis of FILE in process (TOML)")
    p.add_argument("--capture", metavar="FILE", help="record the in-process chassis's messages in FILE (pcap)")
    p.add_argument("--command", "-c", metavar="CODE", help="run CODE and exit instead of starting the console")
    p.add_argument("--version", action="version", version=f"{NAME} (acl_tcam) {acl_tcam.__version__}")
    # "Options:", as the other programs' help says.
    p._optionals.title = "Options"
    return p


def namespace(chassis: acl_tcam.Chassis) -> Dict[str, Any]:
    """What the console starts with."""
    ns: Dict[str, Any] = {
        "acl_tcam": acl_tcam, "chassis": chassis, "Entry": acl_tcam.Entry, "Entries": acl_tcam.Entries,
        "Fcid": acl_tcam.Fcid, "Status": acl_tcam.Status, "Error": acl_tcam.Error, "Chassis": acl_tcam.Chassis,
        "node_of_slot": acl_tcam.node_of_slot, "capture": _capture,
        "FLAG_NODE_ADDR": acl_tcam.FLAG_NODE_ADDR, "FLAG_GROUP_1": acl_tcam.FLAG_GROUP_1,
        "FLAG_GROUP_8": acl_tcam.FLAG_GROUP_8, "FLAG_GROUP_9": acl_tcam.FLAG_GROUP_9,
        "GEN6_REQD_FLAG": acl_tcam.GEN6_REQD_FLAG,
    }
    for name in _NAMED:
        ns[name] = getattr(acl_tcam.Status, name)
    return ns


def _readline(ns: Dict[str, Any]) -> None:
    """Tab completion and history, where readline is there."""
    try:
        import atexit
        import readline
        import rlcompleter
    except ImportError:
        return
    readline.set_completer(rlcompleter.Completer(ns).complete)
    readline.parse_and_bind("tab: complete")
    history = os.environ.get("ACL_TCAM_SHELL_HISTORY") or os.path.expanduser("~/.acl_tcam_shell_history")
    try:
        readline.read_history_file(history)
    except OSError:
        pass
    readline.set_history_length(1000)

    def save() -> None:
        try:
            readline.write_history_file(history)
        except OSError:
            pass

    atexit.register(save)


def main(argv: Optional[List[str]] = None) -> int:
    args = parser().parse_args(argv)
    try:
        if args.socket:
            if args.capture:
                parser().error("--capture records an in-process chassis (the daemon has its own --capture)")
            chassis = acl_tcam.Chassis.connect(args.socket)
        else:
            chassis = acl_tcam.Chassis.in_process(args.chassis, capture=args.capture)
    except (acl_tcam.Error, ValueError) as e:
        print(f"{NAME}: {e}", file=sys.stderr)
        return 1
    ns = namespace(chassis)
    try:
        if args.command is not None:
            exec(compile(args.command, "<command>", "exec"), ns)
            return 0
        if sys.stdin.isatty():
            _readline(ns)
        console = code.InteractiveConsole(ns)
        console.interact(banner=BANNER.format(version=acl_tcam.__version__, chassis=chassis), exitmsg="")
        return 0
    finally:
        chassis.close()


if __name__ == "__main__":
    sys.exit(main())
