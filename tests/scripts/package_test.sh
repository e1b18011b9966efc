#!/usr/bin/env bash
# The installed package as its users meet it, from a staging prefix holding
# the acl_tcam, swplat and sockplat components (not emu or capture):
#   - find_package names the component it does not know, and the one that is
#     not installed;
#   - a program links the library and one platform, shared or static, and
#     runs; linking two platforms is refused: by CMake (the targets'
#     ACL_TCAM_ONE_PLATFORM), and by the linker in a static link by hand
#     (the platforms' common symbol).
# Usage: package_test.sh CMAKE BUILD_DIR C_COMPILER CASE_PROJECT
set -euo pipefail
cmake=$1
build=$2
cc=$3
project=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
for c in acl_tcam swplat sockplat; do
  "$cmake" --install "$build" --component "$c" --prefix "$stage" >/dev/null
done
fail=0
n=0

# cmake_case COMPONENTS LINK STATUS TEXT: configures (and where it should
# succeed with LINK, builds and runs) the case project; STATUS 0 or 1, TEXT
# a fixed string the configure output must hold ("" for none).
cmake_case() {
  local components=$1 link=$2 want=$3 text=$4 dir got=0
  n=$((n + 1))
  dir=$work/case$n
  "$cmake" -S "$project" -B "$dir" -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_C_COMPILER="$cc" \
    "-DCASE_COMPONENTS=$components" "-DCASE_LINK=$link" >"$dir.log" 2>&1 || got=1
  if [ "$got" = 0 ] && [ -n "$link" ]; then
    { "$cmake" --build "$dir" && "$dir/prog"; } >>"$dir.log" 2>&1 || got=1
  fi
  # CMake wraps its messages; the text is looked for with the lines joined.
  if [ "$got" != "$want" ] ||
     { [ -n "$text" ] && ! tr -s ' \n' ' ' <"$dir.log" | grep -qF -- "$text"; }; then
    echo "find_package(acl_tcam COMPONENTS $components), linking '$link': status $got, expected $want${text:+ and \"$text\"}:"
    cat "$dir.log"
    fail=1
  else
    echo "ok: COMPONENTS $components${link:+, linking $link}: status $got${text:+: $text}"
  fi
}

known="(its components: swplat, capture, emu, sockplat)"
cmake_case "swplat" "acl_tcam::acl_tcam;acl_tcam::swplat" 0 "acl_tcam 0."
cmake_case "sockplat" "acl_tcam::acl_tcam_static;acl_tcam::sockplat_static" 0 "acl_tcam 0."
cmake_case "nosuch" "" 1 "acl_tcam has no component nosuch $known"
cmake_case "swplat;nosuch;bogus" "" 1 "acl_tcam has no component nosuch, bogus $known"
cmake_case "swplat;emu" "" 1 "acl_tcam component emu not installed in $stage"
cmake_case "swplat;sockplat" "acl_tcam::acl_tcam;acl_tcam::swplat;acl_tcam::sockplat" 1 \
  "The INTERFACE_ACL_TCAM_ONE_PLATFORM property of \"acl_tcam::sockplat\" does not agree"
cmake_case "swplat;sockplat" "acl_tcam::acl_tcam_static;acl_tcam::swplat_static;acl_tcam::sockplat_static" 1 \
  "The INTERFACE_ACL_TCAM_ONE_PLATFORM property of \"acl_tcam::sockplat_static\" does not agree"

libdir=$(dirname "$(find "$stage" -name libacl_tcam.a)")

# A static link by hand: one platform links and runs, two do not, and the
# linker names the platforms' common symbol.
link() {
  local defs=$1
  shift
  "$cc" -std=c99 -I"$stage/include" $defs "$project/prog.c" "$@" -o "$work/prog" -lstdc++ -pthread \
    >"$work/ld.out" 2>&1
}
args=(-DWITH_SWPLAT "$libdir/libacl_tcam.a" "$libdir/libacl_tcam_swplat.a")
if link "${args[@]}" && "$work/prog" >/dev/null; then
  echo "ok: a static link with the software platform"
else
  echo "a static link with the software platform failed:"
  cat "$work/ld.out"
  fail=1
fi
for order in "swplat sockplat" "sockplat swplat"; do
  args=("-DWITH_SWPLAT -DWITH_SOCKPLAT" "$libdir/libacl_tcam.a")
  for p in $order; do args+=("$libdir/libacl_tcam_$p.a"); done
  if link "${args[@]}" || ! grep -q "acl_tcam_two_platforms_linked_into_one_program" "$work/ld.out"; then
    echo "a static link with $order did not name the two platforms:"
    cat "$work/ld.out"
    fail=1
  else
    echo "ok: a static link with $order: $(grep -o "multiple definition of .acl_tcam_two_platforms_linked_into_one_program." "$work/ld.out")"
  fi
done
exit $fail
