#!/usr/bin/env bash
# Makes the README's pictures from the real program: the ticker, the vertical page and two-line mode.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${RANVISTA_BUILD:-$top/build}
env=$top/scripts/wine-env.sh
out=$top/docs
text=${1:-$top/server/channels/weather.txt}

"$top/scripts/build.sh" >/dev/null
mkdir -p "$out" "$build/pictures"
ini=$build/wineprefix/drive_c/windows/ranvista.ini
rm -f "$ini"
cp "$text" "$build/pictures/news.txt"
RANVISTA_KEEPALIVE=$build/tests/keepalive.exe "$env" start
trap '"$env" stop' EXIT

wintool() { "$env" run "$build/tests/wintool.exe" "$@"; }
# The window's outer rectangle from wintool's description: x y width height.
window_rect() { wintool wait ranvista ranvista 20000 | awk '$1 == "window" { print $2, $3, $4, $5 }'; }
shot() {
  local name=$1
  read -r x y w h < <(window_rect)
  "$env" exec import -window root -crop "${w}x${h}+${x}+${y}" +repage "$out/$name.png"
  echo "wrote $out/$name.png"
}

"$env" run "$build/ranvista.exe" "Z:$(echo "$build/pictures/news.txt" | tr / '\\')" </dev/null >/dev/null 2>&1 &
pid=$!
window_rect >/dev/null
sleep 6
shot ticker
wintool command ranvista ranvista 1123 >/dev/null   # vertical page
sleep 8
shot page
wintool command ranvista ranvista 1124 >/dev/null   # two-line mode
# The two lines pause between pages: wait for a moment with text in the field.
for _ in $(seq 1 20); do
  sleep 1
  shot twoline >/dev/null
  lit=$(convert "$out/twoline.png" -fill black +opaque '#00FF00' -format '%[fx:mean>0]' info:)
  [ "$lit" = 1 ] && break
done
echo "wrote $out/twoline.png"
wintool close ranvista ranvista >/dev/null || true
wait "$pid" || true
rm -f "$ini"
