#!/usr/bin/env bash
# Fresh-machine check: makes a clean Debian 12 (bookworm) root with debootstrap,
# puts the repository's committed state (git archive of HEAD) into it and runs the
# README's two commands there under chroot, as root and without a display:
#
#   bash scripts/test.sh        then        bash scripts/demo.sh 20
#
# and then the packaging, bash scripts/package.sh, so that the download is made on a
# fresh machine too; an install step the project's scripts miss shows up as a failure here.
# Needs root on a Debian/Ubuntu host; installs debootstrap on the host when it is
# missing (the check's own tool, not something users of ranvista need).
#
#   fresh-machine-check.sh [ROOT]      ROOT defaults to build-fresh/root
#
# Environment:
#   FRESH_MIRROR   Debian mirror (default: the one the host's apt uses)
#   FRESH_VARIANT  debootstrap variant (default minbase: essential packages and apt only)
#   FRESH_REUSE=1  unpack the base system saved by an earlier run (build-fresh/base-*.tar)
#                  instead of running debootstrap again
#   FRESH_SECONDS  seconds of the demo (default 20)
#
# The log of each step is in build-fresh/logs/, the demo's screenshots are copied to
# build-fresh/screenshots/, the zip of the packaging to build-fresh/dist/, and a summary
# is printed at the end.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
fresh=$top/build-fresh
root=${1:-$fresh/root}
mkdir -p "$(dirname "$root")"
root=$(cd "$(dirname "$root")" && pwd)/$(basename "$root")
suite=bookworm
variant=${FRESH_VARIANT:-minbase}
seconds=${FRESH_SECONDS:-20}
logs=$fresh/logs
base_tar=$fresh/base-$suite-$variant.tar
inside=/root/ranvista   # where the repository goes inside the root

