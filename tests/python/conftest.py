"""Shared fixtures of the Python package's suites (the package's own plugin
gives chassis, emud and capture)."""

import os
import sys

import pytest

import acl_tcam

# pytester runs the plugin's fixtures in test sessions of their own.
pytest_plugins = ["pytester"]

SOURCE_DIR = os.environ.get("ACL_TCAM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("ACL_TCAM_BUILD_DIR", "")

# The sample chassis: a linecard in each of slots 0 to 4, one interface each.
FC_IF = 0x01000000      # slot 0, an ordinary FC card (its region 1 holds 8192)
IPS_IF = 0x0D020000     # slot 2, the IPS card
STROM_IF = 0x01030000   # slot 3, the STROM card (gen-6)
FCOE_IF = 0x1E040000    # slot 4, the FCoE card


@pytest.fixture(params=["in_process", "daemon"])
def any_chassis(request):
    """Each test once against an in-process chassis and once against a daemon
    (waits shortened: a silent linecard costs 5 x 20 ms)."""
    if request.param == "in_process":
        return request.getfixturevalue("chassis")
    d = request.getfixturevalue("emud")
    c = d.connect(wait_unit_ms=20)
    request.addfinalizer(c.close)
    return c


def zone(n, vsan=100, first=0x010000):
    """n kind-0 zoning entries: permit, VSAN, source FCID first + i, a fixed destination."""
    return [acl_tcam.Entry(0, {0: 1, 1: vsan, 3: first + i, 4: acl_tcam.Fcid(2, 0, 1)}) for i in range(n)]
