#!/usr/bin/env bash
# Runs the benchmarks in their own build tree and Wine session (a 2560x1440 screen and virtual
# desktop) and prints the figures; they do not pass or fail.
#   bench/run.sh            the full run: 20 s per ticker case, 5 start-up rounds; the summary
#                           table of bench/RESULTS.md is written from it
#   bench/run.sh --smoke    a brief run that only shows that each benchmark works (under two
#                           minutes); it leaves RESULTS.md alone
# BENCH_CLIENT_ONLY=1 leaves out the news server and the feed gateway (their load runs take
# about 17 minutes). RANVISTA_BUILD chooses the build tree (default build-bench/); BENCH_OUT a folder for the
# figures as JSON, summary.json (every figure with its reference and target) and a screenshot
# of each ticker case.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export RANVISTA_BUILD=${RANVISTA_BUILD:-$top/build-bench}
B=$RANVISTA_BUILD
smoke=0
[ "${1:-}" = "--smoke" ] && smoke=1
# The smoke run waits less before each measurement.
[ "$smoke" = 1 ] && export BENCH_SETTLE=0.4
out=${BENCH_OUT:-$B/bench-out}
mkdir -p "$out"

# The peer ticker is installed for the benchmarks only.
bash "$top/scripts/setup.sh" --bench >"$out/setup.log" 2>&1 || { tail -20 "$out/setup.log"; exit 1; }
# The program, the tools and the benchmark programs, configured as scripts/build.sh does; the
# test programs are not needed here.
{
  if [ ! -f "$B/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$B" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-mingw.cmake" -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$B" -j "$(nproc)" --target ranvista wintool keepalive bench_display bench_requests bench_floor \
    bench_responder
  if [ ! -f "$B/server/CMakeCache.txt" ]; then
    cmake -S "$top/server" -B "$B/server" -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build "$B/server" -j "$(nproc)"
  # The desktop server, cross-built against the libraries of build-win-libs.sh.
  if [ -z "${BENCH_CLIENT_ONLY:-}" ] && [ -f "$top/scripts/build-win-libs.sh" ]; then
    bash "$top/scripts/build-win-server.sh" "$B"
    # The floor under a pass: libcurl alone, against the same static libraries, and its Linux side.
    i686-w64-mingw32-g++-posix -O2 -Wall -static -static-libgcc -static-libstdc++ -o "$B/bench/bench_fetch.exe" \
      "$top/bench/bench_fetch.cpp" $(PKG_CONFIG_LIBDIR="$B/winlibs/lib/pkgconfig" pkg-config --static --cflags --libs libcurl)
    g++ -O2 -Wall -o "$B/bench/bench_fetch" "$top/bench/bench_fetch.cpp" -lcurl
  fi
  # The Linux side of the floor under a request.
  g++ -O2 -Wall -pthread -o "$B/bench/bench_responder" "$top/bench/bench_responder.cpp"
} >"$out/build.log" 2>&1 || { tail -20 "$out/build.log"; exit 1; }
# Gives the peer ticker a home folder of the benchmark's choosing (see bench/peer_home.c).
shim=$B/bench/peer_home.so
gcc -shared -fPIC -O2 -Wall -o "$shim" "$top/bench/peer_home.c" -ldl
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

started=$(date +%s)
section() { echo "== $1  [$(($(date +%s) - started)) s]"; }
text=$top/server/channels/economy.txt
exe=$B/ranvista.exe
wintool=$B/tests/wintool.exe
echo "machine: $(cd "$top/bench" && python3 -c 'import benchlib; print(benchlib.machine())')"
section "in-process drawing (bench_display)"
rm -f "$out"/*.json "$out/display.txt"
if [ "$smoke" = 1 ]; then
  "$env" run "$B/bench/bench_display.exe" --smoke | tee "$out/display.txt"
else
  "$env" run "$B/bench/bench_display.exe" | tee "$out/display.txt"
fi
section "ticker CPU time per minute"
if [ "$smoke" = 1 ]; then
  BENCH_JSON=$out/ticker.json python3 "$top/bench/ticker_cpu.py" "$exe" "$wintool" "$text" 2
else
  BENCH_SHOTS=$out BENCH_JSON=$out/ticker.json python3 "$top/bench/ticker_cpu.py" "$exe" "$wintool" "$text" 20
fi
section "CPU per band pixel against a peer ticker (tickr) on the same screen"
if command -v tickr >/dev/null && command -v xdotool >/dev/null; then
  BENCH_JSON=$out/peer.json python3 "$top/bench/peer.py" "$shim" "$out/ticker.json" "$([ "$smoke" = 1 ] && echo 2 || echo 20)"
else
  echo "tickr or xdotool is missing: not measured"
fi
section "the platform's floor under those figures: an idle window, an empty timer, minimal scrollers"
BENCH_JSON=$out/floor.json python3 "$top/bench/floor.py" "$B/bench/bench_floor.exe" "$out/ticker.json" \
  "$([ "$smoke" = 1 ] && echo 2 || echo 20)"
section "start-up and peak memory against notepad"
BENCH_JSON=$out/startup.json python3 "$top/bench/startup.py" "$exe" "$wintool" "$text" "$([ "$smoke" = 1 ] && echo 1 || echo 15)"
section "the vertical page with a 1 MB text"
if [ "$smoke" = 1 ]; then page_args=(1 1); else page_args=(10 3); fi
BENCH_JSON=$out/page.json python3 "$top/bench/page.py" "$exe" "$wintool" "${page_args[@]}"
section "requests against curl, and a 1 MB text on screen"
if command -v curl >/dev/null && { command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ]; }; then
  BENCH_JSON=$out/requests.json python3 "$top/bench/requests.py" "$B/bench/bench_requests.exe" "$B/server/ranvcgi" \
    "$([ "$smoke" = 1 ] && echo 3 || echo 40)"
else
  echo "curl or lighttpd is missing: not measured"
fi
section "the news server under load: CGI and FastCGI, SQLite and PostgreSQL, against a static file"
if [ -n "${BENCH_CLIENT_ONLY:-}" ]; then
  echo "BENCH_CLIENT_ONLY is set: not measured"
elif command -v wrk >/dev/null && { command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ]; }; then
  python3 "$top/bench/server_bench.py" "$B/server/ranvcgi" --json "$out/server.json" $([ "$smoke" = 1 ] && echo --smoke)
else
  echo "wrk or lighttpd is missing: not measured"
fi
section "ranvfeed: one pass over 100 local feeds of 100 items, against curl"
if [ -n "${BENCH_CLIENT_ONLY:-}" ]; then
  echo "BENCH_CLIENT_ONLY is set: not measured"
elif command -v curl >/dev/null && { command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ]; }; then
  BENCH_JSON=$out/ranvfeed.json python3 "$top/bench/ranvfeed_bench.py" "$B/server/ranvfeed" \
    "$([ "$smoke" = 1 ] && echo 1 || echo 5)"
else
  echo "curl or lighttpd is missing: not measured"
fi
section "ranvserve.exe: a pass over the same feeds against ranvfeed, idle between passes, isupdate against FastCGI"
if [ -n "${BENCH_CLIENT_ONLY:-}" ]; then
  echo "BENCH_CLIENT_ONLY is set: not measured"
elif [ ! -f "$B/server-win/ranvserve.exe" ]; then
  echo "$B/server-win/ranvserve.exe is missing (scripts/build.sh builds it): not measured"
elif { command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ]; }; then
  BENCH_JSON=$out/ranvserve.json python3 "$top/bench/ranvserve_bench.py" "$B/server-win/ranvserve.exe" \
    "$B/server/ranvfeed" "$B/server/ranvcgi" $([ "$smoke" = 1 ] && echo "1 3" || echo "5 30")
else
  echo "lighttpd is missing: not measured"
fi
section "summary ($out/summary.json)"
if [ "$smoke" = 1 ]; then
  python3 "$top/bench/summary.py" "$out"
else
  python3 "$top/bench/summary.py" "$out" --results "$top/bench/RESULTS.md"
fi
