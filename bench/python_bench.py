#!/usr/bin/env python3
"""The Python package beside the C API, in one run, in process: medians of
each goal's measure and whether the goal holds.

  columns   100,000 entries built from columns and programmed in one request,
            against the same through the C API (entries allocated and written
            with the codec, queued, programmed): at most 1.5x.
  one       a one-entry program request from Python against the same from
            C: at most 2 us more.
  import    `import acl_tcam` in a fresh interpreter: under 100 ms.

Both sides run on the same library copy and emulator (the C side is timed
inside the package's in-process module), rounds interleaved.  Run it with
the build tree's package, from a Release build for figures worth keeping:

  PYTHONPATH=BUILD/python taskset -c CORE /usr/bin/python3 bench/python_bench.py [--rounds N]
"""

import argparse
import array
import os
import statistics
import subprocess
import sys
import time

import acl_tcam
from acl_tcam import Chassis, Entries, Entry

NODE = 0x102   # the sample chassis's slot 0
REGION = 7
MOST = 1 << 22  # the emulator's largest region


def columns_round(chassis, n, sources):
    backend = chassis._backend
    chassis.reload(NODE)
    c = backend.bench_c_program(n, NODE, REGION)
    assert c > 0 and chassis.count(0, 0, REGION) == n
    chassis.reload(NODE)
    start = time.perf_counter()
    batch = Entries.from_columns(0, {0: 1, 1: 100, 3: sources, 4: 0x020001})
    chassis.program_entries(batch, instance=0, region=REGION, node=NODE, vsan=100)
    py = time.perf_counter() - start
    assert chassis.count(0, 0, REGION) == n
    return c, py


def one_round(chassis, reps):
    backend = chassis._backend
    chassis.reload(NODE)
    c = backend.bench_c_one(reps, NODE, REGION)
    assert c > 0
    entry = [Entry(0, {1: 100})]
    batch = Entries.of(entry)
    results = []
    for arg in (entry, batch):
        chassis.reload(NODE)
        program = chassis.program_entries
        start = time.perf_counter()
        for _ in range(reps):
            program(arg, instance=0, region=REGION, node=NODE, vsan=100)
        results.append((time.perf_counter() - start) / reps)
    return c, results[0], results[1]


def import_ms():
    """`import acl_tcam` in a fresh interpreter, as -X importtime counts it (ms)."""
    out = subprocess.run([sys.executable, "-X", "importtime", "-c", "import acl_tcam"], capture_output=True,
                         text=True, check=True, env=os.environ).stderr
    for line in out.splitlines():
        parts = [p.strip() for p in line.split("|")]
        if len(parts) == 3 and parts[2] == "acl_tcam":
            return int(parts[1]) / 1000.0
    raise RuntimeError("no import time for acl_tcam:\n" + out)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rounds", type=int, default=15, help="rounds of each measure (default 15)")
    p.add_argument("--entries", type=int, default=100000, help="entries of the columns measure (default 100000)")
    p.add_argument("--reps", type=int, default=20000, help="one-entry requests per round (default 20000)")
    args = p.parse_args()

    with Chassis.in_process() as chassis:
        chassis.set_capacity(0, 0, REGION, MOST)
        sources = array.array("I", range(0x010000, 0x010000 + args.entries))
        columns = [columns_round(chassis, args.entries, sources) for _ in range(args.rounds)]
        ones = [one_round(chassis, args.reps) for _ in range(args.rounds)]
        assert chassis.outstanding_refs() == 0
    imports = [import_ms() for _ in range(args.rounds)]

    c_cols = statistics.median(c for c, _ in columns)
    py_cols = statistics.median(p for _, p in columns)
    c_one = statistics.median(c for c, _, _ in ones)
    py_one = statistics.median(p for _, p, _ in ones)
    py_one_batch = statistics.median(b for _, _, b in ones)
    imp = statistics.median(imports)
    ratio = py_cols / c_cols
    extra = (py_one - c_one) * 1e6
    extra_batch = (py_one_batch - c_one) * 1e6
    print(f"acl_tcam {acl_tcam.library_version()}, Python {sys.version.split()[0]}, "
          f"{args.rounds} rounds, medians")
    print(f"{args.entries} entries from columns, one request: C {c_cols * 1e3:.2f} ms, "
          f"Python {py_cols * 1e3:.2f} ms, {ratio:.2f}x (goal at most 1.5x): {'holds' if ratio <= 1.5 else 'MISSED'}")
    print(f"one-entry program request: C {c_one * 1e6:.2f} us, Python {py_one * 1e6:.2f} us "
          f"(+{extra:.2f} us; goal at most +2 us): {'holds' if extra <= 2 else 'MISSED'}")
    print(f"  the same with a prebuilt Entries batch: Python {py_one_batch * 1e6:.2f} us (+{extra_batch:.2f} us)")
    print(f"import acl_tcam: {imp:.1f} ms (goal under 100 ms): {'holds' if imp < 100 else 'MISSED'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
