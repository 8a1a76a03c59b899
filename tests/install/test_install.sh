#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout and the
# desktop files, then starts the program from its link on the games path and
# checks that it finds its media in its own folder: the win sound is heard
# and 1.jpg replaces the splash banner half-way.
# Needs DISPLAY (an X server with a window manager) and a PulseAudio server
# with a sink named "null", as the test command provides.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
app="$prefix/lib/quillmere"
for f in quillmere win.wav 1.jpg; do [ -f "$app/$f" ] || fail "$app/$f missing"; done
[ -L "$prefix/games/quillmere" ] || fail "no link in games/"
[ "$(readlink -f "$prefix/games/quillmere")" = "$(readlink -f "$app/quillmere")" ] || fail "games/quillmere points elsewhere"
desktop-file-validate "$prefix/share/applications/quillmere.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$prefix/share/metainfo/org.quillmere.Quillmere.metainfo.xml" >/dev/null \
    || fail "metainfo invalid"
grep -q 'release version="1.03"' "$prefix/share/metainfo/org.quillmere.Quillmere.metainfo.xml" || fail "no release 1.03"
for size in 16 32 48 256; do
    [ "$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/quillmere.png")" = "${size}x${size}" ] \
        || fail "icon ${size} has the wrong size"
done

# A magenta 1.jpg makes the swap easy to see on screen.
convert -size 519x74 xc:magenta "$app/1.jpg"
heard="$prefix/heard.wav"
parec -d null.monitor --latency-msec=20 --file-format=wav "$heard" &
recorder=$!
sleep 0.3
(cd / && exec env -u QT_QPA_PLATFORM "$prefix/games/quillmere") &
game=$!
sleep 7.5
shot="$prefix/shot.png"
import -window root "$shot"
kill "$game" "$recorder"
wait "$game" "$recorder" 2>/dev/null || true

# The splash is centred on the 1280 x 1024 screen; its picture starts at 80, 8.
read -r w h < <(identify -format '%w %h\n' "$shot")
x=$(( (w - 654) / 2 + 80 + 100 )); y=$(( (h - 124) / 2 + 8 + 30 ))
pixel=$(convert "$shot" -format "%[fx:int(255*p{$x,$y}.r)] %[fx:int(255*p{$x,$y}.g)] %[fx:int(255*p{$x,$y}.b)]" info:)
read -r r g b <<<"$pixel"
[ "$r" -gt 200 ] && [ "$g" -lt 60 ] && [ "$b" -gt 200 ] || fail "1.jpg not shown at $x,$y (saw $pixel)"
rms=$(sox "$heard" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
awk -v r="$rms" 'BEGIN { exit !(r > 0.01) }' || fail "win.wav not heard (RMS $rms)"
echo "installed program found win.wav (RMS $rms) and 1.jpg in $app"