say() { printf '\n== fresh-machine-check: %s\n' "$*"; }
die() { printf 'fresh-machine-check: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "must run as root (debootstrap, mount and chroot need it)"
case "$root" in
  /|/usr|/usr/*|/etc|/etc/*|/home|/root|/bin|/sbin|/lib*|/var|/boot) die "refusing root folder $root" ;;
esac
git -C "$top" rev-parse --verify HEAD >/dev/null 2>&1 || die "$top is not a git work tree with a commit"

# --- the host's tools --------------------------------------------------------------
if ! command -v debootstrap >/dev/null 2>&1; then
  say "debootstrap is missing on this host; installing it (needed only by this check)"
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap
fi

# --- the mirror the host's apt uses --------------------------------------------------
host_mirror() {
  local f uri
  # deb822 files first (Debian 12's default), then one-line sources.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk '
      /^[[:space:]]*$/ { if (u != "" && s ~ /(^| )'"$suite"'( |$)/) { print u; exit } u=""; s=""; next }
      tolower($1) == "uris:"   { u=$2 }
      tolower($1) == "suites:" { $1=""; s=$0 " " }
      END { if (u != "" && s ~ /(^| )'"$suite"'( |$)/) print u }' "$f" | grep -v -- '-security' | head -n1)
    [ -n "$uri" ] && { echo "$uri"; return; }
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    uri=$(awk '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i+1) == "'"$suite"'") { print $i; exit } }' "$f")
    [ -n "$uri" ] && { echo "$uri"; return; }
  done
  echo http://deb.debian.org/debian
}
mirror=${FRESH_MIRROR:-$(host_mirror)}

# --- mounts, processes and clean-up ------------------------------------------------
mounted=()
mounts_under_root() { awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts; }

# Ends the processes started inside the root (Xvfb, wineserver, lighttpd, ...).
end_root_processes() {
  local p r any=0 round
  for round in 1 2 3 4 5 6 7 8 9 10; do
    any=0
    for p in /proc/[0-9]*; do
      r=$(readlink "$p/root" 2>/dev/null) || continue
      if [ "$r" = "$root" ]; then
        any=1
        if [ "$round" -lt 5 ]; then kill -TERM "${p#/proc/}" 2>/dev/null || true
        else kill -KILL "${p#/proc/}" 2>/dev/null || true; fi
      fi
    done
    [ "$any" -eq 0 ] && return 0
    sleep 0.5
  done
}

unmount_all() {
  local i m
  end_root_processes
  for (( i=${#mounted[@]}-1; i>=0; i-- )); do
    m=${mounted[i]}
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "fresh-machine-check: cannot unmount $m" >&2
  done
  mounted=()
  # Anything else still mounted below the root (in reverse order of depth).
  for m in $(mounts_under_root | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || echo "fresh-machine-check: cannot unmount $m" >&2
  done
}
trap unmount_all EXIT
trap 'exit 130' INT TERM HUP

do_mount() {  # do_mount TARGET MOUNT-ARGS...
  local target=$root$1; shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}

mount_all() {
  do_mount /proc -t proc proc
  do_mount /sys --bind /sys
  mount -o remount,bind,ro "$root/sys" 2>/dev/null || true
  do_mount /dev --bind /dev
  do_mount /dev/pts --bind /dev/pts
  do_mount /dev/shm -t tmpfs -o mode=1777 tmpfs
  do_mount /tmp -t tmpfs -o mode=1777 tmpfs
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

# Runs a command inside the root as a fresh root login would: no display, the
# root's own PATH and HOME, nothing else from this shell's environment.
in_root() {
  chroot "$root" /usr/bin/env -i \
    HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "$1"
}

# Runs a step with every line of its output stamped with the seconds since the step began.
stamped() {  # stamped LOG COMMAND
  local log=$1 cmd=$2 t0 rc
  t0=$(date +%s)
  set +e
  in_root "$cmd" 2>&1 | while IFS= read -r line; do
    printf -v now '%(%s)T' -1
    printf '%5d %s\n' "$(( now - t0 ))" "$line"
  done | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  return "$rc"
}

# --- a clean root ------------------------------------------------------------------
mkdir -p "$fresh" "$logs"
if [ -n "$(mounts_under_root)" ]; then
  die "something is still mounted below $root; unmount it first"
fi
if [ -e "$root" ]; then
  say "removing the previous root $root"
  rm -rf --one-file-system "$root"
fi
mkdir -p "$root"

t_start=$(date +%s)
if [ "${FRESH_REUSE:-0}" = 1 ] && [ -f "$base_tar" ]; then
  say "unpacking the base system saved in $base_tar"
  tar -C "$root" -xpf "$base_tar"
  how="unpacked from $(basename "$base_tar")"
else
  say "debootstrap $suite ($variant) from $mirror into $root"
  if ! debootstrap --variant="$variant" "$suite" "$root" "$mirror" >"$logs/debootstrap.log" 2>&1; then
    tail -n 30 "$logs/debootstrap.log" >&2
    die "debootstrap failed (log: $logs/debootstrap.log)"
  fi
  tar -C "$root" -cpf "$base_tar" .
  how="debootstrap --variant=$variant"
fi
t_debootstrap=$(( $(date +%s) - t_start ))

# The root's apt uses the same mirror, with the updates and security suites a
# fresh install has.
case "$mirror" in
  */debian|*/debian/) security=${mirror%/debian*}/debian-security ;;
  *) security=http://deb.debian.org/debian-security ;;
esac
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
# What an installed system has and debootstrap does not write: the host name and
# the loopback names in /etc/hosts (without them "localhost" does not resolve).
echo "ranvista-fresh" >"$root/etc/hostname"
cat >"$root/etc/hosts" <<EOF
127.0.0.1	localhost
127.0.1.1	ranvista-fresh
::1		localhost ip6-localhost ip6-loopback
ff02::1		ip6-allnodes
ff02::2		ip6-allrouters
EOF

# --- the repository's committed state ----------------------------------------------
commit=$(git -C "$top" rev-parse HEAD)
say "copying the committed state $commit (git archive HEAD) to $inside"
mkdir -p "$root$inside"
git -C "$top" archive --format=tar HEAD | tar -C "$root$inside" -xf -

mount_all

