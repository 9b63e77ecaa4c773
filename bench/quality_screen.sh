#!/usr/bin/env bash
# The screen-recording workload of quality.sh, run inside xvfb-run (640x360 screen): a real xterm
# with a shell, driven by xdotool one step per frame, the whole screen captured after each step.
#   quality_screen.sh OUTDIR FRAMES
set -euo pipefail
out=${1:?}
frames=${2:?}

export HOME=$(mktemp -d)
trap 'kill "$term_pid" 2>/dev/null || true; rm -rf "$HOME"' EXIT
cat >"$HOME/.bashrc" <<'EOF'
PS1='\[\e[1m\]dev@brelvon\[\e[0m\]:~/src$ '
EOF
# Antialiased text (Xft), as terminals show it today, in one colour on one background, so that every
# frame keeps to 256 colours (the shades between the two) and can be reproduced exactly.
xterm -geometry 91x22+0+0 -fa 'DejaVu Sans Mono' -fs 10 -bg '#1e1e1e' -fg '#d0d0d0' -xrm 'XTerm*cursorBlink: false' \
    -e bash --rcfile "$HOME/.bashrc" -i &
term_pid=$!
for _ in $(seq 50); do
    xdotool search --class xterm >/dev/null 2>&1 && break
    sleep 0.1
done
sleep 0.5
xdotool mousemove 300 150

n=0
shot() {
    sleep 0.25
    n=$((n + 1))
    import -window root "PNG24:$out/$(printf 'f%04d.png' "$n")"
}
type_slowly() {  # a few keys a frame
    local text=$1 i
    for ((i = 0; i < ${#text} && n < frames; i += 4)); do
        xdotool type --delay 5 -- "${text:i:4}"
        shot
    done
}

type_slowly 'less /usr/share/common-licenses/GPL-3'
xdotool key Return; shot
while [ $n -lt $((frames - 8)) ]; do
    # One line most frames, now and then a half page, as a reader scrolls.
    if [ $((n % 7)) = 0 ]; then xdotool key d; else xdotool key j; fi
    shot
done
xdotool key q; shot
type_slowly 'ls /usr/share'
xdotool key Return; shot
while [ $n -lt "$frames" ]; do shot; done
