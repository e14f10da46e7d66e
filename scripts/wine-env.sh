#!/usr/bin/env bash
# The project's Wine environment: its own prefix in the build tree, the Japanese
# locale (code page 932), and one Xvfb display with Wine's virtual desktop.
#
#   wine-env.sh run PROGRAM [ARGS...]   run a Windows program (the ctest emulator)
#   wine-env.sh exec COMMAND [ARGS...]  run a Linux command inside the environment
#   wine-env.sh start | stop            bring the session (Xvfb, wineserver, keep-alive) up / down
#   wine-env.sh --make-locale           make ja_JP.UTF-8 in the build tree when the system lacks it
#   wine-env.sh --make-prefix           create and configure the Wine prefix
#
# RANVISTA_SCREEN gives the Xvfb screen of 'start' (default 1024x768x24).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RANVISTA_BUILD:-$top/build}
session=$build/wine-session

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Wine's ANSI code page follows the locale: ja_JP gives 932. Where the system
# has no such locale, one made in the build tree is used.
if ! LC_ALL=C locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  export LOCPATH=$build/locale
fi
{ export LC_ALL=ja_JP.UTF-8; } 2>/dev/null  # bash itself cannot load a locale from LOCPATH
unset LANGUAGE
# A session that 'start' brought up gives its display to every later run.
if [ -f "$session/display" ] && [ -f "$session/xvfb.pid" ] && kill -0 "$(cat "$session/xvfb.pid")" 2>/dev/null; then
  export DISPLAY=$(cat "$session/display")
fi

make_locale() {
  [ -z "${LOCPATH:-}" ] && return 0
  [ -d "$LOCPATH/ja_JP.UTF-8" ] && return 0
  mkdir -p "$LOCPATH"
  # localedef exits 1 on harmless warnings; the folder is what counts.
  localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" || true
  [ -d "$LOCPATH/ja_JP.UTF-8" ] || { echo "wine-env: cannot make the ja_JP.UTF-8 locale" >&2; exit 1; }
}

reg_add() { wine reg add "$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null 2>&1; }

configure_prefix() {
  # Wine draws captions, frames and menus itself inside one virtual desktop.
  reg_add 'HKCU\Software\Wine\Explorer' Desktop Default
  reg_add 'HKCU\Software\Wine\Explorer\Desktops' Default 1024x768
  # Menus, captions and dialogs ask for fonts without Japanese glyphs.
  local f
  for f in 'MS Shell Dlg' 'MS Shell Dlg 2' 'Tahoma' 'MS Sans Serif' 'MS UI Gothic' 'ＭＳ ゴシック'; do
    reg_add 'HKCU\Software\Wine\Fonts\Replacements' "$f" 'VL Gothic'
  done
  reg_add 'HKCU\Software\Wine\Fonts\Replacements' 'ＭＳ Ｐゴシック' 'VL PGothic'
  # Caption buttons are drawn with Marlett, which Wine ships but does not always find.
  if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  fi
  # No message box for a crashing test program: it ends and the test fails.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
}

make_prefix() {
  make_locale
  if [ ! -f "$WINEPREFIX/.ranvista-configured" ]; then
    mkdir -p "$WINEPREFIX"
    echo "wine-env: creating the Wine prefix in $WINEPREFIX"
    DISPLAY= wineboot -i </dev/null >/dev/null 2>&1
    DISPLAY= configure_prefix </dev/null
    wineserver -w
    touch "$WINEPREFIX/.ranvista-configured"
  fi
}

start_session() {
  make_prefix
  mkdir -p "$session"
  if [ -z "${DISPLAY:-}" ] || [ ! -f "$session/xvfb.pid" ]; then
    local out=$session/display.out
    : > "$out"
    Xvfb -displayfd 3 -screen 0 "${RANVISTA_SCREEN:-1024x768x24}" -nolisten tcp 3>"$out" >/dev/null 2>&1 &
    echo $! > "$session/xvfb.pid"
    local i
    for i in $(seq 1 100); do
      [ -s "$out" ] && break
      sleep 0.1
    done
    [ -s "$out" ] || { echo "wine-env: Xvfb did not start" >&2; exit 1; }
    echo ":$(tr -d '[:space:]' < "$out")" > "$session/display"
    export DISPLAY=$(cat "$session/display")
  fi
  wineserver -p || true   # fails when the session's server already runs
  # The first program brings up the desktop and Wine's services; their output
  # must not reach whatever pipe our caller reads.
  wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
  if [ -n "${RANVISTA_KEEPALIVE:-}" ] && [ -f "$RANVISTA_KEEPALIVE" ]; then
    wine "$RANVISTA_KEEPALIVE" </dev/null >/dev/null 2>&1 &
    echo $! > "$session/keepalive.pid"
  fi
}

stop_session() {
  local p
  if [ -f "$session/keepalive.pid" ]; then
    p=$(cat "$session/keepalive.pid"); kill "$p" 2>/dev/null || true
    rm -f "$session/keepalive.pid"
  fi
  wineserver -k 2>/dev/null || true
  if [ -f "$session/xvfb.pid" ]; then
    p=$(cat "$session/xvfb.pid"); kill "$p" 2>/dev/null || true
    rm -f "$session/xvfb.pid" "$session/display"
  fi
}

case "${1:-}" in
  run) shift; exec wine "$@" ;;
  exec) shift; exec "$@" ;;
  start) start_session ;;
  stop) stop_session ;;
  --make-locale) make_locale ;;
  --make-prefix) make_prefix ;;
  *) sed -n '2,11p' "$0" >&2; exit 2 ;;
esac
