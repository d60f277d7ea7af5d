#!/usr/bin/env bash
# Times zantu's scans against `cat` and the grep pipelines a sysop would use instead.
#
#   bench/scan_benchmark.sh [--rounds N] [--dense-size 100] [--sizes "1024 64"] [--jam-size 100]
#                           [--messages 1000] [--no-busy] [--dir DIR] [--keep] [--smoke]
#                           [--before BINARY] [--rows "file screen plain charsets fido"]
#
# Builds zantu (plain -O2, no -march=native) unless ZANTU names a binary, generates the data
# with bench/generate_bases.cpp (fixed seed) into a temporary directory, then runs every
# command once per round, the commands one after the other in each round (interleaved), for
# at least 10 rounds. Prints min/median/max wall time per command, the ratios of the medians
# to `cat` and to the pipeline, the median of the per-round ratios, and zantu's peak resident
# memory. Two rows time no zantu at all but what no scan of a base can beat here: its files read
# on zantu's threads, and read and searched for the markers with zantu's own search (a JAM
# base: walked message by message and searched; bench/read_floor.cpp); the verdicts say where
# a limit lies below them. Times come from hyperfine (one run per call) when it is installed,
# otherwise from bash's own clock; peak memory from /usr/bin/time.
#
# Needs: bash 5, a C++20 compiler, cmake (unless ZANTU is given), grep, sort, uniq, awk,
# setsid; hyperfine, /usr/bin/time and taskset when present. About 2.5 GB of free space for the
# default sizes. --dense-size: the dense Squish data file in MiB (a real tosser's density, one
# origin line per about 500 bytes; 0 leaves it out). --sizes: the sparse ones. --jam-size: the
# JAM base in MiB (its three files together; 0 leaves JAM out). The runs with the second
# processor busy (a busy loop on it; taskset needed, at least two processors) come after the
# others unless --no-busy is given. --smoke: one round on 1 MiB files, a 1 MiB JAM base and 20
# messages, to check that the script works.
#
# --before BINARY: pairs mode, the build before against this one (ZANTU, or built). Each zantu
# row runs with both builds in every round, before then after in odd rounds and after then
# before in even ones, on all processors and held to two (taskset -c 0,1 around the timer and
# the run), 41 rounds unless --rounds is given. Prints for each row both builds' min/median/max,
# the median of the per-pair ratios after/before with their quartiles, min and max, and a
# verdict: within 1.05, or over by less than its pairs spread below their median (the lower
# quartile at most 1.05: within noise), or over. No cat, pipeline, floor, busy-processor or memory rows. --rows picks the
# zantu rows (the *.MSG row is "fido"); the base options pick the bases.
set -euo pipefail

# zantu's screen report pauses for ENTER on the terminal: run without one.
if [ -z "${ZANTU_BENCH_DETACHED:-}" ] && command -v setsid >/dev/null; then
  export ZANTU_BENCH_DETACHED=1
  exec setsid -w bash "$0" "$@"
fi

source_dir=$(cd "$(dirname "$0")/.." && pwd)
rounds=10
dense_size=100
sizes="1024 64"
jam_size=100
message_count=1000
busy=1
work_dir=""
keep=0
before=""
rows_wanted="file screen plain charsets fido"
rounds_given=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; rounds_given=1; shift 2 ;;
    --dense-size) dense_size=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --messages) message_count=$2; shift 2 ;;
    --no-busy) busy=0; shift ;;
    --jam-size) jam_size=$2; shift 2 ;;
    --dir) work_dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --smoke) rounds=1; rounds_given=1; dense_size=1; sizes="1"; jam_size=1; message_count=20; shift ;;
    --before) before=$2; shift 2 ;;
    --rows) rows_wanted=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

