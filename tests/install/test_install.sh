#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the installed tree on its own: the layout,
# the two programs run from there (a real make; the window's language and help page from the
# installed data), the desktop entry and metadata validate, the manual pages render, and the
# completion offers what `brelvon-cli --help` lists.
#   test_install.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1
source=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A prefix of its own shows that every file goes under the prefix and nowhere else.
prefix=/opt/brelvon-install-test
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=$stage$prefix
id=org.brelvon.Brelvon

expected="bin/brelvon
bin/brelvon-cli
share/applications/$id.desktop
share/bash-completion/completions/brelvon-cli
share/brelvon/Help/Help.htm
share/brelvon/Help/Help_zh_CN.htm
share/brelvon/translations/brelvon_zh_CN.qm
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/16x16/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/32x32/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/64x64/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/brelvon-cli.1
share/man/man1/brelvon.1
share/metainfo/$id.metainfo.xml"
outside=$(cd "$stage" && find . -type f ! -path ".$prefix/*")
[ -z "$outside" ] || fail "written outside the prefix: $outside"
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  fail "installed files differ from the expected layout:$(diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual"))"

for size in 16 32 48 64 128 256; do
  info=$(file -b "$root/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [[ $info == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] || fail "icon $size: $info"
done

# The command-line program, from the installed tree only.
cli=$root/bin/brelvon-cli
[ "$("$cli" --version)" = "brelvon-cli $version" ] || fail "brelvon-cli --version: $("$cli" --version)"
fixtures=$source/tests/data/decoders
inputs=("$fixtures/bmp_24bit_bottomup.bmp" "$fixtures/jpeg_baseline_420.jpg" "$fixtures/png_grey_4bit.png"
        "$fixtures/gif_anim_dispose2_offsets.gif" "$fixtures/tiff_rgb_lzw.tif")
if "$cli" -q -o "$work/installed.gif" -t 20 -W 40 -H 30 "${inputs[@]}"; then
  [ "$(head -c 6 "$work/installed.gif")" = GIF89a ] || fail "the installed brelvon-cli wrote no GIF"
  # The installed program is the built one: same bytes.
  "$build/cli/brelvon-cli" -q -o "$work/built.gif" -t 20 -W 40 -H 30 "${inputs[@]}"
  cmp -s "$work/installed.gif" "$work/built.gif" || fail "installed and built brelvon-cli write different bytes"
else
  fail "the installed brelvon-cli could not make an animation"
fi

# The window, started as a person would start it, prints what its controls say and where its
# translation and help page came from (app/LoomwickApp.cpp).
window_texts() {
  env -u LANGUAGE -u LC_MESSAGES LC_ALL="$1" LANG="$1" QT_QPA_PLATFORM=offscreen BRELVON_PRINT_TEXTS=1 \
    "$root/bin/brelvon" 2>/dev/null
}
chinese=$(window_texts zh_CN.UTF-8)
for line in "translation: $root/share/brelvon/translations/brelvon_zh_CN.qm" \
            "help: $root/share/brelvon/Help/Help_zh_CN.htm" \
            "label 1026: 时间设置" "label 1027: 显示时间" "label 1031: 高度" "tooltip 1014: 制做GIF动画文件(.gif)" \
            "cancel: 取消"; do
  grep -qxF "$line" <<<"$chinese" || fail "Chinese window: no line '$line' in:
$chinese"
done
for locale in en_US.UTF-8 zh_TW.UTF-8 C.UTF-8; do
  english=$(window_texts $locale)
  for line in "translation: " "help: $root/share/brelvon/Help/Help.htm" "label 1026: Display time" "cancel: Cancel"; do
    grep -qxF "$line" <<<"$english" || fail "window in $locale: no line '$line' in:
$english"
  done
done

desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  fail "metadata: $(cat "$work/appstream.log")"

for page in "$root"/share/man/man1/*.1; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^EXIT STATUS' || fail "$(basename "$page") has no EXIT STATUS"
done

# Every option brelvon-cli knows is in its manual page and in the completion, and the completion
# offers nothing it does not know.
help_options=$("$cli" --help | grep -oE '(^|[ ,])--?[A-Za-z][-A-Za-z]*' | tr -d ' ,' | LC_ALL=C sort -u)
completion=$root/share/bash-completion/completions/brelvon-cli
listed=$(grep -oP "^\s*local options='\K[^']*" "$completion" | tr ' ' '\n' | LC_ALL=C sort -u)
[ "$help_options" = "$listed" ] ||
  fail "completion options differ from --help:$(diff <(echo "$help_options") <(echo "$listed"))"
manual=$(MANWIDTH=200 man -l "$root/share/man/man1/brelvon-cli.1" 2>/dev/null)
for option in $help_options; do
  grep -qe "$option\b" <<<"$manual" || fail "brelvon-cli.1 does not describe $option"
done
if [ -f /usr/share/bash-completion/bash_completion ]; then
  mkdir "$work/files" && touch "$work/files/a.png" "$work/files/b.JPG" "$work/files/notes.txt"
  offered=$(cd "$work/files" && bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    complete_at() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                    COMPREPLY=(); _brelvon_cli brelvon-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
                    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "; }
    complete_at brelvon-cli -o x.gif ""
    complete_at brelvon-cli --fit ""
    complete_at brelvon-cli --vers' _ "$completion")
  [ "$offered" = "$(printf '%s\n' 'a.png b.JPG' 'contain cover stretch' '--version')" ] ||
    fail "completion offered: $offered"
fi

exit $((failures > 0))
