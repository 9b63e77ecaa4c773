#!/usr/bin/env bash
# Size, time and picture quality of brelvon-cli's other formats on the workloads of quality.sh:
# animated WebP against Brelvon's --quality 90 GIF and against img2webp (libwebp's own tool) at the
# same settings, APNG against ffmpeg's APNG encoder and the GIFs, MP4 and WebM against the q90 GIF.
#
#   bench/formats.sh [--workloads W,..] [--data DIR] [--build DIR]
#
# The workload frames come from bench/quality.sh (same --data and --build; run it once with
# `--tools exact` to make them). Every tool gets the same PNG frames and delays. The score comes
# from bench/anim_quality.py: each source frame against what a viewer shows in the middle of its
# display time; mean PSNR, the worst frame's PSNR, mean luma SSIM. "x gif" is the size against
# brelvon --quality 90's GIF of the same workload. Wall times are of one run on a shared machine.
#
# Setup (bench-only): apt-get install webp ffmpeg python3-numpy python3-pil, and what quality.sh needs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
workloads=slideshow,screen,pan,motion
data=${BRELVON_BENCH_DIR:-$repo/out-bench/quality-data}
build=${BRELVON_BENCH_BUILD:-$repo/out-bench}
while [ $# -gt 0 ]; do
    case "$1" in
        --workloads) workloads=${2:?}; shift ;;
        --data) data=${2:?}; shift ;;
        --build) build=${2:?}; shift ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "formats.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
die() { echo "formats.sh: $*" >&2; exit 1; }
for tool in img2webp ffmpeg /usr/bin/python3; do command -v "$tool" >/dev/null || die "$tool is missing"; done
cmake --build "$build" -j"$(nproc)" --target brelvon-cli >"$build/formats-build.log" 2>&1 ||
    die "the build failed, see $build/formats-build.log (configure it by running bench/quality.sh once)"
BRELVON=$build/cli/brelvon-cli
METRIC="/usr/bin/python3 $here/anim_quality.py"

# run TOOL DIR OUT WIDTH HEIGHT DELAY: makes OUT from the frames of DIR.
run() {
    local tool=$1 dir=$2 out=$3 w=$4 h=$5 delay=$6
    local frames=("$dir"/f*.png)
    local common=(-q -j 0 -t "$delay" -W "$w" -H "$h")
    case "$tool" in
        gif-q90) "$BRELVON" "${common[@]}" --quality 90 -o "$out" "${frames[@]}" ;;
        gif-exact) "$BRELVON" "${common[@]}" -o "$out" "${frames[@]}" ;;
        webp-q90) "$BRELVON" "${common[@]}" -o "$out" "${frames[@]}" ;;
        webp-lossless) "$BRELVON" "${common[@]}" --lossless -o "$out" "${frames[@]}" ;;
        # The settings brelvon-cli uses: quality 90 (lossless: 75), method 4, key frames 9..17.
        img2webp-q90) img2webp -loop 0 -kmin 9 -kmax 17 -lossy -q 90 -m 4 -d $((delay * 10)) "${frames[@]}" -o "$out" >/dev/null 2>&1 ;;
        img2webp-lossless) img2webp -loop 0 -kmin 9 -kmax 17 -lossless -q 75 -m 4 -d $((delay * 10)) "${frames[@]}" -o "$out" >/dev/null 2>&1 ;;
        apng) "$BRELVON" "${common[@]}" -o "$out" "${frames[@]}" ;;
        ff-apng) ffmpeg -v error -y -framerate "$(awk -v d="$delay" 'BEGIN { printf "%g", 100 / d }')" \
                     -i "$dir/f%04d.png" -plays 0 -f apng "$out" ;;
        mp4) "$BRELVON" "${common[@]}" -o "$out" "${frames[@]}" ;;
        webm) "$BRELVON" "${common[@]}" -o "$out" "${frames[@]}" ;;
    esac
}
extension() {
    case "$1" in gif-*) echo gif ;; webp-* | img2webp-*) echo webp ;; apng | ff-apng) echo png ;; *) echo "$1" ;; esac
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'); libwebp $(pkg-config --modversion libwebp 2>/dev/null || echo ?)"
IFS=, read -r -a list <<<"$workloads"
for w in "${list[@]}"; do
    dir=$data/$w
    [ -f "$dir/meta" ] || die "no frames for $w in $dir (run bench/quality.sh --tools exact first)"
    read -r width height delay _ <"$dir/meta"
    runs=$data/runs-formats/$w
    mkdir -p "$runs"
    nframes=$(ls "$dir"/f*.png | wc -l)
    echo
    echo "## $w: $nframes frames ${width}x${height}, $delay cs each"
    printf '%-18s %10s %7s %7s %7s %7s %7s\n' tool bytes "x gif" wall-s psnr worst ssim
    gif_bytes=0
    for tool in gif-q90 gif-exact webp-q90 img2webp-q90 webp-lossless img2webp-lossless apng ff-apng mp4 webm; do
        out=$runs/$tool.$(extension "$tool")
        start=$(date +%s.%N)
        run "$tool" "$dir" "$out" "$width" "$height" "$delay" || { echo "$tool failed" >&2; continue; }
        wall=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
        bytes=$(stat -c %s "$out")
        [ "$tool" != gif-q90 ] || gif_bytes=$bytes
        score=$($METRIC "$out" "$delay" "$dir"/f*.png)
        read -r psnr worst ssim < <(echo "$score" | sed 's/[a-z]*=//g')
        printf '%-18s %10s %7s %7s %7s %7s %7s\n' "$tool" "$bytes" \
            "$(awk -v a="$bytes" -v b="$gif_bytes" 'BEGIN { printf "%.3f", a / b }')" "$wall" "$psnr" "$worst" "$ssim"
    done
done