# What to stop and remove at the end: the busy loop, and the data unless it is kept.
spinner=""
remove_dir=""
trap '[ -z "$spinner" ] || kill "$spinner" 2>/dev/null; [ -z "$remove_dir" ] || rm -rf "$remove_dir"' EXIT
if [ -z "$work_dir" ]; then
  work_dir=$(mktemp -d "${TMPDIR:-/tmp}/zantu-bench.XXXXXX")
  [ "$keep" = 1 ] || remove_dir=$work_dir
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
if [ -n "$before" ]; then
  before=$(cd "$(dirname "$before")" && pwd)/$(basename "$before")
  [ -x "$before" ] || { echo "not a program: $before" >&2; exit 2; }
  [ "$rounds_given" = 1 ] || rounds=41
  for row in $rows_wanted; do
    case "$row" in
      file | screen | plain | charsets | fido) ;;
      *) echo "unknown row: $row (rows: file screen plain charsets fido)" >&2; exit 2 ;;
    esac
  done
fi

generator="$work_dir/generate_bases"
c++ -O2 -std=c++20 -o "$generator" "$source_dir/bench/generate_bases.cpp"
floor="$work_dir/read_floor"
[ -n "$before" ] ||
  c++ -O2 -std=c++20 -pthread -I"$source_dir/src" -o "$floor" "$source_dir/bench/read_floor.cpp" \
    "$source_dir/src/platform/system/System.cpp"

timer=bash
command -v hyperfine >/dev/null && timer=hyperfine
peak_memory=""
[ -x /usr/bin/time ] && peak_memory=/usr/bin/time

