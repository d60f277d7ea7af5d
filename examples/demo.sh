#!/usr/bin/env bash
# Runs zantu on the sample bases: the *.MSG area with its report on the screen (the pauses
# wait for ENTER when there is a terminal), then the Squish area counted by node and the JAM
# area sorted by activity into report files, which are shown at the end and kept.
#   examples/demo.sh [zantu [directory for the reports]]
# The reports go beside the program unless a directory is given. Every origin is written in
# UTF-8: the *.MSG area's messages name no character set, so they are read in code page 437,
# as a DOS screen shows them; the JAM area's messages each name theirs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
zantu=$(realpath "${1:-$here/../build/zantu}")
reports=$(realpath "${2:-$(dirname "$zantu")}")
mkdir -p "$reports"
cd "$here"
"$zantu" /Pfido /Sa- /CCP437
echo
"$zantu" /Psquish/echo /$ /N /Sa- "/F-$reports/nodes.txt"
echo
"$zantu" /Pjam/echo /J /Sa- /CCP866 "/F-$reports/jam.txt"
echo
cat "$reports/nodes.txt"
cat "$reports/jam.txt"
echo "The two reports are kept: $reports/nodes.txt and $reports/jam.txt"
