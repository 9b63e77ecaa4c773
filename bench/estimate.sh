#!/usr/bin/env bash
# How close `brelvon-cli --estimate` comes to the file the make writes, and how long it takes
# beside the make, on bench/quality.sh's workloads (built there on first use).
#
#   bench/estimate.sh [--workloads W,..] [--levels N,..] [--formats F,..] [--build DIR] [--data DIR]
#                     [--back-and-forth N]
#
# --back-and-forth N plays each workload's frames forward and back N times (a frame list), for
# animations longer than the estimate's sample.
#
# For each workload and road (exact, then --quality N for each level, then each other format named
# by --formats, e.g. webp,apng,mp4,webm, at its default settings): the made file's size, the
# estimate, their difference in per cent, and the wall and CPU (user + system) times of the make and
# of the estimate, from /usr/bin/time.
# Prints a Markdown table. brelvon-cli comes from the build folder (default out-bench).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
workloads=slideshow,screen,pan,motion
levels=50,70,90,100
formats=
back_and_forth=0
build=${BRELVON_BENCH_BUILD:-$repo/out-bench}
data=${BRELVON_BENCH_DIR:-$repo/out-bench/quality-data}
while [ $# -gt 0 ]; do
    case "$1" in
        --workloads) workloads=${2:?}; shift ;;
        --levels) levels=${2:?}; shift ;;
        --formats) formats=${2:?}; shift ;;
        --build) build=${2:?}; shift ;;
        --data) data=${2:?}; shift ;;
        --back-and-forth) back_and_forth=${2:?}; shift ;;
        *) echo "estimate.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
cli=$build/cli/brelvon-cli
[ -x "$cli" ] || { echo "estimate.sh: $cli is not built" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

now() { date +%s.%N; }

echo "| workload | road | made (bytes) | estimate (bytes) | difference | make (s, wall / CPU) | estimate (s, wall / CPU) | estimate / make (wall / CPU) |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
IFS=, read -r -a workload_list <<<"$workloads"
IFS=, read -r -a level_list <<<"$levels"
IFS=, read -r -a format_list <<<"$formats"
for w in "${workload_list[@]}"; do
    dir=$data/$w
    if [ ! -f "$dir/meta" ]; then
        "$here/quality.sh" --workloads "$w" --tools exact --build "$build" --data "$data" >/dev/null
    fi
    read -r width height delay _ <"$dir/meta"
    frames=("$dir"/f*.png)
    if [ "$back_and_forth" -gt 0 ]; then
        : >"$out/list"
        for ((k = 0; k < back_and_forth; k++)); do
            printf '%s\n' "${frames[@]}" >>"$out/list"
            printf '%s\n' "${frames[@]}" | tac >>"$out/list"
        done
        frames=(--frames-from "$out/list")
    fi
    for road in exact "${level_list[@]}" "${format_list[@]}"; do
        options=(-W "$width" -H "$height" -t "$delay" -q)
        name=exact
        target=$out/made.gif
        case "$road" in
            exact) ;;
            webp | apng | mp4 | webm) name=$road; target=$out/made.$road; options+=(--format "$road") ;;
            *) options+=(--quality "$road"); name="q$road" ;;
        esac
        rm -f "$target"
        /usr/bin/time -f '%e %U %S' -o "$out/made.time" "$cli" "${options[@]}" -o "$target" "${frames[@]}"
        read -r made_wall made_user made_sys <"$out/made.time"
        made=$(stat -c %s "$target")
        never=$out/never.${target##*.}
        line=$(/usr/bin/time -f '%e %U %S' -o "$out/estimate.time" "$cli" "${options[@]}" --estimate -o "$never" "${frames[@]}")
        [ ! -e "$never" ] || { echo "estimate.sh: --estimate wrote $never" >&2; exit 1; }
        read -r estimate_wall estimate_user estimate_sys <"$out/estimate.time"
        estimate=$(echo "$line" | head -n 1 | sed 's/^about \([0-9,]*\) bytes.*/\1/; s/,//g')
        awk -v w="$w" -v n="$name" -v m="$made" -v e="$estimate" -v mt="$made_wall" -v et="$estimate_wall" \
            -v mc="$(awk -v u="$made_user" -v s="$made_sys" 'BEGIN { print u + s }')" \
            -v ec="$(awk -v u="$estimate_user" -v s="$estimate_sys" 'BEGIN { print u + s }')" 'BEGIN {
            printf "| %s | %s | %d | %d | %+.1f %% | %.2f / %.2f | %.2f / %.2f | %.2f / %.2f |\n",
                   w, n, m, e, 100 * (e - m) / m, mt, mc, et, ec, et / mt, (mc > 0 ? ec / mc : 0) }'
    done
done
