"""Captures: the messages of an in-process chassis's pcap (``Chassis.in_process(
capture=path)``) or of the daemon's pcapng (``acl-tcam-emud --capture``),
decoded.

``read(path)`` yields one :class:`Message` per request or reply, in the
order they were carried; the segments of a segmented request (program 701,
update-match-and-program 713, search-and-overwrite 704) come as one request
holding every entry.  Header fields are named as the message decoder and
msgdump name them (the decoder's own layout tables).
"""

from __future__ import annotations

import struct
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple, Union
import os

from . import _inproc
from ._entry import Entries, Entry
from ._status import Status

__all__ = ["Message", "read"]

_LAYOUTS: Dict[str, List[Tuple[str, int]]] = {k: [tuple(f) for f in v] for k, v in _inproc.layouts().items()}  # type: ignore[misc]
_REQUESTS: Dict[int, Tuple[str, Optional[List[Tuple[str, int]]], str]] = {
    op: (name, [tuple(f) for f in reply] if reply is not None else None, tail)  # type: ignore[misc]
    for op, name, reply, tail in _inproc.requests_table()
}

# The header of each request, by opcode (the program and delete requests
# choose by their flags and fixed values, as the decoder does).
_REQUEST_LAYOUT = {
    217: "flip", 700: "init", 704: "search_and_overwrite", 706: "dump", 707: "print_shadow",
    708: "flip_share_adj", 709: "update_matching", 710: "program_at_location", 713: "upd_match_and_program",
    714: "flip", 715: "move_matching", 716: "update_adj", 717: "update_adj_drops", 718: "usage",
    1324: "download", 1333: "fcoe_interface", 1340: "interop4_local_route", 1341: "get_sloc",
    1342: "fcoe_interface_to_fib", 1343: "redirect_drops",
}
# Requests that carry entries after their header; the segmented ones.
_ENTRY_REQUESTS = {701, 703, 704, 709, 710, 713, 715}
_SEGMENTED = {701, 713, 704}
_GEN6 = 0x00400000

_HEADER = struct.Struct(">BBHIIIII")  # the capture's 24-byte pseudo-header


def _be(data: bytes, at: int, width: int) -> Optional[int]:
    if at + width > len(data):
        return None
    return int.from_bytes(data[at:at + width], "big")


def _request_layout(opcode: int, p: bytes) -> Optional[str]:
    if opcode == 701:
        return "program_gen6" if (_be(p, 18, 4) or 0) & _GEN6 else "program"
    if opcode == 703:
        at_location = (len(p) >= 44 and _be(p, 10, 4) == 1 and _be(p, 18, 4) == 4097 and _be(p, 0, 4) == _be(p, 26, 4))
        if at_location:
            return "delete_at_location"
        return "delete_gen6" if (_be(p, 6, 4) or 0) & _GEN6 else "delete"
    return _REQUEST_LAYOUT.get(opcode)


def _fields(layout: List[Tuple[str, int]], p: bytes) -> Tuple[Dict[str, Any], int, bool]:
    """The fields of a layout at the start of p: ({name: value}, header size,
    whole).  Fields wider than 8 bytes come as bytes; a repeated name keeps
    its first value."""
    out: Dict[str, Any] = {}
    at = 0
    for name, width in layout:
        if at + width > len(p):
            return out, at, False
        if name not in out and name not in ("reserved", "(not read)"):
            out[name] = p[at:at + width] if width > 8 or name in ("adj_rec1", "adj_rec2", "fcoe_intf_data") else int.from_bytes(p[at:at + width], "big")
        at += width
    return out, at, True


class Message:
    """One decoded message of a capture.

    ``direction`` "request" or "reply"; ``node`` and ``sap`` the request's
    destination (a reply comes from there); ``opcode`` (a reply carries its
    request's) and ``name`` ("program entries"); ``status`` a reply's status
    word (a :class:`Status`, None for requests and replies without one);
    ``fields`` the header's fields by name; ``entries`` the entries the
    message carries (a joined request: every segment's; a dump reply: the
    dumped records), None when it carries none; ``payload`` the bytes (a
    joined request: its last segment's); ``segments`` how many segments were
    joined; ``refused`` a send the message service refused; ``token`` pairs a
    request with its reply; ``interface`` the pcapng interface (the daemon's
    client, "client N"), None in a pcap; ``malformed`` when the bytes do not
    fit the layout.
    """

    __slots__ = ("direction", "node", "sap", "opcode", "name", "status", "fields", "entries", "payload",
                 "segments", "refused", "token", "interface", "malformed", "record")

    def __init__(self, **kw: Any) -> None:
        for k in self.__slots__:
            setattr(self, k, kw.get(k))

    def __repr__(self) -> str:
        what = f"{self.direction} {self.name or self.opcode} node {self.node:#x} sap {self.sap}"
        if self.status is not None:
            what += f" status {self.status.text}"
        if self.entries is not None:
            what += f", {len(self.entries)} entries"
        if self.segments and self.segments > 1:
            what += f" in {self.segments} segments"
        return f"<Message {what}>"


