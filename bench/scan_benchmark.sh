#!/usr/bin/env bash
# Times zantu's scans against `cat` and the grep pipelines a sysop would use instead.
#
#   bench/scan_benchmark.sh [--rounds N] [--sizes "1024 64"] [--jam-size 100] [--dir DIR] [--keep]
#                           [--smoke]
#
# Builds zantu (plain -O2, no -march=native) unless ZANTU names a binary, generates the data
# with bench/generate_bases.cpp (fixed seed) into a temporary directory, then runs every
# command once per round, the commands one after the other in each round (interleaved), for
# at least 10 rounds. Prints min/median/max wall time per command, the ratios of the medians
# to `cat` and to the pipeline, the median of the per-round ratios, and zantu's peak resident
# memory. Times come from hyperfine (one run per call) when it is installed, otherwise from
# bash's own clock; peak memory from /usr/bin/time.
#
# Needs: bash 5, a C++20 compiler, cmake (unless ZANTU is given), grep, sort, uniq, awk,
# setsid; hyperfine and /usr/bin/time when present. About 2.2 GB of free space for the default
# sizes. --jam-size: the JAM base in MiB (its three files together; 0 leaves JAM out). --smoke: one
# round on a 1 MiB file, a 1 MiB JAM base and 20 messages, to check that the script works.
set -euo pipefail

# zantu's screen report pauses for ENTER on the terminal: run without one.
if [ -z "${ZANTU_BENCH_DETACHED:-}" ] && command -v setsid >/dev/null; then
  export ZANTU_BENCH_DETACHED=1
  exec setsid -w bash "$0" "$@"
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
rounds=10
sizes="1024 64"
jam_size=100
message_count=749
work_dir=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --jam-size) jam_size=$2; shift 2 ;;
    --dir) work_dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --smoke) rounds=1; sizes="1"; jam_size=1; message_count=20; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "$work_dir" ]; then
  work_dir=$(mktemp -d "${TMPDIR:-/tmp}/zantu-bench.XXXXXX")
  [ "$keep" = 1 ] || trap 'rm -rf "$work_dir"' EXIT
fi
mkdir -p "$work_dir"

if [ -z "${ZANTU:-}" ]; then
  echo "building zantu (RelWithDebInfo: -O2) ..." >&2
  cmake -S "$source_dir" -B "$work_dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZANTU_TESTS=OFF >/dev/null
  cmake --build "$work_dir/build" -j2 --target zantu >/dev/null
  ZANTU="$work_dir/build/zantu"
fi
ZANTU=$(cd "$(dirname "$ZANTU")" && pwd)/$(basename "$ZANTU")

generator="$work_dir/generate_bases"
c++ -O2 -std=c++20 -o "$generator" "$source_dir/bench/generate_bases.cpp"

timer=bash
command -v hyperfine >/dev/null && timer=hyperfine
peak_memory=""
[ -x /usr/bin/time ] && peak_memory=/usr/bin/time

# Wall seconds of one run of a shell command line.
time_once() {
  if [ "$timer" = hyperfine ]; then
    hyperfine --runs 1 --ignore-failure --style none --export-json "$work_dir/run.json" \
      "$1" >/dev/null 2>&1
    sed -n 's/.*"mean": *\([0-9.e+-]*\).*/\1/p' "$work_dir/run.json" | head -1
  else
    local start=$EPOCHREALTIME
    (eval "$1") >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
  fi
}

# Peak resident memory in KiB of one run.
peak_once() {
  if [ -n "$peak_memory" ]; then
    $peak_memory -f '%M' -o "$work_dir/peak.txt" bash -c "$1" >/dev/null 2>&1 || true
    tail -1 "$work_dir/peak.txt"
  else
    echo "?"
  fi
}

# min median max of the numbers in a file, one per line.
spread() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s %s %s\n", v[1], m, v[NR] }'
}

# Runs the labelled commands interleaved for all rounds; times land in $work_dir/t.<label>.
run_rounds() {
  local labels=("$@") round label
  for label in "${labels[@]}"; do : >"$work_dir/t.$label"; done
  for ((round = 1; round <= rounds; round++)); do
    [ -t 2 ] && printf '\r  round %d of %d ' "$round" "$rounds" >&2
    for label in "${labels[@]}"; do
      time_once "${command_of[$label]}" >>"$work_dir/t.$label"
    done
  done
  [ -t 2 ] && printf '\r%30s\r' '' >&2
  return 0
}

# Per-round ratio of one command's time to another's: min median max.
round_ratios() {
  paste "$work_dir/t.$1" "$work_dir/t.$2" | awk '$2 > 0 { printf "%.6f\n", $1 / $2 }' \
    >"$work_dir/ratio.txt"
  spread "$work_dir/ratio.txt"
}

median_of() { spread "$work_dir/t.$1" | awk '{ print $2 }'; }

