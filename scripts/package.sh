#!/usr/bin/env bash
# Builds the download for Windows users: dist/ranvista-VERSION-win32.zip with the program, the
# news server of one desktop, the Japanese user's guide and a sample launch file.
#
#   package.sh
#
# Both programs are Release builds in a tree of their own (build-package/, or
# RANVISTA_PACKAGE_BUILD), without the tests: ranvista.exe from the top project, ranvserve.exe
# from server/ against the libraries scripts/build-win-libs.sh cross-builds into that tree.
# VERSION is the one the about box shows. The zip holds one folder, ranvista-VERSION/, with
#   ranvista.exe    checked to be a 32-bit GUI program that imports only Windows' own DLLs
#   ranvserve.exe   the same checks, stripped of symbols
#   feeds.txt       server/desktop/feeds.txt, the example feeds list that ranvserve.exe copies
#                   to the user's folder at its first start: UTF-8 with a byte-order mark (so that
#                   every Notepad reads and saves it as UTF-8) and CR LF line ends
#   はじめに.txt    docs/guide-ja.txt in code page 932 with CR LF line ends
#   sample.rva      docs/sample.rva with CR LF line ends
#   licenses/       the copyright and licence of each library linked into ranvserve.exe
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
tree=${RANVISTA_PACKAGE_BUILD:-$top/build-package}
dist=$top/dist
guide_src=$top/docs/guide-ja.txt
sample_src=$top/docs/sample.rva
feeds_src=$top/server/desktop/feeds.txt
lock=$top/scripts/win-libs.lock
dll_list=$top/scripts/windows-dlls.txt

die() { printf 'package: %s\n' "$*" >&2; exit 1; }

# The DLLs each program may import: Windows' own (the list says which and why).
[ -f "$dll_list" ] || die "no list of allowed DLLs $dll_list"
allowed_for() { sed 's/#.*//' "$dll_list" | awk -v p="$1" '{ for (i = 2; i <= NF; i++) if ($i == p) print $1 }'; }
allowed_dlls=$(allowed_for ranvista | tr '\n' ' ')
server_allowed_dlls=$(allowed_for ranvserve | tr '\n' ' ')
[ -n "$allowed_dlls" ] && [ -n "$server_allowed_dlls" ] || die "$dll_list names no DLL for ranvista or ranvserve"

# --- tools ---------------------------------------------------------------------------
tools=(cmake i686-w64-mingw32-g++-posix i686-w64-mingw32-objdump i686-w64-mingw32-strip iconv python3)
missing_tools() { local t; for t in "${tools[@]}"; do command -v "$t" >/dev/null 2>&1 || echo "$t"; done; }
if [ -n "$(missing_tools)" ]; then
  echo "package: missing $(missing_tools | tr '\n' ' ')- running scripts/setup.sh"
  "$top/scripts/setup.sh"
  [ -z "$(missing_tools)" ] || die "still missing after set-up: $(missing_tools | tr '\n' ' ')"
fi

# --- the version of the about box ------------------------------------------------------
version=$("$top/scripts/about-version.sh") || die "cannot read the version of the about box"
name=ranvista-$version
echo "package: $name"

# Checks that EXE is a 32-bit Windows GUI program importing only the DLLs in ALLOWED; sets dlls.
check_exe() {  # check_exe EXE ALLOWED PROGRAM
  local exe=$1 allowed=$2 dump d a ok foreign=""
  [ -s "$exe" ] || die "the build made no $exe"
  dump=$(i686-w64-mingw32-objdump -p "$exe") || die "objdump cannot read $exe"
  grep -q 'file format pei-i386' <<<"$dump" || die "$exe is not a 32-bit Windows program"
  grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]' <<<"$dump" || die "$exe is not a Windows GUI program"
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr -d '\r')
  [ -n "$dlls" ] || die "objdump lists no imported DLL of $exe"
  for d in $dlls; do
    ok=0
    for a in $allowed; do
      [ "${d,,}" = "${a,,}" ] && { ok=1; break; }
    done
    [ "$ok" = 1 ] || foreign="$foreign $d"
  done
  [ -z "$foreign" ] || die "$exe imports DLLs beyond the Windows DLLs it may use:$foreign (allowed: $allowed); link them statically, or add a DLL that every Windows has to $dll_list for $3"
}

# --- the program -------------------------------------------------------------------------
cmake -S "$top" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/i686-mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DRANVISTA_TESTS=OFF >/dev/null \
  || die "configuring the build in $tree failed"
cmake --build "$tree" --target ranvista -j "$(nproc)" || die "building ranvista.exe in $tree failed"
exe=$tree/ranvista.exe
check_exe "$exe" "$allowed_dlls" ranvista
exe_dlls=$dlls
# The guide says where a standard user's settings land: in the per-user virtual
# store, which Windows gives only to programs whose manifest names no execution level.
if LC_ALL=C grep -aq "<requestedExecutionLevel" "$exe"; then
  die "$exe has a manifest with requestedExecutionLevel, which turns off the virtual store the guide describes for ranvista.ini"
fi

# --- the news server of the desktop ----------------------------------------------------------
# As scripts/build.sh builds it: the libraries into the tree's winlibs/, the server beside them.
bash "$top/scripts/build-win-server.sh" "$tree" -DRANVSERVER_TESTS=OFF \
  || die "building ranvserve.exe in $tree/server-win failed"
# The zip's copy without the symbol tables and debugging sections that the static C and C++
# run-time libraries bring along (a quarter of the file).
mkdir -p "$tree/package-exe"
server_exe=$tree/package-exe/ranvserve.exe
i686-w64-mingw32-strip -o "$server_exe" "$tree/server-win/ranvserve.exe" \
  || die "cannot strip $tree/server-win/ranvserve.exe"
