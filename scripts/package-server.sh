#!/usr/bin/env bash
# Builds the news server's Debian package: dist/ranvista-server_VERSION_amd64.deb (or in
# RANVISTA_SERVER_PACKAGE_DIST).
#
#   package-server.sh
#
# The package is built by dpkg-buildpackage from debian/ (debhelper, CMake on server/) in a copy
# of the working tree under build-pkg/ (or RANVISTA_SERVER_PACKAGE_BUILD), so that the checkout
# gets none of the build's files, then checked with lintian: an error or a warning fails the
# build (an override, with its reason, would go into debian/ranvista-server.lintian-overrides).
# VERSION is the one the about box shows; debian/changelog must name the same.
# DEB_BUILD_OPTIONS is passed on (nocheck skips the unit tests). RANVISTA_SERVER_PACKAGE_REF=REF
# builds the tree of a commit (e.g. HEAD) instead of the working tree.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
tree=${RANVISTA_SERVER_PACKAGE_BUILD:-$top/build-pkg}
dist=${RANVISTA_SERVER_PACKAGE_DIST:-$top/dist}
package=ranvista-server

die() { printf 'package-server: %s\n' "$*" >&2; exit 1; }

# --- tools ---------------------------------------------------------------------------
tools=(dpkg-buildpackage dpkg-parsechangelog dh lintian fakeroot cmake)
missing_tools() { local t; for t in "${tools[@]}"; do command -v "$t" >/dev/null 2>&1 || echo "$t"; done; }
if [ -n "$(missing_tools)" ]; then
  echo "package-server: missing $(missing_tools | tr '\n' ' ')- running scripts/setup.sh"
  "$top/scripts/setup.sh"
  [ -z "$(missing_tools)" ] || die "still missing after set-up: $(missing_tools | tr '\n' ' ')"
fi

# --- the version: the about box's, and debian/changelog's -------------------------------
version=$("$top/scripts/about-version.sh") || die "cannot read the version of the about box"
changelog_version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version) \
  || die "cannot read debian/changelog"
[ "$changelog_version" = "$version" ] \
  || die "debian/changelog is at $changelog_version but the about box shows $version: add a changelog entry (dch -v $version)"
source_name=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Source)
echo "package-server: ${package}_${version}"

# --- a copy of the working tree -----------------------------------------------------------
# What git tracks, and new files it does not ignore, as they are in the working tree; or, with
# RANVISTA_SERVER_PACKAGE_REF, the tree of that commit.
src=$tree/$source_name-$version
rm -rf "$tree"
mkdir -p "$src"
if [ -n "${RANVISTA_SERVER_PACKAGE_REF:-}" ]; then
  git -C "$top" archive --format=tar "$RANVISTA_SERVER_PACKAGE_REF" | tar -xf - -C "$src" \
    || die "cannot take the tree of $RANVISTA_SERVER_PACKAGE_REF"
elif git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard \
     | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
     | tar --null -T - -cf -) | tar -xf - -C "$src"
else
  tar -C "$top" --exclude=./build --exclude='./build-*' --exclude=./dist --exclude='./obj-*' \
    -cf - . | tar -xf - -C "$src"
fi
[ -x "$src/debian/rules" ] || die "the copy in $src has no executable debian/rules"

# --- the build ------------------------------------------------------------------------------
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} parallel=$(nproc)"
(cd "$src" && dpkg-buildpackage -us -uc -b) >"$tree/build.log" 2>&1 || {
  tail -n 40 "$tree/build.log" >&2
  die "dpkg-buildpackage failed (the whole log: $tree/build.log)"
}
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb=$tree/${package}_${version}_$arch.deb
changes=$tree/${source_name}_${version}_$arch.changes
[ -s "$deb" ] || die "the build made no $deb"

# --- lintian --------------------------------------------------------------------------------
echo "package-server: lintian"
if ! lintian --fail-on error,warning --display-info "$changes"; then
  die "lintian finds errors or warnings in $deb (above)"
fi

mkdir -p "$dist"
cp -f "$deb" "$dist/"
echo "package-server: wrote $dist/$(basename "$deb") ($(wc -c <"$deb") bytes)"
dpkg-deb --contents "$deb" | awk '{ print "  " $1 "  " $6 }'
