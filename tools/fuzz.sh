#!/usr/bin/env bash
# Runs the fuzz targets of fuzz/ for a given time each, starting from their checked-in seed
# corpus (which stays as it is: new inputs go to a scratch folder). A finding (a crash or a
# broken property) is kept in build/fuzz/findings/<target>/ and makes the script fail.
#
#   tools/fuzz.sh [--seconds N] [--no-build | --build-only] [target...]
#
# Without targets every one runs; --seconds defaults to 60. The targets are first built (when
# anything changed) with clang in build/fuzz; --no-build skips that, --build-only does only that.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds=60
make=1
run=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --no-build) make=0; shift ;;
    --build-only) run=0; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ "$make" -eq 1 ]; then
  cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build "$build"
fi
[ "$run" -eq 1 ] || exit 0
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

failed=0
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  findings="$build/findings/$target"
  mkdir -p "$findings"
  log="$scratch/log"
  status=0
  "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$scratch" "$root/fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" -eq 0 ]; then
    echo "$target: ${runs:-0} inputs in ${seconds} s, no finding"
  else
    failed=1
    echo "$target: FINDING after ${runs:-?} inputs (kept in $findings):"
    grep -E 'property broken|ERROR: |SUMMARY|Test unit written' "$log" | head -20
  fi
  rm -rf "$scratch"
done
exit "$failed"
