#!/usr/bin/env bash
# Runs two builds of zantu on the same message bases with the same options and checks that
# they behave alike: standard output, standard error, exit code and every file left in the
# run directory (report files, the bases themselves), byte for byte.
#
#   tools/compare-outputs.sh [options] OLD_BINARY NEW_BINARY [WORKDIR]
#
#   --big        also the generated 1 GiB Squish base (4 GiB more in WORKDIR while it runs)
#   --jobs N     cases run N at a time (default: the number of processors, at most 2)
#   --only RE    only the cases whose name matches the extended regular expression RE
#   --mask       mask the date/time stamp instead of fixing the clock with faketime
#   --fresh      build the inputs again instead of reusing those cached in WORKDIR
#   --keep       keep what every case left, not only the cases that differ, in WORKDIR/cases/
#   --list       print the cases and stop
#
# Each side of a case runs in a fresh copy of its inputs at the same path (WORKDIR/run, or
# run0, run1, ... with several jobs), since reports show that path; and without a terminal,
# so that the screen report never waits. WORKDIR
# (default /tmp/zantu-compare) caches the inputs; the cases that differ are kept in
# WORKDIR/diffs/<case number>/{case,old,new}. Exit code: 0 all same, 1 a case differs, 2 an error.
set -uo pipefail
export LC_ALL=C

usage() { sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit "${1:-2}"; }
die() { echo "compare-outputs: $*" >&2; exit 2; }

big=0 jobs=0 only="" mask=0 fresh=0 list=0 keep=0
positional=()
while [ $# -gt 0 ]; do
  case $1 in
    --big) big=1 ;;
    --jobs) jobs=${2:?}; shift ;;
    --only) only=${2:?}; shift ;;
    --mask) mask=1 ;;
    --fresh) fresh=1 ;;
    --list) list=1 ;;
    --keep) keep=1 ;;
    -h | --help) usage 0 ;;
    -*) die "unknown option $1" ;;
    *) positional+=("$1") ;;
  esac
  shift
