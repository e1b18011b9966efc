"""Entries: one record (Entry), many from columns (Entries), FCIDs (Fcid)."""

from __future__ import annotations

from functools import lru_cache
from typing import Any, Dict, Iterable, Iterator, List, Mapping, Optional, Sequence, Tuple, Union, overload

from . import _inproc as _core


class Fcid(int):
    """A Fibre Channel identifier: an int (domain in bits 23-16) with its parts.

    ``Fcid(1, 2, 3) == 0x010203``; ``Fcid(0x010203).domain == 1``.
    """

    __slots__ = ()

    def __new__(cls, domain: int, area: Optional[int] = None, port: Optional[int] = None) -> "Fcid":
        if area is None and port is None:
            value = int(domain)
            if not 0 <= value <= 0xFFFFFF:
                raise ValueError(f"an FCID is 24 bits, not {value:#x}")
            return super().__new__(cls, value)
        if area is None or port is None:
            raise TypeError("Fcid(domain, area, port) or Fcid(value)")
        for name, part in (("domain", domain), ("area", area), ("port", port)):
            if not 0 <= int(part) <= 0xFF:
                raise ValueError(f"Fcid {name}: 0 to 255, not {int(part)}")
        return super().__new__(cls, int(domain) << 16 | int(area) << 8 | int(port))

    @property
    def domain(self) -> int:
        """The domain, bits 23-16."""
        return int(self) >> 16 & 0xFF

    @property
    def area(self) -> int:
        """The area, bits 15-8."""
        return int(self) >> 8 & 0xFF

    @property
    def port(self) -> int:
        """The port, bits 7-0."""
        return int(self) & 0xFF

    def __repr__(self) -> str:
        return f"Fcid({self.domain}, {self.area}, {self.port})"

    __str__ = __repr__


@lru_cache(maxsize=None)
def catalogue(kind: int, additional: bool = False) -> Tuple[Tuple[int, str], ...]:
    """The field catalogue of an entry kind (0 or 1), or of the gen-6
    additional fields: for each of the 64 field numbers, (slot size in bytes,
    value kind), the value kind one of "none", "uint8", "uint16", "integer",
    "vsan", "fcid", "lun"."""
    return tuple(tuple(f) for f in _core.catalogue(kind, additional))  # type: ignore[misc]


def _natural(kind: int, additional: bool, fields: Dict[int, Any]) -> Dict[int, Any]:
    cat = catalogue(kind, additional)
    return {bit: Fcid(v) if cat[bit][1] == "fcid" and v is not None else v for bit, v in fields.items()}


FieldValues = Mapping[int, Union[int, None]]


class Entry:
    """One TCAM entry record of kind 0 or 1, compared and hashed by its bytes.

    ``Entry(kind, {bit: value, ...})`` builds it with the library's field
    writers: FCID fields take an :class:`Fcid` or an int, the others ints,
    each range-checked (``ValueError`` names the field).  A gen-6 entry
    (``gen6=True``, or given ``additional`` fields) has the second mask and,
    in kind 0, the additional fields 0 to 5.  ``entry.fields`` reads them
    back, ``bytes(entry)`` is the record, ``Entry.from_bytes`` parses one.
    """

    __slots__ = ("kind", "gen6", "_record")

    kind: int
    gen6: bool

    def __init__(self, kind: int = 0, fields: Optional[FieldValues] = None, *,
                 additional: Optional[FieldValues] = None, gen6: Optional[bool] = None) -> None:
        if gen6 is None:
            gen6 = bool(additional)
        self.kind = kind
        self.gen6 = bool(gen6)
        self._record: bytes = _core.encode(kind, dict(fields or {}), self.gen6, dict(additional or {}))

    @classmethod
    def from_bytes(cls, kind: int, data: Union[bytes, bytearray, memoryview], *, gen6: bool = False) -> "Entry":
        """The entry whose record is data (one whole record, as its size word
        and masks say; ``ValueError`` otherwise)."""
        record = bytes(data)
        _core.decode(kind, record, gen6)  # checks it
        e = cls.__new__(cls)
        e.kind, e.gen6, e._record = kind, gen6, record
        return e

    @property
    def fields(self) -> Dict[int, Any]:
        """{field number: value} of the fields present, in bit order; FCIDs as
        :class:`Fcid`, fields of value kind none as None."""
        fields, _ = _core.decode(self.kind, self._record, self.gen6)
        return _natural(self.kind, False, fields)

    @property
    def additional(self) -> Dict[int, Any]:
        """The gen-6 additional fields present ({} for other entries)."""
        _, extra = _core.decode(self.kind, self._record, self.gen6)
        return _natural(self.kind, True, extra)

    @property
    def mask(self) -> int:
        """The 64-bit field mask."""
        return int.from_bytes(self._record[4:12], "little")

    def __bytes__(self) -> bytes:
        return self._record

    def __len__(self) -> int:
        return len(self._record)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Entry):
            return self._record == other._record
        return NotImplemented

    def __hash__(self) -> int:
        return hash(self._record)

    def __repr__(self) -> str:
        extra = f", additional={self.additional!r}" if self.gen6 and self.kind == 0 else ", gen6=True" if self.gen6 else ""
        return f"Entry({self.kind}, {self.fields!r}{extra})"


