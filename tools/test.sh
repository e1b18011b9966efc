#!/usr/bin/env bash
# Builds and runs the whole test suite three ways:
#   native     x86_64 (or whatever the host is)
#   release    native, Release (-O3), with g++: the build type packagers and
#              users build, whose optimiser warns of other things
#   clang      native, Release, with clang (clang-16, the distribution's
#              newest; plain clang where it is missing)
#   sanitize   native with AddressSanitizer + UndefinedBehaviorSanitizer
#   ppc        32-bit big-endian PowerPC, static, trap-mode UBSan, under qemu-ppc;
#              then the PowerPC build's C program against the daemon
#              (tests/sockplat/control_c_test.c) runs under qemu-ppc against
#              the native build's daemon (built there first when needed: the
#              cross build has none), counted as one more step
#   tsan       ThreadSanitizer, only the tests of process-wide state: the
#              fabric helpers' descriptor, the console setting, the
#              software platform called from several threads, several
#              threads programming, dumping and deleting against the emulator,
#              and the chassis daemon with its socket platform's clients
#   consumer   installs every component as the guide (docs/guide.md) says,
#              builds the guide's programs against the installed package and
#              runs them: the first C program with find_package and with
#              pkg-config, the C99 program on the emulator (capture decoded
#              with the installed msgdump) with both, shared and static, and
#              the C++ emulator harness, and the program against the installed
#              daemon; then uninstalls with the manifest
#   gate       instruction counts of fixed scenarios against the committed
#              baseline (tools/callgrind_gate.sh, on the native build)
#   fuzz       builds the libFuzzer targets with clang and runs each briefly
#              (tools/fuzz.sh -n 20000), so the clang build and the targets
#              keep working; long runs are tools/fuzz.sh with a larger -n
# Every compiled build treats warnings as errors (-DACL_TCAM_WERROR=ON), which
# a plain cmake build does not.
# Usage: tools/test.sh [native|release|clang|sanitize|ppc|tsan|consumer|gate|fuzz ...]   (default: all nine)
#
# Every build runs even when an earlier one failed.  The last line is the
# verdict over every build run, "N passed, M failed": the tests that ctest
# ran (from its JUnit report), and for consumer, gate and fuzz each step; a
# build that does not build counts as one failure.  The exit status is 1 when
# anything failed.  ACL_TCAM_JOBS sets the parallel jobs (default: nproc).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh" || exit 1
jobs=${ACL_TCAM_JOBS:-$(nproc)}
# The builds take about 5 GB together; say what the disk has, so that a run
# that runs out of it says so before the compilers do.
df -h "$here" | tail -n 1 | awk '{print "=== disk: " $4 " free of " $2}'
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(native release clang sanitize ppc tsan consumer gate fuzz)

passed=0
failed=0
verdicts=()
# count BUILD PASSED FAILED: adds to the totals and keeps the build's line.
count() {
  passed=$((passed + $2))
  failed=$((failed + $3))
  verdicts+=("$1: $2 passed, $3 failed")
}
# step BUILD WHAT COMMAND...: runs one step of a scripted build as one check.
step() {
  local build=$1 what=$2
  shift 2
  echo "=== $build: $what"
  if "$@"; then
    step_passed=$((step_passed + 1))
  else
    echo "=== $build: $what FAILED"
    step_failed=$((step_failed + 1))
  fi
}

# The guide's own commands, run where the guide's reader would: a directory
# with the sources in acl_tcam/ and the guide's consumer/ program.
consumer() {
  local work="$here/build/consumer"
  rm -rf "$work"
  mkdir -p "$work"
  ln -s "$here" "$work/acl_tcam"
  bash "$here/tools/guide_samples.sh" "$here/docs/guide.md" "$work" >/dev/null || return 1
  for s in install consumer-cmake consumer-pkgconfig consumer-emu consumer-c consumer-daemon consumer-python uninstall; do
    step consumer "$s" bash -c 'cd "$1" && bash -euo pipefail -x "$2.sh"' _ "$work" "$s"
    # Nothing builds against a failed install.
    [ "$s" != install ] || [ "$step_failed" -eq 0 ] || break
  done
  # The uninstall leaves no file of the install behind.
  step consumer "nothing left after the uninstall" \
    bash -c '! find "$1/acl_tcam-root" -type f -o -type l | grep .' _ "$work"
}

