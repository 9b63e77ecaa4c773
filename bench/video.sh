#!/usr/bin/env bash
# A 480x270 GIF of a 10 s range at 15 frames a second from a 1920x1080 30 fps H.264 clip, made by
# brelvon-cli (both roads) and by its peers, side by side: wall time, file size, SSIM against the
# same reference frames, and brelvon-cli's own peak resident memory (its ffmpeg child not counted).
#
#   bench/video.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR holds cli/brelvon-cli and, from a build with -DBRELVON_BUILD_BENCH=ON,
# bench/brelvon-gif-quality (else the SSIM column stays empty). gifski is taken from PATH or
# GIFSKI=/path/to/gifski (e.g. `npm install --prefix /tmp/gifski-npm gifski`; never committed).
set -euo pipefail

build=$(cd "${1:?usage: bench/video.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d /tmp/brelvon-video-bench.XXXXXX)}
mkdir -p "$work"
cli=$build/cli/brelvon-cli
quality_tool=$build/bench/brelvon-gif-quality
gifski=${GIFSKI:-$(command -v gifski || true)}
from=5
length=10
fps=15
size=480x270

# The source: a zoom into the Mandelbrot set (fine detail and smooth gradients that change in
# every frame) with a moving test pattern over it, 40 s, 1920x1080 at 30 fps, H.264 as cameras
# and screen recorders write it.
source_clip=$work/source-1080p30.mp4
if [ ! -s "$source_clip" ]; then
  ffmpeg -v error -y -f lavfi -i "mandelbrot=size=1920x1080:rate=30:end_scale=0.02" \
    -f lavfi -i "testsrc2=size=480x270:rate=30" \
    -filter_complex "[0:v][1:v]overlay=x='mod(t*160,1440)':y='270+mod(t*90,540)'" \
    -t 40 -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p "$source_clip"
fi

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# Runs a command, prints its wall time in seconds.
timed() {
  local start end
  start=$(seconds)
  "$@" >/dev/null 2>"$work/last-stderr" || { cat "$work/last-stderr" >&2; return 1; }
  end=$(seconds)
  elapsed "$start" "$end"
}

# Runs brelvon-cli, prints "WALL PEAK_KIB": the peak is brelvon-cli's own VmHWM, read until it ends
# (its children have their own).
timed_brelvon() {
  local start end pid peak=0 hwm
  start=$(seconds)
  "$cli" "$@" >/dev/null 2>"$work/last-stderr" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.05
  done
  wait "$pid" || { cat "$work/last-stderr" >&2; return 1; }
  end=$(seconds)
  echo "$(elapsed "$start" "$end") $peak"
}

# The reference frames: what the range shows at 15 frames a second, at the output size.
reference=$work/reference
rm -rf "$reference" && mkdir -p "$reference"
ffmpeg -v error -ss "$from" -i "$source_clip" -t "$length" \
  -vf "fps=$fps:round=up,scale=${size/x/:}:flags=area" "$reference/%04d.png"

# Display times of the reference frames, as brelvon-cli times them (7, 7, 6, ...).
count=$(ls "$reference" | wc -l)
delays=$(awk -v n="$count" -v r="$fps" 'BEGIN { p = 0; for (k = 1; k <= n; k++) { c = int((k * 100 + r - 1) / r); printf "%s%d", (k > 1 ? "," : ""), c - p; p = c } }')

ssim_of() {
  if [ -x "$quality_tool" ]; then
    "$quality_tool" --delays "$delays" "$1" "$reference"/*.png | sed -n 's/.*ssim_mean=\([0-9.]*\).*/\1/p'
  else
    echo "-"
  fi
}

size_of() { stat -c %s "$1"; }

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "range: ${length} s from ${from} s of $(basename "$source_clip") (1920x1080, 30 fps, H.264), ${count} frames at ${fps} fps, ${size}"
printf '%-34s %8s %10s %8s %10s\n' "tool" "wall s" "bytes" "SSIM" "peak MiB"

floor=$(timed ffmpeg -v error -ss "$from" -i "$source_clip" -t "$length" \
  -vf "fps=$fps,scale=${size/x/:}:flags=area" -f null -)
printf '%-34s %8s %10s %8s %10s\n' "ffmpeg decode to null (floor)" "$floor" "-" "-" "-"

palette_gif=$work/ffmpeg-palette.gif
palette=$(timed ffmpeg -v error -y -ss "$from" -i "$source_clip" -t "$length" \
  -vf "fps=$fps,scale=${size/x/:}:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$palette_gif")
printf '%-34s %8s %10s %8s %10s\n' "ffmpeg palettegen/paletteuse" "$palette" "$(size_of "$palette_gif")" \
  "$(ssim_of "$palette_gif")" "-"

if [ -n "$gifski" ]; then
  frames=$work/gifski-frames
  gifski_gif=$work/gifski.gif
  start=$(seconds)
  rm -rf "$frames" && mkdir -p "$frames"
  ffmpeg -v error -ss "$from" -i "$source_clip" -t "$length" -vf "fps=$fps:round=up,scale=${size/x/:}:flags=area" \
    "$frames/%04d.png"
  "$gifski" --quiet --fps "$fps" --quality 90 -o "$gifski_gif" "$frames"/*.png
  end=$(seconds)
  printf '%-34s %8s %10s %8s %10s\n' "ffmpeg PNGs + gifski --quality 90" "$(elapsed "$start" "$end")" \
    "$(size_of "$gifski_gif")" "$(ssim_of "$gifski_gif")" "-"
fi

for road in exact quality90; do
  out=$work/brelvon-$road.gif
  extra=()
  [ "$road" = quality90 ] && extra=(--quality 90)
  read -r wall peak < <(timed_brelvon --from "$from" --duration "$length" --fps "$fps" "$source_clip" \
    -W "${size%x*}" -H "${size#*x}" -q "${extra[@]}" -o "$out")
  printf '%-34s %8s %10s %8s %10s\n' "brelvon-cli ($road)" "$wall" "$(size_of "$out")" "$(ssim_of "$out")" \
    "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')"
done

# Memory flat in the clip's length: the whole 40 s against the 10 s above.
read -r wall peak < <(timed_brelvon --fps "$fps" "$source_clip" -W "${size%x*}" -H "${size#*x}" -q \
  -o "$work/brelvon-whole.gif")
printf '%-34s %8s %10s %8s %10s\n' "brelvon-cli (exact, whole 40 s)" "$wall" "$(size_of "$work/brelvon-whole.gif")" \
  "-" "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')"
echo "work folder: $work"
