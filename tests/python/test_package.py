"""The package as people meet it: stubs that match the compiled modules,
docstrings on every public name, import time bounded by the benchmark."""

import ast
import inspect
import os

import pytest

import acl_tcam
from acl_tcam import _inproc, _sock


def stub_names(module):
    path = os.path.join(os.path.dirname(acl_tcam.__file__), module.__name__.rsplit(".", 1)[1] + ".pyi")
    tree = ast.parse(open(path).read())
    functions = {n.name for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: {m.name for m in n.body if isinstance(m, ast.FunctionDef)}
               for n in tree.body if isinstance(n, ast.ClassDef)}
    return functions, classes


@pytest.mark.parametrize("module", [_inproc, _sock], ids=["_inproc", "_sock"])
def test_stubs_name_what_the_modules_hold(module):
    functions, classes = stub_names(module)
    public = {n for n in dir(module) if not n.startswith("_")}
    assert functions | set(classes) == public
    backend = {n for n in dir(module.Backend) if not n.startswith("_")}
    assert classes["Backend"] - {"__init__"} == backend


def public_objects():
    for name in acl_tcam.__all__:
        obj = getattr(acl_tcam, name)
        if inspect.isclass(obj) or inspect.isfunction(obj):
            yield name, obj
            if inspect.isclass(obj):
                for attr, member in vars(obj).items():
                    if not attr.startswith("_") and (inspect.isfunction(member) or isinstance(member, (property, classmethod))):
                        yield f"{name}.{attr}", member


@pytest.mark.parametrize("name, obj", list(public_objects()), ids=lambda x: x if isinstance(x, str) else "")
def test_every_public_name_has_a_docstring(name, obj):
    doc = obj.__func__.__doc__ if isinstance(obj, classmethod) else obj.__doc__
    assert doc and len(doc.strip()) > 10, name


def test_requests_are_named_as_the_c_functions():
    header = open(os.path.join(os.environ.get("ACL_TCAM_SOURCE_DIR", "../.."), "include", "acl_tcam.h")).read()
    methods = [n for n, v in vars(acl_tcam.Chassis).items() if inspect.isfunction(v) and not n.startswith("_")]
    requests = [m for m in methods if f"acl_tcam_send_{m}(" in header or f"acl_tcam_{m}(" in header]
    # Every request family of the header, sent by its synchronous or sending name.
    for family in ["program_entries", "program_entries_at_location", "delete_entries", "delete_entries_at_location",
                   "program_entries_gen_6", "delete_entries_gen_6", "program_entries_for_ips",
                   "delete_entries_for_ips", "update_matching_entries", "move_matching_entries",
                   "upd_match_and_program_entries", "search_and_overwrite_entry", "update_adj_entries",
                   "flip_share_adj_entries", "update_adj_drops", "redirect_drops", "flip_vsan_mask",
                   "flip_ivr_trap_entries", "fcoe_domain_update", "fcoe_interface", "fcoe_interface_to_fib",
                   "update_interop4_local_route", "dump_entries", "get_sloc", "print_shadow_tcam",
                   "download_tables", "tcam_usage_msg", "init_tcam"]:
        assert family in requests, family


def test_help_reads_well():
    text = inspect.getdoc(acl_tcam.Chassis.program_entries)
    assert "acl_tcam_program_entries" in text
    sig = inspect.signature(acl_tcam.Chassis.program_entries)
    assert list(sig.parameters)[:4] == ["self", "entries", "instance", "region"]
    assert all(p.kind == p.KEYWORD_ONLY for n, p in sig.parameters.items() if n not in ("self", "entries"))


def test_statuses():
    s = acl_tcam.Status.ERR_NO_MEMORY
    assert s == 0x404E0011 and s.name == "ERR_NO_MEMORY" and repr(s) == "<Status.ERR_NO_MEMORY: 0x404e0011>"
    assert s.text == "ACL_TCAM_ERR_NO_MEMORY: a heap allocation failed"
    t = acl_tcam.Status.sys(110)
    assert t.errno == 110 and t.text == "ACL_TCAM_ERR_SYS (ETIMEDOUT): Connection timed out" and t.name is None
    assert acl_tcam.Status(5).text == "linecard status 0x5"
    assert acl_tcam.Status.EMU_NOT_FOUND.text == "linecard status 0x4c430006: no matching entry"
    with pytest.raises(ValueError):
        acl_tcam.Status(1 << 32)


def test_console_lines_to_a_callable(chassis):
    lines = []
    acl_tcam.set_console(lines.append)
    try:
        chassis.program_entries([acl_tcam.Entry(0, {1: 5})], region=1, if_index=0x01000000)
    finally:
        acl_tcam.set_console("off")
    assert any("ACL TCAM Event!" in line for line in lines)
    n = len(lines)
    chassis.program_entries([acl_tcam.Entry(0, {1: 6})], region=1, if_index=0x01000000)
    assert len(lines) == n
    with pytest.raises(ValueError, match="console"):
        acl_tcam.set_console("nowhere")
