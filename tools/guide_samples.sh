#!/usr/bin/env bash
# Extracts the code samples of a guide into files.  A fenced block belongs to
# the file named by the "<!-- file: NAME -->" line just before it; the blocks
# of one file are concatenated in order, a blank line between them.  A fenced
# block without such a line is an error, so that no sample goes unbuilt.
# Prints the names of the files written.
# Usage: tools/guide_samples.sh GUIDE OUTDIR
set -euo pipefail
guide=$1
out=$2
mkdir -p "$out"
awk -v out="$out" '
  function fail(msg) { print FILENAME ":" NR ": " msg > "/dev/stderr"; bad = 1; exit 1 }
  /^<!-- file: [^ ]+ -->$/ && !fence { pending = $3; next }
  /^```/ {
    if (!fence) {
      if (pending == "") fail("code block without a <!-- file: NAME --> line")
      fence = 1; cur = out "/" pending; pending = ""
      if (!(cur in seen)) {
        seen[cur] = 1; order[++n] = cur
        dir = cur; sub(/\/[^\/]*$/, "", dir)
        system("mkdir -p \"" dir "\"")
        printf "" > cur; close(cur)
      } else {
        print "" >> cur
      }
    } else {
      fence = 0; close(cur)
    }
    next
  }
  fence { print >> cur; next }
  pending != "" && $0 != "" { fail("<!-- file: --> line not followed by a code block") }
  END {
    if (bad) exit 1
    if (fence) { print FILENAME ": unterminated code block" > "/dev/stderr"; exit 1 }
    for (i = 1; i <= n; i++) print order[i]
  }
' "$guide"
