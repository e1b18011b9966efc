#!/usr/bin/env bash
# The installed package: `cmake --install --component python` (with the
# daemon's component, which the emud fixture runs) into a temporary prefix,
# then the package imported from there alone, its pytest plugin loaded
# through the installed entry point, and suites run against it.
# Usage: installed.sh BUILD_DIR PYTHON SUITE...
set -euo pipefail
build=$1
python=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
for component in python daemon; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
site=$(echo "$prefix"/lib/python3*/site-packages)
[ -d "$site/acl_tcam" ] || { echo "FAIL: nothing installed in $site"; exit 1; }
[ -f "$prefix/share/man/man1/acl_tcam-shell.1" ] || { echo "FAIL: the shell's manual page is not installed"; exit 1; }
# Nothing from the build tree: the sources' folder and the build's are not on the path.
export PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1
unset ACL_TCAM_EMUD
cd "$prefix"
"$python" - "$site" <<'PY'
import importlib.metadata, os, sys
import acl_tcam, acl_tcam._paths as paths
site = sys.argv[1]
assert acl_tcam.__file__.startswith(site), acl_tcam.__file__
assert os.path.exists(paths.SAMPLE_CHASSIS) and os.access(paths.EMUD, os.X_OK), (paths.SAMPLE_CHASSIS, paths.EMUD)
points = [e.value for e in importlib.metadata.entry_points(group="pytest11") if e.name == "acl_tcam"]
assert points == ["acl_tcam.pytest_plugin"], points
print("installed package:", acl_tcam.__file__)
PY
"$python" -m pytest -q -p no:cacheprovider --rootdir "$prefix" "$@"
