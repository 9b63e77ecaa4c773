#!/usr/bin/env bash
# Where brelvon-cli spends its time, per workload: samples one single-threaded run (-j 1) over the
# first frames of each workload and prints the top functions by self time.
# Uses `perf record -e cpu-clock` (a software clock, so it works where hardware counters are not
# exposed); without perf it falls back to valgrind --tool=callgrind (slow: use few frames).
#
#   bench/profile.sh [--frames N] [--top N] [--workloads W1,W2,..] [--data DIR] [--build DIR]
#
# Default: 10 frames of W1, W3 and W4, 2 frames of W2, top 12 functions.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
frames=""
top=12
workloads=W1,W2,W3,W4
data=${BRELVON_BENCH_DATA:-$repo/out-bench/bench-data}
build=${BRELVON_BENCH_BUILD:-$repo/out-bench}
while [ $# -gt 0 ]; do
    case "$1" in
        --frames) frames=${2:?}; shift ;;
        --top) top=${2:?}; shift ;;
        --workloads) workloads=${2:?}; shift ;;
        --data) data=${2:?}; shift ;;
        --build) build=${2:?}; shift ;;
        *) echo "profile.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

BRELVON=$build/cli/brelvon-cli
cmake --build "$build" -j"$(nproc)" --target brelvon-cli >/dev/null 2>&1 || echo "# build failed; profiling the binary built before" >&2
[ -x "$BRELVON" ] || { echo "profile.sh: $BRELVON missing" >&2; exit 1; }
"$here/make_workloads.sh" "$data" "$workloads" >&2

use_perf=0
if command -v perf >/dev/null && perf record -q -e cpu-clock -o /dev/null -- true >/dev/null 2>&1; then
    use_perf=1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/brelvon-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT

IFS=, read -r -a wl_list <<<"$workloads"
for W in "${wl_list[@]}"; do
    case "$W" in
        W1) ext=png; size="256 192"; k=${frames:-10} ;;
        W2) ext=png; size="1920 1080"; k=${frames:-2} ;;
        W3) ext=png; size="320 240"; k=${frames:-10} ;;
        W4) ext=jpg; size="640 480"; k=${frames:-10} ;;
        *) echo "profile.sh: unknown workload $W" >&2; exit 2 ;;
    esac
    read -r ow oh <<<"$size"
    inputs=()
    for i in $(seq 1 "$k"); do inputs+=("$data/$W/$(printf 'f%04d.%s' "$i" "$ext")"); done
    cmd=("$BRELVON" -q -j 1 -W "$ow" -H "$oh" -o "$work/out.gif" "${inputs[@]}")
    echo "## $W: $k frames -> ${ow}x${oh}, brelvon-cli -j 1"
    if [ "$use_perf" = 1 ]; then
        perf record -q -e cpu-clock -F 2000 -o "$work/perf.data" -- "${cmd[@]}" >/dev/null 2>&1
        # Self time per library and function; code of system libraries without symbols is
        # summed per library (zlib's inflate, for one) in a second list.
        perf report -i "$work/perf.data" --no-children --sort dso,symbol --stdio 2>/dev/null |
            grep -E '^ +[0-9.]+%' | sed -E 's/^ +/    /; s/( +-)* *$//' | head -n "$top" || true
        echo "    -- per library:"
        perf report -i "$work/perf.data" --no-children --sort dso --stdio 2>/dev/null |
            grep -E '^ +[0-9.]+%' | sed -E 's/^ +/    /; s/( +-)* *$//' | head -n 6 || true
    else
        valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "${cmd[@]}" >/dev/null 2>&1
        callgrind_annotate "$work/cg.out" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | head -n "$top" || true
    fi
    echo
done
