"""Status words: the library's, the emulator's and the linecards' own."""

from __future__ import annotations

from typing import Dict, Optional

from . import _inproc

# The library's named words (acl_tcam.h) and the emulator's (emu_c.h), by
# the C name without its ACL_TCAM_ / ACL_ prefix.
_NAMED: Dict[str, int] = {
    "OK": 0x00000000,
    "ERR_FORMAT": 0x404E0000,
    "ERR_NO_FIELD": 0x404E000A,
    "ERR_INVALID_ARG": 0x404E000D,
    "ERR_NO_PAYLOAD": 0x404E000E,
    "ERR_NO_MEMORY": 0x404E0011,
    "ERR_BAD_INSTANCE": 0x404E0015,
    "ERR_NOT_TCAM_INTF": 0x404E0016,
    "ERR_SYS": 0x804E0000,
    "ERR_DOWNLOAD": 0x80270000,
    "EMU_TABLE_FULL": 0x4C430001,
    "EMU_BAD_SEGMENT": 0x4C430002,
    "EMU_MALFORMED": 0x4C430003,
    "EMU_UNKNOWN_OPCODE": 0x4C430004,
    "EMU_BAD_INSTANCE": 0x4C430005,
    "EMU_NOT_FOUND": 0x4C430006,
    "EMU_BAD_LOCATION": 0x4C430007,
}
_BY_VALUE: Dict[int, str] = {v: k for k, v in _NAMED.items()}


class Status(int):
    """A 32-bit status word, an int with its name and its text.

    Like an IntEnum member for the named words (``Status.OK``,
    ``Status.ERR_NO_MEMORY``, ``Status.EMU_TABLE_FULL`` ...), and any other
    word too: a linecard's own status, a platform code, or a system failure
    (``Status.sys(errno.ETIMEDOUT)``).  ``text`` is the library's text for
    it (``acl_tcam_status_str``), with the emulator's name where it has one.
    """

    __slots__ = ()

    OK: "Status"
    ERR_FORMAT: "Status"
    ERR_NO_FIELD: "Status"
    ERR_INVALID_ARG: "Status"
    ERR_NO_PAYLOAD: "Status"
    ERR_NO_MEMORY: "Status"
    ERR_BAD_INSTANCE: "Status"
    ERR_NOT_TCAM_INTF: "Status"
    ERR_SYS: "Status"
    ERR_DOWNLOAD: "Status"
    EMU_TABLE_FULL: "Status"
    EMU_BAD_SEGMENT: "Status"
    EMU_MALFORMED: "Status"
    EMU_UNKNOWN_OPCODE: "Status"
    EMU_BAD_INSTANCE: "Status"
    EMU_NOT_FOUND: "Status"
    EMU_BAD_LOCATION: "Status"

    def __new__(cls, value: int) -> "Status":
        value = int(value)
        if not 0 <= value <= 0xFFFFFFFF:
            raise ValueError(f"a status word is 32 bits, not {value:#x}")
        return super().__new__(cls, value)

    @classmethod
    def sys(cls, errno: int) -> "Status":
        """ACL_TCAM_ERR_SYS with the error number errno in its low 12 bits."""
        return cls(0x804E0000 | (int(errno) & 0xFFF))

    @property
    def name(self) -> Optional[str]:
        """The word's name (``"ERR_NO_MEMORY"``), or None for an unnamed one."""
        return _BY_VALUE.get(int(self))

    @property
    def value(self) -> int:
        """The word as a plain int."""
        return int(self)

    @property
    def errno(self) -> Optional[int]:
        """The error number of an ACL_TCAM_ERR_SYS or _DOWNLOAD word, else None."""
        if int(self) & 0xFFFFF000 in (0x804E0000, 0x80270000) and int(self) & 0xFFF:
            return int(self) & 0xFFF
        return None

    @property
    def text(self) -> str:
        """The library's text, and the emulator's name where it has one."""
        text = _inproc.status_str(int(self))
        emulator = _inproc.status_name(int(self)) if int(self) else None
        return f"{text}: {emulator}" if emulator else text

    def __repr__(self) -> str:
        name = self.name
        return f"<Status.{name}: {int(self):#x}>" if name else f"<Status {int(self):#x}: {self.text}>"

    def __str__(self) -> str:
        return self.text


for _name, _value in _NAMED.items():
    setattr(Status, _name, Status(_value))
del _name, _value


class Error(Exception):
    """A request or a chassis operation that failed.

    ``status`` is the status word (a :class:`Status`), ``text`` what failed
    in words; ``result`` the request's :class:`Result` when a request
    failed.
    """

    def __init__(self, status: int, text: str, result: object = None) -> None:
        self.status = Status(status)
        self.text = text
        self.result = result
        super().__init__(status, text)

    def __str__(self) -> str:
        return f"{self.text} [{self.status:#x}: {self.status.text}]"

    def __repr__(self) -> str:
        return f"acl_tcam.Error({self.status!r}, {self.text!r})"
