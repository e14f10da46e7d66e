#!/usr/bin/env bash
# Builds the news server of one Windows desktop, ranvserve.exe, into TREE/server-win: the server's
# own sources cross-built with MinGW and linked statically against the libraries that
# build-win-libs.sh cross-builds from Debian's sources into TREE/winlibs.
#
#   build-win-server.sh TREE [CMAKE_OPTION...]   options for the first configuration, such as
#                                                -DRANVSERVER_TESTS=OFF
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: build-win-server.sh TREE [CMAKE_OPTION...]" >&2; exit 2; }
tree=$1
shift

RANVISTA_BUILD=$tree bash "$top/scripts/build-win-libs.sh" >/dev/null
# CMake keeps pkg-config's answers in its cache: libraries built anew are configured anew.
pc_sum=$(cat "$tree"/winlibs/lib/pkgconfig/*.pc | sha256sum)
if [ "$(cat "$tree/server-win/winlibs.pc.sum" 2>/dev/null)" != "$pc_sum" ]; then
  rm -f "$tree/server-win/CMakeCache.txt"
fi
if [ ! -f "$tree/server-win/CMakeCache.txt" ]; then
  cmake -S "$top/server" -B "$tree/server-win" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DRANVSERVER_WINLIBS="$tree/winlibs" "$@"
fi
printf '%s\n' "$pc_sum" >"$tree/server-win/winlibs.pc.sum"
cmake --build "$tree/server-win" -j "$(nproc)"
