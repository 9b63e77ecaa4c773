#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what dpkg-deb shows of it: the installed files
# under /usr, and the control fields, with Depends worked out from the programs' libraries.
#   test_deb.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
debs=("$work"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}

id=org.brelvon.Brelvon
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}')
for path in ./usr/bin/brelvon ./usr/bin/brelvon-cli ./usr/share/applications/$id.desktop \
            ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/$id.png \
            ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/brelvon/Help/Help.htm \
            ./usr/share/brelvon/Help/Help_zh_CN.htm ./usr/share/brelvon/translations/brelvon_zh_CN.qm \
            ./usr/share/man/man1/brelvon.1 ./usr/share/man/man1/brelvon-cli.1 \
            ./usr/share/bash-completion/completions/brelvon-cli; do
  grep -qxF "$path" <<<"$files" || fail "the package lacks $path"
done
# Nothing but the programs and their data: no libraries, tests or build tools.
unexpected=$(grep -vE '^\./usr/(bin/brelvon(-cli)?|share/(applications|metainfo|icons|brelvon|man|bash-completion)/.*)$' <<<"$files" || true)
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = brelvon ] || fail "Package: $(field Package)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libtbb libjpeg62-turbo libpng16-16 libtiff6 libgif7; do
  grep -q "\b$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done

exit $((failures > 0))
