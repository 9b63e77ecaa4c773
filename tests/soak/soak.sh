#!/usr/bin/env bash
# Long runs, outside the test command: makes animations of 1,000 and 10,000 frames with
# brelvon-cli on the exact road and, when the CLI has --quality, on the quality road at 90, and
# checks for each road that
#   - the GIF holds every frame,
#   - the peak resident size at 10,000 frames stays within 10 % (and 8 MiB) of the one at 1,000,
#   - nothing is left behind: the private temporary folder and the output folder hold only the GIF.
# The inputs are small pictures of every format, repeated, and an animated GIF of a tenth of the
# frames (so that frame expansion and its temporary files are part of the run).
#   tests/soak/soak.sh [path/to/brelvon-cli]   (default out/cli/brelvon-cli)
# SOAK_FRAMES="1000 10000" picks the frame counts, SOAK_SIZE="32 24" the output size.
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-out/cli/brelvon-cli}")
python=/usr/bin/python3
frame_counts=(${SOAK_FRAMES:-1000 10000})
read -r out_width out_height <<<"${SOAK_SIZE:-32 24}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/inputs" "$work/tmp"

# Eight small stills in every format, and an animated GIF per frame count.
"$python" - "$work/inputs" "${frame_counts[@]}" <<'PY'
import sys
from pathlib import Path
import numpy as np
from PIL import Image
folder = Path(sys.argv[1])
rng = np.random.default_rng(7)
for i, ext in enumerate(["png", "jpg", "bmp", "tif", "gif", "png", "jpg", "bmp"]):
    pixels = rng.integers(0, 256, (40 + i, 52 - i, 3), dtype=np.uint8)
    Image.fromarray(pixels).save(folder / f"still{i}.{ext}")
for count in map(int, sys.argv[2:]):
    frames = [Image.fromarray(rng.integers(0, 256, (20, 28, 3), dtype=np.uint8)).quantize(16)
              for _ in range(count // 10)]
    frames[0].save(folder / f"anim{count}.gif", save_all=True, append_images=frames[1:], duration=40,
                   loop=0, optimize=False, disposal=1)
PY
stills=("$work"/inputs/still*)

roads=("exact:")
if "$cli" --help 2>&1 | grep -q -- '--quality'; then
  roads+=("quality90:--quality 90")
else
  echo "(this brelvon-cli has no --quality: only the exact road)"
fi

status=0
printf '%-10s %7s %9s %11s %11s %s\n' road frames seconds "peak RSS" "GIF bytes" "left behind"
for road in "${roads[@]}"; do
  name=${road%%:*}
  options=${road#*:}
  declare -A peak=()
  for count in "${frame_counts[@]}"; do
    inputs=()
    for ((i = 0; i < count - count / 10; ++i)); do
      inputs+=("${stills[i % ${#stills[@]}]}")
    done
    inputs+=("$work/inputs/anim$count.gif")
    target_dir="$work/target-$name-$count"
    mkdir -p "$target_dir"
    # shellcheck disable=SC2086
    TMPDIR="$work/tmp" /usr/bin/time -v -o "$work/time.txt" \
      "$cli" -q -t 4 -W "$out_width" -H "$out_height" $options -o "$target_dir/soak.gif" "${inputs[@]}" \
      || { echo "$name $count: brelvon-cli failed"; status=1; continue; }
    rss_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
    peak[$count]=$rss_kib
    frames=$("$python" -c "from PIL import Image; import sys; print(Image.open(sys.argv[1]).n_frames)" \
      "$target_dir/soak.gif")
    left=$( (find "$work/tmp" -mindepth 1; find "$target_dir" -mindepth 1 ! -name soak.gif) | wc -l)
    printf '%-10s %7d %9s %8d KiB %11d %s\n' "$name" "$count" "$seconds" "$rss_kib" \
      "$(stat -c %s "$target_dir/soak.gif")" "$left"
    if [ "$frames" != "$count" ]; then
      echo "   the GIF holds $frames frames, not $count"; status=1
    fi
    if [ "$left" != 0 ]; then
      echo "   left behind:"; find "$work/tmp" "$target_dir" -mindepth 1 ! -name soak.gif; status=1
    fi
    rm -rf "$target_dir"
  done
  first=${frame_counts[0]}
  last=${frame_counts[-1]}
  if [ -n "${peak[$first]:-}" ] && [ -n "${peak[$last]:-}" ]; then
    allowed=$((peak[$first] + peak[$first] / 10 + 8192))
    if [ "${peak[$last]}" -gt "$allowed" ]; then
      echo "   $name: peak RSS grew from ${peak[$first]} KiB at $first frames to ${peak[$last]} KiB at $last"
      status=1
    fi
  fi
  unset peak
done
[ $status = 0 ] && echo "soak: memory flat, every frame there, nothing left behind"
exit $status
