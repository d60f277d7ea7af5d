#!/usr/bin/env bash
# Runs zantu on the sample bases: the *.MSG area with its report on the screen (the pauses
# wait for ENTER when there is a terminal), then the Squish area into a report file.
set -u
zantu=${1:-build/zantu}
cd "$(dirname "$0")"
"$zantu" /Pfido /Sa-
echo
"$zantu" /Psquish/echo /$ /F-squish-report.txt /N
echo
cat squish-report.txt 2>/dev/null
exit 0
