#!/usr/bin/env bash
# A 480x270 GIF of a 10 s range at 15 frames a second from a 1920x1080 30 fps H.264 clip, made by
# brelvon-cli (both roads) and by its peers, side by side: wall and CPU time, file size, SSIM and
# PSNR against the same reference frames (as a viewer shows the GIF), and brelvon-cli's own peak
# resident memory (its ffmpeg child not counted).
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

# The source: a slow pan over a photograph (mate-backgrounds' Garden.jpg, scaled up once so the
# 1920x1080 window has room to travel) with a moving test pattern over it, 40 s at 30 fps, H.264 as
# cameras and screen recorders write it. It is encoded and labelled BT.709 limited range, as HD
# video is: an unlabelled clip leaves the matrix to each reader's guess (players take BT.709 from
# 720 lines up, ffmpeg's default conversion BT.601), and then tool and reference disagree on colour
# before any GIF is made.
photo=/usr/share/backgrounds/mate/nature/Garden.jpg
source_clip=$work/source-pan-1080p30.mp4
if [ ! -s "$source_clip" ]; then
  [ -f "$photo" ] || { echo "video.sh: $photo is missing (apt-get install mate-backgrounds)" >&2; exit 1; }
  ffmpeg -v error -y -i "$photo" -vf "scale=3840:2400:flags=bicubic" "$work/pan-photo.png"
  ffmpeg -v error -y -loop 1 -framerate 30 -i "$work/pan-photo.png" -f lavfi -i "testsrc2=size=480x270:rate=30" \
    -filter_complex "[0:v]crop=1920:1080:x='t*45':y='t*30'[bg];[bg][1:v]overlay=x='mod(t*160,1440)':y='270+mod(t*90,540)',scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
    -t 40 -c:v libx264 -preset medium -crf 20 -colorspace bt709 -color_primaries bt709 -color_trc bt709 \
    -color_range tv "$source_clip"
fi
# What the clip's pixels mean, spelled out for every ffmpeg run below that makes RGB frames.
to_rgb="in_color_matrix=bt709:in_range=limited:out_range=full"

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The CPU seconds (user + system) of the commands this shell waited for, from `times` (which must
# run in that shell itself: a pipeline or $(...) would ask a fresh subshell with no children).
cpu_of_children() {
  times >"$work/times"
  awk 'NR == 2 { total = 0; for (i = 1; i <= 2; i++) { split($i, t, "m"); total += t[1] * 60 + t[2] }
                         printf "%.2f", total }' "$work/times"
}

# Runs a command, prints "WALL CPU": wall seconds and the CPU seconds of it and its children. CPU
# time shows the work done even when other loads on the machine stretch the wall time.
timed() {
  local start end cpu
  start=$(seconds)
  ("$@" >/dev/null 2>"$work/last-stderr" && cpu_of_children >"$work/cpu") || { cat "$work/last-stderr" >&2; return 1; }
  cpu=$(cat "$work/cpu")
  end=$(seconds)
  echo "$(elapsed "$start" "$end") $cpu"
}

# Runs brelvon-cli, prints "WALL CPU PEAK_KIB": CPU as in timed (its ffmpeg child included), the
# peak brelvon-cli's own VmHWM, read until it ends (its children have their own).
timed_brelvon() {
  local start end pid peak=0 hwm runner
  rm -f "$work/pid" "$work/cpu"
  start=$(seconds)
  ( "$cli" "$@" >/dev/null 2>"$work/last-stderr" &
    echo $! >"$work/pid"
    wait $! && cpu_of_children >"$work/cpu" ) &
  runner=$!
  until [ -s "$work/pid" ]; do sleep 0.01; done
  pid=$(cat "$work/pid")
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.05
  done
  wait "$runner" || { cat "$work/last-stderr" >&2; return 1; }
  end=$(seconds)
  echo "$(elapsed "$start" "$end") $(cat "$work/cpu") $peak"
}

# The reference frames: what the range shows at 15 frames a second, at the output size.
reference=$work/reference
rm -rf "$reference" && mkdir -p "$reference"
ffmpeg -v error -ss "$from" -i "$source_clip" -t "$length" \
  -vf "fps=$fps:round=up,scale=${size/x/:}:flags=area:$to_rgb,format=rgb24" "$reference/%04d.png"

