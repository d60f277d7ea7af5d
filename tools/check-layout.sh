#!/usr/bin/env bash
# Checks that includes follow the flow of the house: main -> the stages (scan, tally, report,
# run's options) -> run's state and stops -> text and platform, and that only the platform
# rooms include the operating system's headers (and not in their pure rule files).
set -euo pipefail
cd "$(dirname "$0")/.."

# What each room may include besides itself.
declare -A allowed=(
  [run]="platform text"
  [scan]="run platform text"
  [tally]="run platform text"
  [report]="run platform text"
  [text]=""
  [platform]="platform text"
)
os_headers='<(unistd|fcntl|dirent|termios|poll|signal|time|malloc)\.h>|<sys/'
pure_rules='src/platform/console/ScreenModel.cpp src/platform/files/MessageText.cpp src/platform/files/JamRecords.cpp
  src/platform/paths/PathRules.cpp src/platform/system/CommandLine.cpp'
status=0

for room in "${!allowed[@]}"; do
  while IFS=: read -r file line include; do
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$include")
    [ "$target" = "$room" ] && continue
    if ! grep -qw -- "$target" <<<"${allowed[$room]}"; then
      echo "$file:$line: $room may not include $target: $include"
      status=1
    fi
  done < <(grep -rn '#include "' "src/$room" || true)
  if [ "$room" != platform ]; then
    if grep -rnE "#include $os_headers" "src/$room"; then
      echo "src/$room: the operating system is the platform's business"
      status=1
    fi
  fi
done
for file in $pure_rules; do
  if grep -nE "#include $os_headers" "$file"; then
    echo "$file: pure rules include no system header"
    status=1
  fi
done
exit $status
