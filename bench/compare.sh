#!/usr/bin/env bash
# Times brelvon-cli against peer tools on the same inputs and prints one table per run.
#
#   bench/compare.sh [--quick] [--runs N] [--warmup N] [--workloads W1,W2,..] [--tools T1,T2,..]
#                    [--data DIR] [--build DIR]
#
# Tools (all by default): brelvon, im (ImageMagick convert), ffmpeg (plain scale to GIF),
# ffmpeg-pal (palettegen/paletteuse per frame), gifski, floor (brelvon-decode-floor: libpng/libjpeg
# decode only, one thread).
# Workloads come from bench/make_workloads.sh (made on first use, then cached in the data folder):
#   W1 50x 1280x720 PNG -> 256x192, W2 20x 1920x1080 PNG -> 1920x1080, W3 200x 320x240 PNG -> 320x240,
#   W4 30x 1280x720 JPEG q90 -> 640x480. Display time 100 (1 s per frame), endless loop.
# --quick uses the first 10/4/40/8 frames, 2 runs and no warm-up round.
#
# Runs alternate: each run round goes once over every tool (the starting tool rotates per round),
# so slow drifts of the machine's load hit all tools alike. Per tool and workload the table gives
# the median wall time, the median CPU time (user+sys of the process and its children), the median
# peak resident memory (GNU time's %M), the output size and picture size, and the ratio
# peer wall / brelvon wall (above 1: brelvon is faster).
# Peers run with their default thread use: ffmpeg -threads auto, gifski one thread per core,
# ImageMagick's OpenMP threads (its resource policy caps them); brelvon-cli -j 0 (one per core).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

quick=0
runs=""
warmup=""
workloads=W1,W2,W3,W4
tools=brelvon,im,ffmpeg,ffmpeg-pal,gifski,floor
data=${BRELVON_BENCH_DATA:-$repo/out-bench/bench-data}
build=${BRELVON_BENCH_BUILD:-$repo/out-bench}

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --runs) runs=${2:?}; shift ;;
        --runs=*) runs=${1#*=} ;;
        --warmup) warmup=${2:?}; shift ;;
        --warmup=*) warmup=${1#*=} ;;
        --workloads) workloads=${2:?}; shift ;;
        --workloads=*) workloads=${1#*=} ;;
        --tools) tools=${2:?}; shift ;;
        --tools=*) tools=${1#*=} ;;
        --data) data=${2:?}; shift ;;
        --data=*) data=${1#*=} ;;
        --build) build=${2:?}; shift ;;
        --build=*) build=${1#*=} ;;
        -h|--help) usage; exit 0 ;;
        *) echo "compare.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done
if [ -z "$runs" ]; then runs=$([ $quick = 1 ] && echo 2 || echo 5); fi
if [ -z "$warmup" ]; then warmup=$([ $quick = 1 ] && echo 0 || echo 1); fi

note() { echo "# $*" >&2; }

# ---- tools ------------------------------------------------------------------------------------
BRELVON=$build/cli/brelvon-cli
FLOOR=$build/bench/brelvon-decode-floor
# Brings the two binaries up to date with the work tree (an incremental build); when that fails,
# for instance while the core is half edited, the binaries already built are timed with a note.
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DBRELVON_BUILD_BENCH=ON -DBRELVON_BUILD_GUI=OFF \
        -DBRELVON_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! cmake --build "$build" -j"$(nproc)" --target brelvon-cli brelvon-decode-floor >"$build/compare-build.log" 2>&1; then
    note "warning: the build failed (see $build/compare-build.log); timing the binaries built before"
fi
if [ ! -x "$BRELVON" ] || [ ! -x "$FLOOR" ]; then
    echo "compare.sh: $BRELVON or $FLOOR missing" >&2
    exit 1
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ "$build_type" = Release ] || note "warning: $build is a '$build_type' build, not Release"

