#!/usr/bin/env bash
# Prints the program's version as its about box shows it ("Internet RANVISTA version ..." in
# res/ranvista.rc), one that can stand in a file name; fails naming the cause otherwise.
set -euo pipefail
rc_file=$(cd "$(dirname "$0")/.." && pwd)/res/ranvista.rc
die() { printf 'about-version: %s\n' "$*" >&2; exit 1; }

[ -f "$rc_file" ] || die "no resource script $rc_file"
versions=$(sed -n 's/^[[:space:]]*LTEXT[[:space:]]*"Internet RANVISTA version \([^"]*\)".*/\1/p' "$rc_file")
[ -n "$versions" ] || die "no LTEXT \"Internet RANVISTA version ...\" in $rc_file"
[ "$(printf '%s\n' "$versions" | wc -l)" -eq 1 ] || die "more than one version text in $rc_file: $(echo $versions)"
[[ "$versions" =~ ^[0-9A-Za-z][0-9A-Za-z._-]*$ ]] || die "the version \"$versions\" in $rc_file is not usable in a file name"
printf '%s\n' "$versions"
