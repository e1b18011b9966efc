"""Starting and stopping acl-tcam-emud, the chassis daemon, for tests and scripts.

``start()`` runs the daemon in the foreground of a child process on a socket
in a fresh temporary folder, waits for its socket, and returns an
:class:`Emud` that connects chassis to it and stops it by its process id.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import tempfile
import time
from typing import Any, List, Optional, Union

from . import _paths
from ._chassis import Chassis


def program() -> str:
    """The daemon program: $ACL_TCAM_EMUD, else the one this package was
    built or installed with."""
    return os.environ.get("ACL_TCAM_EMUD") or _paths.EMUD


class Emud:
    """A daemon started by :func:`start`: its ``socket``, ``pid``, ``folder``
    (removed by :meth:`stop`), ``log`` (the file of its standard error) and
    ``capture`` (its pcapng, or None)."""

    def __init__(self, proc: "subprocess.Popen[bytes]", folder: str, socket: str, log: str,
                 capture: Optional[str], chassis_file: str) -> None:
        self._proc = proc
        self.pid = proc.pid
        self.folder = folder
        self.socket = socket
        self.log = log
        self.capture = capture
        self.chassis_file = chassis_file
        self.returncode: Optional[int] = None

    def connect(self, **kw: Any) -> Chassis:
        """A chassis connected to this daemon (``Chassis.connect`` arguments)."""
        return Chassis.connect(self.socket, **kw)

    @property
    def alive(self) -> bool:
        """True while the daemon runs."""
        return self._proc.poll() is None

    def log_text(self) -> str:
        """What the daemon logged so far."""
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self, timeout: float = 10.0) -> int:
        """Stops the daemon (SIGTERM to its pid, SIGKILL after timeout
        seconds) and returns its exit status.  The folder stays until
        :meth:`cleanup` (the log and capture are in it)."""
        if self.returncode is None:
            if self._proc.poll() is None:
                os.kill(self.pid, signal.SIGTERM)
                try:
                    self._proc.wait(timeout)
                except subprocess.TimeoutExpired:
                    os.kill(self.pid, signal.SIGKILL)
                    self._proc.wait(timeout)
            self.returncode = self._proc.returncode
        return self.returncode

    def cleanup(self) -> None:
        """Stops the daemon and removes its folder."""
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self) -> "Emud":
        return self

    def __exit__(self, *exc: object) -> None:
        self.cleanup()

    def __repr__(self) -> str:
        return f"<Emud pid {self.pid} on {self.socket}{'' if self.alive else ' (stopped)'}>"


def start(chassis_file: Optional[Union[str, "os.PathLike[str]"]] = None, *, capture: bool = False,
          args: Optional[List[str]] = None, timeout: float = 10.0) -> Emud:
    """Starts acl-tcam-emud on the chassis file (default the sample chassis)
    on a socket in a new folder under the temporary directory (short, for
    the socket's path limit), with ``--capture`` into that folder when
    ``capture``.  Waits at most timeout seconds for the socket."""
    chassis = os.fspath(chassis_file) if chassis_file is not None else _paths.SAMPLE_CHASSIS
    folder = tempfile.mkdtemp(prefix="acl-emud-")
    socket = os.path.join(folder, "emud.sock")
    log = os.path.join(folder, "emud.log")
    cap = os.path.join(folder, "emud.pcapng") if capture else None
    cmd = [program(), "--chassis", chassis, "--socket", socket] + (["--capture", cap] if cap else []) + (args or [])
    with open(log, "wb") as err:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=err, stderr=err)
    e = Emud(proc, folder, socket, log, cap, chassis)
    deadline = time.monotonic() + timeout
    while not os.path.exists(socket):
        if proc.poll() is not None or time.monotonic() > deadline:
            text = e.log_text()
            e.cleanup()
            raise RuntimeError(f"acl-tcam-emud did not start (exit {proc.returncode}): {text.strip()}")
        time.sleep(0.01)
    return e