CONVERT=""
for c in /usr/bin/convert-im6.q16 /usr/bin/convert /usr/bin/magick; do
    if [ -x "$c" ]; then CONVERT=$c; break; fi
done
TIME=/usr/bin/time
if [ ! -x "$TIME" ]; then
    note "GNU time missing; installing the Debian package 'time'"
    apt-get install -y time >/dev/null 2>&1 || { echo "compare.sh: /usr/bin/time is needed (apt-get install time)" >&2; exit 1; }
fi

has_tool() { case ",$tools," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

GIFSKI=""
if has_tool gifski; then
    cache=$data/.gifski
    GIFSKI=$cache/node_modules/gifski/bin/debian/gifski
    if [ ! -x "$GIFSKI" ] && command -v npm >/dev/null; then
        mkdir -p "$cache"
        note "installing gifski from npm into $cache"
        timeout 300 npm install --prefix "$cache" --no-audit --no-fund gifski >/dev/null 2>&1 || true
    fi
    if [ ! -x "$GIFSKI" ] || ! "$GIFSKI" --version >/dev/null 2>&1; then
        note "gifski is not available (npm install gifski failed); skipping that peer"
        GIFSKI=""
    fi
fi
if has_tool im && [ -z "$CONVERT" ]; then note "ImageMagick convert not found; skipping that peer"; fi
if { has_tool ffmpeg || has_tool ffmpeg-pal; } && ! command -v ffmpeg >/dev/null; then
    note "ffmpeg not found; skipping those peers"
fi

tool_ready() {
    case "$1" in
        brelvon) [ -x "$BRELVON" ] ;;
        floor) [ -x "$FLOOR" ] ;;
        im) [ -n "$CONVERT" ] ;;
        ffmpeg|ffmpeg-pal) command -v ffmpeg >/dev/null ;;
        gifski) [ -n "$GIFSKI" ] ;;
        *) return 1 ;;
    esac
}
IFS=, read -r -a tool_list <<<"$tools"
active=()
for t in "${tool_list[@]}"; do
    if tool_ready "$t"; then active+=("$t"); else note "tool $t not available; skipped"; fi
done

# ---- workloads ----------------------------------------------------------------------------------
"$here/make_workloads.sh" "$data" "$workloads" >&2

# name -> count width height ext outW outH quickCount
workload_shape() {
    case "$1" in
        W1) echo "50 1280 720 png 256 192 10" ;;
        W2) echo "20 1920 1080 png 1920 1080 4" ;;
        W3) echo "200 320 240 png 320 240 40" ;;
        W4) echo "30 1280 720 jpg 640 480 8" ;;
    esac
}

# The PNG copies of a JPEG workload for gifski, which reads PNG only; made outside the timing.
png_copies() {
    local src=$1 dst=$1-png n
    n=$(find "$src" -maxdepth 1 -name 'f*.jpg' | wc -l)
    if [ -d "$dst" ] && [ "$(find "$dst" -maxdepth 1 -name 'f*.png' | wc -l)" -eq "$n" ]; then return 0; fi
    rm -rf "$dst" "$dst.partial"
    mkdir -p "$dst.partial"
    for f in "$src"/f*.jpg; do
        b=$(basename "$f" .jpg)
        echo "$f $dst.partial/$b.png"
    done | xargs -P "$(nproc)" -L 1 "$CONVERT" 2>/dev/null || \
        for f in "$src"/f*.jpg; do "$CONVERT" "$f" "$dst.partial/$(basename "$f" .jpg).png"; done
    mv "$dst.partial" "$dst"
}

# The input folder of a workload as this run uses it: the whole set, or its first frames (--quick).
input_dir() {  # W ext count
    local W=$1 ext=$2 k=$3 src=$data/$1 dst
    if [ "$quick" = 0 ]; then echo "$src"; return; fi
    dst=$data/quick/$W
    if [ "$(find "$dst" -maxdepth 1 -name "f*.$ext" 2>/dev/null | wc -l)" -ne "$k" ]; then
        rm -rf "$dst"
        mkdir -p "$dst"
        for i in $(seq 1 "$k"); do
            ln -s "$src/$(printf 'f%04d.%s' "$i" "$ext")" "$dst/"
        done
    fi
    echo "$dst"
}

