"""Chassis: the emulated linecards behind the library, in process or in a daemon."""

from __future__ import annotations

import errno as _errno
import os
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Sequence, Union

from . import _inproc, _paths
from ._entry import Entries, Entry, records_of
from ._status import Error, Status

FLAG_NODE_ADDR = 0x00000001
"""The interface-index argument holds a node address."""
FLAG_GROUP_1 = 0x00000002
"""Send to group node 0xff000001."""
FLAG_GROUP_9 = 0x00040000
"""Send to group node 0xff000009."""
FLAG_GROUP_8 = 0x00080000
"""Send to group node 0xff000008."""
GEN6_REQD_FLAG = 0x00400000
"""Required in the flags of every gen-6 request."""
_GROUPS = FLAG_GROUP_1 | FLAG_GROUP_8 | FLAG_GROUP_9

EntriesArg = Union[Entries, Entry, Iterable[Entry], None]


def node_of_slot(slot: int) -> int:
    """The node address of the linecard in a 0-based slot: ((slot + 1) & 0xff) << 8 | 2."""
    slot = _u(slot, "slot", 0xFF)
    return ((slot + 1) & 0xFF) << 8 | 2


def _u(value: Any, name: str, most: int = 0xFFFFFFFF) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name}: an int, not {type(value).__name__}")
    if not 0 <= value <= most:
        raise ValueError(f"{name}: 0 to {most:#x}, not {value}")
    return int(value)


def set_console(where: Any) -> None:
    """Where the library's console lines go, in every loaded chassis module:
    "off" (the package's default), "stdout" (the process's C standard
    output, the library's own default) or a callable taking each line."""
    import sys

    _inproc.set_console(where)
    sock = sys.modules.get(__package__ + "._sock")
    if sock is not None:
        sock.set_console(where)
    global _console
    _console = where


_console: Any = "off"


class Region(NamedTuple):
    """A region that holds records or has settings of its own."""

    node: int
    slot: int
    instance: int
    region: int
    count: int
    capacity: int
    kind: int


class Request(NamedTuple):
    """A request the emulator took, with the status it answered (or would
    have, when the reply was withheld)."""

    node: int
    sap: int
    opcode: int
    status: Status
    replied: bool


class Result:
    """What a request gave back: ``status`` (a :class:`Status`), ``sent``
    (False when the library sent nothing, as the IPS forms do for other
    linecards), the reply's decoded values as attributes (``seq_num``,
    ``tlv0``, ``tlv1``, ``reply_word0``, ``dump_word`` ...; all of them in
    ``values``), ``records`` (a dump's entries) and ``text`` (a shadow
    print's).  True when the status is 0."""

    __slots__ = ("request", "_raw", "_kind", "_gen6")

    _NOT_VALUES = ("status", "sent", "data", "text")

    def __init__(self, request: str, raw: Dict[str, Any], kind: int = 0, gen6: bool = False) -> None:
        self.request = request
        self._raw = raw
        self._kind = kind
        self._gen6 = gen6

    @property
    def status(self) -> Status:
        """The request's status: the first failure on the library's side,
        else the linecard's status word."""
        return Status(self._raw["status"])

    @property
    def sent(self) -> bool:
        """False when the library sent nothing (and the status is 0)."""
        return bool(self._raw["sent"])

    @property
    def text(self) -> str:
        """A shadow print's text ("" for the other requests)."""
        return str(self._raw.get("text", ""))

    @property
    def records(self) -> Optional[List[Entry]]:
        """A dump's records, as entries of the kind the request was given; None
        for the other requests."""
        data = self._raw.get("data")
        return list(Entries(self._kind, data, gen6=self._gen6)) if data is not None else None

    @property
    def values(self) -> Dict[str, int]:
        """The reply's decoded values by name."""
        return {k: v for k, v in self._raw.items() if k not in self._NOT_VALUES}

    def __getattr__(self, name: str) -> int:
        if name not in self._NOT_VALUES:
            try:
                return self._raw[name]  # type: ignore[no-any-return]
            except KeyError:
                pass
        raise AttributeError(f"the {self.request} result has no {name!r}")

    def __bool__(self) -> bool:
        return self._raw["status"] == 0

    def __repr__(self) -> str:
        parts = [f"status={self.status!r}"]
        if not self.sent:
            parts.append("sent=False")
        parts += [f"{k}={v:#x}" if k in ("tlv0", "tlv1", "reply_word0") else f"{k}={v}" for k, v in self.values.items()]
        records = self.records
        if records is not None:
            parts.append(f"records=[{len(records)} entries]")
        if self.text:
            parts.append(f"text={self.text[:40]!r}")
        return f"<Result {self.request}: {', '.join(parts)}>"


