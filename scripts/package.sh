#!/usr/bin/env bash
# Builds the download for Windows users: dist/ranvista-VERSION-win32.zip with the program, the Japanese user's guide and a sample launch file.
#
#   package.sh
#
# The program is the Release build of a tree of its own (build-package/, or
# RANVISTA_PACKAGE_BUILD), without the tests. VERSION is the one the about box shows.
# The zip holds one folder, ranvista-VERSION/, with
#   ranvista.exe    checked to be a 32-bit GUI program that imports only Windows' own DLLs
#   はじめに.txt    docs/guide-ja.txt in code page 932 with CR LF line ends
#   sample.rva      docs/sample.rva with CR LF line ends
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
tree=${RANVISTA_PACKAGE_BUILD:-$top/build-package}
dist=$top/dist
guide_src=$top/docs/guide-ja.txt
sample_src=$top/docs/sample.rva
rc_file=$top/res/ranvista.rc

die() { printf 'package: %s\n' "$*" >&2; exit 1; }

# The DLLs the program may import: Windows' own, present on every installation.
allowed_dlls="KERNEL32.dll USER32.dll GDI32.dll WSOCK32.dll COMDLG32.dll WINMM.dll msvcrt.dll SHELL32.dll"

# --- tools ---------------------------------------------------------------------------
tools=(cmake i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump iconv python3)
missing_tools() { local t; for t in "${tools[@]}"; do command -v "$t" >/dev/null 2>&1 || echo "$t"; done; }
if [ -n "$(missing_tools)" ]; then
  echo "package: missing $(missing_tools | tr '\n' ' ')- running scripts/setup.sh"
  "$top/scripts/setup.sh"
  [ -z "$(missing_tools)" ] || die "still missing after set-up: $(missing_tools | tr '\n' ' ')"
fi

# --- the version of the about box ------------------------------------------------------
[ -f "$rc_file" ] || die "no resource script $rc_file"
versions=$(sed -n 's/^[[:space:]]*LTEXT[[:space:]]*"Internet RANVISTA version \([^"]*\)".*/\1/p' "$rc_file")
[ -n "$versions" ] || die "no LTEXT \"Internet RANVISTA version ...\" in $rc_file"
[ "$(printf '%s\n' "$versions" | wc -l)" -eq 1 ] || die "more than one version text in $rc_file: $(echo $versions)"
version=$versions
# It becomes part of file names and of the guide's first line.
[[ "$version" =~ ^[0-9A-Za-z][0-9A-Za-z._-]*$ ]] || die "the version \"$version\" in $rc_file is not usable in a file name"
name=ranvista-$version
echo "package: $name"

# --- the program -------------------------------------------------------------------------
cmake -S "$top" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DRANVISTA_TESTS=OFF >/dev/null \
  || die "configuring the build in $tree failed"
cmake --build "$tree" --target ranvista -j "$(nproc)" || die "building ranvista.exe in $tree failed"
exe=$tree/ranvista.exe
[ -s "$exe" ] || die "the build made no $exe"

dump=$(i686-w64-mingw32-objdump -p "$exe") || die "objdump cannot read $exe"
grep -q 'file format pei-i386' <<<"$dump" || die "$exe is not a 32-bit Windows program"
grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$dump" || die "$exe is not a Windows GUI program"
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr -d '\r')
[ -n "$dlls" ] || die "objdump lists no imported DLL of $exe"
foreign=""
for d in $dlls; do
  ok=0
  for a in $allowed_dlls; do
    [ "${d,,}" = "${a,,}" ] && { ok=1; break; }
  done
  [ "$ok" = 1 ] || foreign="$foreign $d"
done
[ -z "$foreign" ] || die "$exe imports DLLs beyond the Windows DLLs it may use:$foreign (allowed: $allowed_dlls); link them statically, or add a DLL that every Windows has to allowed_dlls in this script"
# The guide says where a standard user's settings land: in the per-user virtual
# store, which Windows gives only to programs whose manifest names no execution level.
if LC_ALL=C grep -aq "<requestedExecutionLevel" "$exe"; then
  die "$exe has a manifest with requestedExecutionLevel, which turns off the virtual store the guide describes for ranvista.ini"
fi

# --- the guide and the sample ---------------------------------------------------------------
stage=$tree/package
rm -rf "$stage"
mkdir -p "$stage"
[ -f "$guide_src" ] || die "no guide $guide_src"
[ -f "$sample_src" ] || die "no sample launch file $sample_src"

