#!/usr/bin/env bash
# Runs zantu on the sample bases: the *.MSG area with its report on the screen (the pauses
# wait for ENTER when there is a terminal), then the Squish area counted by node and the JAM
# area sorted by activity into report files, which are shown at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
zantu=$(realpath "${1:-$here/../build/zantu}")
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
cd "$here"
"$zantu" /Pfido /Sa-
echo
"$zantu" /Psquish/echo /$ /N /Sa- "/F-$reports/nodes.txt"
echo
"$zantu" /Pjam/echo /J /Sa- "/F-$reports/jam.txt"
echo
cat "$reports/nodes.txt"
cat "$reports/jam.txt"
