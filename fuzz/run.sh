#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes the seed corpus and fuzzes every target in turn for
# the given number of seconds each (default 60), one process on one core.
#   fuzz/run.sh [seconds-per-target] [target...]
# Targets: fuzz_bmp fuzz_gif fuzz_jpeg fuzz_png fuzz_png_fast_path fuzz_tiff fuzz_decode fuzz_settings
# (default all).
# BRELVON_FUZZ_DIR picks the build folder (default out-fuzz). The corpus grows in
# <build>/corpus/<target>, crashers land in <build>/artifacts/<target>, and each run's log in
# <build>/logs/<target>.log. A crasher, once fixed, goes into tests/data/hostile/ under a name
# that says the fault, so that ctest replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_bmp fuzz_gif fuzz_jpeg fuzz_png fuzz_png_fast_path fuzz_tiff fuzz_decode fuzz_settings)
build=${BRELVON_FUZZ_DIR:-out-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DBRELVON_BUILD_FUZZ=ON -DBRELVON_BUILD_GUI=OFF \
  -DBRELVON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fuzz/make_corpus.sh "$build/corpus" >/dev/null

status=0
for target in "${targets[@]}"; do
  mkdir -p "$build/artifacts/$target" "$build/logs"
  echo "== $target: $seconds s"
  # 2.5 GiB: the GIF decoder may keep 1 GiB of composed frames, plus AddressSanitizer's share.
  if ! /usr/bin/time -f "cpu_seconds: %U user, %S system" -a -o "$build/logs/$target.log" \
      "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
      "$build/corpus/$target" >"$build/logs/$target.log" 2>&1; then
    echo "   $target found a crash: see $build/logs/$target.log and $build/artifacts/$target/"
    status=1
  fi
  grep -E '^#[0-9]+' "$build/logs/$target.log" | tail -1 || true
  grep -E '^(stat::(number_of_executed_units|peak_rss_mb)|cpu_seconds)' "$build/logs/$target.log" || true
done
exit $status