class Fault:
    """Faults of one node of a chassis (``chassis.fault(node)``).  Each
    setter returns the fault, which as a context manager clears the node's
    faults on exit::

        with chassis.fault(0x102).late(ms=50):
            chassis.program_entries(...)
    """

    def __init__(self, chassis: "Chassis", node: int) -> None:
        self.chassis = chassis
        self.node = _u(node, "node")

    def refuse(self, err: int = _errno.EHOSTUNREACH, count: int = 0) -> "Fault":
        """The message service refuses sends to the node with error number
        err: the next ``count`` of them, or all for 0."""
        _u(err, "err", 0xFFF)
        if err == 0:
            raise ValueError("err: an error number, not 0")
        self.chassis._b().fault_refuse(self.node, err, _u(count, "count"))
        return self

    def silent(self) -> "Fault":
        """The node takes no request and never replies: waits time out."""
        self.chassis._b().fault_silent(self.node)
        return self

    def late(self, ms: int) -> "Fault":
        """The node answers each request ``ms`` milliseconds late."""
        self.chassis._b().fault_late(self.node, _u(ms, "ms"))
        return self

    def nth(self, n: int, status: int) -> "Fault":
        """The n-th request to the node from now (1 = the next) is answered
        with status, changing nothing."""
        if _u(n, "n") == 0:
            raise ValueError("n: 1 or more")
        self.chassis._b().fault_nth(self.node, n, _u(status, "status"))
        return self

    def clear(self) -> "Fault":
        """Clears every fault of the node."""
        self.chassis._b().fault_clear(self.node)
        return self

    @property
    def state(self) -> Dict[str, Any]:
        """The node's faults now: refuse (error number or None),
        refuse_count, silent, late_ms, nth, nth_status."""
        return dict(self.chassis._b().faults(self.node))

    def __enter__(self) -> "Fault":
        return self

    def __exit__(self, *exc: object) -> None:
        if not self.chassis.closed:
            self.clear()

    def __repr__(self) -> str:
        return f"<Fault of node {self.node:#x}: {self.state if not self.chassis.closed else 'chassis closed'}>"


def default_socket_path() -> str:
    """The daemon's socket when none is given: $ACL_TCAM_EMUD_SOCKET, else
    acl-tcam-emud.sock in $XDG_RUNTIME_DIR, else /tmp/acl-tcam-UID/emud.sock."""
    if os.environ.get("ACL_TCAM_EMUD_SOCKET"):
        return os.environ["ACL_TCAM_EMUD_SOCKET"]
    if os.environ.get("XDG_RUNTIME_DIR"):
        return os.path.join(os.environ["XDG_RUNTIME_DIR"], "acl-tcam-emud.sock")
    return f"/tmp/acl-tcam-{os.getuid()}/emud.sock"


def _sock_module() -> Any:
    from . import _sock

    _sock.set_error_factory(lambda status, text: Error(status, text))
    if _console != "off":
        _sock.set_console(_console)
    return _sock