declare -A command_of title_of
verdicts=()

report() {
  local base=$1 pipeline=$2
  shift 2
  local base_median pipeline_median label
  base_median=$(median_of "$base")
  pipeline_median=$(median_of "$pipeline")
  printf '  %-42s %8s %8s %8s %8s %9s   %s\n' seconds: min median max "x $base" "x $pipeline" \
    "per-round x $base: min median max"
  for label in "$@"; do
    read -r low middle high < <(spread "$work_dir/t.$label")
    read -r rlow rmiddle rhigh < <(round_ratios "$label" "$base")
    printf '  %-42s %8.3f %8.3f %8.3f %8.2f %9.2f   %.2f %.2f %.2f\n' "${title_of[$label]}" \
      "$low" "$middle" "$high" "$(awk -v a="$middle" -v b="$base_median" 'BEGIN{print a/b}')" \
      "$(awk -v a="$middle" -v b="$pipeline_median" 'BEGIN{print a/b}')" "$rlow" "$rmiddle" "$rhigh"
  done
}

# Records whether median(label) <= limit x median(base).
check() {
  local label=$1 base=$2 limit=$3 what=$4 ratio
  ratio=$(awk -v a="$(median_of "$label")" -v b="$(median_of "$base")" 'BEGIN{printf "%.2f", a/b}')
  if awk -v r="$ratio" -v l="$limit" 'BEGIN{exit !(r <= l)}'; then
    verdicts+=("met     $what: $ratio <= $limit")
  else
    verdicts+=("MISSED  $what: $ratio > $limit")
  fi
}

echo "zantu scan benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -srm)"
echo "cpu: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo) x $(nproc)," \
  "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "zantu: $ZANTU, timer: $timer, rounds: $rounds, data: $work_dir"

for size in $sizes; do
  data="$work_dir/S$size"
  plain="$work_dir/P$size"
  [ -f "$data.SQD" ] || "$generator" squish "$data.SQD" "$size"
  [ -f "$plain.SQD" ] || "$generator" plain "$plain.SQD" "$size"
  cat "$data.SQD" "$plain.SQD" >/dev/null  # into the page cache
  command_of=(
    [cat]="cat '$data.SQD' >/dev/null"
    [pipeline]="LC_ALL=C grep -a -E '^ ?[*#] Origin: ' '$data.SQD' | sort | uniq -c | sort -rn >/dev/null"
    [file]="'$ZANTU' '/P$data' '/\$' '/F-$work_dir/report$size.txt' >/dev/null"
    [screen]="'$ZANTU' '/P$data' '/\$' /N /Sa- >/dev/null"
    [plain]="'$ZANTU' '/P$plain' '/\$' '/F-$work_dir/plain$size.txt' >/dev/null"
    [charsets]="'$ZANTU' '/P$data' '/\$' /CCP866 '/F-$work_dir/utf8$size.txt' >/dev/null"
  )
  title_of=(
    [cat]="cat FILE"
    [pipeline]="grep -a -E ... | sort | uniq -c | sort -rn"
    [file]="zantu /\$ /F-REPORT"
    [screen]="zantu /\$ /N /Sa- (screen report)"
    [plain]="zantu /\$, no origin lines (scan alone)"
    [charsets]="zantu /\$ /CCP866 /F-REPORT"
  )
  "$ZANTU" "/P$data" '/$' "/F-$work_dir/report$size.txt" >/dev/null || true
  summary=$(grep -a 'Found' "$work_dir/report$size.txt" | head -1 | tr -s ' ' | sed 's/ on .*//')
  echo
  echo "Squish $size MiB: $(stat -c %s "$data.SQD") bytes;$summary"
  run_rounds cat pipeline file screen plain charsets
  report cat pipeline cat pipeline file screen plain charsets

  origins=$(echo "$summary" | sed -n 's/.* in \([0-9]*\) msgs.*/\1/p')
  capacity=748
  while [ -n "$origins" ] && [ "$capacity" -lt "$origins" ]; do capacity=$((capacity * 2)); done
  table_kib=$(((capacity + 1) * 104 / 1024))
  peak_file=0
  peak_screen=0
  for _ in 1 2 3; do
    value=$(peak_once "${command_of[file]}")
    [[ "$value" =~ ^[0-9]+$ ]] && [ "$value" -gt "$peak_file" ] && peak_file=$value
    value=$(peak_once "${command_of[screen]}")
    [[ "$value" =~ ^[0-9]+$ ]] && [ "$value" -gt "$peak_screen" ] && peak_screen=$value
  done
  echo "  peak resident memory (max of 3 runs): /F- $((peak_file / 1024)) MiB," \
    "/N /Sa- $((peak_screen / 1024)) MiB; allowance for the table $((table_kib / 1024)) MiB" \
    "(one 104-byte entry per origin line, $capacity entries)"

  check charsets file 1.25 "Squish $size MiB, zantu /C /F- vs zantu /F-"
  if [ "$size" = 1024 ]; then
    check file cat 1.35 "Squish 1 GiB, zantu /F- vs cat"
    check file pipeline 0.45 "Squish 1 GiB, zantu /F- vs pipeline"
    check screen cat 1.35 "Squish 1 GiB, zantu /N /Sa- vs cat"
    check screen pipeline 0.45 "Squish 1 GiB, zantu /N /Sa- vs pipeline"
    limit=$((128 * 1024 + table_kib))
    for pair in "/F-:$peak_file" "/N /Sa-:$peak_screen"; do
      if [ "${pair#*:}" -le "$limit" ]; then
        verdicts+=("met     Squish 1 GiB peak memory ${pair%%:*}: $((${pair#*:} / 1024)) MiB <= 128 MiB + table")
      else
        verdicts+=("MISSED  Squish 1 GiB peak memory ${pair%%:*}: $((${pair#*:} / 1024)) MiB > 128 MiB + table")
      fi
    done
  elif [ "$size" = 64 ]; then
    check file cat 1.6 "Squish 64 MiB, zantu /F- vs cat"
    check screen cat 1.6 "Squish 64 MiB, zantu /N /Sa- vs cat"
  fi
