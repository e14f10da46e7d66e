#!/usr/bin/env bash
# Runs the benchmarks in their own build tree and Wine session (a 2560x1440 screen and virtual
# desktop) and prints the figures; they do not pass or fail.
#   bench/run.sh            the full run: 20 s per ticker case, 5 start-up rounds
#   bench/run.sh --smoke    a brief run that only shows that each benchmark works (under a minute)
# RANVISTA_BUILD chooses the build tree (default build-bench/); BENCH_OUT a folder for the
# figures as JSON and a screenshot of each ticker case.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export RANVISTA_BUILD=${RANVISTA_BUILD:-$top/build-bench}
B=$RANVISTA_BUILD
smoke=0
[ "${1:-}" = "--smoke" ] && smoke=1
out=${BENCH_OUT:-$B/bench-out}
mkdir -p "$out"

bash "$top/scripts/build.sh" >"$out/build.log" 2>&1 || { tail -20 "$out/build.log"; exit 1; }
env=$top/scripts/wine-env.sh
first=0
if [ ! -f "$B/wineprefix/.ranvista-configured" ]; then first=1; fi
"$env" --make-prefix
if [ "$first" = 1 ] || ! grep -q '"Default"="2560x1440"' "$B/wineprefix/user.reg" 2>/dev/null; then
  DISPLAY= "$env" run reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 2560x1440 /f >/dev/null 2>&1
  DISPLAY= "$env" exec wineserver -w
fi
# A session of this tree that is already up keeps its screen: bring it down first.
if [ -f "$B/wine-session/xvfb.pid" ] && kill -0 "$(cat "$B/wine-session/xvfb.pid")" 2>/dev/null; then
  "$env" stop
fi
RANVISTA_SCREEN=2560x1440x24 RANVISTA_KEEPALIVE=$B/tests/keepalive.exe "$env" start
trap '"$env" stop' EXIT

text=$top/server/channels/economy.txt
exe=$B/ranvista.exe
wintool=$B/tests/wintool.exe
echo "machine: $(cd "$top/bench" && python3 -c 'import benchlib; print(benchlib.machine())')"
echo "== in-process drawing (bench_display)"
if [ "$smoke" = 1 ]; then
  "$env" run "$B/bench/bench_display.exe" --smoke
else
  "$env" run "$B/bench/bench_display.exe"
fi
echo "== ticker CPU time per minute"
if [ "$smoke" = 1 ]; then
  BENCH_CASES=0,3 BENCH_JSON=$out/ticker.json python3 "$top/bench/ticker_cpu.py" "$exe" "$wintool" "$text" 3
else
  BENCH_SHOTS=$out BENCH_JSON=$out/ticker.json python3 "$top/bench/ticker_cpu.py" "$exe" "$wintool" "$text" 20
fi
echo "== start-up and peak memory against notepad"
BENCH_JSON=$out/startup.json python3 "$top/bench/startup.py" "$exe" "$wintool" "$text" "$([ "$smoke" = 1 ] && echo 1 || echo 5)"
echo "== requests against curl, and a 1 MB text on screen"
if command -v curl >/dev/null && { command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ]; }; then
  BENCH_JSON=$out/requests.json python3 "$top/bench/requests.py" "$B/bench/bench_requests.exe" "$B/server/ranvcgi" \
    "$([ "$smoke" = 1 ] && echo 3 || echo 40)"
else
  echo "curl or lighttpd is missing: not measured"
fi
echo "== the news server under load: CGI and FastCGI, SQLite and PostgreSQL, against a static file"
if command -v wrk >/dev/null && { command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ]; }; then
  python3 "$top/bench/server_bench.py" "$B/server/ranvcgi" --json "$out/server.json" $([ "$smoke" = 1 ] && echo --smoke)
else
  echo "wrk or lighttpd is missing: not measured"
fi
echo "== ranvfeed: one pass over 100 local feeds of 100 items, against curl"
if command -v curl >/dev/null && { command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ]; }; then
  BENCH_JSON=$out/ranvfeed.json python3 "$top/bench/ranvfeed_bench.py" "$B/server/ranvfeed" \
    "$([ "$smoke" = 1 ] && echo 1 || echo 5)"
else
  echo "curl or lighttpd is missing: not measured"
fi
