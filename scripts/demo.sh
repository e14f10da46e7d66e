#!/usr/bin/env bash
# The main job: sets up what is missing, builds, starts the reference news server
# (ranvcgi behind lighttpd on 127.0.0.1:8765, its state in the build tree), writes its
# channels from the sample feeds it serves with one pass of ranvfeed, and runs
# ranvista.exe with a launch file that registers there and selects channel 1. With a
# display it runs until you close it. Without one ($DISPLAY empty) it runs under Xvfb
# for the given number of seconds (default 20) and writes screenshots to build/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${RANVISTA_BUILD:-$top/build}
seconds=${1:-20}

"$top/scripts/setup.sh"
"$top/scripts/build.sh"
env=$top/scripts/wine-env.sh

# The news server, stopped again when this script ends.
news=$build/demo-server
channels=$news/channels
mkdir -p "$news"
RANVCGI_STATE=$news/state RANVCGI_RUN=$news/lighttpd RANVCGI_CHANNELS=$channels RANVCGI_FEEDS=$top/server/feeds \
  "$top/server/run-lighttpd.sh" "$build/server/ranvcgi" 8765 </dev/null >"$news/lighttpd.out" 2>&1 &
lighttpd_pid=$!
stop_news() { kill "$lighttpd_pid" 2>/dev/null || true; wait "$lighttpd_pid" 2>/dev/null || true; }
trap stop_news EXIT
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null && break
  sleep 0.1
done
# The channels the client shows come through the whole pipeline: feeds served by lighttpd,
# read by ranvfeed, written as the channel folder ranvcgi reads.
if ! "$build/server/ranvfeed" "$top/server/feeds/feeds.txt" "$channels"; then
  echo "ranvfeed could not read every sample feed (see above); the channels it could not read say so" >&2
fi
# The launch file: its signature, a line break, host:port:channel.
launch=$news/channel1.rva
printf '.RVA\r\n127.0.0.1:8765:1' >"$launch"
launch_win="Z:$(printf '%s' "$launch" | tr / '\\')"

if [ -n "${DISPLAY:-}" ]; then
  "$env" run "$build/ranvista.exe" "$launch_win"
  exit
fi

shots=$build/screenshots
mkdir -p "$shots"
"$env" start
trap '"$env" stop; stop_news' EXIT
"$env" run "$build/ranvista.exe" "$launch_win" </dev/null >/dev/null 2>&1 &
pid=$!
"$env" run "$build/tests/wintool.exe" wait ranvista ranvista 30000 >/dev/null
start=$(date +%s)
n=0
while [ $(( $(date +%s) - start )) -lt "$seconds" ]; do
  n=$((n + 1))
  "$env" exec import -window root "$shots/ranvista-$(printf %03d $n).png"
  sleep 5
done
"$env" run "$build/tests/wintool.exe" close ranvista ranvista >/dev/null || true
wait "$pid" && code=0 || code=$?
echo "ranvista.exe ended with exit code $code; $n screenshots in $shots"
