#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes the seed corpus and fuzzes every target in turn for
# the given number of seconds each (default 60), one process on one core, then merges what the
# run found into the kept corpus.
#   fuzz/run.sh [seconds-per-target] [target...]
# Targets: every fuzz/fuzz_*.cpp (default all).
# Each run starts from the kept corpus of its target, fuzz/corpus/<target> (in the repository:
# only inputs that add coverage), and the seeds of fuzz/make_corpus.sh. New inputs land in
# <build>/corpus/<target>; at the end libFuzzer's merge copies into fuzz/corpus/<target> those
# that reach something the kept ones do not, so that the next run starts where this one stopped.
# BRELVON_FUZZ_DIR picks the build folder (default out-fuzz); crashers land in
# <build>/artifacts/<target>, each run's log in <build>/logs/<target>.log. A crasher, once fixed,
# goes into tests/data/hostile/ under a name that says the fault, so that ctest replays it.
# BRELVON_FUZZ_NICE=1 runs the fuzzers at the lowest priority.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
build=${BRELVON_FUZZ_DIR:-out-fuzz}
nice_prefix=()
[ "${BRELVON_FUZZ_NICE:-0}" = 1 ] && nice_prefix=(nice -n 19)

CC=clang CXX=clang++ cmake -S . -B "$build" -DBRELVON_BUILD_FUZZ=ON -DBRELVON_BUILD_GUI=OFF \
  -DBRELVON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fuzz/make_corpus.sh "$build/corpus" >/dev/null

status=0
for target in "${targets[@]}"; do
  kept="fuzz/corpus/$target"
  mkdir -p "$build/artifacts/$target" "$build/logs" "$build/corpus/$target" "$kept"
  echo "== $target: $seconds s"
  # 2.5 GiB: the GIF decoder may keep 1 GiB of composed frames, plus AddressSanitizer's share.
  if ! "${nice_prefix[@]}" /usr/bin/time -f "cpu_seconds: %U user, %S system" -a -o "$build/logs/$target.log" \
      "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
      "$build/corpus/$target" "$kept" >"$build/logs/$target.log" 2>&1; then
    echo "   $target found a crash: see $build/logs/$target.log and $build/artifacts/$target/"
    status=1
  fi
  grep -E '^#[0-9]+' "$build/logs/$target.log" | tail -1 || true
  grep -E '^(stat::(number_of_executed_units|peak_rss_mb)|cpu_seconds)' "$build/logs/$target.log" || true
  before=$(find "$kept" -type f | wc -l)
  "${nice_prefix[@]}" "$build/fuzz/$target" -merge=1 -timeout=30 -rss_limit_mb=2560 "$kept" "$build/corpus/$target" \
    >"$build/logs/$target.merge.log" 2>&1 || { echo "   merge failed: see $build/logs/$target.merge.log"; status=1; }
  echo "   kept corpus: $before -> $(find "$kept" -type f | wc -l) files ($(du -sk "$kept" | cut -f1) KiB)"
done
exit $status
