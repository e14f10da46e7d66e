#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test (ctest) in the project's Wine session.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${RANVISTA_BUILD:-$top/build}

"$top/scripts/setup.sh"
"$top/scripts/build.sh"

RANVISTA_KEEPALIVE=$build/tests/keepalive.exe "$top/scripts/wine-env.sh" start
trap '"$top/scripts/wine-env.sh" stop' EXIT
cd "$build"
ctest --output-on-failure --timeout 300 "$@"
