#!/usr/bin/env bash
# Starts lighttpd in the foreground serving ranvcgi (see README.md). Usage:
#   run-lighttpd.sh [--fastcgi] PATH/TO/ranvcgi [PORT]
# --fastcgi: ranvcgi as a long-lived FastCGI process (lighttpd-fastcgi.conf) instead of CGI, with
# RANVCGI_THREADS (8) threads in each of RANVCGI_PROCS (2) processes and RANVCGI_DATABASE (empty:
# SQLite in the state folder).
# Settings come from the environment, with these defaults: RANVCGI_CHANNELS (this folder's
# channels/), RANVCGI_STATE (/tmp/ranvcgi-state), RANVCGI_MAX_CLIENTS (100),
# RANVCGI_RUN (/tmp/ranvcgi-lighttpd: pid file and logs), RANVCGI_WWW (this folder's www/),
# RANVCGI_FEEDS (this folder's feeds/, served as /feeds/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
conf=lighttpd.conf
if [ "${1:-}" = "--fastcgi" ]; then
  conf=lighttpd-fastcgi.conf
  shift
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--fastcgi] PATH/TO/ranvcgi [PORT]" >&2
  exit 2
fi
RANVCGI_BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
RANVCGI_PORT=${2:-${RANVCGI_PORT:-8765}}
RANVCGI_CHANNELS=${RANVCGI_CHANNELS:-$here/channels}
RANVCGI_STATE=${RANVCGI_STATE:-/tmp/ranvcgi-state}
RANVCGI_MAX_CLIENTS=${RANVCGI_MAX_CLIENTS:-100}
RANVCGI_RUN=${RANVCGI_RUN:-/tmp/ranvcgi-lighttpd}
RANVCGI_WWW=${RANVCGI_WWW:-$here/www}
RANVCGI_FEEDS=${RANVCGI_FEEDS:-$here/feeds}
export RANVCGI_BIN RANVCGI_PORT RANVCGI_CHANNELS RANVCGI_STATE RANVCGI_MAX_CLIENTS RANVCGI_RUN RANVCGI_WWW RANVCGI_FEEDS
export RANVCGI_THREADS=${RANVCGI_THREADS:-8} RANVCGI_PROCS=${RANVCGI_PROCS:-2} RANVCGI_DATABASE=${RANVCGI_DATABASE:-}
# The limits per address (see README.md); RANVCGI_TRUSTED_PROXIES empty trusts no proxy.
export RANVCGI_MAX_PER_ADDRESS=${RANVCGI_MAX_PER_ADDRESS:-32} RANVCGI_MAX_PER_MINUTE=${RANVCGI_MAX_PER_MINUTE:-10}
export RANVCGI_TRUSTED_PROXIES=${RANVCGI_TRUSTED_PROXIES:-}
mkdir -p "$RANVCGI_RUN"
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
exec "$lighttpd" -D -f "$here/$conf"