check_exe "$server_exe" "$server_allowed_dlls" ranvserve
server_dlls=$dlls

# --- the guide, the sample, the feeds list and the licences -----------------------------------------
# Each file of the zip is staged in files/ with the bytes it has in the zip.
stage=$tree/package
files=$stage/files
rm -rf "$stage"
mkdir -p "$files/licenses"
[ -f "$guide_src" ] || die "no guide $guide_src"
[ -f "$sample_src" ] || die "no sample launch file $sample_src"
[ -f "$feeds_src" ] || die "no example feeds list $feeds_src"

crlf() { LC_ALL=C sed 's/$/\r/'; }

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
crlf <"$stage/guide.cp932" >"$files/guide"

# A launch file is recognised by its first four bytes alone (a byte-order mark breaks it).
[ "$(head -c 4 "$sample_src")" = ".RVA" ] || die "$sample_src does not begin with .RVA"
LC_ALL=C sed 's/\r$//' "$sample_src" >"$stage/sample.lf"
[ -z "$(tail -c 1 "$stage/sample.lf")" ] || echo >>"$stage/sample.lf"
crlf <"$stage/sample.lf" >"$files/sample.rva"

# The feeds list: UTF-8, every line a comment, empty, or title<TAB>address[<TAB>keywords[<TAB>options]],
# the address a feed's or all: (the gathered channel).
LC_ALL=C sed 's/\r$//; 1s/^\xEF\xBB\xBF//' "$feeds_src" >"$stage/feeds.lf"
[ -z "$(tail -c 1 "$stage/feeds.lf")" ] || echo >>"$stage/feeds.lf"
iconv -f UTF-8 -t UTF-8 "$stage/feeds.lf" >/dev/null 2>&1 || die "$feeds_src is not UTF-8"
bad=$(grep -nvE $'^(#.*|[[:space:]]*|[^\t]*\t((https?|file)://[^[:space:]]+|all:)(\t.*)?)$' "$stage/feeds.lf" | head -n 1 || true)
[ -z "$bad" ] || die "$feeds_src line ${bad%%:*} is not title<TAB>address[<TAB>keywords[<TAB>options]]: ${bad#*:}"
grep -qE $'^[^#][^\t]*\t|^\t' "$stage/feeds.lf" || die "$feeds_src lists no feed"
{ printf '\xEF\xBB\xBF'; crlf <"$stage/feeds.lf"; } >"$files/feeds.txt"

# The libraries' copyright files, with the licence texts they name by their place on Debian
# systems, and a list of the source packages they were built from.
[ -f "$lock" ] || die "no lock file $lock"
for f in "$tree"/winlibs/licenses/*.txt; do
  [ -f "$f" ] || die "$tree/winlibs/licenses has no copyright files"
  lic=$(basename "$f")
  {
    cat "$f"
    for l in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$f" | sort -u); do
      [ -f "$l" ] || die "$f names $l, which this machine lacks"
      printf '\n\n========== %s ==========\n\n' "$(basename "$l")"
      cat "$l"
    done
  } | LC_ALL=C sed 's/\r$//' | crlf >"$files/licenses/$lic"
done
{
  echo "ranvserve.exe links these libraries statically. Each was built from Debian's source"
  echo "package of the version below, unchanged; the file of its name here holds its copyright"
  echo "and licence. The sources are those packages, as Debian's archive publishes them."
  echo
  awk '!/^#/ && NF == 3 { printf "  %-14s %s\n", $1, $2 }' "$lock"
} | crlf >"$files/licenses/README.txt"

# --- the zip ------------------------------------------------------------------------------
mkdir -p "$dist"
zip=$dist/$name-win32.zip
tmp=$dist/.$name-win32.zip.tmp
trap 'rm -f "$tmp"' EXIT
entries=("ranvista.exe=$exe" "ranvserve.exe=$server_exe" "feeds.txt=$files/feeds.txt"
         "はじめに.txt=$files/guide" "sample.rva=$files/sample.rva")
for f in "$files"/licenses/*; do entries+=("licenses/$(basename "$f")=$f"); done
python3 - "$tmp" "$name" "${entries[@]}" <<'EOF' || die "writing the zip failed"
# Writes the zip and reads it back. The guide's name is not ASCII: zipfile stores it
# in UTF-8 and sets the UTF-8 flag, which unzip tools and Windows' Explorer honour.
import sys
import time
import zipfile

out, folder = sys.argv[1:3]
entries = []
for arg in sys.argv[3:]:
    name, path = arg.split("=", 1)
    with open(path, "rb") as f:
        entries.append((name, f.read(), 0o755 if name.endswith(".exe") else 0o644))
stamp = time.localtime()[:6]


def add_folder(z, name):
    info = zipfile.ZipInfo(name + "/", date_time=stamp)
    info.external_attr = (0o40755 << 16) | 0x10  # a folder, for Unix and for Windows
    z.writestr(info, b"")


with zipfile.ZipFile(out, "w") as z:
    add_folder(z, folder)
    folders = set()
    for name, data, mode in entries:
        if "/" in name and name.rsplit("/", 1)[0] not in folders:
            folders.add(name.rsplit("/", 1)[0])
            add_folder(z, folder + "/" + name.rsplit("/", 1)[0])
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
echo "package: ranvista.exe imports $(echo $exe_dlls)"
echo "package: ranvserve.exe imports $(echo $server_dlls)"
