#!/usr/bin/env bash
# The main job: sets up what is missing, builds, and runs ranvista.exe.
# With a display it runs until you close it. Without one ($DISPLAY empty) it runs
# under Xvfb for the given number of seconds (default 20) and writes screenshots
# to build/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${RANVISTA_BUILD:-$top/build}
seconds=${1:-20}

"$top/scripts/setup.sh"
"$top/scripts/build.sh"
env=$top/scripts/wine-env.sh

if [ -n "${DISPLAY:-}" ]; then
  exec "$env" run "$build/ranvista.exe"
fi

shots=$build/screenshots
mkdir -p "$shots"
"$env" start
trap '"$env" stop' EXIT
"$env" run "$build/ranvista.exe" </dev/null >/dev/null 2>&1 &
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