# The PowerPC client against the x86_64 daemon: the wire's byte order is the
# same whatever the host.  BUILD_DIR is the ppc build's.
ppc_against_native_daemon() {
  local native="$here/build/native"
  if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACL_TCAM_WERROR=ON >/dev/null || return 1
  fi
  cmake --build "$native" -j "$jobs" --target acl-tcam-emud >/dev/null || return 1
  timeout 300 bash "$here/tests/scripts/daemon_client_test.sh" "$native/daemon/acl-tcam-emud" \
    "$here/daemon/chassis/demo.toml" qemu-ppc "$1/tests/sockplat/sockplat_control_c"
}

# ctest_counts JUNIT: "PASSED FAILED" from ctest's JUnit report.
ctest_counts() {
  local tests failures skipped disabled
  tests=$(grep -m1 -o 'tests="[0-9]*"' "$1" | tr -dc 0-9)
  failures=$(grep -m1 -o 'failures="[0-9]*"' "$1" | tr -dc 0-9)
  skipped=$(grep -m1 -o 'skipped="[0-9]*"' "$1" | tr -dc 0-9)
  disabled=$(grep -m1 -o 'disabled="[0-9]*"' "$1" | tr -dc 0-9)
  echo "$((tests - failures - ${skipped:-0} - ${disabled:-0})) $failures"
}

for b in "${builds[@]}"; do
  step_passed=0
  step_failed=0
  case "$b" in
    consumer)
      consumer || step_failed=$((step_failed + 1))
      count consumer "$step_passed" "$step_failed"
      continue ;;
    fuzz)
      step fuzz "fuzz targets (short runs)" bash "$here/tools/fuzz.sh" -n 20000
      count fuzz "$step_passed" "$step_failed"
      continue ;;
    gate)
      step gate "instruction-count gate" bash "$here/tools/callgrind_gate.sh" "$here/build/native"
      count gate "$step_passed" "$step_failed"
      continue ;;
  esac
  dir="$here/build/$b"
  targets=()
  tests=()
  type=RelWithDebInfo
  case "$b" in
    native)   args=() ;;
    release)  type=Release; args=() ;;
    clang)    type=Release
              clang=clang-16
              command -v clang-16 >/dev/null || clang=clang
              args=(-DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="${clang/clang/clang++}") ;;
    sanitize) args=(-DACL_TCAM_SANITIZE=ON -DACL_TCAM_BENCH=OFF) ;;
    ppc)      args=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/ppc-linux-gnu.cmake"
                    -DACL_TCAM_UBSAN_TRAP=ON -DACL_TCAM_SHARED=OFF -DACL_TCAM_BENCH=OFF) ;;
    tsan)     args=(-DACL_TCAM_TSAN=ON -DACL_TCAM_SHARED=OFF -DACL_TCAM_BENCH=OFF)
              targets=(--target fabric_test console_test swplat_test integration_threads_test emud_daemon_test)
              tests=(-R '^(fabric_test|console_test|swplat_test|integration_threads_test|emud_daemon_test)$') ;;
    *) echo "unknown build $b"; exit 2 ;;
  esac
  echo "=== $b build"
  if ! cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DACL_TCAM_WERROR=ON "${args[@]}" >/dev/null ||
     ! cmake --build "$dir" -j "$jobs" "${targets[@]}"; then
    echo "=== $b build FAILED"
    count "$b" 0 1
    continue
  fi
  echo "=== $b tests"
  junit="$dir/ctest-results.xml"
  rm -f "$junit"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$junit" "${tests[@]}"
  rc=$?
  if [ -f "$junit" ]; then
    read -r p f < <(ctest_counts "$junit")
    # ctest failing with every test passed (no tests found, say) is a failure.
    [ "$rc" -eq 0 ] || [ "$f" -gt 0 ] || f=1
    count "$b" "$p" "$f"
  else
    count "$b" 0 1
  fi
  # Before the cross build's tree may go (below).
  if [ "$b" = ppc ]; then
    step ppc "the PowerPC client against the native daemon" ppc_against_native_daemon "$dir"
    count "ppc client, native daemon" "$step_passed" "$step_failed"
  fi
  # In CI nothing later reads the sanitizer and cross builds' trees (the gate
  # reads the native one); letting each go once its tests ran keeps the run's
  # disk use near that of the two largest builds instead of all of them.
  if [ "${CI:-}" = true ] && [ "$b" != native ]; then rm -rf "$dir"; fi
done

echo
printf '%s\n' "${verdicts[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
