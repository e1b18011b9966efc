"""acl_tcam: the ACL TCAM client library, its emulator and its daemon, from Python.

Entries (:class:`Entry`, :class:`Entries` built from columns, :class:`Fcid`),
chassis to send requests to (:meth:`Chassis.in_process`, the emulator in this
process; :meth:`Chassis.connect`, a running ``acl-tcam-emud``), status words
(:class:`Status`) and failures (:class:`Error`), captures
(:mod:`acl_tcam.capture`), a pytest plugin (fixtures ``chassis``, ``emud``
and ``capture``) and an interactive shell (``python3 -m acl_tcam.shell``).

A request is a method of the chassis named as the C function without its
``acl_tcam_`` prefix, taking the C arguments by keyword::

    with acl_tcam.Chassis.in_process() as chassis:
        entry = acl_tcam.Entry(0, {1: 100, 3: acl_tcam.Fcid(1, 2, 3)})
        chassis.program_entries([entry], instance=0, region=1, if_index=0x01000000, vsan=100)
        assert chassis.records(0, 0, 1) == [entry]
"""

from ._status import Error, Status
from ._entry import Entries, Entry, Fcid, catalogue
from ._chassis import (
    FLAG_GROUP_1,
    FLAG_GROUP_8,
    FLAG_GROUP_9,
    FLAG_NODE_ADDR,
    GEN6_REQD_FLAG,
    Chassis,
    Fault,
    Region,
    Request,
    Result,
    node_of_slot,
    set_console,
)
from . import _inproc, _paths

__version__: str = _paths.VERSION

__all__ = [
    "Chassis",
    "Entries",
    "Entry",
    "Error",
    "FLAG_GROUP_1",
    "FLAG_GROUP_8",
    "FLAG_GROUP_9",
    "FLAG_NODE_ADDR",
    "Fault",
    "Fcid",
    "GEN6_REQD_FLAG",
    "Region",
    "Request",
    "Result",
    "Status",
    "catalogue",
    "library_version",
    "node_of_slot",
    "set_console",
]


def library_version() -> str:
    """The version of the C library the package is linked with."""
    return _inproc.version()


_inproc.set_error_factory(lambda status, text: Error(status, text))