# Wall seconds of one run of a shell command line; with a second argument, the run is held to
# those processors (the timer with it, so that taskset's own start is not timed).
time_once() {
  if [ -n "${2:-}" ]; then
    (
      taskset -cp "$2" "$BASHPID" >/dev/null
      time_once "$1"
    )
  elif [ "$timer" = hyperfine ]; then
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
      time_once "${command_of[$label]}" "${processors_of[$label]:-}" >>"$work_dir/t.$label"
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

declare -A command_of title_of processors_of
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

# median(label) / median(base), two decimals.
ratio_of() {
  awk -v a="$(median_of "$1")" -v b="$(median_of "$2")" 'BEGIN{printf "%.2f", a/b}'
}

# Whether ratio <= limit.
within() { awk -v r="$1" -v l="$2" 'BEGIN{exit !(r <= l)}'; }

# Records whether median(label) <= limit x median(base).
check() {
  local label=$1 base=$2 limit=$3 what=$4 ratio
  ratio=$(ratio_of "$label" "$base")
  if within "$ratio" "$limit"; then
    verdicts+=("met     $what: $ratio <= $limit")
  else
    verdicts+=("MISSED  $what: $ratio > $limit")
  fi
}

# Records how a limit on median(label) / median(base) compares with what median(floor) /
# median(base) already takes: a limit below it is out of reach on this machine.
check_floor() {
  local floor_label=$1 base=$2 limit=$3 what=$4 ratio
  ratio=$(ratio_of "$floor_label" "$base")
  if within "$ratio" "$limit"; then
    verdicts+=("floor   $what: ${title_of[$floor_label]#floor: } $ratio <= $limit")
  else
    verdicts+=("FLOOR   $what: ${title_of[$floor_label]#floor: } $ratio > $limit, out of reach here")
  fi
}

# Largest peak resident memory (KiB) of three runs of a labelled command.
peak_of() {
  local most=0 value
  for _ in 1 2 3; do
    value=$(peak_once "${command_of[$1]}")
    [[ "$value" =~ ^[0-9]+$ ]] && [ "$value" -gt "$most" ] && most=$value
  done
  echo "$most"
}

# Records whether a peak (KiB) stays under 64 MiB plus the allowance for the tables (KiB).
check_peak() {
  local peak=$1 allowance=$2 what=$3
  if [ "$peak" -le $((64 * 1024 + allowance)) ]; then
    verdicts+=("met     $what peak memory: $((peak / 1024)) MiB <= 64 MiB + tables")
  else
    verdicts+=("MISSED  $what peak memory: $((peak / 1024)) MiB > 64 MiB + tables")
  fi
}

# Allowance for the tables, in KiB: one 104-byte entry for every origin line, the most that one
# thread's table and the merged one together could ever hold.
table_allowance() {
  echo $((($1 + 1) * 2 * 104 / 1024))
}

# Puts files into the page cache afresh: dropped first, then read whole. A page cache filled
# piece by piece (pages reclaimed while idle, then read again) can hold a file in small folios,
# which cat copies out up to 1.6 times as slowly as the large ones that one read of the whole
# file leaves: without this the same bytes time differently from run to run.
into_page_cache() {
  local file
  for file in "$@"; do
    dd if="$file" iflag=nocache count=0 status=none 2>/dev/null || true
    cat "$file" >/dev/null
  done
}

# The runs timed again with the second processor busy: label -> command, filled as the rows run.
declare -A busy_command_of busy_title_of
busy_labels=()
busy_files=()  # their bases' files, idle since their rows: the host may have dropped them

# Pairs mode. The processor sets each row runs on: all, and two where taskset can hold a run.
pair_sets="all"
[ -n "$before" ] && [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null && pair_sets="all two"
pair_verdicts=()

processors_for() { [ "$1" = two ] && echo 0,1 || true; }

# The command of a row for one build: the build before gets its own binary and report files.
command_for() {
  local command=${command_of[$1]}
  if [ "$2" = before ]; then
    command=${command//"'$ZANTU'"/"'$before'"}
    command=${command//"/F-$work_dir/"/"/F-$work_dir/before."}
  fi
  printf '%s' "$command"
}

# min, lower quartile, median, upper quartile and max of the numbers in a file.
quartiles() {
  sort -g "$1" | awk '{ v[NR] = $1 }
    function at(q,   h, l) { h = (NR - 1) * q + 1; l = int(h); return v[l] + (h - l) * (v[l + 1] - v[l]) }
    END { v[NR + 1] = v[NR]; printf "%s %s %s %s %s\n", v[1], at(0.25), at(0.5), at(0.75), v[NR] }'
}

# Times the given rows of the current base with both builds, the order of the two alternating
# from round to round, then prints them with their pair ratios and verdicts.
run_pairs() {
  local what=$1 rows=() label set round first second build
  shift
  for label in "$@"; do
    [[ " $rows_wanted " == *" $label "* ]] && rows+=("$label")
  done
  [ ${#rows[@]} -gt 0 ] || return 0
  for label in "${rows[@]}"; do
    for set in $pair_sets; do
      : >"$work_dir/p.$label.$set.before"
      : >"$work_dir/p.$label.$set.after"
    done
  done
  for ((round = 1; round <= rounds; round++)); do
    [ -t 2 ] && printf '\r  pair %d of %d ' "$round" "$rounds" >&2
    if ((round % 2)); then first=before second=after; else first=after second=before; fi
    for label in "${rows[@]}"; do
      for set in $pair_sets; do
        for build in $first $second; do
          time_once "$(command_for "$label" "$build")" "$(processors_for "$set")" \
            >>"$work_dir/p.$label.$set.$build"
        done
      done
    done
  done
  [ -t 2 ] && printf '\r%30s\r' '' >&2
  printf '  %-38s %4s  %-20s  %-20s  %s\n' "ms:" cpus "before: min med max" \
    "after: min med max" "after/before: median (q1 q3, min max)  verdict"
  local blow bmid bhigh alow amid ahigh rlow rq1 rmid rq3 rhigh verdict
  for label in "${rows[@]}"; do
    for set in $pair_sets; do
      read -r blow _ bmid _ bhigh < <(quartiles "$work_dir/p.$label.$set.before")
      read -r alow _ amid _ ahigh < <(quartiles "$work_dir/p.$label.$set.after")
      paste "$work_dir/p.$label.$set.after" "$work_dir/p.$label.$set.before" |
        awk '$2 > 0 { printf "%.6f\n", $1 / $2 }' >"$work_dir/ratio.txt"
      read -r rlow rq1 rmid rq3 rhigh < <(quartiles "$work_dir/ratio.txt")
      # Over by less than the pairs spread below their median: a quarter of them or more
      # are within the limit. A whole interquartile range over it is a change, not noise.
      verdict=$(awk -v m="$rmid" -v q1="$rq1" 'BEGIN {
        if (m <= 1.05) print "within 1.05"
        else if (q1 <= 1.05) print "over 1.05 but within its spread"
        else print "over" }')
      printf '  %-38s %4s  %6.1f %6.1f %6.1f  %6.1f %6.1f %6.1f  %.3f (%.3f %.3f, %.2f %.2f)  %s\n' \
        "${title_of[$label]}" "$set" "$(ms "$blow")" "$(ms "$bmid")" "$(ms "$bhigh")" \
        "$(ms "$alow")" "$(ms "$amid")" "$(ms "$ahigh")" "$rmid" "$rq1" "$rq3" "$rlow" "$rhigh" \
        "$verdict"
      pair_verdicts+=("$(printf '%-32s %s, %s, %s: %.3f (q1 %.3f, q3 %.3f)' "$verdict" "$what" \
        "${title_of[$label]}" "$set" "$rmid" "$rq1" "$rq3")")
    done
  done
}

ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }

echo "zantu scan benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -srm)"
echo "cpu: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo) x $(nproc)," \
  "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "zantu: $ZANTU, timer: $timer, rounds: $rounds, data: $work_dir"
[ -z "$before" ] || echo "pairs: before $before, after $ZANTU, on: $pair_sets"

squish_bases=()
[ "$dense_size" != 0 ] && squish_bases+=("dense:$dense_size")
for size in $sizes; do squish_bases+=("squish:$size"); done

for entry in "${squish_bases[@]}"; do
  kind=${entry%%:*}
  size=${entry#*:}
  if [ "$kind" = dense ]; then
    name="D$size"
    what="Squish $size MiB dense"
  else
    name="S$size"
    what="Squish $size MiB"
  fi
  [ "$size" = 1024 ] && what="Squish 1 GiB"
  data="$work_dir/$name"
  plain="$work_dir/P$name"
  [ -f "$data.SQD" ] || "$generator" "$kind" "$data.SQD" "$size"
  [ -f "$plain.SQD" ] || "$generator" "${kind/squish/}plain" "$plain.SQD" "$size"
  into_page_cache "$data.SQD" "$plain.SQD"
  command_of=(
    [cat]="cat '$data.SQD' >/dev/null"
    [pipeline]="LC_ALL=C grep -a -E '^ ?[*#] Origin: ' '$data.SQD' | sort | uniq -c | sort -rn >/dev/null"
    [floorread]="'$floor' read '$data.SQD' >/dev/null"
    [floorsearch]="'$floor' search '$data.SQD' >/dev/null"
    [file]="'$ZANTU' '/P$data' '/\$' '/F-$work_dir/report$name.txt' >/dev/null"
    [screen]="'$ZANTU' '/P$data' '/\$' /N /Sa- >/dev/null"
    [plain]="'$ZANTU' '/P$plain' '/\$' '/F-$work_dir/plain$name.txt' >/dev/null"
    [charsets]="'$ZANTU' '/P$data' '/\$' /CCP866 '/F-$work_dir/utf8$name.txt' >/dev/null"
  )
  title_of=(
    [cat]="cat FILE"
    [pipeline]="grep -a -E ... | sort | uniq -c | sort -rn"
    [floorread]="floor: read alone"
    [floorsearch]="floor: read and searched alone"
    [file]="zantu /\$ /F-REPORT"
    [screen]="zantu /\$ /N /Sa- (screen report)"
    [plain]="zantu /\$, no origin lines (scan alone)"
    [charsets]="zantu /\$ /CCP866 /F-REPORT"
  )
  busy_labels+=("$name")
  busy_command_of[$name]=${command_of[file]}
  busy_files+=("$data.SQD")
  busy_title_of[$name]="$what, zantu /\$ /F-REPORT"
  "$ZANTU" "/P$data" '/$' "/F-$work_dir/report$name.txt" >/dev/null || true
  summary=$(grep -a 'Found' "$work_dir/report$name.txt" | head -1 | tr -s ' ' | sed 's/ on .*//')
  echo
  echo "$what: $(stat -c %s "$data.SQD") bytes;$summary"
  if [ -n "$before" ]; then
    run_pairs "$what" file screen plain charsets
    continue
  fi
  run_rounds cat pipeline floorread floorsearch file screen plain charsets
  report cat pipeline cat pipeline floorread floorsearch file screen plain charsets

  origins=$(echo "$summary" | sed -n 's/.* in \([0-9]*\) msgs.*/\1/p')
  allowance=$(table_allowance "${origins:-0}")
  peak_file=$(peak_of file)
  peak_screen=$(peak_of screen)
  peak_charsets=$(peak_of charsets)
  echo "  peak resident memory (max of 3 runs): /F- $((peak_file / 1024)) MiB," \
    "/N /Sa- $((peak_screen / 1024)) MiB, /C $((peak_charsets / 1024)) MiB;" \
    "allowance for the tables $((allowance / 1024)) MiB"
  check_peak "$peak_file" "$allowance" "$what /F-"
  check_peak "$peak_screen" "$allowance" "$what /N /Sa-"
  check_peak "$peak_charsets" "$allowance" "$what /C"

  check charsets file 1.25 "$what, zantu /C /F- vs zantu /F-"
  case "$kind:$size" in
    dense:*) limit=1.15 ;;
    squish:1024) limit=0.80 ;;
    squish:64) limit=1.2 ;;
    *) limit="" ;;
  esac
  if [ -n "$limit" ]; then
    check file cat "$limit" "$what, zantu /F- vs cat"
    check screen cat "$limit" "$what, zantu /N /Sa- vs cat"
    check_floor floorsearch cat "$limit" "$what, vs cat"
  fi
done

# A JAM base: the whole run against `cat` of its three files; the "scan alone" row reads the same
# base with every origin line spoilt.
if [ "$jam_size" != 0 ]; then
  jam="$work_dir/J$jam_size"
  jam_plain="$work_dir/JP$jam_size"
  [ -f "$jam.jdt" ] || "$generator" jam "$jam" "$jam_size" >/dev/null
  [ -f "$jam_plain.jdt" ] || "$generator" jamplain "$jam_plain" "$jam_size" >/dev/null
  into_page_cache "$jam".j?? "$jam_plain".j??
  command_of=(
    [cat]="cat '$jam.jhr' '$jam.jdx' '$jam.jdt' >/dev/null"
    [floorread]="'$floor' read '$jam.jhr' '$jam.jdx' '$jam.jdt' >/dev/null"
    [floorwalk]="'$floor' jam '$jam.jhr' '$jam.jdx' '$jam.jdt' >/dev/null"
    [file]="'$ZANTU' '/P$jam' /J '/F-$work_dir/jamreport.txt' >/dev/null"
    [screen]="'$ZANTU' '/P$jam' /J /N /Sa- >/dev/null"
    [plain]="'$ZANTU' '/P$jam_plain' /J '/F-$work_dir/jamplain.txt' >/dev/null"
    [charsets]="'$ZANTU' '/P$jam' /J /CCP866 '/F-$work_dir/jamutf8.txt' >/dev/null"
  )
  title_of=(
    [cat]="cat FILE.JHR FILE.JDX FILE.JDT"
    [floorread]="floor: read alone"
    [floorwalk]="floor: walked and searched alone"
    [file]="zantu /J /F-REPORT"
    [screen]="zantu /J /N /Sa- (screen report)"
    [plain]="zantu /J, no origin lines (scan alone)"
    [charsets]="zantu /J /CCP866 /F-REPORT"
  )
  what="JAM $jam_size MiB"
  busy_labels+=(jam)
  busy_command_of[jam]=${command_of[file]}
  busy_files+=("$jam".j??)
  busy_title_of[jam]="$what, zantu /J /F-REPORT"
  "$ZANTU" "/P$jam" /J "/F-$work_dir/jamreport.txt" >/dev/null || true
  summary=$(grep -a 'Found' "$work_dir/jamreport.txt" | head -1 | tr -s ' ' | sed 's/ on .*//')
  records=$(($(stat -c %s "$jam.jdx") / 8))
  echo
  echo "$what: $(cat "$jam".jhr "$jam".jdx "$jam".jdt | wc -c) bytes in .JHR, .JDX and" \
    ".JDT, $records index records;$summary"
  if [ -n "$before" ]; then
    run_pairs "$what" file screen plain charsets
  else
    run_rounds cat floorread floorwalk file screen plain charsets
    report cat cat cat floorread floorwalk file screen plain charsets
    origins=$(echo "$summary" | sed -n 's/.* in \([0-9]*\) msgs.*/\1/p')
    allowance=$(table_allowance "${origins:-0}")
    peak_file=$(peak_of file)
    peak_charsets=$(peak_of charsets)
    echo "  peak resident memory (max of 3 runs): /J /F- $((peak_file / 1024)) MiB," \
      "/J /C $((peak_charsets / 1024)) MiB; allowance for the tables $((allowance / 1024)) MiB"
    check_peak "$peak_file" "$allowance" "$what /F-"
    check_peak "$peak_charsets" "$allowance" "$what /C"
    check file cat 1.2 "$what, zantu /J /F- vs cat"
    check_floor floorwalk cat 1.2 "$what, vs cat"
    # The looser limit that a JAM base was first given for the whole run.
    check file cat 1.5 "$what, zantu /J /F- vs cat"
    check_floor floorwalk cat 1.5 "$what, vs cat"
    check charsets file 1.25 "$what, zantu /J /C /F- vs zantu /J /F-"
  fi
fi

if [ "$message_count" != 0 ]; then
  messages="$work_dir/MSG$message_count"
  if [ ! -d "$messages" ]; then
    mkdir -p "$messages"
    "$generator" msg "$messages" "$message_count"
  fi
  into_page_cache "$messages"/*.MSG
  command_of=(
    [oneliner]="cd '$messages' && LC_ALL=C grep -a -h -m1 -E '^[*#] Origin: ' *.MSG | sort | uniq -c >/dev/null"
    [fido]="'$ZANTU' '/P$messages' '/F-$work_dir/msgreport.txt' >/dev/null"
  )
  title_of=(
    [oneliner]="grep -a -h -m1 ... *.MSG | sort | uniq -c"
    [fido]="zantu /P /F-REPORT"
  )
  busy_labels+=(msg)
  busy_command_of[msg]=${command_of[fido]}
  busy_files+=("$messages"/*.MSG)
  busy_title_of[msg]="*.MSG $message_count files, zantu /F-REPORT"
  echo
  echo "*.MSG: $message_count files, $(du -sk "$messages" | cut -f1) KiB"
  if [ -n "$before" ]; then
    run_pairs "*.MSG $message_count files" fido
  else
    run_rounds oneliner fido
    report oneliner oneliner oneliner fido
    check fido oneliner 0.7 "*.MSG $message_count files, zantu vs the one-liner"
  fi
fi

# The second processor busy: each run with every processor allowed against the same run held
# to the first processor (one scanning thread), while a busy loop holds the second.
if [ -z "$before" ] && [ "$busy" = 1 ] && [ "$(nproc)" -ge 2 ] &&
  command -v taskset >/dev/null; then
  into_page_cache "${busy_files[@]}"
  taskset -c 1 bash -c 'while :; do :; done' &
  spinner=$!
  command_of=()
  title_of=()
  labels=()
  for label in "${busy_labels[@]}"; do
    command_of[$label]=${busy_command_of[$label]}
    command_of[one$label]=${busy_command_of[$label]}
    processors_of[one$label]=0
    title_of[$label]="${busy_title_of[$label]}"
    title_of[one$label]="  the same on the first processor alone"
    labels+=("one$label" "$label")
  done
  echo
  echo "The second processor busy (a busy loop held to it):"
  run_rounds "${labels[@]}"
  kill "$spinner" 2>/dev/null
  wait "$spinner" 2>/dev/null || true
  spinner=""
  for label in "${busy_labels[@]}"; do
    report "one$label" "one$label" "one$label" "$label"
    check "$label" "one$label" 1.15 "${busy_title_of[$label]}, second processor busy vs one thread"
  done
fi

echo
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$before" ]; then
  echo "pairs, $rounds a row: the median of after/before (q1, q3: its quartiles)," \
    "the whole run $((SECONDS / 60)) min $((SECONDS % 60)) s"
  for verdict in "${pair_verdicts[@]}"; do echo "  $verdict"; done
  exit 0
fi
echo "targets (ratios of medians):"
for verdict in "${verdicts[@]}"; do echo "  $verdict"; done