done
if [ ${#positional[@]} -lt 2 ] || [ ${#positional[@]} -gt 3 ]; then usage; fi

absolute() { local d; d=$(cd "$(dirname "$1")" && pwd) && echo "${d%/}/$(basename "$1")"; }
old_bin=$(absolute "${positional[0]}") || die "no such binary: ${positional[0]}"
new_bin=$(absolute "${positional[1]}") || die "no such binary: ${positional[1]}"
for bin in "$old_bin" "$new_bin"; do
  if [ ! -f "$bin" ] || [ ! -x "$bin" ]; then die "not an executable: $bin"; fi
done
work=${positional[2]:-/tmp/zantu-compare}
mkdir -p "$work" || die "can't make $work"
work=$(cd "$work" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
corpus=${ZANTU_CORPUS:-/work/shared/corpus-public}
[ -d "$corpus" ] || corpus=$source_dir/../shared/corpus-public
if [ "$jobs" = 0 ]; then
  jobs=$(nproc 2>/dev/null || echo 1)
  [ "$jobs" -gt 2 ] && jobs=2
fi

# A frozen clock makes the stamps equal, so they are compared too; masking would hide a change
# in how the stamp is written. The monotonic clock stays real, so that whatever waits with a
# time limit still sees time pass.
stamp_re='[0-9][0-9] [A-Z][a-z][a-z] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'
# The caller's environment must not leak into either run: zantu gets this one and no other.
# The library is preloaded into zantu alone: under a frozen clock timeout's timer might not run.
run_env=(PATH=/usr/local/bin:/usr/bin:/bin TZ=UTC LANG=C LC_ALL=C)
if [ "$mask" = 0 ]; then
  mask=1
  for lib in /usr/lib/*/faketime/libfaketimeMT.so.1 /usr/lib/faketime/libfaketimeMT.so.1 \
    /usr/local/lib/faketime/libfaketimeMT.so.1; do
    [ -f "$lib" ] || continue
    run_env+=("LD_PRELOAD=$lib" "FAKETIME=2026-03-07 09:05:03" FAKETIME_DONT_FAKE_MONOTONIC=1)
    mask=0
    break
  done
fi
env_path=$(command -v env) || die "env is missing"
setsid_path=$(command -v setsid) || die "setsid is missing"
timeout_path=$(command -v timeout) || die "timeout is missing"
run_timeout=${ZANTU_COMPARE_TIMEOUT:-120}

inputs=$work/inputs
bases=$inputs/bases
[ "$fresh" = 1 ] && rm -rf "$inputs"
mkdir -p "$bases" "$inputs/tools"

# --- inputs ------------------------------------------------------------------------------
# Each base is a directory laid into the run directory as it is: a *.MSG area under area/,
# a Squish base under sq/, a JAM base under jam/. A base is made in a scratch directory and renamed when complete,
# so an interrupted preparation leaves nothing half made in the cache.

base_names=() base_selectors=()
register() { base_names+=("$1"); base_selectors+=("$2"); }

# make_base NAME SELECTOR FUNCTION [ARGS...]: FUNCTION fills the directory given as its first
# argument, unless the base is cached.
make_base() {
  local name=$1 selector=$2 fill=$3
  shift 3
  if [ ! -d "$bases/$name" ]; then
    rm -rf "$bases/.new"
    mkdir -p "$bases/.new"
    "$fill" "$bases/.new" "$@" || die "can't make the input $name"
    mv "$bases/.new" "$bases/$name"
  fi
  register "$name" "$selector"
}

copy_into() { # DIR SUBDIR FILE...
  local dir=$1/$2
  shift 2
  mkdir -p "$dir" && cp -- "$@" "$dir/"
}

nul_padded() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }

# A stored message: the 190-byte header, then the text (printf %b escapes), then a NUL.
fido_message() {
  {
    nul_padded "Sysop" 36
    nul_padded "All" 36
    nul_padded "Test" 72
    nul_padded "07 Mar 26  09:05:03" 20
    head -c 26 /dev/zero
    printf '%b' "$2"
    printf '\0'
  } >"$1"
}

repeat() { local out="" k; for ((k = 0; k < $2; k++)); do out+=$1; done; printf '%s' "$out"; }

generator=$inputs/tools/generate_bases
build_generator() {
  # Built again when its source is newer: an older one may lack a kind of base.
  [ -x "$generator" ] && [ "$generator" -nt "$source_dir/bench/generate_bases.cpp" ] && return 0
  c++ -O2 -std=c++20 -o "$generator.new" "$source_dir/bench/generate_bases.cpp" &&
    mv "$generator.new" "$generator"
}

seeds=$inputs/seeds
build_seeds() {
  [ -d "$seeds" ] && return 0
  local tool=$inputs/tools/fuzz_seeds
  # No GoogleTest library: the fixture builders only need its headers through the test support.
  c++ -std=c++20 -O1 -I"$source_dir/tests" -I"$source_dir/src" -DZANTU_BINARY='""' \
    -DZANTU_SOURCE_DIR="\"$source_dir\"" -o "$tool" "$source_dir/fuzz/Seeds.cpp" \
    "$source_dir/tests/fixtures/Fixtures.cpp" "$source_dir/tests/fixtures/SampleBase.cpp" \
    "$source_dir/tests/support/TestSupport.cpp" >"$inputs/tools/fuzz_seeds.log" 2>&1 &&
    rm -rf "$seeds.new" && "$tool" "$seeds.new" && mv "$seeds.new" "$seeds"
}

fill_generated_squish() { mkdir -p "$1/sq" && "$generator" "$2" "$1/sq/$3.SQD" "$4" >/dev/null; }
fill_generated_jam() { mkdir -p "$1/jam" && "$generator" "$2" "$1/jam/$3" "$4" >/dev/null; }
fill_generated_msg() { mkdir -p "$1/area" && "$generator" msg "$1/area" "$2" >/dev/null; }
fill_copy_squish_seed() { mkdir -p "$1/sq" && cp "$2" "$1/sq/seed.sqd"; }
fill_copy_fido_seed() { mkdir -p "$1/area" && cp "$2" "$1/area/1.MSG"; }

fill_odd_fido() { # DIR BODY
  mkdir -p "$1/area" && fido_message "$1/area/1.MSG" "$2"
}
fill_zero_fido() { # DIR SIZE: a message file of SIZE zero bytes, no text after the header
  mkdir -p "$1/area" && head -c "$2" /dev/zero >"$1/area/1.MSG"
}
fill_squish_capitals() { mkdir -p "$1/sq" && cp "$2" "$1/sq/ECHO.SQD"; }
fill_odd_squish() { mkdir -p "$1/sq" && printf '%b' "$2" >"$1/sq/odd.sqd"; }

# Origins that stress the tally: /N address forms, keys equal in 19 characters, letter case,
# ties in activity, bytes above 127, empty and blank origins.
mix_origins=(
  'Some BBS (1:234/56)' 'Some BBS (2:345/67.8)' 'Some BBS (234/56)' 'Some BBS (1:234/56.7@fidonet)'
  'Some BBS 1:234/56' 'Some BBS' 'Some BBS (1:234/56) Region 12' 'Some BBS ( 1:234/56 )'
  'Some Bulletin Board One (1:2/3)' 'some bulletin board Two (1:2/4)' 'SOME BULLETIN BOARD (1:2/5)'
  'A/B Board' 'Some BBS (@1:234/56)' '' '   ' 'Zeta (3:3/3)' 'zeta (3:3/3)' '[Brackets] (4:4/4)'
  '~Tilde~ (5:5/5)' '_Under_ (6:6/6)' '\xc0\xe9\xfc\xff high bytes (7:7/7)' 'Caf\x82 (8:8/8)'
  '123 Numbers (9:9/9)' '(12345:12345/12345.12345@verylongdomain)' 'Ends with paren )'
  'Unclosed (1:2/3' 'Two (1:1/1) (2:2/2)' 'Tab\tinside (1:2/9)' 'Many   blanks   (1:2/10)'
)
fill_mix_fido() {
  local k=0 origin
  mkdir -p "$1/area"
  for origin in "${mix_origins[@]}" "${mix_origins[@]:0:12}" "${mix_origins[@]:0:5}"; do
    k=$((k + 1))
    fido_message "$1/area/$k.MSG" "Hello\r--- test\r * Origin: $origin\r"
  done
}
fill_mix_squish() {
  local origin
  mkdir -p "$1/sq"
  for origin in "${mix_origins[@]}" "${mix_origins[@]:3:9}" "${mix_origins[@]:0:2}"; do
    printf '%b' "\x01MSGID: 1:2/3 1\rText\r--- test\r* Origin: $origin\rSEEN-BY: 1/2\r\0\0"
  done >"$1/sq/mix.sqd"
}

# N distinct origins: the screen report's pages of 15 and the extra pause before the summary.
fill_distinct_squish() {
  local k
  mkdir -p "$1/sq"
  for ((k = 1; k <= $2; k++)); do printf '* Origin: System number %03d (2:%d/%d)\r' "$k" "$k" "$k"; done \
    >"$1/sq/many.sqd"
}

# A *.MSG area with names and file types that the message list must sort out.
fill_odd_names() {
  local area=$1/area
  mkdir -p "$area"
  fido_message "$area/1.MSG" "* Origin: One (1:1/1)\r"
  fido_message "$area/2.msg" "* Origin: Two lower (1:1/2)\r"
  fido_message "$area/10.Msg" "* Origin: Ten mixed (1:1/10)\r"
  fido_message "$area/007.MSG" "* Origin: Seven padded (1:1/7)\r"
  fido_message "$area/0.MSG" "* Origin: Zero (1:1/0)\r"
  fido_message "$area/ABC.MSG" "* Origin: Letters (1:1/99)\r"
  fido_message "$area/.8.MSG" "* Origin: Hidden (1:1/8)\r"
  fido_message "$area/3.TXT" "* Origin: Not a message (1:1/3)\r"
  mkdir "$area/5.MSG"
  mkfifo "$area/6.MSG"
  ln -s nowhere "$area/7.MSG"
  ln -s 1.MSG "$area/12.MSG"
  : >"$area/13.MSG"
}

prepare_inputs() {
  local f k
  build_generator || die "can't build bench/generate_bases.cpp"

  make_base ex-fido area copy_into area "$source_dir"/examples/fido/*.MSG
  make_base ex-squish sq/echo copy_into sq "$source_dir"/examples/squish/*
  make_base ex-squish-capitals sq/echo fill_squish_capitals "$source_dir"/examples/squish/echo.sqd
  if [ -d "$corpus/squish-ru.linux.chainik" ]; then
    make_base ru.linux.chainik sq/ru.linux.chainik copy_into sq \
      "$corpus"/squish-ru.linux.chainik/ru.linux.chainik.sq?
  else
    echo "warning: no $corpus/squish-ru.linux.chainik: its cases are left out" >&2
  fi
  if [ -d "$corpus/msg-crashmail-mystic" ]; then
    make_base crashmail-mystic area copy_into area "$corpus"/msg-crashmail-mystic/*.msg
  else
    echo "warning: no $corpus/msg-crashmail-mystic: its cases are left out" >&2
  fi
  make_base ex-jam jam/echo copy_into jam "$source_dir"/examples/jam/*
  if [ -d "$corpus/jam-jamjam" ]; then
    # Three writers' bases; ra has no index under its own name.
    for k in elebbs general ra; do
      make_base "jamjam-$k" "jam/$k" copy_into jam "$corpus/jam-jamjam/$k".j??
    done
  else
    echo "warning: no $corpus/jam-jamjam: its cases are left out" >&2
  fi
  make_base gen-jam-8 jam/J8 fill_generated_jam jam J8 8
  make_base gen-dense-16 sq/D16 fill_generated_squish dense D16 16
  make_base gen-squish-64 sq/S64 fill_generated_squish squish S64 64
  make_base gen-plain-8 sq/P8 fill_generated_squish plain P8 8
  make_base gen-msg-749 area fill_generated_msg 749
  [ "$big" = 1 ] && make_base gen-squish-1024 sq/S1024 fill_generated_squish squish S1024 1024

  make_base mix-fido area fill_mix_fido
  make_base mix-squish sq/mix fill_mix_squish
  make_base odd-names area fill_odd_names
  for k in 1 7 8 14 15 16 22 23 30 31; do
    make_base "distinct-$k" sq/many fill_distinct_squish "$k"
  done

  # Odd single messages: name, then the text after the header.
  local x79 x80 x255 x300 x9000
  x79=$(repeat x 69)    # "* Origin: " and 69 characters: 79
  x80=$(repeat x 70)
  x255=$(repeat y 245)
  x300=$(repeat z 290)
  x9000=$(repeat 'Line of text\r' 700)
  local odd_fido=(
    empty-text ''
    lone-cr '\r'
    ctrl-z-only '\x1a'
    no-origin 'Hello\r--- test\r'
    origin-79 "* Origin: $x79\r"
    origin-80 "* Origin: $x80\r"
    origin-255 "* Origin: $x255\r"
    origin-300 "* Origin: $x300 (1:2/3)\r"
    origin-82-addr "* Origin: ${x79:0:60} (1:234/567)\r"
    high-bytes '* Origin: \x80\x81\xb0\xb1\xb2\xdb\xe0\xfe\xff (1:2/3)\r'
    control-bytes '* Origin: \x01\x07\x08\x1b[2J\x7f (1:2/3)\r'
    both-markers '# Origin: * Origin: x\r'
    hash-marker '# Origin: Hash (1:2/3)\r'
    no-blank-after-colon '* Origin:Tight (1:2/3)\r'
    small-o '* origin: Small (1:2/3)\r'
    ctrl-z-before '\x1a* Origin: Hidden (1:2/3)\r'
    ctrl-z-after '* Origin: Seen (1:2/3)\x1a* Origin: Not (1:2/4)\r'
    nul-before 'Text\0* Origin: After NUL (1:2/3)\r'
    lf-lines '\n* Origin: LF (1:2/3)\n'
    crlf-lines 'Text\r\n* Origin: CRLF (1:2/3)\r\n'
    indented ' \t  * Origin: Indented (1:2/3)\r'
    soft-cr '\x8d* Origin: Soft (1:2/3)\r'
    quoted ' XX> * Origin: Quoted (1:2/3)\r'
    blanks-after-marker '* Origin:      Blanks (1:2/3)\r'
    empty-origin '* Origin: \r'
    two-origins '* Origin: First (1:2/3)\r* Origin: Second (1:2/4)\r'
    no-line-end '* Origin: Last line (1:2/3)'
    long-text "$x9000* Origin: After 9000 bytes (1:2/3)\r"
  )
  for ((k = 0; k < ${#odd_fido[@]}; k += 2)); do
    make_base "fido-${odd_fido[k]}" area fill_odd_fido "${odd_fido[k + 1]}"
  done
  make_base fido-file-empty area fill_zero_fido 0
  make_base fido-file-189 area fill_zero_fido 189
  make_base fido-file-190 area fill_zero_fido 190

  local odd_squish=(
    empty ''
    ctrl-z '\x1a'
    lone-cr '\r'
    no-origin 'Hello\r--- test\r'
    origin-79 "* Origin: $x79\r"
    origin-80 "* Origin: $x80\r"
    origin-255 "* Origin: $x255\r"
    origin-300 "* Origin: $x300 (1:2/3)\r"
    high-bytes '* Origin: \x80\x81Caf\x82 \xe0\xff (1:2/3)\r'
    control-bytes '* Origin: A\x01B\x07C\x1b[2J\x7fD\t(1:2/3)\r'
    both-markers '# Origin: * Origin: x\r'
    one-blank ' * Origin: One blank (1:2/3)\r'
    two-blanks '  * Origin: Two blanks (1:2/3)\r'
    tab-indent '\t* Origin: Tab (1:2/3)\r'
    nul-bytes '\0\0* Origin: After NULs (1:2/3)\0\r'
    lf-only '\n* Origin: LF (1:2/3)\n'
    no-line-end '* Origin: Last bytes (1:2/3)'
    marker-only '* Origin: '
    blanks-after-marker '* Origin:    Kept blanks (1:2/3)\r'
    across-4096 "$(repeat ' ' 4080)\r* Origin: Across the block edge (1:2/3)\r"
    many-same "$(repeat '* Origin: Same (1:2/3)\r' 1000)"
  )
  for ((k = 0; k < ${#odd_squish[@]}; k += 2)); do
    make_base "squish-${odd_squish[k]}" sq/odd fill_odd_squish "${odd_squish[k + 1]}"
  done

  if build_seeds; then
    for ((k = 1; k <= 1000; k++)); do
      [ -f "$seeds/squish/seed-$k" ] || break
      make_base "seed-squish-$k" sq/seed fill_copy_squish_seed "$seeds/squish/seed-$k"
    done
    for ((k = 1; k <= 1000; k++)); do
      [ -f "$seeds/fido/seed-$k" ] || break
      make_base "seed-fido-$k" area fill_copy_fido_seed "$seeds/fido/seed-$k"
    done
  else
    echo "warning: the fuzz seeds could not be built (see $inputs/tools/fuzz_seeds.log):" \
      "their cases are left out" >&2
  fi

  # Error cases only: one file past the limit.
  [ -d "$inputs/msg-750" ] || {
    rm -rf "$inputs/msg-750.new" && mkdir -p "$inputs/msg-750.new/area" &&
      "$generator" msg "$inputs/msg-750.new/area" 750 >/dev/null &&
      mv "$inputs/msg-750.new" "$inputs/msg-750"
  } || die "can't make the 750-message area"
  rm -rf "$bases/msg-750" && ln -s ../msg-750 "$bases/msg-750"
}

# --- cases -------------------------------------------------------------------------------
# A case: a name, the base laid into the run directory (or none), a setup step run in the run
# directory before the binary, where standard output goes, and the arguments, kept joined by
# the unit separator (arguments may hold blanks).
sep=$'\x1f'
case_names=() case_bases=() case_setups=() case_stdouts=() case_args=()
# Thousands of cases: no command substitution here, each would cost a fork.
add_case() { # NAME BASE SETUP STDOUT ARG...
  local name=$1 base=$2 setup=$3 stdout=$4 IFS=$sep
  shift 4
  case_names+=("$name") case_bases+=("$base") case_setups+=("$setup")
  case_stdouts+=("$stdout") case_args+=("$*")
}

# The case named by the arguments as a person would type them.
add_plain_case() { # BASE ARG...
  local arg shown=""
  for arg in "${@:2}"; do
    if [[ $arg =~ [^A-Za-z0-9_./:+=-] ]]; then shown+=" '$arg'"; else shown+=" $arg"; fi
  done
  add_case "$1:$shown" "$1" "" file "${@:2}"
}

# Setups, run inside the run directory.
report_with_ctrl_z() { printf 'Earlier report\r\n\r\n\x1aold tail after the mark\r\n' >REPORT.TXT; }
report_without_ctrl_z() { printf 'Earlier report\r\n' >REPORT.TXT; }
report_in_lower_case() { printf 'Lower-case name\r\n\x1a' >report.txt; }
report_long_ctrl_z() { # the mark more than 128 bytes before the end: kept
  { printf 'Earlier\r\n\x1a'; repeat '-' 200; } >REPORT.TXT
}
out_directory() { mkdir out; }
empty_area() { mkdir area; }

add_base_cases() { # NAME SELECTOR
  local name=$1 selector=$2 n s out set
  local sel=("/P${selector%%/*}")
  [ "${selector#sq/}" != "$selector" ] && sel=("/P$selector" '/$')
  [ "${selector#jam/}" != "$selector" ] && sel=("/P$selector" /J)
  for n in "" /N; do
    for s in "" /Sa+ /Sa- /So+ /So-; do
      for out in file screen; do
        local args=("${sel[@]}")
        [ -n "$n" ] && args+=("$n")
        [ -n "$s" ] && args+=("$s")
        [ "$out" = file ] && args+=(/F-REPORT.TXT)
        add_plain_case "$name" "${args[@]}"
      done
    done
  done
  add_case "$name: /F+ onto a report with Ctrl-Z" "$name" report_with_ctrl_z file \
    "${sel[@]}" /F+REPORT.TXT
  add_plain_case "$name" "${sel[@]}" /L2 /F-REPORT.TXT
  add_plain_case "$name" "${sel[@]}" /L-1 /F-REPORT.TXT
  add_plain_case "$name" "${sel[@]}" /TTitle_with_underscores /F-REPORT.TXT
  add_plain_case "$name" "${sel[@]}" /TTitle_with_underscores /So-
  add_plain_case "$name" "${sel[@]}" /N /Sa- /F-REPORT.TXT /L1 /TNodes
  add_plain_case "$name" "${sel[@]}" '/Sa- /F-REPORT.TXT /N'
  add_plain_case "$name" "${sel[@]}" /L2 /N /Sa+
  # Character sets: the default for messages that name none, and what the cuts do to them.
  for set in /CCP866 /CUTF-8 /CCP437; do
    add_plain_case "$name" "${sel[@]}" "$set" /F-REPORT.TXT
  done
  add_plain_case "$name" "${sel[@]}" /CKOI8-R /N /Sa-
  add_plain_case "$name" "${sel[@]}" /C1251 /Sa+
}

build_cases() {
  local k
  for ((k = 0; k < ${#base_names[@]}; k++)); do
    [ "${base_names[k]}" = msg-750 ] && continue
    add_base_cases "${base_names[k]}" "${base_selectors[k]}"
  done

  local long72 long73 long34 long35
  long72=$(repeat T 72) long73=$(repeat T 73) long34=$(repeat N 34) long35=$(repeat N 35)
  local e=error
  add_case "$e: no arguments" "" "" file
  add_case "$e: /X" ex-fido "" file /X
  add_case "$e: /L11" ex-fido "" file /Parea /L11 /F-REPORT.TXT
  add_case "$e: /L5x" ex-fido "" file /Parea /L5x
  add_case "$e: /L alone" ex-fido "" file /Parea /L
  add_case "$e: /Sx" ex-fido "" file /Parea /Sx
  add_case "$e: /S alone" ex-fido "" file /Parea /S
  add_case "$e: missing *.MSG directory" ex-fido "" file /Pnope
  add_case "$e: empty *.MSG directory" "" empty_area file /Parea
  add_case "$e: missing Squish file" ex-squish "" file /Psq/nope '/$'
  add_case "$e: /\$ without /P" ex-squish "" file '/$'
  add_case "$e: /F- into a missing directory" ex-fido "" file /Parea /F-nodir/REPORT.TXT
  add_case "$e: /F+ into a missing directory" ex-fido "" file /Parea /F+nodir/REPORT.TXT
  add_case "$e: /F- alone (the current directory)" ex-fido "" file /Parea /F-
  add_case "$e: /F- named like the scanned Squish file" ex-squish "" file /Psq/echo '/$' /F-sq/echo.sqd
  add_case "$e: /F+ named like the scanned Squish file" ex-squish "" file /Psq/echo '/$' /F+sq/ECHO.SQD
  add_case "$e: 750 *.MSG files" msg-750 "" file /Parea /F-REPORT.TXT
  add_case "$e: /T of 73 characters" ex-fido "" file /Parea /F-REPORT.TXT "/T$long73"
  add_case "$e: /T of 35 characters with /N" ex-fido "" file /Parea /N /F-REPORT.TXT "/T$long35"
  add_case "$e: a blank in the title" ex-fido "" file /Parea '/TMy title'
  add_case "$e: standard output on a full disk" ex-fido "" full /Parea /Sa-
  add_case "$e: standard output on a full disk, /F-" ex-fido "" full /Parea /F-REPORT.TXT
  add_case "$e: a drive other than C:" ex-fido "" file '/PD:\AREA'
  add_case "$e: /P alone (the root)" ex-fido "" file /P /F-REPORT.TXT

  local o=option
  add_case "$o: /T of 72 characters" ex-fido "" file /Parea /F-REPORT.TXT "/T$long72"
  add_case "$o: /T of 34 characters with /N" ex-fido "" file /Parea /N /F-REPORT.TXT "/T$long34"
  add_case "$o: /T alone" ex-fido "" file /Parea /T /F-REPORT.TXT
  add_case "$o: /L\$A" ex-fido "" file /Parea "/L\$A" /F-REPORT.TXT
  add_case "$o: /L+3 /L10" ex-fido "" file /Parea /L+3 /L10 /F-REPORT.TXT
  add_case "$o: -n -sa- -fREPORT.TXT, small letters and dashes" ex-fido "" file -parea -n -sa- -f-report.txt
  add_case "$o: /Nodes /Sort-" ex-fido "" file /Parea /Nodes /So-
  add_case "$o: /So- /Sa+ keeps the -" ex-fido "" file /Parea /So- /Sa+ /F-REPORT.TXT
  add_case "$o: two /F-" ex-fido "" file /Parea /F-A.TXT /F-B.TXT
  add_case "$o: /F+ then /F-" ex-fido report_with_ctrl_z file /Parea /F+REPORT.TXT /F-B.TXT
  add_case "$o: /F+ onto a report without Ctrl-Z" ex-fido report_without_ctrl_z file /Parea /F+REPORT.TXT
  add_case "$o: /F+ onto a report whose Ctrl-Z is far from the end" ex-fido report_long_ctrl_z file \
    /Parea /F+REPORT.TXT
  add_case "$o: /F+ onto report.txt in small letters" ex-fido report_in_lower_case file /Parea /F+REPORT.TXT
  add_case "$o: /F- over report.txt in small letters" ex-fido report_in_lower_case file /Parea /F-REPORT.TXT
  add_case "$o: /F+ onto a new file" ex-squish "" file /Psq/echo '/$' /F+NEW.TXT
  add_case "$o: /F- into a subdirectory" ex-fido out_directory file /Parea /F-out/r.txt
  add_case "$o: /F- with an absolute path" ex-fido "" file /Parea "/F-@RUN@/abs.txt"
  add_case "$o: /P written the DOS way" ex-fido "" file '/P@DOSRUN@\AREA'
  add_case "$o: /P with a trailing / and capitals" ex-fido "" file /PAREA/ /F-REPORT.TXT
  add_case "$o: /P with . and .." ex-fido "" file /P./area/../area//. /N
  add_case "$o: /\$ before /P" ex-squish "" file '/$' /Psq/echo /So-
  add_case "$o: all options in one argument" ex-squish "" file '/Psq/echo /$ /N /Sa- /L3 /F-REPORT.TXT /TAll'
}

# --- running -----------------------------------------------------------------------------
# A fork costs milliseconds here and there are thousands of cases: each side is one copy, one
# run and one move, and two sides are compared by one diff and one listing when they agree.

run_side() { # K BINARY RUN DEST
  local k=$1 bin=$2 run=$3 dest=$4 base=${case_bases[$1]} setup=${case_setups[$1]} arg args=()
  if [ -n "$base" ]; then cp -a "$bases/$base/" "$run"; else mkdir "$run"; fi
  if [ -n "$setup" ]; then
    cd "$run" && "$setup"
    cd "$work" || return
  fi
  [ -n "${case_args[$k]}" ] && IFS=$sep read -r -a args <<<"${case_args[$k]}"
  for arg in "${!args[@]}"; do
    args[arg]=${args[arg]//@RUN@/$run}
    args[arg]=${args[arg]//@DOSRUN@/$dos_run}
  done
  local stdout=$dest/out
  [ "${case_stdouts[$k]}" = full ] && { stdout=/dev/full; : >"$dest/out"; }
  (cd "$run" && exec -c "$setsid_path" -w "$timeout_path" -k 10 "$run_timeout" "$env_path" \
    "${run_env[@]}" "$bin" "${args[@]}") </dev/null >"$stdout" 2>"$dest/err"
  echo $? >"$dest/rc"
  mv "$run" "$dest/tree"
}

masked() { sed "s/$stamp_re/DD Mmm HH:MM:SS/g" "$1"; }

# Where two files part, with a little of each around it.
first_difference() { # OLD NEW
  local said at=1
  said=$(cmp "$1" "$2" 2>&1)
  # "differ: char N" (byte in other locales), or "EOF on F after byte N": F lacks byte N+1.
  [[ $said =~ (byte|char)\ ([0-9]+) ]] && at=${BASH_REMATCH[2]}
  [[ $said == *"EOF on"*"after byte"* ]] && at=$((at + 1))
  local from=$((at > 30 ? at - 30 : 1))
  printf 'at byte %s (old %s bytes, new %s bytes)\n      old: %s\n      new: %s\n' "$at" \
    "$(stat -c %s "$1")" "$(stat -c %s "$2")" \
    "$(tail -c +"$from" "$1" | head -c 80 | cat -v | tr '\n' '|')" \
    "$(tail -c +"$from" "$2" | head -c 80 | cat -v | tr '\n' '|')"
}

# Every entry of both trees: type, mode, link target. The trees were made alike, so they are
# walked alike; only when the walks differ is it worth sorting to see what differs.
listing_differences() { # DIR
  local dir=$1 line old=() new=()
  find "$dir/old/tree" "$dir/new/tree" -mindepth 1 -printf '%H %m %y %l %P\n' >"$dir/listing"
  while IFS= read -r line; do
    if [[ $line == "$dir/old/tree "* ]]; then old+=("${line#* }"); else new+=("${line#* }"); fi
  done <"$dir/listing"
  [ "${old[*]}" == "${new[*]}" ] && return
  printf '%s\n' "${old[@]}" "${new[@]}" | sort | uniq -u
}

# Prints what differs between the two sides in DIR, nothing when they agree.
differences() { # DIR
  local dir=$1 line lines=() f
  diff -rq --no-dereference "$dir/old" "$dir/new" >"$dir/diff"
  # Two fifos are "different" to diff; the listing compares file types.
  while IFS= read -r line; do
    [[ $line =~ ^File\ .*\ is\ a\ fifo\ while\ file\ .*\ is\ a\ fifo$ ]] || lines+=("$line")
  done <"$dir/diff"
  if [ ${#lines[@]} -gt 0 ] && [ "$mask" = 1 ]; then
    local kept=()
    for line in "${lines[@]}"; do
      if [[ $line == "Files $dir/old/"*" differ" ]]; then
        f=${line#"Files $dir/old/"}
        f=${f%%" and $dir/new/"*}
        cmp -s <(masked "$dir/old/$f") <(masked "$dir/new/$f") && continue
      fi
      kept+=("$line")
    done
    lines=("${kept[@]}")
  fi
  for line in "${lines[@]}"; do
    if [[ $line == "Files $dir/old/"*" differ" ]]; then
      f=${line#"Files $dir/old/"}
      f=${f%%" and $dir/new/"*}
      case $f in
        rc) echo "    exit code: old $(<"$dir/old/rc"), new $(<"$dir/new/rc")" ;;
        out | err) echo "    std$f: $(first_difference "$dir/old/$f" "$dir/new/$f")" ;;
        *) echo "    ${f#tree/}: $(first_difference "$dir/old/$f" "$dir/new/$f")" ;;
      esac
    else
      echo "    ${line//"$dir/"/}"
    fi
  done
  lines=()
  while IFS= read -r line; do lines+=("$line"); done < <(listing_differences "$dir")
  if [ ${#lines[@]} -gt 0 ]; then
    echo "    entries (mode type link name) that one side lacks:"
    printf '      %s\n' "${lines[@]:0:8}"
  fi
}

# Whether the run changed or removed a file of the base. Only a report file can do that, so
# only cases with /F are looked at; both sides did it, or they would differ.
base_touched() { # K DIR
  local base=${case_bases[$1]} line
  [ -n "$base" ] && [[ ${case_args[$1],,} == *[/-]f* ]] || return 1
  diff -rq --no-dereference "$bases/$base/" "$2/old/tree/" >"$2/diff"
  while IFS= read -r line; do
    [[ $line == "Only in $2/old/tree"* || $line =~ is\ a\ fifo\ while ]] || return 0
  done <"$2/diff"
  return 1
}

run_worker() { # W: runs every case K with K mod jobs = W
  local w=$1 k note
  local dir=$work/w$w run=$work/run$w
  [ "$jobs" = 1 ] && run=$work/run
  local dos_run=${run^^}
  dos_run='C:'${dos_run//\//\\}
  rm -rf "$dir" "$run"
  mkdir -p "$dir/old" "$dir/new"
  for ((k = w; k < ${#case_names[@]}; k += jobs)); do
    [ -n "$only" ] && ! [[ ${case_names[k]} =~ $only ]] && continue
    run_side "$k" "$old_bin" "$run" "$dir/old"
    run_side "$k" "$new_bin" "$run" "$dir/new"
    differences "$dir" >"$dir/found"
    if [ ! -s "$dir/found" ]; then
      note=""
      base_touched "$k" "$dir" && note="   (both changed the base)"
      printf 'same       %s%s\n' "${case_names[k]}" "$note"
      echo "$k same" >>"$work/results.$w"
      if [ "$keep" = 1 ]; then
        mkdir -p "$work/cases/$k"
        mv "$dir/old" "$dir/new" "$work/cases/$k/"
        mkdir -p "$dir/old" "$dir/new"
        echo "${case_names[k]}" >"$work/cases/$k/case"
      else
        rm -rf "$dir/old/tree" "$dir/new/tree"
      fi
    else
      printf 'DIFFERENT: %s\n%s\n' "${case_names[k]}" "$(<"$dir/found")"
      echo "$k different" >>"$work/results.$w"
      mkdir -p "$work/diffs/$k"
      mv "$dir/old" "$dir/new" "$work/diffs/$k/"
      mkdir -p "$dir/old" "$dir/new"
      echo "${case_names[k]}" >"$work/diffs/$k/case"
    fi
  done
  rm -rf "$dir"
}

prepare_inputs
build_cases
if [ "$list" = 1 ]; then
  for name in "${case_names[@]}"; do
    if [ -z "$only" ] || [[ $name =~ $only ]]; then echo "$name"; fi
  done
  exit 0
fi

selected=${#case_names[@]}
if [ -n "$only" ]; then
  selected=0
  for name in "${case_names[@]}"; do [[ $name =~ $only ]] && selected=$((selected + 1)); done
fi
started=$SECONDS
echo "old: $old_bin"
echo "new: $new_bin"
clock="fixed by faketime"
[ "$mask" = 1 ] && clock="real, stamps masked"
[ "$mask" = 1 ] && ! command -v faketime >/dev/null && clock+=" (apt-get install faketime fixes it)"
echo "work: $work; clock: $clock;" \
  "$selected cases, $jobs at a time"
rm -rf "$work/diffs" "$work/cases" "$work"/results.*
for ((w = 0; w < jobs; w++)); do
  : >"$work/results.$w"
  run_worker "$w" &
done
wait

total=$(cat "$work"/results.* | wc -l)
different=$(cat "$work"/results.* | grep -c ' different$')
echo "$total cases: $((total - different)) same, $different different ($((SECONDS - started)) s)"
[ "$different" = 0 ] || { echo "the cases that differ are kept in $work/diffs/"; exit 1; }