def _packets(path: str) -> Iterator[Tuple[bytes, Optional[str]]]:
    """(packet data, interface name) of every packet of a pcap or pcapng file."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 4:
        raise ValueError(f"{path}: not a capture (too short)")
    magic = data[:4]
    if magic in (b"\xa1\xb2\xc3\xd4", b"\xd4\xc3\xb2\xa1", b"\xa1\xb2\x3c\x4d", b"\x4d\x3c\xb2\xa1"):
        order = ">" if magic in (b"\xa1\xb2\xc3\xd4", b"\xa1\xb2\x3c\x4d") else "<"
        if len(data) < 24:
            raise ValueError(f"{path}: a pcap header is 24 bytes")
        at = 24
        while at + 16 <= len(data):
            _, _, incl, _ = struct.unpack_from(order + "IIII", data, at)
            at += 16
            if at + incl > len(data):
                raise ValueError(f"{path}: the last packet is cut short")
            yield data[at:at + incl], None
            at += incl
        return
    if magic == b"\x0a\x0d\x0d\x0a":
        at = 0
        order = "<"
        interfaces: List[Optional[str]] = []
        while at + 12 <= len(data):
            bom = data[at + 8:at + 12]
            if struct.unpack_from(">I", data, at)[0] == 0x0A0D0D0A:
                order = ">" if bom == b"\x1a\x2b\x3c\x4d" else "<"
                interfaces = []
            btype, blen = struct.unpack_from(order + "II", data, at)
            if blen < 12 or at + blen > len(data):
                raise ValueError(f"{path}: a block at offset {at} runs past the end")
            body = data[at + 8:at + blen - 4]
            if btype == 1:
                interfaces.append(_if_name(body[8:], order))
            elif btype == 6 and len(body) >= 20:
                iface, _, _, cap, _ = struct.unpack_from(order + "IIIII", body, 0)
                name = interfaces[iface] if iface < len(interfaces) else None
                yield body[20:20 + cap], name
            at += blen
        return
    raise ValueError(f"{path}: neither a pcap nor a pcapng file")


def _if_name(options: bytes, order: str) -> Optional[str]:
    at = 0
    while at + 4 <= len(options):
        code, length = struct.unpack_from(order + "HH", options, at)
        if code == 0:
            break
        if code == 2:
            return options[at + 4:at + 4 + length].decode("utf-8", "replace")
        at += 4 + (length + 3) // 4 * 4
    return None


def _entries(kind: int, data: bytes, gen6: bool) -> Optional[List[Entry]]:
    try:
        return list(Entries(kind, data, gen6=gen6))
    except ValueError:
        return None


KindLookup = Callable[[int, int, int], int]


def read(path: Union[str, "os.PathLike[str]"], *, kind: Union[int, KindLookup] = 0) -> Iterator[Message]:
    """The messages of the capture at path, decoded (see the module's text).

    ``kind`` is the entry kind records are read with, or a function
    (node, instance, region) -> kind."""
    path = os.fspath(path)
    kind_of: KindLookup = kind if callable(kind) else (lambda n, i, r: kind)  # type: ignore[assignment,misc,return-value]
    joining: Dict[tuple, Tuple[Message, List[bytes], int]] = {}
    for number, (pkt, iface) in enumerate(_packets(path)):
        if len(pkt) < _HEADER.size:
            yield Message(direction="request", node=0, sap=0, opcode=0, fields={}, payload=pkt, malformed=True,
                          record=number, interface=iface, segments=1)
            continue
        _, direction, flags, node, sap, opcode, token, _segment = _HEADER.unpack_from(pkt)
        p = pkt[_HEADER.size:]
        request = _REQUESTS.get(opcode)
        m = Message(direction="reply" if direction else "request", node=node, sap=sap, opcode=opcode,
                    name=request[0] if request else None, payload=p, refused=bool(flags & 2), token=token,
                    interface=iface, malformed=False, segments=1, record=number, fields={})
        if direction:
            layout = request[1] if request else None
            if layout is not None:
                m.fields, size, whole = _fields(layout, p)
                m.malformed = not whole
                if "status" in m.fields:
                    m.status = Status(m.fields["status"])
                if request and request[2] == "data" and whole:
                    m.entries = _entries(kind_of(node, 0, 0), p[size:], False)
            elif len(p) >= 4:
                m.status = Status(int.from_bytes(p[:4], "big"))
            yield m
            continue
        name = _request_layout(opcode, p)
        if name is None:
            yield m
            continue
        m.fields, size, whole = _fields(_LAYOUTS[name], p)
        m.malformed = not whole
        if opcode not in _ENTRY_REQUESTS or not whole:
            yield m
            continue
        gen6 = name.endswith("gen6")
        instance = m.fields.get("tcam_instance", 0)
        region = m.fields.get("region_id", m.fields.get("src_region_id", 0))
        k = kind_of(node, instance, region)
        body = p[size:]
        if opcode in _SEGMENTED and m.fields.get("total_size", 0) != 0:
            key = (iface, node, opcode, m.fields.get("seq_num"))
            seg = m.fields.get("segment_num", 1)
            if seg == 1 or key not in joining:
                joining[key] = (m, [body], 1)
            else:
                first, parts, n = joining[key]
                joining[key] = (first, parts + [body], n + 1)
            if not m.fields.get("final_seg", 0):
                continue
            _, parts, n = joining.pop(key)
            body = b"".join(parts)
            m.segments = n
        m.entries = _entries(k, body, gen6)
        if m.entries is None:
            m.malformed = True
        yield m
    # Requests whose last segment never came: what they brought.
    for first, parts, n in joining.values():
        first.segments = n
        first.malformed = True
        first.entries = _entries(0, b"".join(parts), False)
        yield first