Column = Union[int, Sequence[int], Any]  # an int, a sequence, or a buffer of integers


class Entries(Sequence[Entry]):
    """Many entries of one kind, their records back to back in one bytes
    object: what the requests send without a step per entry.

    ``Entries.from_columns(0, {1: 100, 3: src_fcids, 4: dst_fcids})`` builds
    N entries from columns (sequences, buffers such as ``array`` or numpy
    arrays, or one int for all) in one call; ``Entries.of(iterable)`` joins
    Entry objects; indexing gives :class:`Entry` objects.
    """

    __slots__ = ("kind", "gen6", "_data", "_spans", "_uniform")

    def __init__(self, kind: int, data: Union[bytes, bytearray, memoryview], *, gen6: bool = False) -> None:
        self.kind = kind
        self.gen6 = gen6
        self._data = bytes(data)
        self._spans: Optional[List[Tuple[int, int]]] = None
        if kind not in (0, 1):
            raise ValueError(f"kind: 0 or 1, not {kind}")
        self._spans = [tuple(s) for s in _core.split_records(self._data)]  # type: ignore[misc]

    @classmethod
    def from_columns(cls, kind: int = 0, fields: Optional[Mapping[int, Column]] = None, *,
                     count: Optional[int] = None, gen6: bool = False,
                     additional: Optional[Mapping[int, Column]] = None) -> "Entries":
        """N entries, entry i holding every named field with the i-th value of
        its column (or the column's one int).  Every column has N values;
        ``count`` gives N when all are single ints."""
        data, n = _core.build_columns(kind, dict(fields or {}), count, gen6, dict(additional or {}))
        e = cls.__new__(cls)
        e.kind, e.gen6, e._data, e._spans = kind, gen6, data, None
        e._uniform = (len(data) // n if n else 0, n)  # type: ignore[attr-defined]
        return e

    @classmethod
    def of(cls, entries: Iterable[Entry]) -> "Entries":
        """The entries of an iterable of Entry objects, all of one kind."""
        items = list(entries)
        kinds = {(e.kind, e.gen6) for e in items}
        if len(kinds) > 1:
            raise ValueError("Entries.of: entries of one kind and form only")
        kind, gen6 = kinds.pop() if kinds else (0, False)
        e = cls.__new__(cls)
        e.kind, e.gen6, e._data = kind, gen6, b"".join(x._record for x in items)
        spans, at = [], 0
        for x in items:
            spans.append((at, len(x._record)))
            at += len(x._record)
        e._spans = spans
        return e

    def _all_spans(self) -> List[Tuple[int, int]]:
        if self._spans is None:
            size, n = self._uniform  # type: ignore[attr-defined]
            self._spans = [(i * size, size) for i in range(n)]
        return self._spans

    @property
    def data(self) -> bytes:
        """The records back to back."""
        return self._data

    def __bytes__(self) -> bytes:
        return self._data

    def __len__(self) -> int:
        if self._spans is None:
            return self._uniform[1]  # type: ignore[attr-defined,no-any-return]
        return len(self._spans)

    @overload
    def __getitem__(self, i: int) -> Entry: ...
    @overload
    def __getitem__(self, i: slice) -> List[Entry]: ...

    def __getitem__(self, i: Union[int, slice]) -> Union[Entry, List[Entry]]:
        spans = self._all_spans()
        if isinstance(i, slice):
            return [self._entry(s) for s in spans[i]]
        return self._entry(spans[i])

    def _entry(self, span: Tuple[int, int]) -> Entry:
        at, size = span
        e = Entry.__new__(Entry)
        e.kind, e.gen6, e._record = self.kind, self.gen6, self._data[at:at + size]
        return e

    def __iter__(self) -> Iterator[Entry]:
        for s in self._all_spans():
            yield self._entry(s)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Entries):
            return self._data == other._data
        if isinstance(other, list):
            return list(self) == other
        return NotImplemented

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"<Entries: {len(self)} of kind {self.kind}{', gen-6' if self.gen6 else ''}, {len(self._data)} bytes>"


def records_of(entries: Union[Entries, Entry, Iterable[Entry], bytes, None], what: str = "entries") -> bytes:
    """The records of a request's entry argument, back to back."""
    if entries.__class__ is list:
        try:
            if len(entries) == 1:  # type: ignore[arg-type]
                return entries[0]._record  # type: ignore[index,no-any-return]
            return b"".join([e._record for e in entries])  # type: ignore[union-attr]
        except AttributeError:
            pass  # not all entries: said below
    if entries is None:
        return b""
    if isinstance(entries, Entries):
        return entries._data
    if isinstance(entries, Entry):
        return entries._record
    if isinstance(entries, (bytes, bytearray, memoryview)):
        return bytes(entries)
    if isinstance(entries, (str, int)):
        raise TypeError(f"{what}: an iterable of Entry, not {type(entries).__name__}")
    try:
        items = iter(entries)
    except TypeError:
        raise TypeError(f"{what}: an iterable of Entry, not {type(entries).__name__}") from None
    out = []
    for e in items:
        if not isinstance(e, Entry):
            raise TypeError(f"{what}: an iterable of Entry, but it holds a {type(e).__name__}")
        out.append(e._record)
    return b"".join(out)
