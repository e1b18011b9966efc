"""The acl_tcam pytest plugin (registered with the ``pytest11`` entry point, so
it loads wherever the package is installed; ``-p acl_tcam.pytest_plugin``
loads it by hand).

Fixtures:

``chassis``
    A fresh in-process chassis (the sample chassis) for each test, closed
    after it.  A failing test's report shows what its regions held.
``emud``
    An ``acl-tcam-emud`` on a socket in a temporary folder with the sample
    chassis (an :class:`acl_tcam.emud.Emud`: ``emud.socket``,
    ``emud.connect()``), stopped by its pid after the test; its log is
    attached to a failing test's report.
``capture``
    The test's messages, recorded into the test's temporary folder: the
    in-process chassis's (pcap) when the test uses ``chassis``, else the
    daemon's (pcapng) when it uses ``emud``.  ``capture.messages()`` reads
    them (the in-process recording ends there); a failing test's report
    names the file.

``--acl-tcam-chassis FILE`` runs the fixtures on another chassis file.
"""

from __future__ import annotations

import shutil
from pathlib import Path
from typing import Any, Iterator, List, Optional

import pytest

from . import Chassis, capture as _capture, emud as _emud


def pytest_addoption(parser: Any) -> None:
    group = parser.getgroup("acl_tcam")
    group.addoption("--acl-tcam-chassis", metavar="FILE", default=None,
                    help="chassis file (TOML) of the chassis and emud fixtures (default: the sample chassis)")


class Capture:
    """The ``capture`` fixture: ``path`` of the test's capture file and its
    decoded ``messages()``."""

    def __init__(self, folder: Path) -> None:
        self.folder = folder
        self.path: Optional[Path] = None
        self._chassis: Optional[Chassis] = None

    def messages(self, **kw: Any) -> List[_capture.Message]:
        """The messages recorded so far (``acl_tcam.capture.read``
        arguments).  For an in-process chassis this ends the recording."""
        if self.path is None:
            raise RuntimeError("the capture fixture records the chassis or emud fixture: use one of them")
        if self._chassis is not None and not self._chassis.closed:
            self._chassis._backend.stop_capture()
        return list(_capture.read(self.path, **kw))

    def __repr__(self) -> str:
        return f"<capture {self.path}>"


@pytest.fixture
def capture(tmp_path: Path) -> Capture:
    """The test's messages (see the plugin's text)."""
    return Capture(tmp_path)


@pytest.fixture
def chassis(request: Any) -> Iterator[Chassis]:
    """A fresh in-process chassis, closed after the test."""
    cap: Optional[Capture] = request.getfixturevalue("capture") if "capture" in request.fixturenames else None
    path = None
    if cap is not None:
        path = cap.folder / "messages.pcap"
        cap.path = path
    c = Chassis.in_process(request.config.getoption("--acl-tcam-chassis"), capture=path)
    if cap is not None:
        cap._chassis = c
    try:
        yield c
    finally:
        c.close()


@pytest.fixture
def emud(request: Any) -> Iterator[_emud.Emud]:
    """An acl-tcam-emud on a temporary socket, stopped by its pid after the test."""
    cap: Optional[Capture] = None
    if "capture" in request.fixturenames and "chassis" not in request.fixturenames:
        cap = request.getfixturevalue("capture")
    d = _emud.start(request.config.getoption("--acl-tcam-chassis"), capture=cap is not None)
    request.node._acl_tcam_emud = d
    if cap is not None and d.capture is not None:
        cap.path = cap.folder / "messages.pcapng"
        # The daemon writes into its own folder; the test's folder gets a
        # link, and a copy when the daemon stops.
        cap.path.symlink_to(d.capture)
    try:
        yield d
    finally:
        d.stop()
        request.node._acl_tcam_emud_log = d.log_text()
        if cap is not None and d.capture is not None and cap.path is not None:
            cap.path.unlink()
            shutil.copyfile(d.capture, cap.path)
        d.cleanup()


def _chassis_text(c: Chassis) -> str:
    if c.closed:
        return "(closed)"
    lines = [repr(c)]
    regions = c.regions()
    for r in regions:
        lines.append(f"  slot {r.slot} (node {r.node:#x}) instance {r.instance} region {r.region}: "
                     f"{r.count} records, capacity {r.capacity}, kind {r.kind}")
    if not regions:
        lines.append("  no region holds records")
    for lc in c.linecards():
        faults = c.fault(lc["node"]).state
        if faults["refuse"] is not None or faults["silent"] or faults["late_ms"] or faults["nth"]:
            lines.append(f"  faults of node {lc['node']:#x}: {faults}")
    return "\n".join(lines)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: Any, call: Any) -> Iterator[None]:
    outcome = yield
    rep = outcome.get_result()
    if not rep.failed or rep.when not in ("call", "teardown"):
        return
    funcargs = getattr(item, "funcargs", {})
    if rep.when == "call":
        c = funcargs.get("chassis")
        if isinstance(c, Chassis):
            try:
                rep.sections.append(("acl_tcam chassis", _chassis_text(c)))
            except Exception as e:  # the report must not fail
                rep.sections.append(("acl_tcam chassis", f"(cannot read it: {e})"))
        d = getattr(item, "_acl_tcam_emud", None)
        if d is not None:
            rep.sections.append((f"acl-tcam-emud log (pid {d.pid})", d.log_text() or "(empty)"))
        cap = funcargs.get("capture")
        if isinstance(cap, Capture) and cap.path is not None:
            rep.sections.append(("acl_tcam capture", f"the test's messages: {cap.path}"))
