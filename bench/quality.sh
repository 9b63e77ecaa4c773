#!/usr/bin/env bash
# Size and picture quality of brelvon-cli against peer GIF tools, on four kinds of real content
# already at the output size (so only palette, dithering and encoding differ).
#
#   bench/quality.sh [--workloads W,..] [--tools T,..] [--levels N,..] [--brelvon PATH] [--data DIR]
#                    [--build DIR] [--keep] [--dump]
#
# Workloads (built on first use from material that Debian packages ship, then cached as PNG frames
# in the data folder, default out-bench/quality-data or $BRELVON_BENCH_DIR):
#   slideshow  24 frames 480x270, 1 s each: the twelve nature photographs of mate-backgrounds, each
#              once whole (cover crop) and once as a 2x detail, so every frame differs
#   screen     40 frames 640x360, 0.1 s each: a real xterm under Xvfb (DejaVu Sans Mono), a command
#              typed a few keys a frame, then less scrolling the GPL line by line, then a listing
#   pan        40 frames 480x270, 0.05 s each: a slow zoom and pan over a photograph (ffmpeg zoompan
#              on an 8x upscale, so every pixel moves by a fraction of a pixel per frame)
#   motion     40 frames 480x270, 0.1 s each: ffmpeg's testsrc2 (flat colours, moving shapes, text)
# Tools (all by default): exact (brelvon-cli, default road), q<N> (brelvon-cli --quality N for each
# of --levels, default 100,90,70,50; skipped with a note when the binary has no --quality), gifski
# (default quality 90, all cores; gifski70 and gifski100 at those qualities), ff-global (ffmpeg
# palettegen + paletteuse), ff-frame (the same with stats_mode=single and new=1: one palette per frame), gsicle (gifsicle -O3 over ff-global's output),
# gsicle-lossy (gifsicle -O3 --lossy=80 over it), im (ImageMagick convert -layers optimize), vips
# (libvips gifsave, reading the frames from a lossless animated WebP made once outside the timing,
# since its command line cannot give a page strip its delays).
# Every tool gets the same PNG frames and the same delays. The score comes from
# brelvon-gif-quality (bench/gif_quality.cpp): the GIF composed as a viewer shows it, each source
# frame compared with what is on screen in the middle of its display time (so a frame that a tool
# merged k times counts k times): mean PSNR (from the mean squared error over all frames, RGB),
# the worst frame's PSNR, mean SSIM of the luma (11x11 Gaussian window), the banding error (the
# low-frequency luma error over the smooth parts of the sources). After each table, the frontier:
# for each gifski level, the smallest Brelvon file with SSIM at least and banding at most gifski's.
# Wall times include
# everything each tool runs (for the gifsicle rows: ffmpeg, then gifsicle), and so do the CPU times
# (user + system of all its processes); the metric is not timed. On a shared machine the wall
# times drift with the load; the CPU times much less.
# --keep leaves the GIFs in the data folder (runs/<workload>/); --dump also writes, for the first and
# the middle frame of each workload, the source and what brelvon exact, q90 and gifski show, side by
# side (runs/<workload>/look-NNNN.png) and as a detail at 3x, one above the other (look-NNNN-zoom.png).
#
# Setup (bench-only; not in scripts/setup):
#   apt-get install ffmpeg gifsicle imagemagick libvips-tools xvfb xterm x11-apps xdotool \
#                   mate-backgrounds fonts-dejavu-core
#   npm install --prefix out-bench/quality-data/.gifski gifski   (done by this script on first use;
#                                                                  the package ships a static binary)
# brelvon-cli and brelvon-gif-quality are built in Release in the build folder (default out-bench,
# the same as compare.sh) unless --brelvon names another brelvon-cli.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

workloads=slideshow,screen,pan,motion
tools=exact,quality,gifski70,gifski,gifski100,ff-global,ff-frame,gsicle,gsicle-lossy,im,vips
levels=100,90,70,50
data=${BRELVON_BENCH_DIR:-$repo/out-bench/quality-data}
build=${BRELVON_BENCH_BUILD:-$repo/out-bench}
brelvon=""
keep=0
dump=0