# Display times of the reference frames, as brelvon-cli times them (7, 7, 6, ...).
count=$(ls "$reference" | wc -l)
delays=$(awk -v n="$count" -v r="$fps" 'BEGIN { p = 0; for (k = 1; k <= n; k++) { c = int((k * 100 + r - 1) / r); printf "%s%d", (k > 1 ? "," : ""), c - p; p = c } }')

# "SSIM PSNR WORST_PSNR" of a GIF against the reference frames, as a viewer shows it.
quality_of() {
  if [ -x "$quality_tool" ]; then
    "$quality_tool" --delays "$delays" "$1" "$reference"/*.png |
      sed -n 's/.*psnr_mean=\([0-9.inf]*\) psnr_worst=\([0-9.inf]*\).*ssim_mean=\([0-9.]*\).*/\3 \1 \2/p'
  else
    echo "- - -"
  fi
}

size_of() { stat -c %s "$1"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "range: ${length} s from ${from} s of $(basename "$source_clip") (1920x1080, 30 fps, H.264), ${count} frames at ${fps} fps, ${size}"
row() { printf '%-34s %7s %7s %10s %7s %6s %6s %9s\n' "$@"; }
row "tool" "wall s" "CPU s" "bytes" "SSIM" "PSNR" "worst" "peak MiB"

read -r wall cpu < <(timed ffmpeg -v error -ss "$from" -i "$source_clip" -t "$length" \
  -vf "fps=$fps,scale=${size/x/:}:flags=area" -f null -)
row "ffmpeg decode to null (floor)" "$wall" "$cpu" - - - - -

palette_gif=$work/ffmpeg-palette.gif
read -r wall cpu < <(timed ffmpeg -v error -y -ss "$from" -i "$source_clip" -t "$length" \
  -vf "fps=$fps,scale=${size/x/:}:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse" "$palette_gif")
row "ffmpeg palettegen/paletteuse" "$wall" "$cpu" "$(size_of "$palette_gif")" $(quality_of "$palette_gif") -

# PNG frames written by ffmpeg, then gifski over them: one command, timed as one.
gifski_recipe() {
  rm -rf "$1" && mkdir -p "$1"
  ffmpeg -v error -ss "$from" -i "$source_clip" -t "$length" \
    -vf "fps=$fps:round=up,scale=${size/x/:}:flags=area:$to_rgb,format=rgb24" "$1/%04d.png" || return 1
  "$gifski" --quiet --fps "$fps" --quality 90 -o "$2" "$1"/*.png
}
if [ -n "$gifski" ]; then
  gifski_gif=$work/gifski.gif
  read -r wall cpu < <(timed gifski_recipe "$work/gifski-frames" "$gifski_gif")
  row "ffmpeg PNGs + gifski --quality 90" "$wall" "$cpu" "$(size_of "$gifski_gif")" $(quality_of "$gifski_gif") -
fi

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
for road in exact quality90; do
  out=$work/brelvon-$road.gif
  extra=()
  [ "$road" = quality90 ] && extra=(--quality 90)
  read -r wall cpu peak < <(timed_brelvon --from "$from" --duration "$length" --fps "$fps" "$source_clip" \
    -W "${size%x*}" -H "${size#*x}" -q "${extra[@]}" -o "$out")
  row "brelvon-cli ($road)" "$wall" "$cpu" "$(size_of "$out")" $(quality_of "$out") "$(mib "$peak")"
done

# Memory flat in the clip's length: the whole 40 s against the 10 s above.
read -r wall cpu peak < <(timed_brelvon --fps "$fps" "$source_clip" -W "${size%x*}" -H "${size#*x}" -q \
  -o "$work/brelvon-whole.gif")
row "brelvon-cli (exact, whole 40 s)" "$wall" "$cpu" "$(size_of "$work/brelvon-whole.gif")" - - - "$(mib "$peak")"
echo "load average before and after: $load_before / $(cut -d' ' -f1-3 /proc/loadavg)"
echo "work folder: $work"