# --- the README's two commands -----------------------------------------------------
say "running 'bash scripts/test.sh' inside the root (log: $logs/test.log)"
test_rc=0
stamped "$logs/test.log" "cd $inside && bash scripts/test.sh" || test_rc=$?

say "running 'bash scripts/demo.sh $seconds' inside the root without a display (log: $logs/demo.log)"
# The root shares the host's network: a news server already on the demo's port
# would answer in place of the one the demo starts.
port_note=""
if (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null; then
  port_note="(something on the host already listened on 127.0.0.1:8765 when the demo began)"
  echo "fresh-machine-check: warning: $port_note" >&2
fi
demo_rc=0
stamped "$logs/demo.log" "cd $inside && unset DISPLAY && bash scripts/demo.sh $seconds" || demo_rc=$?

shots_in=$root$inside/build/screenshots
rm -rf "$fresh/screenshots"
mkdir -p "$fresh/screenshots"
shots=0
if [ -d "$shots_in" ]; then
  for f in "$shots_in"/*.png; do
    [ -s "$f" ] || continue
    cp "$f" "$fresh/screenshots/"
    shots=$((shots + 1))
  done
fi

say "running 'bash scripts/package.sh' inside the root (log: $logs/package.log)"
package_rc=0
stamped "$logs/package.log" "cd $inside && bash scripts/package.sh" || package_rc=$?
rm -rf "$fresh/dist"
mkdir -p "$fresh/dist"
zips=0
for f in "$root$inside"/dist/*.zip; do
  [ -s "$f" ] || continue
  cp "$f" "$fresh/dist/"
  zips=$((zips + 1))
done

unmount_all

# --- the summary -------------------------------------------------------------------
# The phases of a step, from its stamped log: set-up until the first line of cmake,
# the build until its last line (before ctest's "Test project"), then the rest
# (the tests, or the demo's run).
phase_times() {
  awk '
    { last = $1 }
    $0 ~ /^ *[0-9]+ Test project / { t = 1 }
    !t && ($2 == "--" || $2 ~ /^\[/) { if (!seen) { b = $1; seen = 1 } e = $1 }
    END {
      if (!seen) { b = last; e = last }
      printf "%d %d %d %d\n", b, e - b, last - e, last
    }' "$1"
}
read -r s_setup s_build s_tests s_total < <(phase_times "$logs/test.log")
read -r d_setup d_build d_run d_total < <(phase_times "$logs/demo.log")
ctest_summary=$(sed -n 's/^ *[0-9]* //; /tests passed/p; /The following tests FAILED/,$p' "$logs/test.log" \
  | head -n 40 | sed '2,$s/^/                /')
demo_line=$(sed -n 's/^ *[0-9]* //; /ranvista.exe ended with/p' "$logs/demo.log" | tail -n1)
package_line=$(sed -n 's/^ *[0-9]* //; /^package: wrote /p' "$logs/package.log" | tail -n1)
package_time=$(awk '{ last = $1 } END { print last + 0 }' "$logs/package.log")

cat <<EOF | tee "$fresh/summary.txt"

fresh-machine check of ranvista $commit
  root:         $root (Debian $suite, $how, mirror $mirror)
  base system:  ${t_debootstrap}s
  test.sh:      exit code $test_rc in ${s_total}s (set-up ${s_setup}s, build ${s_build}s, tests ${s_tests}s)
  ctest:        ${ctest_summary:-no ctest summary in the log}
  demo.sh $seconds:   exit code $demo_rc in ${d_total}s (set-up ${d_setup}s, build ${d_build}s, run ${d_run}s)
                ${demo_line:-no closing line from demo.sh} $port_note
  screenshots:  $shots copied to $fresh/screenshots
  package.sh:   exit code $package_rc in ${package_time}s
                ${package_line:-no zip written}; $zips copied to $fresh/dist
  logs:         $logs
EOF

[ "$test_rc" -eq 0 ] && [ "$demo_rc" -eq 0 ] && [ "$shots" -gt 0 ] && [ "$package_rc" -eq 0 ] && [ "$zips" -gt 0 ]