done

# A JAM base: the whole run against `cat` of its three files; the "scan alone" row reads the same
# base with every origin line spoilt.
if [ "$jam_size" != 0 ]; then
  jam="$work_dir/J$jam_size"
  jam_plain="$work_dir/JP$jam_size"
  [ -f "$jam.jdt" ] || "$generator" jam "$jam" "$jam_size" >/dev/null
  [ -f "$jam_plain.jdt" ] || "$generator" jamplain "$jam_plain" "$jam_size" >/dev/null
  cat "$jam".j?? "$jam_plain".j?? >/dev/null
  command_of=(
    [cat]="cat '$jam.jhr' '$jam.jdx' '$jam.jdt' >/dev/null"
    [file]="'$ZANTU' '/P$jam' /J '/F-$work_dir/jamreport.txt' >/dev/null"
    [screen]="'$ZANTU' '/P$jam' /J /N /Sa- >/dev/null"
    [plain]="'$ZANTU' '/P$jam_plain' /J '/F-$work_dir/jamplain.txt' >/dev/null"
  )
  title_of=(
    [cat]="cat FILE.JHR FILE.JDX FILE.JDT"
    [file]="zantu /J /F-REPORT"
    [screen]="zantu /J /N /Sa- (screen report)"
    [plain]="zantu /J, no origin lines (scan alone)"
  )
  "$ZANTU" "/P$jam" /J "/F-$work_dir/jamreport.txt" >/dev/null || true
  summary=$(grep -a 'Found' "$work_dir/jamreport.txt" | head -1 | tr -s ' ' | sed 's/ on .*//')
  records=$(($(stat -c %s "$jam.jdx") / 8))
  echo
  echo "JAM $jam_size MiB: $(cat "$jam".jhr "$jam".jdx "$jam".jdt | wc -c) bytes in .JHR, .JDX and" \
    ".JDT, $records index records;$summary"
  run_rounds cat file screen plain
  report cat cat cat file screen plain
  peak_file=0
  for _ in 1 2 3; do
    value=$(peak_once "${command_of[file]}")
    [[ "$value" =~ ^[0-9]+$ ]] && [ "$value" -gt "$peak_file" ] && peak_file=$value
  done
  echo "  peak resident memory (max of 3 runs): /J /F- $((peak_file / 1024)) MiB"
  check file cat 1.5 "JAM $jam_size MiB, zantu /J /F- vs cat"
fi

messages="$work_dir/MSG$message_count"
if [ ! -d "$messages" ]; then
  mkdir -p "$messages"
  "$generator" msg "$messages" "$message_count"
fi
cat "$messages"/*.MSG >/dev/null
command_of=(
  [oneliner]="cd '$messages' && LC_ALL=C grep -a -h -m1 -E '^[*#] Origin: ' *.MSG | sort | uniq -c >/dev/null"
  [fido]="'$ZANTU' '/P$messages' '/F-$work_dir/msgreport.txt' >/dev/null"
)
title_of=(
  [oneliner]="grep -a -h -m1 ... *.MSG | sort | uniq -c"
  [fido]="zantu /P /F-REPORT"
)
echo
echo "*.MSG: $message_count files, $(du -sk "$messages" | cut -f1) KiB"
run_rounds oneliner fido
report oneliner oneliner oneliner fido
check fido oneliner 1.0 "*.MSG $message_count files, zantu vs the one-liner"

echo
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "targets (ratios of medians):"
for verdict in "${verdicts[@]}"; do echo "  $verdict"; done