# The source is UTF-8 with LF (a CR from a Windows checkout is dropped); the version fills in @VERSION@.
LC_ALL=C sed "s/@VERSION@/$version/g; s/\r\$//" "$guide_src" >"$stage/guide.utf8"
[ -z "$(tail -c 1 "$stage/guide.utf8")" ] || echo >>"$stage/guide.utf8"
if ! iconv -f UTF-8 -t CP932 "$stage/guide.utf8" >"$stage/guide.cp932" 2>"$stage/iconv.err"; then
  # iconv names the byte offset; the user needs the line.
  pos=$(sed -n 's/.*position \([0-9][0-9]*\).*/\1/p' "$stage/iconv.err" | head -n 1)
  if [ -n "$pos" ]; then
    line=$(( $(head -c "$pos" "$stage/guide.utf8" | wc -l) + 1 ))
    die "$guide_src line $line has a character that code page 932 does not have (or is not UTF-8): $(sed -n "${line}p" "$stage/guide.utf8")"
  fi
  die "$guide_src does not convert to code page 932: $(cat "$stage/iconv.err")"
fi
# A character that converts to a look-alike would not come back the same.
iconv -f CP932 -t UTF-8 "$stage/guide.cp932" | cmp -s - "$stage/guide.utf8" \
  || die "$guide_src does not convert to code page 932 and back unchanged"
! LC_ALL=C grep -q '@[A-Z][A-Z]*@' "$stage/guide.utf8" \
  || die "$guide_src has a placeholder other than @VERSION@: $(LC_ALL=C grep -o '@[A-Z][A-Z]*@' "$stage/guide.utf8" | head -n 1)"

# A launch file is recognised by its first four bytes alone (a byte-order mark breaks it).
[ "$(head -c 4 "$sample_src")" = ".RVA" ] || die "$sample_src does not begin with .RVA"
LC_ALL=C sed 's/\r$//' "$sample_src" >"$stage/sample.lf"
[ -z "$(tail -c 1 "$stage/sample.lf")" ] || echo >>"$stage/sample.lf"

# --- the zip ------------------------------------------------------------------------------
mkdir -p "$dist"
zip=$dist/$name-win32.zip
tmp=$dist/.$name-win32.zip.tmp
trap 'rm -f "$tmp"' EXIT
python3 - "$tmp" "$name" "$exe" "$stage/guide.cp932" "$stage/sample.lf" <<'EOF' || die "writing the zip failed"
# Writes the zip and reads it back. The guide's name is not ASCII: zipfile stores it
# in UTF-8 and sets the UTF-8 flag, which unzip tools and Windows' Explorer honour.
import sys
import time
import zipfile

out, folder, exe, guide, sample = sys.argv[1:6]
GUIDE_NAME = "はじめに.txt"


def crlf(data):
    return data.replace(b"\n", b"\r\n")


with open(exe, "rb") as f:
    exe_bytes = f.read()
with open(guide, "rb") as f:
    guide_bytes = crlf(f.read())
with open(sample, "rb") as f:
    sample_bytes = crlf(f.read())
entries = [
    ("ranvista.exe", exe_bytes, 0o755),
    (GUIDE_NAME, guide_bytes, 0o644),
    ("sample.rva", sample_bytes, 0o644),
]
stamp = time.localtime()[:6]

with zipfile.ZipFile(out, "w") as z:
    top = zipfile.ZipInfo(folder + "/", date_time=stamp)
    top.external_attr = (0o40755 << 16) | 0x10  # a folder, for Unix and for Windows
    z.writestr(top, b"")
    for name, data, mode in entries:
        info = zipfile.ZipInfo(folder + "/" + name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = (0o100000 | mode) << 16
        z.writestr(info, data)

with zipfile.ZipFile(out) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit("package: %s is damaged at %s" % (out, bad))
    infos = {i.filename: i for i in z.infolist()}
    for name, data, _ in entries:
        info = infos.get(folder + "/" + name)
        if info is None or z.read(info) != data:
            sys.exit("package: %s does not hold %s as written" % (out, name))
        if not name.isascii() and not info.flag_bits & 0x800:
            sys.exit("package: %s is stored without the UTF-8 flag" % name)
EOF
mv -f "$tmp" "$zip"
trap - EXIT

echo "package: wrote $zip ($(wc -c <"$zip") bytes)"
python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print("  %9d  %s" % (i.file_size, i.filename))' "$zip"
echo "package: ranvista.exe imports $(echo $dlls)"