# ---- one timed run --------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/brelvon-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$work/results.tsv
: >"$results"

# Fills CMD for tool $1 on the current workload (globals: in_dir ext outW outH frames_list out).
command_for() {
    local pattern="$in_dir/f%04d.$ext"
    case "$1" in
        brelvon) CMD=("$BRELVON" -q -t 100 -W "$outW" -H "$outH" -o "$out" "${frames_list[@]}") ;;
        im) CMD=("$CONVERT" -delay 100 -loop 0 "${frames_list[@]}" -resize "${outW}x${outH}!" "$out") ;;
        ffmpeg) CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -framerate 1 -start_number 1
                     -i "$pattern" -vf "scale=$outW:$outH" -loop 0 "$out") ;;
        ffmpeg-pal) CMD=(ffmpeg -nostdin -hide_banner -loglevel error -y -framerate 1 -start_number 1
                         -i "$pattern" -filter_complex
                         "[0:v]scale=$outW:$outH,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1"
                         -loop 0 "$out") ;;
        gifski) CMD=("$GIFSKI" -q --no-sort --fps 1 --repeat 0 --width "$outW" --height "$outH"
                     -o "$out" "${png_list[@]}") ;;
        floor) CMD=("$FLOOR" -q "${frames_list[@]}") ;;
    esac
}

run_once() {  # W tool round
    local W=$1 tool=$2 round=$3 tf=$work/time.txt start end wall cpu rss size sum status
    out=$work/$W-$tool.gif
    rm -f "$out"
    command_for "$tool"
    start=$(date +%s%N)
    status=0
    "$TIME" -f "%U %S %M" -o "$tf" "${CMD[@]}" >"$work/stdout.txt" 2>"$work/stderr.txt" || status=$?
    end=$(date +%s%N)
    if [ "$status" != 0 ]; then
        note "$W $tool round $round failed (exit $status): $(head -c 300 "$work/stderr.txt")"
        [ "$round" -gt 0 ] && printf '%s\t%s\t%s\tFAIL\tFAIL\tFAIL\t-\t-\t-\n' "$W" "$tool" "$round" >>"$results"
        return 0
    fi
    [ "$round" -gt 0 ] || return 0
    wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }')
    read -r u s rss < <(tail -n 1 "$tf")
    cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    if [ "$tool" = floor ]; then
        size=-; sum=-; dims=-
    else
        size=$(stat -c %s "$out")
        sum=$(md5sum "$out" | cut -c1-12)
        dims=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$out" 2>/dev/null || echo "?")
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$W" "$tool" "$round" "$wall" "$cpu" "$rss" "$size" "$sum" "$dims" >>"$results"
}

