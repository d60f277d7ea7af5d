#!/usr/bin/env bash
# Lists the tests that the last ctest run in a build tree skipped, each with the reason it gave:
# ctest itself shows only "Skipped". Reads the tree's Testing/Temporary/LastTest.log, where ctest
# keeps every test's output. Usage: tools/show-skips.sh [build dir]; prints nothing when no
# test was skipped.
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
  # GoogleTest writes "[ RUN      ] Name", then "<file>:<line>: Skipped" and the reason, one or
  # more lines, then "[  SKIPPED ] Name (<time>)".
  /^\[ RUN      \] / { test = $4; reason = ""; inside = 0; next }
  test != "" && /: Skipped$/ { inside = 1; next }
  inside && /^\[  SKIPPED \] / {
    if (!shown) print "\nSkipped tests and why:"
    shown = 1
    print "  " test ": " (reason == "" ? "(no reason given)" : reason)
    test = ""; inside = 0; next
  }
  inside { reason = reason (reason == "" ? "" : " ") $0 }
' "$log"
