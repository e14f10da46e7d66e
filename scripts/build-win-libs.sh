#!/usr/bin/env bash
# Cross-builds the static libraries of the Windows desktop server (i686-w64-mingw32) from
# Debian's source packages, at the versions pinned in scripts/win-libs.lock, with the project's
# toolchain file (cmake/i686-mingw.cmake).
#
#   build-win-libs.sh           build what is missing or out of date; prints the prefix
#   build-win-libs.sh --check   that, then link a test program against all of them, check that
#                               it imports only Windows' own DLLs (scripts/windows-dlls.txt)
#                               and run it under Wine
#
# The prefix is ${RANVISTA_BUILD:-build}/winlibs, with include/, lib/*.a and lib/pkgconfig/
# (zlib, expat, sqlite3, libcurl, uchardet, gumbo), and licenses/ (each package's copyright file).
# There are static libraries only, so link with the static flags of the .pc files, whose
# Libs.private name the Windows libraries each one needs:
#   PKG_CONFIG_LIBDIR=PREFIX/lib/pkgconfig pkg-config --static --cflags --libs libcurl expat ...
# In CMake: set ENV{PKG_CONFIG_LIBDIR} to PREFIX/lib/pkgconfig, pkg_check_modules(X REQUIRED ...)
# and link ${X_STATIC_LDFLAGS} (an IMPORTED_TARGET carries the non-static flags only); Cflags
# hold the defines that static linking needs (CURL_STATICLIB, XML_STATIC).
#
# Sources come from `apt-get source`, with deb-src entries derived from the machine's own apt
# sources into a private apt folder under RANVISTA_BUILD/winlibs-src, so the system's apt state
# is left alone. Each .dsc is checked against its sha256 in the lock file; apt checks the files
# against the signed archive index and dpkg-source checks the tarballs against the .dsc.
# A stamp per library (PREFIX/stamps/NAME) records its lock line and the way it was built: a
# library is built again only when either changed, so a second run does nothing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${RANVISTA_BUILD:-$top/build}
prefix=$build/winlibs
work=$build/winlibs-src
lock=$top/scripts/win-libs.lock
check_src=$top/scripts/win-libs-check.cpp
dll_list=$top/scripts/windows-dlls.txt
toolchain=$top/cmake/i686-mingw.cmake
host=i686-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
jobs=$(nproc)

die() { printf 'build-win-libs: %s\n' "$*" >&2; exit 1; }

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  *) die "unknown argument '$1' (usage: build-win-libs.sh [--check])" ;;
esac

# --- tools -------------------------------------------------------------------------------------
missing=""
for t in "$cc" "$cxx" "$host-ar" "$host-objdump" cmake make gcc apt-get dpkg-source tclsh \
         pkg-config python3 sha256sum flock; do
  command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
done
[ -z "$missing" ] || die "missing tools:$missing (scripts/setup.sh installs them)"
[ -f "$dll_list" ] || die "no list of allowed DLLs $dll_list"
[ -f "$toolchain" ] || die "no toolchain file $toolchain"

# --- the lock file -----------------------------------------------------------------------------
[ -f "$lock" ] || die "no lock file $lock"
names=()
declare -A version sum lockline
while read -r n v s rest; do
  case "$n" in "" | \#*) continue ;; esac
  [ -n "$s" ] && [ -z "$rest" ] || die "$lock: the line for '$n' is not 'package version sha256'"
  [[ "$s" =~ ^[0-9a-f]{64}$ ]] || die "$lock: '$s' for $n is not a sha256"
  [[ "$n" =~ ^[a-z0-9][a-z0-9.+-]+$ ]] || die "$lock: '$n' is not a source package name"
  [[ "$v" =~ ^([0-9]+:)?[0-9A-Za-z.+~-]+$ ]] || die "$lock: '$v' for $n is not a Debian version"
  names+=("$n")
  version[$n]=$v
  sum[$n]=$s
  lockline[$n]="$n $v $s"
done <"$lock"
[ "${#names[@]}" -gt 0 ] || die "$lock names no package"

# --- the recipes -------------------------------------------------------------------------------
# Each runs in its own shell with its output in a log; $src is the unpacked source package,
# $b an empty build folder, $upstream the upstream version.

cmake_lib() {  # cmake_lib SOURCE_DIR ARGS...: configure $b for a static Release build
  local dir=$1
  shift
  cmake -S "$dir" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
}

