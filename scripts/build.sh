#!/usr/bin/env bash
# Configures and builds ranvista.exe, its tests and tools into build/, the news server for Linux
# into build/server and the news server of one Windows desktop, ranvserve.exe, into build/server-win.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${RANVISTA_BUILD:-$top/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-mingw.cmake" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "$(nproc)"

# The reference news server (server/), a native program built with the host compiler.
if [ ! -f "$build/server/CMakeCache.txt" ]; then
  cmake -S "$top/server" -B "$build/server" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build/server" -j "$(nproc)"

# The news server of one Windows desktop: the same server sources cross-built with MinGW, linked
# statically against the libraries that build-win-libs.sh cross-builds from Debian's sources.
if [ -f "$top/scripts/build-win-libs.sh" ]; then
  bash "$top/scripts/build-win-libs.sh" >/dev/null
  # pkg-config's answers are kept in the cache: libraries built anew are configured anew.
  pc_sum=$(cat "$build"/winlibs/lib/pkgconfig/*.pc | sha256sum)
  if [ "$(cat "$build/server-win/winlibs.pc.sum" 2>/dev/null)" != "$pc_sum" ]; then
    rm -f "$build/server-win/CMakeCache.txt"
  fi
  if [ ! -f "$build/server-win/CMakeCache.txt" ]; then
    cmake -S "$top/server" -B "$build/server-win" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-mingw.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DRANVSERVER_WINLIBS="$build/winlibs"
  fi
  printf '%s\n' "$pc_sum" >"$build/server-win/winlibs.pc.sum"
  cmake --build "$build/server-win" -j "$(nproc)"
fi
