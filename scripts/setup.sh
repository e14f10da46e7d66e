#!/usr/bin/env bash
# Installs what building, running and testing ranvista needs, only when it is missing.
#   setup.sh           what the build, the demo and the tests need
#   setup.sh --bench   that and what only the benchmarks need (a GTK peer ticker)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake make g++ g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 wine64
  xvfb x11-apps imagemagick xdotool
  fonts-vlgothic fonts-ipafont-gothic fonts-wine locales
  googletest lighttpd tinyproxy curl procps
  pulseaudio pulseaudio-utils
  python3
  # The news server and its feed gateway: libraries, the database engines and web servers
  # that its tests and benchmarks start, and the load generator of the benchmarks.
  pkg-config libcurl4-openssl-dev libexpat1-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3 libpq-dev postgresql libfcgi-dev
  nginx wrk
  time  # GNU time: the peak memory of the feed gateway's benchmark
  # Feeds as the web writes them: detection of undeclared encodings, and the recovering parser
  # for broken markup.
  libuchardet-dev libgumbo-dev
  # The server's metrics, read back by the tests with a real text-format parser.
  python3-prometheus-client
  # The server's Debian package: its build, its checks, and the clean root it is installed into.
  debhelper dpkg-dev fakeroot lintian help2man mmdebstrap systemd iproute2
  # The Windows desktop server's libraries, cross-built from Debian's source packages.
  autoconf automake libtool tcl xz-utils
  openssl  # the certificate of the TLS server that the libraries' check talks to
)
# The peer ticker that the benchmarks run beside ours (it brings GTK, which the tests do not need).
if [ "${1:-}" = "--bench" ]; then
  packages+=(tickr)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  # The servers among the packages (web servers, PostgreSQL) are only started by the tests, on
  # ports of their own: keep their packages from starting system services while they install,
  # which would fail the install where port 80 is taken.
  policy=/usr/sbin/policy-rc.d
  made_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    made_policy=1
    trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  if [ "$made_policy" = 1 ]; then "${sudo_cmd[@]}" rm -f "$policy"; trap - EXIT; fi
fi

# The Japanese locale: Wine takes its ANSI code page (932) from it.
"$here/scripts/wine-env.sh" --make-locale

# The Wine prefix inside the build tree.
"$here/scripts/wine-env.sh" --make-prefix
