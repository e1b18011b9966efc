"""The guide's Python section, as its reader runs it: the package installed
into acl_tcam-root, the samples extracted from docs/guide.md, and the
section's own script (consumer-python.sh) run as it stands."""

import os
import subprocess

from conftest import BUILD_DIR, SOURCE_DIR


def test_guide_python_section(tmp_path):
    root = tmp_path / "acl_tcam-root"
    for component in ("python", "daemon"):
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(root), "--component", component],
                       check=True, capture_output=True)
    files = subprocess.run(["bash", os.path.join(SOURCE_DIR, "tools", "guide_samples.sh"),
                            os.path.join(SOURCE_DIR, "docs", "guide.md"), str(tmp_path)],
                           check=True, capture_output=True, text=True).stdout.split()
    assert str(tmp_path / "python" / "first_steps.py") in files and str(tmp_path / "consumer-python.sh") in files
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ACL_TCAM_EMUD")}
    out = subprocess.run(["bash", "-euo", "pipefail", "consumer-python.sh"], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stdout + out.stderr
    lines = out.stdout.splitlines()
    assert lines[0] == ("Entry(0, {0: 1, 1: 100, 3: Fcid(1, 2, 3), 4: Fcid(1, 2, 4)}) "
                        "000000191b0000000000000001000000640302010004020100")
    assert lines[1:4] == ["OK 0", "10001 records in slot 0, region 1",
                          "refused: ACL_TCAM_ERR_SYS (EHOSTUNREACH): No route to host"]
    assert lines[4] == "EMU_TABLE_FULL - linecard status 0x4c430001: table full"
    assert "2 passed" in out.stdout
    assert lines[-1] == "OK"
    # The install manifest still lists everything in the tree.
    listed = set(open(os.path.join(BUILD_DIR, "install_manifest_python.txt")).read().split()) | \
        set(open(os.path.join(BUILD_DIR, "install_manifest_daemon.txt")).read().split())
    present = {str(p) for p in root.rglob("*") if p.is_file()}
    assert {p.replace(str(root), "", 1) for p in present} == {p.replace(str(root), "", 1) for p in listed}
