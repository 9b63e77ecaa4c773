#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target into a folder (default: out-fuzz/corpus, which git
# ignores): the conformance images of tests/data/decoders by format, the
# hostile files of tests/data/hostile, and a few small files written here byte by byte.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../tests/data"
out=${1:-"$here/../out-fuzz/corpus"}

for source in "$here"/fuzz_*.cpp; do
  mkdir -p "$out/$(basename "$source" .cpp)"
done

copy() {  # copy <target> <files...>
  local target=$1
  shift
  for f in "$@"; do
    [ -f "$f" ] && cp "$f" "$out/$target/"
  done
  return 0
}

shopt -s nullglob
copy fuzz_bmp "$data"/decoders/*.bmp "$data"/hostile/bmp_*
copy fuzz_gif "$data"/decoders/*.gif "$data"/hostile/gif_*
copy fuzz_jpeg "$data"/decoders/*.jpg "$data"/hostile/jpeg_*
copy fuzz_png "$data"/decoders/*.png "$data"/hostile/png_*
copy fuzz_png_fast_path "$data"/decoders/*.png "$data"/hostile/png_*
copy fuzz_tiff "$data"/decoders/*.tif "$data"/hostile/tiff_*
copy fuzz_settings "$data"/hostile/settings_*
# The fallback order sees one file of each kind.
for f in bmp_8bit_pal256.bmp bmp_rle4_bottomup.bmp gif_anim_dispose3_offsets.gif jpeg_progressive_420.jpg \
         png_palette_4bit_adam7.png tiff_rgb_lzw_predictor.tif tiff_palette_4bit.tif; do
  copy fuzz_decode "$data/decoders/$f"
done

bytes() {  # bytes <file> <octal escapes>
  printf "$2" >"$1"
}

# BMP, 2x2 at 8 bits, BI_RLE8: a run of two, end of line, two runs of one, end of bitmap.
bytes "$out/fuzz_bmp/rle8_2x2.bmp" \
'BM\110\0\0\0\0\0\0\0\076\0\0\0\050\0\0\0\002\0\0\0\002\0\0\0\001\0\010\0\001\0\0\0\012\0\0\0\0\0\0\0\0\0\0\0\002\0\0\0\0\0\0\0'\
'\0\0\377\0\377\0\0\0'\
'\002\001\0\0\001\0\001\001\0\001'
# GIF, 2x1 logical screen with a two-colour global table, a graphic control extension, one image
# (clear, 0, 1, end) and the trailer.
bytes "$out/fuzz_gif/tiny.gif" \
'GIF89a\002\0\001\0\200\0\0\0\0\0\377\377\377!\371\004\004\012\0\001\0,\0\0\0\0\002\0\001\0\0\002\002\104\012\0;'
cp "$out/fuzz_gif/tiny.gif" "$out/fuzz_decode/"

# Settings: three field texts separated by zero bytes.
bytes "$out/fuzz_settings/defaults" '100\000256\000192'
bytes "$out/fuzz_settings/units" ' +42\000300px\000\t-7'
bytes "$out/fuzz_settings/long" '99999999999999999999999\000-2147483649\0002147483648'
bytes "$out/fuzz_settings/letters" '\000abc\000 '

# Lossy LZW: code size 2, lossy with the shown colours, tolerance 9 * 40, four entries, then
# index and colour-pick bytes; and the same data encoded plainly.
bytes "$out/fuzz_lossy_lzw/lossy_4" '\000\003\000\050\003\000\000\000\377\000\000\000\377\000\000\000\377'\
'\000\000\001\021\002\042\003\063\001\020\001\021\002\040\000\001\003\070\003\071\002\041'
bytes "$out/fuzz_lossy_lzw/plain_4" '\000\000\000\000\003\000\000\000\377\000\000\000\377\000\000\000\377'\
'\000\000\001\021\002\042\003\063\001\020\001\021\002\040\000\001\003\070\003\071\002\041'
# Quality road: level 100, 4 x 3, three pictures of three colours; and level 50, 5 x 5, raw colours.
bytes "$out/fuzz_quality_encoder/level100_few" '\143\003\002\002\005\011\011\377\377\000\000\000\377\000\000\000\377'\
'\000\001\002\000\001\002\000\001\002\000\001\002\000\001\002\000\001\002\000\000\002\000\001\002\000\001\002\000\001\002'
bytes "$out/fuzz_quality_encoder/level50_raw" '\061\004\004\001\000\004\012\200\100\040\020\010\004\002\001\377\177\077\037\017\007'

# Frame list files: the folder byte, then the text.
bytes "$out/fuzz_frame_list_file/mixed" '\001a.png\n/abs/b.jpg\t25\n# c\n\n  \nsub/c.gif\t7\r\n'
bytes "$out/fuzz_frame_list_file/bom_bad_time" '\000\357\273\277x.bmp\t0\n'
bytes "$out/fuzz_frame_list_file/two_tabs" '\002a\tb\tc\n'
bytes "$out/fuzz_frame_list_file/no_path" '\003\t5\n'
bytes "$out/fuzz_frame_list_file/not_utf8" '\000ok.png\n\377\376\n'
# Option texts: the rule byte (fit, colour, side, size), then the text or the size's numbers.
bytes "$out/fuzz_option_texts/fit" '\000contain'
bytes "$out/fuzz_option_texts/colour" '\001#00fF80'
bytes "$out/fuzz_option_texts/auto" '\002auto'
bytes "$out/fuzz_option_texts/side" '\002 300'
bytes "$out/fuzz_option_texts/size" '\003\100\001\000\000\000\000\000\000\200\007\000\000\070\004\000\000\001'

echo "corpus written to $out"