pc() {  # pc NAME: writes PREFIX/lib/pkgconfig/NAME.pc from the fields on standard input
  { printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\n' "$prefix"; cat; } \
    >"$prefix/lib/pkgconfig/$1.pc"
}

compile_c() {  # compile_c LIBRARY FLAGS... -- FILES...: compiles C files in parallel into $b/LIBRARY
  local lib=$1 flags=() f
  shift
  while [ "$1" != -- ]; do flags+=("$1"); shift; done
  shift
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'f=$1; shift; o=$(basename "$f" .c).o; "$@" -c "$f" -o "$o"' sh {} "$cc" "${flags[@]}"
  rm -f "$lib"
  for f in "$@"; do printf '%s\n' "$(basename "${f%.c}").o"; done | xargs "$host-ar" rcs "$lib"
}

build_zlib() {
  # The library's own files, with the flags of its Windows makefile (which Debian's tarball lacks).
  cd "$b"
  compile_c libz.a -O3 -Wall -I"$src" -- \
    "$src"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
  install -m 644 "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  install -m 644 "$b/libz.a" "$prefix/lib/"
  pc zlib <<EOF
Name: zlib
Description: zlib compression library
Version: $upstream
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

build_expat() {
  # Debian's build adds XML_GE=1 (the guards against entity amplification) and, through its
  # configure, gives XML_DTD and XML_NS the value 1, which its security fixes test for.
  cmake_lib "$src/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
    -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_DTD=ON -DEXPAT_NS=ON \
    -DCMAKE_C_FLAGS="-DXML_GE=1"
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/; s/^#define XML_NS$/#define XML_NS 1/' "$b/expat_config.h"
  grep -qx '#define XML_DTD 1' "$b/expat_config.h" || { echo "expat_config.h: no XML_DTD 1"; return 1; }
  cmake --build "$b" -j "$jobs"
  install -m 644 "$src/expat/lib/expat.h" "$src/expat/lib/expat_external.h" "$prefix/include/"
  install -m 644 "$b/libexpat.a" "$prefix/lib/"
  # Without XML_STATIC the header declares the functions as imported from a DLL.
  pc expat <<EOF
Name: expat
Description: expat XML parser
Version: $upstream
Libs: -L\${libdir} -lexpat
Cflags: -I\${includedir} -DXML_STATIC
EOF
}

build_sqlite3() {
  # The amalgamation is generated by host tools (lemon, tclsh), then compiled for Windows with
  # the options of Debian's own build, so the database behaves as the Linux library does.
  (cd "$b" && CC=gcc "$src/configure" --disable-tcl --disable-readline --disable-shared && make sqlite3.c)
  local defs=(
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
    -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
    -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
    -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
    -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_MATH_FUNCTIONS
  )
  "$cc" -O2 -fno-strict-aliasing "${defs[@]}" -c "$b/sqlite3.c" -o "$b/sqlite3.o"
  rm -f "$b/libsqlite3.a"
  "$host-ar" rcs "$b/libsqlite3.a" "$b/sqlite3.o"
  install -m 644 "$b/sqlite3.h" "$b/sqlite3ext.h" "$prefix/include/"
  install -m 644 "$b/libsqlite3.a" "$prefix/lib/"
  pc sqlite3 <<EOF
Name: SQLite
Description: SQL database engine
Version: $upstream
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_curl() {
  # TLS from Windows (Schannel) and nothing else beyond zlib for gzip and deflate bodies; host
  # names beyond ASCII through Windows' IdnToAscii (normaliz.dll), as libidn2 does on Linux.
  cmake_lib "$src" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_ENABLE_EXPORT_TARGET=OFF -DPICKY_COMPILER=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_WINDOWS_SSPI=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF \
    -DCURL_USE_BEARSSL=OFF -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=ON \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_THREADED_RESOLVER=ON
  cmake --build "$b" -j "$jobs" --target libcurl
  mkdir -p "$prefix/include/curl"
  install -m 644 "$src"/include/curl/*.h "$prefix/include/curl/"
  install -m 644 "$b/lib/libcurl.a" "$prefix/lib/"
  # The Windows libraries are the ones curl's own build links (its libcurl.pc), less zlib,
  # which comes in through Requires.private, and the compiler's own run-time libraries.
  local winlibs
  winlibs=$(sed -n 's/^Libs.private: *//p' "$b/libcurl.pc" | tr ' ' '\n' \
            | grep -Ex -- '-l[A-Za-z0-9_]+' \
            | grep -Evx -- '-l(z|mingw32|mingwex|moldname|gcc|gcc_eh|pthread|msvcrt|kernel32|user32|shell32)' \
            | awk '!seen[$0]++' | tr '\n' ' ')
  [ -n "$winlibs" ] || { echo "curl's libcurl.pc names no Windows library"; return 1; }
  pc libcurl <<EOF
Name: libcurl
Description: Library to transfer files with ftp, http, etc.
Version: $upstream
Requires.private: zlib
Libs: -L\${libdir} -lcurl
Libs.private: ${winlibs% }
Cflags: -I\${includedir} -DCURL_STATICLIB
EOF
}

build_uchardet() {
  # As on amd64, with SSE2 arithmetic: the detector's confidences depend on float rounding.
  cmake_lib "$src" -DBUILD_BINARY=OFF -DTARGET_ARCHITECTURE=x86 -DCHECK_SSE2=ON
  cmake --build "$b" -j "$jobs" --target libuchardet
  grep -q -- '-mfpmath=sse' "$b/CMakeCache.txt" "$b"/src/CMakeFiles/libuchardet.dir/flags.make \
    || { echo "uchardet is not built with SSE2 arithmetic"; return 1; }
  mkdir -p "$prefix/include/uchardet"
  install -m 644 "$src/src/uchardet.h" "$prefix/include/uchardet/"
  install -m 644 "$b/src/libuchardet.a" "$prefix/lib/"
  pc uchardet <<EOF
Name: uchardet
Description: An encoding detector library ported from Mozilla
Version: $upstream
Libs: -L\${libdir} -luchardet
Libs.private: -lstdc++
Cflags: -I\${includedir}/uchardet -I\${includedir}
EOF
}

build_gumbo_parser() {
  # A handful of C99 files with no configuration: compiled directly.
  cd "$b"
  compile_c libgumbo.a -std=gnu99 -O2 -Wall -I"$src/src" -- "$src"/src/*.c
  install -m 644 "$src/src/gumbo.h" "$src/src/tag_enum.h" "$prefix/include/"
  install -m 644 "$b/libgumbo.a" "$prefix/lib/"
  pc gumbo <<EOF
Name: Gumbo
Description: A fully-compliant HTML5 parser.
Version: $upstream
Libs: -L\${libdir} -lgumbo
Cflags: -I\${includedir}
EOF
}

# What a library is built against, which the lock file must list before it.
declare -A deps=([curl]=zlib)
seen=" "
for n in "${names[@]}"; do
  declare -F "build_${n//-/_}" >/dev/null || die "$lock names $n, which this script has no recipe for"
  [ -z "${deps[$n]:-}" ] || [[ "$seen" == *" ${deps[$n]} "* ]] || die "$lock must list ${deps[$n]} before $n"
  seen="$seen$n "
done

# --- what is out of date ------------------------------------------------------------------------
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/stamps" "$prefix/licenses" "$work/logs"
exec 9>"$work/lock"
if ! flock -n 9; then
  echo "build-win-libs: waiting for another build of $prefix"
  flock 9
fi

compiler_id=$("$cc" --version | head -n 1)
declare -A stamp
for n in "${names[@]}"; do
  # The lock line, the recipe, the compiler, and what the library is built against.
  stamp[$n]=$(
    printf '%s\n' "${lockline[$n]}" "$compiler_id"
    declare -f "build_${n//-/_}" cmake_lib compile_c pc | sha256sum
    sha256sum <"$toolchain"
    [ -z "${deps[$n]:-}" ] || printf '%s\n' "${stamp[${deps[$n]}]}"
  )
done
todo=()
for n in "${names[@]}"; do
  if [ ! -f "$prefix/stamps/$n" ] || [ "$(cat "$prefix/stamps/$n")" != "${stamp[$n]}" ]; then
    todo+=("$n")
  fi
done

# --- the sources ----------------------------------------------------------------------------------
aptdir=$work/apt
dl=$work/downloads
apt_opts=(
  -o Dir::Etc::SourceList="$aptdir/sources.list"
  -o Dir::Etc::SourceParts="$aptdir/sources.list.d"
  -o Dir::State::Lists="$aptdir/lists"
  -o Dir::Cache="$aptdir/cache"
)
# As root apt hands downloads to an unprivileged user, who may not write to this tree.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)

# One-line entries: each "deb" line becomes the same line with "deb-src".
derive_list() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    [[ "$line" =~ ^[[:space:]]*deb[[:space:]] ]] || continue
    printf '%s\n' "${line/deb/deb-src}"
  done <"$1"
}
# deb822 stanzas: each enabled one whose Types has "deb" is copied with "Types: deb-src".
derive_sources() {
  awk '
    function flush() {
      if (n && deb && enabled) { print "Types: deb-src"; for (i = 1; i <= n; i++) print body[i]; print "" }
      n = 0; deb = 0; enabled = 1; skip = 0
    }
    BEGIN { n = 0; deb = 0; enabled = 1 }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (!skip) body[++n] = $0; next }
    {
      field = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
      skip = 0
      if (field == "types") { if (value ~ /(^|[ \t])deb([ \t]|$)/) deb = 1; skip = 1; next }
      if (field == "enabled" && tolower(value) ~ /no/) enabled = 0
      body[++n] = $0
    }
    END { flush() }' "$1"
}

apt_ready=0
prepare_apt() {
  [ "$apt_ready" = 0 ] || return 0
  rm -rf "$aptdir/sources.list.d"
  mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial" "$dl"
  : >"$aptdir/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && derive_list "$f" >>"$aptdir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && derive_sources "$f" >>"$aptdir/sources.list.d/derived.sources"
  done
  [ -s "$aptdir/sources.list" ] || [ -s "$aptdir/sources.list.d/derived.sources" ] \
    || die "the machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/) have no deb entry to derive deb-src entries from"
  # An index that fails (a third-party archive without sources) is reported by apt-get source
  # below if it was the one needed.
  if ! apt-get "${apt_opts[@]}" update -q >"$work/logs/apt-update.log" 2>&1; then
    echo "build-win-libs: apt-get update reported errors (see $work/logs/apt-update.log)" >&2
  fi
  apt_ready=1
}

fetch() {  # fetch NAME: downloads and checks the source package, unpacks it into $work/NAME
  local n=$1 v=${version[$1]} log=$work/logs/$1-fetch.log
  local dsc=$dl/${n}_${v#*:}.dsc
  prepare_apt
  if ! (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only --only-source -q "$n=$v") >"$log" 2>&1; then
    die "apt-get source $n=$v failed: $(grep -E '^(E|W):' "$log" | head -n 3 | tr '\n' ' ')(log: $log; is $v still in the archive? then update $lock)"
  fi
  [ -f "$dsc" ] || die "apt-get source $n=$v left no $dsc (log: $log)"
  local got
  got=$(sha256sum "$dsc" | cut -d ' ' -f 1)
  [ "$got" = "${sum[$n]}" ] || die "$dsc has sha256 $got, but $lock pins ${sum[$n]}: not the source package the lock names"
  rm -rf "${work:?}/$n"
  dpkg-source -x "$dsc" "$work/$n" >>"$log" 2>&1 \
    || die "dpkg-source cannot unpack $dsc: $(grep -E 'error' "$log" | head -n 2 | tr '\n' ' ')(log: $log)"
}

run_recipe() {  # run_recipe NAME: builds and installs one library, then writes its stamp
  local n=$1 log=$work/logs/$1-build.log
  rm -f "$prefix/stamps/$n"
  local v=${version[$n]#*:}
  v=${v%-*}
  v=${v%%+*}
  # In the background, so that a failing step stops the recipe (a subshell tested with ||
  # would ignore set -e).
  (
    set -euo pipefail
    src=$work/$n
    b=$work/$n-build
    upstream=${v%.dfsg}
    rm -rf "$b"
    mkdir -p "$b"
    "build_${n//-/_}"
  ) >"$log" 2>&1 &
  wait $! || { tail -n 25 "$log" >&2; die "building $n ${version[$n]} failed (log: $log)"; }
  install -m 644 "$work/$n/debian/copyright" "$prefix/licenses/$n.txt"
  printf '%s\n' "${stamp[$n]}" >"$prefix/stamps/$n"
  # The unpacked tree and the objects are made anew by the next build (the downloads stay).
  rm -rf "${work:?}/$n" "${work:?}/$n-build"
}

check_program() {  # links the test program, checks its imports and, with --check, runs it
  local exe=$work/check/win-libs-check.exe log=$work/logs/check.log dlls allowed foreign d
  mkdir -p "$work/check"
  local flags
  flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" pkg-config --static --cflags --libs \
          zlib expat sqlite3 libcurl uchardet gumbo 2>"$log") || die "pkg-config cannot read the .pc files in $prefix: $(cat "$log")"
  # shellcheck disable=SC2086
  "$cxx" -O2 -o "$exe" "$check_src" $flags -static -static-libgcc -static-libstdc++ >"$log" 2>&1 \
    || { tail -n 20 "$log" >&2; die "the test program does not link against the libraries (log: $log)"; }
  dlls=$("$host-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  # The libraries are the news server's: they may import what it may (the list's ranvserve lines).
  allowed=$(sed 's/#.*//' "$dll_list" | awk '{ for (i = 2; i <= NF; i++) if ($i == "ranvserve") print $1 }')
  foreign=""
  for d in $dlls; do
    grep -Fqxi -- "$d" <<<"$allowed" || foreign="$foreign $d"
  done
  [ -z "$foreign" ] || die "the test program imports DLLs that are not Windows' own:$foreign (allowed: see $dll_list)"
  echo "build-win-libs: the test program imports $(echo $dlls)"
  printf '%s\n' "$all_stamps" >"$prefix/stamps/.linked"
  [ "$check" = 1 ] || return 0
  # One gzip-encoded answer on loopback over HTTP, for curl's sockets, resolver and decoding,
  # and one over TLS with a certificate made for the check, for Schannel (by name: this curl
  # matches a certificate's DNS names only, not its IP addresses).
  local port_file=$work/check/port server rc=0 ports
  rm -f "$port_file"
  command -v openssl >/dev/null || die "the check needs openssl for its TLS certificate (scripts/setup.sh installs it)"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost -keyout "$work/check/key.pem" -out "$work/check/cert.pem" \
    >"$work/logs/check-cert.log" 2>&1 || die "openssl cannot make the check's certificate: $(cat "$work/logs/check-cert.log")"
  python3 - "$port_file" "$work/check/cert.pem" "$work/check/key.pem" >"$work/logs/check-server.log" 2>&1 <<'EOF' &
import gzip, http.server, os, ssl, sys, threading

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if "gzip" not in self.headers.get("Accept-Encoding", ""):
            self.send_error(406, "no gzip in Accept-Encoding")
            return
        data = gzip.compress(b"curl gzip transfer")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

plain = http.server.HTTPServer(("127.0.0.1", 0), Handler)
tls = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
tls.socket = context.wrap_socket(tls.socket, server_side=True)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write("%d %d\n" % (plain.server_address[1], tls.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
threads = []
for server in (plain, tls):
    server.timeout = 60
    threads.append(threading.Thread(target=server.handle_request))
    threads[-1].start()
for t in threads:
    t.join()
EOF
  server=$!
  for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
  [ -s "$port_file" ] || { kill "$server" 2>/dev/null; die "the test's HTTP server did not start: $(cat "$work/logs/check-server.log")"; }
  read -r -a ports <"$port_file" || true
  (cd "$work/check" && RANVISTA_BUILD=$build "$top/scripts/wine-env.sh" run "$exe" \
     "http://127.0.0.1:${ports[0]}/feed" "https://localhost:${ports[1]}/feed" cert.pem) \
     >"$work/logs/check-run.log" 2>&1 || rc=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  [ "$rc" = 0 ] || { cat "$work/logs/check-run.log" >&2; die "the test program failed under Wine"; }
  tr -d '\r' <"$work/logs/check-run.log" | grep -qx 'all libraries work' \
    || { cat "$work/logs/check-run.log" >&2; die "the test program did not finish under Wine"; }
  echo "build-win-libs: the test program runs under Wine"
}

# The test program is linked again after any build, and until it once linked and passed.
all_stamps=$(for n in "${names[@]}"; do printf '%s\n' "${stamp[$n]}"; done | sha256sum)
linked=0
[ -f "$prefix/stamps/.linked" ] && [ "$(cat "$prefix/stamps/.linked")" = "$all_stamps" ] && linked=1

if [ "${#todo[@]}" -gt 0 ]; then
  for n in "${todo[@]}"; do fetch "$n"; done
  # The libraries build side by side; one that others need builds first in their chain.
  needed=" "
  for n in "${todo[@]}"; do [ -z "${deps[$n]:-}" ] || needed="$needed${deps[$n]} "; done
  pids=()
  for n in "${todo[@]}"; do
    [[ "$needed" != *" $n "* ]] || continue
    if [ -n "${deps[$n]:-}" ] && [[ " ${todo[*]} " == *" ${deps[$n]} "* ]]; then
      (run_recipe "${deps[$n]}" && run_recipe "$n") &
    else
      (run_recipe "$n") &
    fi
    pids+=($!)
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  [ "$failed" = 0 ] || exit 1
  check_program
elif [ "$check" = 1 ] || [ "$linked" = 0 ]; then
  check_program
fi
echo "$prefix"