usage() { sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
    case "$1" in
        --workloads) workloads=${2:?}; shift ;;
        --workloads=*) workloads=${1#*=} ;;
        --tools) tools=${2:?}; shift ;;
        --tools=*) tools=${1#*=} ;;
        --levels) levels=${2:?}; shift ;;
        --levels=*) levels=${1#*=} ;;
        --brelvon) brelvon=${2:?}; shift ;;
        --brelvon=*) brelvon=${1#*=} ;;
        --data) data=${2:?}; shift ;;
        --data=*) data=${1#*=} ;;
        --build) build=${2:?}; shift ;;
        --build=*) build=${1#*=} ;;
        --keep) keep=1 ;;
        --dump) dump=1; keep=1 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "quality.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
    esac
    shift
done

note() { echo "# $*" >&2; }
die() { echo "quality.sh: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || die "$1 is missing (see the setup lines at the top of $0)"; }
mkdir -p "$data"
data=$(cd "$data" && pwd)

# ---- our binaries ------------------------------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DBRELVON_BUILD_BENCH=ON -DBRELVON_BUILD_GUI=OFF \
        -DBRELVON_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets=(brelvon-gif-quality)
[ -n "$brelvon" ] || targets+=(brelvon-cli)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/quality-build.log" 2>&1 ||
    die "the build failed, see $build/quality-build.log"
METRIC=$build/bench/brelvon-gif-quality
BRELVON=${brelvon:-$build/cli/brelvon-cli}
[ -x "$BRELVON" ] || die "$BRELVON is missing"

# ---- workloads ---------------------------------------------------------------------------------
# Each workload folder holds f0001.png.. and a file `meta` with "WIDTH HEIGHT DELAY_CS MAX_COLOURS".
png24() { convert "$@"; }  # frames are written as 8-bit RGB PNG (PNG24:)

max_colours() {
    local dir=$1 most=0 n
    for f in "$dir"/f*.png; do
        n=$(identify -format '%k' "$f")
        [ "$n" -gt "$most" ] && most=$n
    done
    echo "$most"
}

build_slideshow() {
    local dir=$1 photos i=0
    photos=(/usr/share/backgrounds/mate/nature/*.jpg)
    [ -f "${photos[0]}" ] || die "no photographs in /usr/share/backgrounds/mate/nature (apt-get install mate-backgrounds)"
    for p in "${photos[@]}"; do
        i=$((i + 1)); png24 "$p" -resize 480x270^ -gravity center -extent 480x270 "PNG24:$dir/$(printf 'f%04d.png' $i)"
        i=$((i + 1)); png24 "$p" -resize 960x540^ -gravity center -extent 480x270 "PNG24:$dir/$(printf 'f%04d.png' $i)"
    done
    echo "480 270 100" >"$dir/meta.tmp"
}

build_pan() {
    local dir=$1 photo=/usr/share/backgrounds/mate/nature/Garden.jpg
    [ -f "$photo" ] || die "$photo is missing (apt-get install mate-backgrounds)"
    # 8x upscale first: zoompan crops at whole input pixels, which then are an eighth of an output pixel.
    ffmpeg -v error -y -loop 1 -i "$photo" -vf \
        "scale=3840:2400:flags=bicubic,zoompan=z='1.25+0.0025*on':x='(iw-iw/zoom)/2+on*3':y='(ih-ih/zoom)/3+on*1':d=1:s=480x270:fps=20,format=rgb24" \
        -frames:v 40 "$dir/f%04d.png"
    echo "480 270 5" >"$dir/meta.tmp"
}

build_motion() {
    local dir=$1
    ffmpeg -v error -y -f lavfi -i testsrc2=size=480x270:rate=10 -frames:v 40 -pix_fmt rgb24 "$dir/f%04d.png"
    echo "480 270 10" >"$dir/meta.tmp"
}

build_screen() {
    local dir=$1
    need xvfb-run; need xterm; need xdotool; need import
    xvfb-run -a -s "-screen 0 640x360x24" bash "$here/quality_screen.sh" "$dir" 40
    echo "640 360 10" >"$dir/meta.tmp"
}

workload_dir() {
    local w=$1 dir=$data/$1
    if [ ! -f "$dir/meta" ]; then
        note "building workload $w in $dir"
        rm -rf "$dir"; mkdir -p "$dir"
        "build_$w" "$dir"
        echo "$(cat "$dir/meta.tmp") $(max_colours "$dir")" >"$dir/meta"
        rm -f "$dir/meta.tmp"
    fi
    echo "$dir"
}

# ---- peers -------------------------------------------------------------------------------------
GIFSKI=$data/.gifski/node_modules/gifski/bin/debian/gifski
if [ ! -x "$GIFSKI" ] && command -v npm >/dev/null; then
    mkdir -p "$data/.gifski"
    note "installing gifski from npm into $data/.gifski"
    timeout 300 npm install --prefix "$data/.gifski" --no-audit --no-fund gifski >/dev/null 2>&1 || true
fi
[ -x "$GIFSKI" ] || { note "gifski is not available (npm install gifski failed); skipping it"; GIFSKI=""; }

has_quality=0
"$BRELVON" --help 2>&1 | grep -q -- '--quality' && has_quality=1

expanded_tools=()
IFS=, read -r -a tool_list <<<"$tools"
for t in "${tool_list[@]}"; do
    if [ "$t" = quality ]; then
        if [ $has_quality = 1 ]; then
            IFS=, read -r -a level_list <<<"$levels"
            for l in "${level_list[@]}"; do expanded_tools+=("q$l"); done
        else
            note "$BRELVON has no --quality option; skipping the quality road"
        fi
    else
        expanded_tools+=("$t")
    fi
done

now() { date +%s.%N; }

# Sets CHILDREN_CPU to the user + system seconds of all children this shell has waited for so far.
# (`times` must run in this shell: a subshell has no children of its own.)
children_cpu() {
    times >"$data/.times"
    CHILDREN_CPU=$(tail -n 1 "$data/.times" | awk '{ for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } } END { printf "%.3f", t }')
}

# The animated WebP (lossless, with the delays) that libvips reads the frames from: its command line
# cannot set the delays of a page strip. Made once per workload, outside the timing.
vips_input() {
    local dir=$1 delay=$2
    [ -f "$dir/anim.webp" ] && return 0
    ffmpeg -v error -y -framerate "$(awk -v d="$delay" 'BEGIN { printf "%g", 100 / d }')" -i "$dir/f%04d.png" \
        -c:v libwebp_anim -lossless 1 -pix_fmt bgra -loop 0 "$dir/anim.webp.tmp.webp"
    mv "$dir/anim.webp.tmp.webp" "$dir/anim.webp"
}

# Runs tool $1 on the workload into $3; leaves the wall and CPU seconds in SECONDS_TAKEN, CPU_TAKEN.
run_tool() {
    local tool=$1 dir=$2 out=$3 w=$4 h=$5 delay=$6 fps start cpu_start
    local -a frames=("$dir"/f*.png)
    fps=$(awk -v d="$delay" 'BEGIN { printf "%g", 100 / d }')
    [ "$tool" != vips ] || vips_input "$dir" "$delay"
    children_cpu; cpu_start=$CHILDREN_CPU
    start=$(now)
    case "$tool" in
        exact) "$BRELVON" -q -j 0 -t "$delay" -W "$w" -H "$h" -o "$out" "${frames[@]}" ;;
        q*) "$BRELVON" -q -j 0 --quality "${tool#q}" -t "$delay" -W "$w" -H "$h" -o "$out" "${frames[@]}" ;;
        gifski) "$GIFSKI" -q --no-sort --fps "$fps" --repeat 0 -W "$w" -H "$h" -o "$out" "${frames[@]}" ;;
        gifski70|gifski100) "$GIFSKI" -q --quality "${tool#gifski}" --no-sort --fps "$fps" --repeat 0 -W "$w" -H "$h" -o "$out" "${frames[@]}" ;;
        ff-global) ffmpeg -v error -y -framerate "$fps" -i "$dir/f%04d.png" \
                       -lavfi "split[a][b];[a]palettegen[p];[b][p]paletteuse" -loop 0 "$out" ;;
        ff-frame) ffmpeg -v error -y -framerate "$fps" -i "$dir/f%04d.png" \
                       -lavfi "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" -loop 0 "$out" ;;
        gsicle|gsicle-lossy)
            ffmpeg -v error -y -framerate "$fps" -i "$dir/f%04d.png" \
                -lavfi "split[a][b];[a]palettegen[p];[b][p]paletteuse" -loop 0 "$out.ff.gif"
            if [ "$tool" = gsicle ]; then gifsicle -O3 "$out.ff.gif" -o "$out"
            else gifsicle -O3 --lossy=80 "$out.ff.gif" -o "$out"; fi
            rm -f "$out.ff.gif" ;;
        im) convert -delay "$delay" -loop 0 "${frames[@]}" -layers optimize "$out" ;;
        vips) vips gifsave "$dir/anim.webp[n=-1]" "$out" ;;
        *) die "unknown tool $tool" ;;
    esac
    SECONDS_TAKEN=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
    children_cpu
    CPU_TAKEN=$(awk -v a="$cpu_start" -v b="$CHILDREN_CPU" 'BEGIN { printf "%.2f", b - a }')
}

tool_available() {
    case "$1" in
        gifski|gifski70|gifski100) [ -n "$GIFSKI" ] ;;
        ff-global|ff-frame) command -v ffmpeg >/dev/null ;;
        gsicle|gsicle-lossy) command -v ffmpeg >/dev/null && command -v gifsicle >/dev/null ;;
        im) command -v convert >/dev/null ;;
        vips) command -v vips >/dev/null ;;
        *) return 0 ;;
    esac
}

# ---- run ---------------------------------------------------------------------------------------
echo "# bench/quality.sh $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "# brelvon: $BRELVON ($(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?'))"
IFS=, read -r -a workload_list <<<"$workloads"
for w in "${workload_list[@]}"; do
    declare -F "build_$w" >/dev/null || die "unknown workload $w"
    dir=$(workload_dir "$w")
    read -r width height delay colours <"$dir/meta"
    nframes=$(find "$dir" -maxdepth 1 -name 'f*.png' | wc -l)
    runs=$data/runs/$w
    mkdir -p "$runs"
    echo
    echo "## $w: $nframes frames ${width}x${height}, ${delay} cs each, up to $colours colours a frame"
    printf '| %-12s | %9s | %7s | %9s | %10s | %6s | %7s | %7s | %7s |\n' tool "size KiB" "/gifski" "PSNR dB" "worst dB" SSIM banding "wall s" "CPU s"
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' -------------- ----------- --------- ----------- ------------ -------- --------- --------- ---------
    rows=()
    frontier=()
    gifski_size=""
    for tool in "${expanded_tools[@]}"; do
        tool_available "$tool" || { note "$tool is not available; skipping"; continue; }
        out=$runs/$tool.gif
        rm -f "$out"
        if ! run_tool "$tool" "$dir" "$out" "$width" "$height" "$delay" 2>"$runs/$tool.err"; then
            rows+=("$tool|failed: $(head -c 200 "$runs/$tool.err" | tr '\n|' '  ')")
            continue
        fi
        size=$(stat -c %s "$out")
        [ "$tool" = gifski ] && gifski_size=$size
        if ! score=$("$METRIC" --delay "$delay" "$out" "$dir"/f*.png 2>"$runs/$tool.err"); then
            rows+=("$tool|metric failed: $(head -c 200 "$runs/$tool.err" | tr '\n|' '  ')")
            continue
        fi
        rows+=("$tool|$size|$SECONDS_TAKEN|$CPU_TAKEN|$score")
    done
    for row in "${rows[@]}"; do
        IFS='|' read -r tool size took cpu score <<<"$row"
        if [ -z "${score:-}" ]; then printf '| %-12s | %s |\n' "$tool" "$size"; continue; fi
        get() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$score"; }
        ratio="-"
        [ -n "$gifski_size" ] && ratio=$(awk -v s="$size" -v g="$gifski_size" 'BEGIN { printf "%.2f", s / g }')
        dur=$(get duration_cs); durnote=""
        [ "${dur%/*}" = "${dur#*/}" ] || durnote=" GIF lasts ${dur%/*} cs, the frames ${dur#*/} cs"
        printf '| %-12s | %9.1f | %7s | %9s | %10s | %6s | %7s | %7s | %7s |%s\n' "$tool" \
            "$(awk -v s="$size" 'BEGIN { print s / 1024 }')" "$ratio" "$(get psnr_mean)" "$(get psnr_worst)" \
            "$(get ssim_mean)" "$(get banding)" "$took" "$cpu" "$durnote"
        frontier+=("$tool $size $(get ssim_mean) $(get banding)")
    done
    # The frontier: for each gifski level, the smallest Brelvon file (exact or a --quality level)
    # with an SSIM at least gifski's and a banding error no higher.
    echo
    echo "frontier of $w (smallest Brelvon file at least as good as each gifski level):"
    printf '%s\n' "${frontier[@]}" | awk '
        { tool[NR] = $1; size[NR] = $2; ssim[NR] = $3; band[NR] = $4 }
        END {
            for (g = 1; g <= NR; ++g) {
                if (tool[g] !~ /^gifski/) continue
                best = 0
                for (b = 1; b <= NR; ++b) {
                    if (tool[b] !~ /^(exact|q[0-9]+)$/) continue
                    if (ssim[b] + 0 < ssim[g] + 0 || band[b] + 0 > band[g] + 0) continue
                    if (best == 0 || size[b] + 0 < size[best] + 0) best = b
                }
                if (best == 0) printf "  %-10s none of the Brelvon rows reaches SSIM %s with banding <= %s\n", tool[g], ssim[g], band[g]
                else printf "  %-10s %-5s %.2fx the size (SSIM %s vs %s, banding %s vs %s)\n", tool[g], tool[best],
                            size[best] / size[g], ssim[best], ssim[g], band[best], band[g]
            }
        }'
    frontier=()
    if [ $dump = 1 ]; then
        looked=(source)
        for t in exact q90 gifski; do
            [ -f "$runs/$t.gif" ] || continue
            mkdir -p "$runs/shown-$t"
            "$METRIC" --delay "$delay" --dump "$runs/shown-$t" "$runs/$t.gif" "$dir"/f*.png >/dev/null
            looked+=("$t")
        done
        for i in 0001 $(printf '%04d' $((nframes / 2))); do
            pictures=("$dir/f$i.png")
            for t in "${looked[@]:1}"; do pictures+=("$runs/shown-$t/shown_$i.png"); done
            convert "${pictures[@]}" -bordercolor white -border 3x0 +append "$runs/look-$i.png"
            # A detail at three times the size, one picture under the other, the contrast raised:
            # dither and banding show.
            convert "${pictures[@]}" -crop "$((width / 3))x$((height / 3))+$((width / 8))+$((height / 6))" +repage \
                -filter point -resize 300% -sigmoidal-contrast 6x50% \
                -bordercolor white -border 0x3 -append "$runs/look-$i-zoom.png"
        done
        note "side by side (${looked[*]}): $runs/look-*.png"
    fi
    [ $keep = 1 ] || rm -f "$runs"/*.gif
done