# ---- the rounds -------------------------------------------------------------------------------
note "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
note "source: $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$repo" diff --quiet HEAD -- imaging build gif frames cli 2>/dev/null || echo ' with uncommitted core changes'), brelvon-cli built $(date -r "$BRELVON" '+%F %T')"
note "runs: $runs per tool and workload, warm-up rounds: $warmup, quick: $quick"
IFS=, read -r -a wl_list <<<"$workloads"
for W in "${wl_list[@]}"; do
    read -r count inW inH ext outW outH qcount <<<"$(workload_shape "$W")"
    [ -n "$count" ] || { echo "compare.sh: unknown workload $W" >&2; exit 2; }
    k=$([ "$quick" = 1 ] && echo "$qcount" || echo "$count")
    in_dir=$(input_dir "$W" "$ext" "$k")
    frames_list=()
    for i in $(seq 1 "$k"); do frames_list+=("$in_dir/$(printf 'f%04d.%s' "$i" "$ext")"); done
    png_list=("${frames_list[@]}")
    if [ "$ext" = jpg ] && [ -n "$GIFSKI" ]; then
        png_copies "$data/$W"
        png_list=()
        for i in $(seq 1 "$k"); do png_list+=("$data/$W-png/$(printf 'f%04d.png' "$i")"); done
    fi
    echo "$W	$k	${inW}x${inH} $ext -> ${outW}x${outH}" >>"$work/workloads.tsv"
    note "$W: $k frames ${inW}x${inH} .$ext -> ${outW}x${outH}"
    n=${#active[@]}
    for ((r = 1 - warmup; r <= runs; r++)); do
        for ((j = 0; j < n; j++)); do
            idx=$(( (j + (r > 0 ? r : 0)) % n ))
            tool=${active[$idx]}
            run_once "$W" "$tool" "$([ "$r" -gt 0 ] && echo "$r" || echo 0)"
        done
    done
done
note "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- the table ----------------------------------------------------------------------------------
summary=$work/summary.tsv
awk -F'\t' -v order="$(IFS=,; echo "${active[*]}")" '
function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 2; i <= n; i++) { t = a[i]; j = i - 1; while (j > 0 && a[j] + 0 > t + 0) { a[j + 1] = a[j]; j-- } a[j + 1] = t }
    if (n == 0) return ""
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
FNR == NR && FILENAME ~ /workloads/ { frames[$1] = $2; desc[$1] = $3; wl[++nw] = $1; next }
{
    key = $1 SUBSEP $2
    if ($4 == "FAIL") { failed[key] = 1; next }
    wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " $5; rss[key] = rss[key] " " $6
    size[key] = $7; dims[key] = $9; n[key]++
    if (sums[key] == "") sums[key] = $8; else if (index(sums[key], $8) == 0) sums[key] = sums[key] "/" $8
}
END {
    nt = split(order, tl, ",")
    for (w = 1; w <= nw; w++) {
        W = wl[w]; base = median(wall[W SUBSEP "brelvon"])
        for (t = 1; t <= nt; t++) {
            key = W SUBSEP tl[t]
            if (!(key in n)) { if (key in failed) printf "%s\t%s\t%s\t%s\tFAIL\t-\t-\t-\t-\t-\t-\n", W, tl[t], frames[W], desc[W]; continue }
            mw = median(wall[key]); mc = median(cpu[key]); mr = median(rss[key])
            ratio = (base > 0 && tl[t] != "brelvon") ? sprintf("%.2f", mw / base) : (tl[t] == "brelvon" ? "1.00" : "-")
            out = (size[key] == "-") ? "-" : sprintf("%.0f", size[key] / 1024)
            md = (tl[t] == "floor") ? "-" : sums[key]
            printf "%s\t%s\t%s\t%s\t%.2f\t%.2f\t%.0f\t%s\t%s\t%s\t%s\n", W, tl[t], frames[W], desc[W], mw, mc, mr / 1024, out, dims[key], ratio, md
        }
    }
}' "$work/workloads.tsv" "$results" >"$summary"

header="workload	tool	frames	input -> output	wall s	cpu s	max RSS MiB	out KiB	out WxH	peer/brelvon wall	output md5 (12)"
echo
{ echo "$header"; cat "$summary"; } | column -t -s $'\t'
echo
echo "Medians of $runs runs; wall from the shell clock, CPU (user+sys) and max RSS from GNU time."
echo "peer/brelvon wall above 1: brelvon-cli is faster. More than one md5 for a tool: its output changed between runs."
echo
echo "| ${header//	/ | } |"
echo "|$(echo "$header" | awk -F'\t' '{ for (i = 1; i <= NF; i++) printf "---|" }')"
while IFS=$'\t' read -r -a row; do
    line="|"
    for cell in "${row[@]}"; do line+=" $cell |"; done
    echo "$line"
done <"$summary"
