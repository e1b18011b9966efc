#!/usr/bin/env bash
# Builds and runs the whole test suite three ways:
#   native     x86_64 (or whatever the host is)
#   sanitize   native with AddressSanitizer + UndefinedBehaviorSanitizer
#   ppc        32-bit big-endian PowerPC, static, trap-mode UBSan, under qemu-ppc
#   tsan       ThreadSanitizer, only the tests of process-wide state: the
#              fabric helpers' descriptor, the console setting, the
#              software platform called from several threads, several
#              threads programming, dumping and deleting against the emulator,
#              and the chassis daemon with its socket platform's clients
#   consumer   installs the library and the software platform as the guide
#              (docs/guide.md) says, then builds the guide's C program against
#              the installed package with find_package and with pkg-config,
#              its emulator harness against the installed emulator and its
#              program against the installed daemon, and runs them
#   gate       instruction counts of fixed scenarios against the committed
#              baseline (tools/callgrind_gate.sh, on the native build)
#   fuzz       builds the libFuzzer targets with clang and runs each briefly
#              (tools/fuzz.sh -n 20000), so the clang build and the targets
#              keep working; long runs are tools/fuzz.sh with a larger -n
# Usage: tools/test.sh [native|sanitize|ppc|tsan|consumer|gate|fuzz ...]   (default: all seven)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/deps.sh"
jobs=$(nproc)
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(native sanitize ppc tsan consumer gate fuzz)

# The guide's own commands, run where the guide's reader would: a directory
# with the sources in acl_tcam/ and the guide's consumer/ program.
consumer() {
  local work="$here/build/consumer"
  rm -rf "$work"
  mkdir -p "$work"
  ln -s "$here" "$work/acl_tcam"
  bash "$here/tools/guide_samples.sh" "$here/docs/guide.md" "$work" >/dev/null
  for step in install consumer-cmake consumer-pkgconfig consumer-emu consumer-daemon; do
    echo "=== consumer: $step"
    (cd "$work" && bash -euo pipefail -x "$step.sh")
  done
}

for b in "${builds[@]}"; do
  if [ "$b" = consumer ]; then
    consumer
    continue
  fi
  if [ "$b" = fuzz ]; then
    echo "=== fuzz targets (short runs)"
    bash "$here/tools/fuzz.sh" -n 20000
    continue
  fi
  if [ "$b" = gate ]; then
    echo "=== instruction-count gate"
    bash "$here/tools/callgrind_gate.sh" "$here/build/native"
    continue
  fi
  dir="$here/build/$b"
  targets=()
  tests=()
  case "$b" in
    native)   args=() ;;
    sanitize) args=(-DACL_TCAM_SANITIZE=ON -DACL_TCAM_BENCH=OFF) ;;
    ppc)      args=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/ppc-linux-gnu.cmake"
                    -DACL_TCAM_UBSAN_TRAP=ON -DACL_TCAM_SHARED=OFF -DACL_TCAM_BENCH=OFF) ;;
    tsan)     args=(-DACL_TCAM_TSAN=ON -DACL_TCAM_SHARED=OFF -DACL_TCAM_BENCH=OFF)
              targets=(--target fabric_test console_test swplat_test integration_threads_test emud_daemon_test)
              tests=(-R '^(fabric_test|console_test|swplat_test|integration_threads_test|emud_daemon_test)$') ;;
    *) echo "unknown build $b"; exit 2 ;;
  esac
  echo "=== $b build"
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
  echo "=== $b tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${tests[@]}"
done
