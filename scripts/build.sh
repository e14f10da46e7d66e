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
bash "$top/scripts/build-win-server.sh" "$build"
