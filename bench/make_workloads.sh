#!/usr/bin/env bash
# Makes the benchmark workloads in DIR, deterministically and without downloads:
#   W1  50 photographic-like 1280x720 PNG    (brelvon-cli default output 256x192)
#   W2  20 photographic-like 1920x1080 PNG   (output 1920x1080)
#   W3 200 photographic-like 320x240 PNG     (output 320x240)
#   W4  30 photographic-like 1280x720 JPEG, quality 90 (output 640x480)
# Every frame is ImageMagick's plasma fractal with a fixed seed (smooth colour fields plus fine
# noise), stored 8-bit with no time stamps, so the same ImageMagick gives the same bytes each run.
# A workload folder that already holds the right number of frames is kept as it is.
#
# Usage: bench/make_workloads.sh DIR [W1,W2,W3,W4]
set -euo pipefail

dir=${1:?usage: make_workloads.sh DIR [W1,W2,...]}
wanted=${2:-W1,W2,W3,W4}

find_convert() {
    # The real ImageMagick 6 binary; /usr/local/bin/convert may be a thin wrapper in front of it.
    local c
    for c in /usr/bin/convert-im6.q16 /usr/bin/convert /usr/bin/magick; do
        if [ -x "$c" ]; then
            echo "$c"
            return 0
        fi
    done
    command -v convert || return 1
}
CONVERT=$(find_convert) || { echo "make_workloads: ImageMagick convert not found (apt-get install imagemagick)" >&2; exit 1; }
JOBS=$(nproc 2>/dev/null || echo 2)

# name count width height ext seed-base
shape_of() {
    case "$1" in
        W1) echo "50 1280 720 png 1000" ;;
        W2) echo "20 1920 1080 png 2000" ;;
        W3) echo "200 320 240 png 3000" ;;
        W4) echo "30 1280 720 jpg 4000" ;;
        *) return 1 ;;
    esac
}

make_one() {  # convert out-file seed width height ext
    local convert=$1 out=$2 seed=$3 w=$4 h=$5 ext=$6
    if [ "$ext" = jpg ]; then
        "$convert" -seed "$seed" -size "${w}x${h}" plasma:fractal -depth 8 -strip \
            -quality 90 -sampling-factor 2x2 "$out"
    else
        "$convert" -seed "$seed" -size "${w}x${h}" plasma:fractal -depth 8 -strip \
            -define png:exclude-chunks=date,time "$out"
    fi
}
export -f make_one

mkdir -p "$dir"
IFS=, read -r -a list <<<"$wanted"
for name in "${list[@]}"; do
    shape=$(shape_of "$name") || { echo "make_workloads: unknown workload $name" >&2; exit 2; }
    read -r count w h ext base <<<"$shape"
    target="$dir/$name"
    have=0
    if [ -d "$target" ]; then
        have=$(find "$target" -maxdepth 1 -name "f*.$ext" | wc -l)
    fi
    if [ "$have" -eq "$count" ]; then
        echo "$name: $count frames of ${w}x${h} .$ext already in $target"
        continue
    fi
    echo "$name: making $count frames of ${w}x${h} .$ext in $target ..."
    rm -rf "$target" "$target.partial"
    mkdir -p "$target.partial"
    for i in $(seq 1 "$count"); do
        printf '%s %s/f%04d.%s %d %d %d %s\n' "$CONVERT" "$target.partial" "$i" "$ext" $((base + i)) "$w" "$h" "$ext"
    done | xargs -P "$JOBS" -L 1 bash -c 'make_one "$@"' _
    (cd "$target.partial" && sha256sum f*."$ext" >SHA256SUMS)
    "$CONVERT" -version | head -n 1 >"$target.partial/MAKER"
    mv "$target.partial" "$target"
    echo "$name: done"
done