class Chassis:
    """Emulated linecards that the library's requests go to.

    ``Chassis.in_process(chassis_file)`` hosts the emulator in this process
    on the software platform (one at a time); ``Chassis.connect(path)``
    talks to a running ``acl-tcam-emud`` through the socket platform.  Both
    have the same methods: every request family (methods named as the C
    functions without ``acl_tcam_``), the emulator's state (``records``,
    ``count``, ``regions``, ``requests``) and its faults (``fault(node)``,
    ``reset``, ``reload``).  A chassis is a context manager that closes it.

    Requests return a :class:`Result`; a failed one raises :class:`Error`
    unless given ``check=False``.  Entry arguments take :class:`Entries`, an
    :class:`Entry` or any iterable of them.  The destination is one of
    ``if_index`` (the linecard is found from the interface), ``node`` (a node
    address; sets FLAG_NODE_ADDR) or ``slot`` (its linecard's node), or
    none when ``flags`` name a group.
    """

    def __init__(self, backend: Any, module: Any, kind: str, where: str) -> None:
        self._backend = backend
        self._module = module
        self.kind = kind
        self.where = where

    # ------------------------------------------------------------ opening

    @classmethod
    def in_process(cls, chassis_file: Optional[Union[str, os.PathLike]] = None, *,
                   capture: Optional[Union[str, os.PathLike]] = None) -> "Chassis":
        """The emulator in this process, behind the software platform, with the
        chassis of chassis_file (the daemon's TOML format; default the sample
        chassis: five linecards in slots 0 to 4).  With ``capture``, every
        message is written to that pcap file (read it with
        :func:`acl_tcam.capture.read` or msgdump).  One in-process chassis
        at a time: close it before opening the next."""
        path = os.fspath(chassis_file) if chassis_file is not None else _paths.SAMPLE_CHASSIS
        backend = _inproc.Backend(path, os.fspath(capture) if capture is not None else None)
        return cls(backend, _inproc, "in-process", path)

    @classmethod
    def connect(cls, socket_path: Optional[Union[str, os.PathLike]] = None, *,
                wait_unit_ms: Optional[int] = None) -> "Chassis":
        """A running acl-tcam-emud at socket_path (default
        :func:`default_socket_path`).  Waits are real time: a silent linecard
        costs the library's timeout (5) in units of ``wait_unit_ms``
        (default 1000, or $ACL_TCAM_SOCKPLAT_WAIT_UNIT_MS)."""
        path = os.fspath(socket_path) if socket_path is not None else default_socket_path()
        module = _sock_module()
        backend = module.Backend(path, None if wait_unit_ms is None else _u(wait_unit_ms, "wait_unit_ms"))
        return cls(backend, module, "daemon", path)

    def close(self) -> None:
        """Closes the chassis (an in-process one stops its emulator). Later
        calls raise :class:`Error`; closing twice is harmless."""
        self._backend.close()

    @property
    def closed(self) -> bool:
        """True once closed."""
        return bool(self._backend.closed)

    def __enter__(self) -> "Chassis":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def _b(self) -> Any:
        if self._backend.closed:
            raise Error(Status.ERR_INVALID_ARG, f"the {self.kind} chassis is closed")
        return self._backend

    def __repr__(self) -> str:
        if self.closed:
            return f"<Chassis {self.kind} {self.where}: closed>"
        return f"<Chassis {self.kind} {self.name!r} ({self.where}): {len(self.linecards())} linecards>"

    # --------------------------------------------------------------- state

    @property
    def name(self) -> str:
        """The chassis file's name."""
        return str(self._b().name)

    def linecards(self) -> List[Dict[str, int]]:
        """The emulated linecards: slot, node and card_id of each."""
        return [dict(slot=s, node=n, card_id=c) for s, n, c in self._b().linecards()]

    def records(self, slot: int, instance: int, region: int, kind: int = 0) -> List[Entry]:
        """The records of a region of the linecard in slot, in order, as entries
        of the given kind."""
        recs = self._b().records(node_of_slot(slot), _u(instance, "instance", 1), _u(region, "region", 255))
        return [Entry.from_bytes(kind, data, gen6=gen6) for data, gen6 in recs]

    def count(self, slot: int, instance: int, region: int) -> int:
        """How many records a region of the linecard in slot holds."""
        node = node_of_slot(slot)
        b = self._b()
        if hasattr(b, "count"):
            return int(b.count(node, _u(instance, "instance", 1), _u(region, "region", 255)))
        for r in self.regions():
            if (r.node, r.instance, r.region) == (node, instance, region):
                return r.count
        return 0

    def regions(self) -> List[Region]:
        """Every region that holds records or has a capacity or kind of its own."""
        return [Region(n, (n >> 8) - 1, i, r, c, cap, k) for n, i, r, c, cap, k in self._b().regions()]

    def set_capacity(self, slot: int, instance: int, region: int, capacity: int) -> None:
        """A region's room in records (a request that would overflow it is
        answered EMU_TABLE_FULL)."""
        self._b().set_capacity(node_of_slot(slot), _u(instance, "instance", 1), _u(region, "region", 255),
                               _u(capacity, "capacity"))

    def requests(self) -> List[Request]:
        """Every request the emulator took, in order, with its reply's status
        (the latest ones the log keeps).  A daemon's log holds every client's
        requests."""
        return [Request(n, s, o, Status(st), bool(r)) for n, s, o, st, r in self._b().requests()]

    def node_state(self, node: int) -> Dict[str, int]:
        """Daemon only: the requests a node took and its last one."""
        b = self._b()
        if not hasattr(b, "node_state"):
            reqs = [r for r in self.requests() if r.node == node]
            last = reqs[-1] if reqs else None
            return dict(handled=len(reqs), last_sap=last.sap if last else 0,
                        last_opcode=last.opcode if last else 0, last_status=int(last.status) if last else 0)
        return dict(b.node_state(_u(node, "node")))

    def inits(self, node: int, instance: int) -> int:
        """How often TCAM instance of node was initialised."""
        return int(self._b().inits(_u(node, "node"), _u(instance, "instance", 1)))

    def interop4_routes(self) -> Dict[tuple, int]:
        """The interop-4 local routes: {(vsan, domain): flags}."""
        return {(v, d): f for v, d, f in self._b().interop4_routes()}

    def vsan_mask(self, node: int) -> Optional[tuple]:
        """The node's last VSAN-mask flip (byte1, byte2, byte3, flags), or None."""
        m = self._b().vsan_mask(_u(node, "node"))
        return tuple(m) if m is not None else None

    def fault(self, node: int) -> Fault:
        """The faults of node (a linecard's node address, or a group or fixed node)."""
        self._b()
        return Fault(self, node)

    def reset(self) -> None:
        """Empties every linecard and clears every fault (the chassis file's
        region settings stay)."""
        self._b().reset()

    def reload(self, node: int) -> None:
        """A linecard reload: its tables emptied, its faults cleared."""
        self._b().reload(_u(node, "node"))

    def outstanding_refs(self) -> int:
        """Message references the platform handed out and nobody dropped yet
        (0 whenever no request is running)."""
        return int(self._module.outstanding_refs())

    # ------------------------------------------------------------ requests

    def _result(self, name: str, raw: Dict[str, Any], check: bool, kind: int = 0, gen6: bool = False) -> Result:
        r = Result(name, raw, kind, gen6)
        if check and raw["status"] != 0:
            status = r.status
            raise Error(status, f"{name}: {status.text}", r)
        return r

    @staticmethod
    def _check(**values: Any) -> None:
        """Raises the clear error for the first argument that is not a 32-bit
        unsigned int (after the module refused one)."""
        for name, value in values.items():
            _u(value, "if_index, node or slot" if name == "dest" else name)

    @staticmethod
    def _dest(if_index: Optional[int], node: Optional[int], slot: Optional[int], flags: int) -> tuple:
        flags = _u(flags, "flags")
        given = [n for n, v in (("if_index", if_index), ("node", node), ("slot", slot)) if v is not None]
        if len(given) > 1:
            raise TypeError(f"give one destination, not {' and '.join(given)}")
        if slot is not None:
            node = node_of_slot(slot)
        if node is not None:
            return _u(node, "node"), flags | FLAG_NODE_ADDR
        if if_index is None:
            if flags & _GROUPS or flags & FLAG_NODE_ADDR:
                return 0, flags
            raise TypeError("a destination: if_index, node or slot (or flags naming a group)")
        return _u(if_index, "if_index"), flags

    def init_tcam(self, payload: bytes, *, node: Optional[int] = None, slot: Optional[int] = None,
                  ips: bool = False, check: bool = True) -> Result:
        """acl_tcam_init_tcam (``ips=True``: the IPS form): payload is sent as
        it stands (byte 4 the instance, byte 5 the count of 73-byte records)."""
        dest, _ = self._dest(None, node, slot, 0)
        return self._result("init_tcam", self._b().init_tcam(dest, bytes(payload), ips), check)

    def program_entries(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                        if_index: Optional[int] = None, node: Optional[int] = None, slot: Optional[int] = None,
                        vsan: int = 0, flags: int = 0, seq_num: int = 0, hi_priority: bool = False,
                        check: bool = True) -> Result:
        """acl_tcam_program_entries (``hi_priority``: the _hi_priority form):
        programs the entries into region of TCAM instance, in segments.
        Result: seq_num, tlv0, tlv1."""
        if node is not None and if_index is None and slot is None and flags.__class__ is int:
            dest, flags = node, flags | FLAG_NODE_ADDR  # the common case, checked by the module
        else:
            dest, flags = self._dest(if_index, node, slot, flags)
        try:
            raw = self._backend.program_entries(records_of(entries), instance, region, dest, vsan, flags, seq_num,
                                                hi_priority)
        except TypeError:
            self._check(instance=instance, region=region, dest=dest, vsan=vsan, seq_num=seq_num)
            raise
        return self._result("program_entries", raw, check)

    def program_entries_at_location(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                                    top2bottom: int = 1, location: int = 0, if_index: Optional[int] = None,
                                    node: Optional[int] = None, slot: Optional[int] = None, flags: int = 0,
                                    seq_num: int = 0, hi_priority: bool = False, check: bool = True) -> Result:
        """acl_tcam_program_entries_at_location: inserts the entries before
        index ``location`` counted from the top (top2bottom non-zero) or the
        bottom.  Result: seq_num."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("program_entries_at_location", self._b().program_entries_at_location(
            records_of(entries), dest, _u(instance, "instance"), _u(region, "region"), _u(top2bottom, "top2bottom"),
            _u(location, "location"), flags, _u(seq_num, "seq_num"), bool(hi_priority)), check)

    def delete_entries(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                       if_index: Optional[int] = None, node: Optional[int] = None, slot: Optional[int] = None,
                       vsan: int = 0, flags: int = 0, seq_num: int = 0, check: bool = True) -> Result:
        """acl_tcam_delete_entries: removes the records equal to the entries.
        Result: seq_num."""
        if node is not None and if_index is None and slot is None and flags.__class__ is int:
            dest, flags = node, flags | FLAG_NODE_ADDR
        else:
            dest, flags = self._dest(if_index, node, slot, flags)
        try:
            raw = self._backend.delete_entries(records_of(entries), instance, region, dest, vsan, flags, seq_num)
        except TypeError:
            self._check(instance=instance, region=region, dest=dest, vsan=vsan, seq_num=seq_num)
            raise
        return self._result("delete_entries", raw, check)

    def delete_entries_at_location(self, entries: EntriesArg = None, *, direction: int = 0, location: int = 0,
                                   aux_byte: int = 0, if_index: Optional[int] = None, node: Optional[int] = None,
                                   slot: Optional[int] = None, flags: int = 0, seq_num: int = 0,
                                   check: bool = True) -> Result:
        """acl_tcam_send_delete_entries_at_location, waited for: removes the
        record at index ``location`` of instance ``direction``, region
        ``aux_byte`` (as the emulator reads them).  Result: seq_num."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("delete_entries_at_location", self._b().delete_entries_at_location(
            records_of(entries), _u(direction, "direction"), _u(location, "location"), _u(aux_byte, "aux_byte"),
            dest, flags, _u(seq_num, "seq_num")), check)

    def program_entries_gen_6(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                              if_index: Optional[int] = None, node: Optional[int] = None, slot: Optional[int] = None,
                              vsan: int = 0, flags: int = GEN6_REQD_FLAG, gen6_word: int = 0, seq_num: int = 0,
                              check: bool = True) -> Result:
        """acl_tcam_send_program_entries_gen_6, waited for (flags must hold
        GEN6_REQD_FLAG, the default; the target a STROM linecard).
        Result: seq_num, tlv0, tlv1."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("program_entries_gen_6", self._b().entries_gen_6(
            True, records_of(entries), _u(instance, "instance"), _u(region, "region"), dest, _u(vsan, "vsan"),
            flags, _u(gen6_word, "gen6_word"), _u(seq_num, "seq_num")), check)

    def delete_entries_gen_6(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                             if_index: Optional[int] = None, node: Optional[int] = None, slot: Optional[int] = None,
                             vsan: int = 0, flags: int = GEN6_REQD_FLAG, gen6_word: int = 0, seq_num: int = 0,
                             check: bool = True) -> Result:
        """acl_tcam_send_delete_entries_gen_6, waited for.  Result: seq_num."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("delete_entries_gen_6", self._b().entries_gen_6(
            False, records_of(entries), _u(instance, "instance"), _u(region, "region"), dest, _u(vsan, "vsan"),
            flags, _u(gen6_word, "gen6_word"), _u(seq_num, "seq_num")), check)

    def program_entries_for_ips(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                                if_index: int = 0, node: int = 0, vsan: int = 0, flags: int = 0,
                                seq_num: int = 0, check: bool = True) -> Result:
        """acl_tcam_send_program_entries_for_ips, waited for: if_index 0 sends
        to node at SAP 1472.  Nothing is sent (``result.sent`` False, status
        0) when the target is not an IPS linecard."""
        return self._result("program_entries_for_ips", self._b().entries_for_ips(
            True, records_of(entries), _u(instance, "instance"), _u(region, "region"), _u(if_index, "if_index"),
            _u(node, "node"), _u(vsan, "vsan"), _u(flags, "flags"), _u(seq_num, "seq_num")), check)

    def delete_entries_for_ips(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                               if_index: int = 0, node: int = 0, vsan: int = 0, flags: int = 0,
                               seq_num: int = 0, check: bool = True) -> Result:
        """acl_tcam_send_delete_entries_for_ips, waited for (as the program form)."""
        return self._result("delete_entries_for_ips", self._b().entries_for_ips(
            False, records_of(entries), _u(instance, "instance"), _u(region, "region"), _u(if_index, "if_index"),
            _u(node, "node"), _u(vsan, "vsan"), _u(flags, "flags"), _u(seq_num, "seq_num")), check)

    def update_matching_entries(self, entries: EntriesArg, *, instance: int = 0, region: int = 0,
                                if_index: Optional[int] = None, node: Optional[int] = None,
                                slot: Optional[int] = None, flags: int = 0, seq_num: int = 0,
                                hi_priority: bool = False, check: bool = True) -> Result:
        """acl_tcam_update_matching_entries: entries in pairs (match,
        replacement).  Result: reply_word0 (how many replaced), tlv1, seq_num."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("update_matching_entries", self._b().update_matching_entries(
            records_of(entries), _u(instance, "instance"), _u(region, "region"), dest, flags, _u(seq_num, "seq_num"),
            bool(hi_priority)), check)

    def move_matching_entries(self, entries: EntriesArg, *, instance: int = 0, src_region: int = 0,
                              dest_region: int = 0, if_index: Optional[int] = None, node: Optional[int] = None,
                              slot: Optional[int] = None, flags: int = 0, seq_num: int = 0,
                              check: bool = True) -> Result:
        """acl_tcam_move_matching_entries.  Result: reply_word0 (how many moved)."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("move_matching_entries", self._b().move_matching_entries(
            records_of(entries), _u(instance, "instance"), _u(src_region, "src_region"),
            _u(dest_region, "dest_region"), dest, flags, _u(seq_num, "seq_num")), check)

    def upd_match_and_program_entries(self, del_match_entries: EntriesArg = None, prog_entries: EntriesArg = None,
                                      *, instance: int = 0, region: int = 0, if_index: Optional[int] = None,
                                      node: Optional[int] = None, slot: Optional[int] = None, vsan: int = 0,
                                      flags: int = 0, seq_num: int = 0, check: bool = True) -> Result:
        """acl_tcam_upd_match_and_program_entries: removes the records equal to
        del_match_entries, then programs prog_entries.  Result: reply_word0."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("upd_match_and_program_entries", self._b().upd_match_and_program_entries(
            records_of(del_match_entries, "del_match_entries"), records_of(prog_entries, "prog_entries"),
            _u(instance, "instance"), _u(region, "region"), dest, _u(vsan, "vsan"), flags,
            _u(seq_num, "seq_num")), check)

    def search_and_overwrite_entry(self, search_entries: EntriesArg = None, overwrite_entries: EntriesArg = None,
                                   *, instance: int = 0, region: int = 0, if_index: Optional[int] = None,
                                   node: Optional[int] = None, slot: Optional[int] = None, vsan: int = 0,
                                   flags: int = 0, aux_word: int = 0, seq_num: int = 0,
                                   check: bool = True) -> Result:
        """acl_tcam_send_search_and_overwrite_entry, waited for: every record
        equal to search[i] is replaced by overwrite[i].  Result: reply_word0."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("search_and_overwrite_entry", self._b().search_and_overwrite_entry(
            records_of(search_entries, "search_entries"), records_of(overwrite_entries, "overwrite_entries"),
            _u(instance, "instance"), _u(region, "region"), dest, _u(vsan, "vsan"), flags, _u(aux_word, "aux_word"),
            _u(seq_num, "seq_num")), check)

    def update_adj_entries(self, *, instance: int = 0, region: int = 0, if_index: Optional[int] = None,
                           node: Optional[int] = None, slot: Optional[int] = None, flags: int = 0,
                           adj_arg1: int = 0, adj_arg2: int = 0, adj_arg3: int = 0,
                           adj_rec1: bytes = bytes(4), adj_rec2: bytes = bytes(4),
                           if_indexes: Sequence[int] = (), adj_byte: int = 0, seq_num: int = 0,
                           hi_priority: bool = False, check: bool = True) -> Result:
        """acl_tcam_send_update_adj_entries, waited for: adj_rec1 and adj_rec2
        are 4-byte records, if_indexes at most 255 interfaces.  Result: seq_num."""
        dest, flags = self._dest(if_index, node, slot, flags)
        return self._result("update_adj_entries", self._b().update_adj_entries(
            _u(instance, "instance"), _u(region, "region"), dest, flags, _u(adj_arg1, "adj_arg1"),
            _u(adj_arg2, "adj_arg2"), _u(adj_arg3, "adj_arg3"), bytes(adj_rec1), bytes(adj_rec2),
            [_u(i, "if_indexes") for i in if_indexes], _u(adj_byte, "adj_byte"), _u(seq_num, "seq_num"),
            bool(hi_priority)), check)

    def flip_share_adj_entries(self, *, value: int = 0, flags: int = 0, check: bool = True) -> Result:
        """acl_tcam_flip_share_adj_entries on the node or group that flags select."""
        return self._result("flip_share_adj_entries", self._b().flip_share_adj_entries(
            _u(value, "value"), _u(flags, "flags")), check)

    def update_adj_drops(self, *, if_index: int = 0, one_vsan_only: int = 1, vsan: int = 0,
                         vsans: Optional[Iterable[int]] = None, flags: int = 0, check: bool = True) -> Result:
        """acl_tcam_update_adj_drops: one VSAN (one_vsan_only non-zero) or the
        set ``vsans`` (one_vsan_only 0)."""
        return self._result("update_adj_drops", self._b().update_adj_drops(
            _u(if_index, "if_index"), _u(one_vsan_only, "one_vsan_only"), _u(vsan, "vsan"),
            None if vsans is None else [_u(v, "vsans", 4095) for v in vsans], _u(flags, "flags")), check)

    def redirect_drops(self, *, redirect_arg1: int = 0, redirect_arg2: int = 0, if_index: int = 0,
                       check: bool = True) -> Result:
        """acl_tcam_send_redirect_drops, waited for."""
        return self._result("redirect_drops", self._b().redirect_drops(
            _u(redirect_arg1, "redirect_arg1"), _u(redirect_arg2, "redirect_arg2"), _u(if_index, "if_index")), check)

    def flip_vsan_mask(self, *, flip_byte1: int = 0, flip_byte2: int = 0, flip_byte3: int = 0, flags: int = 0,
                       seq_num: int = 0, check: bool = True) -> Result:
        """acl_tcam_flip_vsan_mask on the node or group that flags select.
        Result: seq_num."""
        return self._result("flip_vsan_mask", self._b().flip_vsan_mask(
            _u(flip_byte1, "flip_byte1"), _u(flip_byte2, "flip_byte2"), _u(flip_byte3, "flip_byte3"),
            _u(flags, "flags"), _u(seq_num, "seq_num")), check)

    def flip_ivr_trap_entries(self, *, flip_byte1: int = 0, flip_byte2: int = 0, flip_byte3: int = 0,
                              flags: int = 0, node: Optional[int] = None, slot: Optional[int] = None,
                              check: bool = True) -> Result:
        """acl_tcam_flip_ivr_trap_entries to SAP 906 of node.  Result: seq_num."""
        if (node is None) == (slot is None):
            raise TypeError("flip_ivr_trap_entries: give node or slot")
        dest = node_of_slot(slot) if slot is not None else _u(node, "node")
        return self._result("flip_ivr_trap_entries", self._b().flip_ivr_trap_entries(
            _u(flip_byte1, "flip_byte1"), _u(flip_byte2, "flip_byte2"), _u(flip_byte3, "flip_byte3"),
            _u(flags, "flags"), dest), check)

    def fcoe_domain_update(self, *, if_index: int, domain: int, add: bool = True, check: bool = True) -> Result:
        """acl_tcam_send_fcoe_domain_update, waited for: adds (or removes)
        domain in the TCAM of the FCoE interface.  ``result.sent`` is False
        when the interface takes no update.  Result: reply_word0."""
        return self._result("fcoe_domain_update", self._b().fcoe_domain_update(
            _u(if_index, "if_index"), _u(domain, "domain"), 1 if add else 0), check)

    def fcoe_interface(self, fcoe_intf_data: bytes, *, node: Optional[int] = None, slot: Optional[int] = None,
                       check: bool = True) -> Result:
        """acl_tcam_send_fcoe_interface, waited for: the 12 bytes as they stand."""
        dest, _ = self._dest(None, node, slot, 0)
        return self._result("fcoe_interface", self._b().fcoe_interface(dest, bytes(fcoe_intf_data)), check)

    def fcoe_interface_to_fib(self, *, instance_num: int = 0, program: int = 1, flags: int = 0,
                              check: bool = True) -> Result:
        """acl_tcam_send_fcoe_interface_to_fib: a notification, no reply."""
        return self._result("fcoe_interface_to_fib", self._b().fcoe_interface_to_fib(
            _u(instance_num, "instance_num"), _u(program, "program"), _u(flags, "flags")), check)

    def update_interop4_local_route(self, *, program: int = 1, vsan: int, domain: int, flags: int = 0,
                                    check: bool = True) -> Result:
        """acl_tcam_update_interop4_local_route: programs (program 1) or removes
        the local route of domain in vsan."""
        return self._result("update_interop4_local_route", self._b().update_interop4_local_route(
            _u(program, "program"), _u(vsan, "vsan"), _u(domain, "domain"), _u(flags, "flags")), check)

    def dump_entries(self, *, dump_byte1: int = 0, dump_byte2: int = 0, dump_byte3: int = 0, dump_arg1: int = 0,
                     dump_arg2: int = 0, seq_num: int = 0, kind: int = 0, gen6: bool = False,
                     check: bool = True) -> Result:
        """acl_tcam_send_dump_entries, waited for: the emulator reads
        dump_byte1 as the slot, dump_byte2 the instance, dump_byte3 the region,
        dump_arg1 the first index and dump_arg2 the most records (0: all).
        Result: records (entries of ``kind``, gen-6 ones with ``gen6``), dump_word,
        region_count, seq_num."""
        return self._result("dump_entries", self._b().dump_entries(
            _u(dump_byte1, "dump_byte1"), _u(dump_byte2, "dump_byte2"), _u(dump_byte3, "dump_byte3"),
            _u(dump_arg1, "dump_arg1"), _u(dump_arg2, "dump_arg2"), _u(seq_num, "seq_num")), check, kind, gen6)

    def get_sloc(self, *, sloc_byte1: int = 0, sloc_byte2: int = 0, sloc_arg1: int = 0, sloc_arg2: int = 0,
                 seq_num: int = 0, check: bool = True) -> Result:
        """acl_tcam_send_get_sloc, waited for: the emulator reads sloc_byte1 as
        the instance, sloc_byte2 the region, sloc_arg1 the slot.  Result:
        count, capacity, seq_num."""
        return self._result("get_sloc", self._b().get_sloc(
            _u(sloc_byte1, "sloc_byte1"), _u(sloc_byte2, "sloc_byte2"), _u(sloc_arg1, "sloc_arg1"),
            _u(sloc_arg2, "sloc_arg2"), _u(seq_num, "seq_num")), check)

    def print_shadow_tcam(self, *, print_all: int = 1, vemra_instance: int = 0, tcam_instance: int = 0,
                          slot: Optional[int] = None, flags: int = 0, value: int = 0, seq_num: int = 0,
                          check: bool = True) -> Result:
        """acl_tcam_send_print_shadow_tcam (with ``slot``: the _info form to
        that linecard), waited for.  Result: text (the service's print), seq_num."""
        return self._result("print_shadow_tcam", self._b().print_shadow_tcam(
            _u(print_all, "print_all"), _u(vemra_instance, "vemra_instance"), _u(tcam_instance, "tcam_instance"),
            None if slot is None else _u(slot, "slot"), _u(flags, "flags"), _u(value, "value"),
            _u(seq_num, "seq_num")), check)

    def download_tables(self, *, download_arg1: int = 0, download_arg2: int = 0, check: bool = True) -> Result:
        """acl_tcam_send_download_tables, waited for."""
        return self._result("download_tables", self._b().download_tables(
            _u(download_arg1, "download_arg1"), _u(download_arg2, "download_arg2")), check)

    def tcam_usage_msg(self, *, slot: int, usage_value: int = 0, check: bool = True) -> Result:
        """acl_tcam_send_tcam_usage_msg, waited for: reports usage_value for slot."""
        return self._result("tcam_usage_msg", self._b().tcam_usage_msg(
            _u(slot, "slot"), _u(usage_value, "usage_value")), check)
