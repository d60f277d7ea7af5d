#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) in a
# build directory of their own and runs each for a while. Fails when a target finds a crash;
# the input that crashed is kept under <build>/fuzz-crashes/<target>/.
#
#   fuzz/run.sh [seconds per target, default 60] [target ...]
#
# Targets: squish fido jam options paths tally (default: all). ZANTU_FUZZ_BUILD names the build
# directory (default build-fuzz-targets in the source tree); the corpus grows there from run to
# run, starting from seeds that the fixture builders make.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(squish fido jam options paths tally)
build=${ZANTU_FUZZ_BUILD:-$root/build-fuzz-targets}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZANTU_FUZZ=ON -DZANTU_TESTS=OFF >/dev/null
build_targets=(zantu_fuzz_seeds)
for target in "${targets[@]}"; do build_targets+=("fuzz_$target"); done
cmake --build "$build" -j "${ZANTU_FUZZ_JOBS:-2}" --target "${build_targets[@]}"

seeds=$build/fuzz-seeds
rm -rf "$seeds"
"$build/fuzz/zantu_fuzz_seeds" "$seeds"

max_length() {
  case $1 in
    squish) echo 20000 ;;  # several 4096-byte blocks
    fido) echo 12000 ;;    # past the reader's 8192-byte buffer
    jam) echo 32768 ;;     # the sample area's three files
    options | paths) echo 5000 ;;  # paths over 4,000 characters
    *) echo 8192 ;;
  esac
}

# The targets' private directories; one that a crash left behind goes with it.
scratch=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)/zantu-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ZANTU_FUZZ_SCRATCH=$scratch

failed=()
summary=()
for target in "${targets[@]}"; do
  corpus=$build/fuzz-corpus/$target
  crashes=$build/fuzz-crashes/$target
  log=$build/fuzz-$target.log
  mkdir -p "$corpus" "$crashes"
  echo "== fuzz_$target for ${seconds}s"
  status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_length "$target")" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "$seeds/$target" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  units=$(find "$corpus" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    tail -n 60 "$log"
    summary+=("fuzz_$target: FAILED (exit $status) after ${runs:-?} runs; see $log and $crashes")
  else
    summary+=("fuzz_$target: ${runs:-?} runs in ${seconds}s (${rate:-?}/s), corpus $units, no crash")
  fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found crashes in: ${failed[*]}"
  exit 1
fi
