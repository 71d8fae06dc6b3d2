#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build, tested under Wine. Everything is cross-built with MinGW-w64 against Qt for
# Windows in build/windows (tools/windows-package.sh builds Qt when missing, Parvanel.exe, the zip
# and the installer), then run in a Wine prefix made for the run, on a virtual X display (Xvfb,
# without a window manager: Wine then activates and focuses its windows itself, as Windows does,
# instead of asking a manager that may decline):
#   1. CTest: the Qt-free libraries' and the Windows platform layer's suites, and the whole
#      program's own tests (pv_win_app_test: every window, a new file listed and saved, text from
#      the X clipboard, the hotkey and a second copy, the autostart value, the quick tools);
#   2. the zip: its files, the licence (the GPL's text) and the third-party notices (Qt's and the
#      MinGW-w64 runtime's licences, the source packages of the installed versions); its
#      Parvanel.exe starts, shows its main window (a screenshot is saved), writes its first
#      settings beside itself and ends on a close request;
#   3. the installer, silent, for the current user and for all users: the Start-menu entry, the
#      uninstall entry and the files, the licence files the same as the zip's; the installed
#      Parvanel.exe starts and keeps its settings in %APPDATA%\Parvanel; the uninstaller leaves
#      nothing of it but those settings.
# Wine gets a Chinese font (fonts-wqy-microhei) as the dialog fonts "MS Shell Dlg", "MS Shell
# Dlg 2" and "Tahoma", so Latin text is not drawn in a serif font. Screenshots go to
# build/windows/screenshots/.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
dir=${PV_WINDOWS_DIR:-$top/build/windows}
export PV_WINDOWS_DIR=$dir
jobs=$(nproc 2>/dev/null || echo 2)
cjk_font="WenQuanYi Micro Hei"

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
for tool in "$wine" "$wineserver" Xvfb xdotool xclip inotifywait unzip; do
  command -v "$tool" >/dev/null || { echo "wine-tests: $tool is missing" >&2; exit 1; }
done

bash tools/windows-package.sh || exit 1
cmake --build "$dir" --target pv_win32_suite pv_win_app_test -j "$jobs" || { echo "build of $dir failed" >&2; exit 1; }
version=$(sed -n 's/^project(Parvanel VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
zip_file=$top/build/Parvanel-$version-win64.zip
setup_file=$top/build/Parvanel-$version-setup.exe

tmp=$(mktemp -d)
export WINEPREFIX=$dir/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer, and nothing of the prefix (menu entries, file types) on the
# desktop of the machine that runs the tests.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY

server_pid="" xvfb_pid="" app_pid=""
stop_all() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  if [ -n "$server_pid" ]; then
    "$wineserver" -k 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  server_pid="" xvfb_pid="" app_pid=""
  rm -rf "$tmp"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
  echo "wine-tests: FAILED: $*" >&2
  failures=$((failures + 1))
}

# --- the virtual display, its window manager, the prefix -------------------------------------
mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/displayfd" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 30 num <"$tmp/displayfd" || [ -z "$num" ]; then
  cat "$tmp/xvfb.log" >&2
  echo "wine-tests: the virtual X display did not start" >&2
  exit 1
fi
export DISPLAY=":$num"

# A fresh prefix for every run: nothing a former run left in the registry or on C: counts.
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The server runs in the foreground as our child (so it can be reaped) and persistently, so it
# does not end and start again between two programs.
"$wineserver" -f -p &
server_pid=$!
echo "== making the Wine prefix"
# (Once in a while the first start of a prefix fails on a loaded machine: it is tried again.)
"$wine" wineboot -i >"$dir/wineboot.log" 2>&1 || "$wine" wineboot -i >>"$dir/wineboot.log" 2>&1 ||
  { cat "$dir/wineboot.log"; echo "wineboot failed" >&2; exit 1; }
fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma"; do
  "$wine" reg add "$fonts" /v "$face" /t REG_SZ /d "$cjk_font" /f >/dev/null 2>&1 ||
    { echo "wine-tests: cannot map $face to $cjk_font" >&2; exit 1; }
done

winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
shots=$dir/screenshots
rm -rf "$shots"
mkdir -p "$shots"
PV_SHOT_DIR=$(winpath "$shots")
export PV_SHOT_DIR

# --- 1. the suites -----------------------------------------------------------------------------
echo "== Windows tests under Wine"
(cd "$dir" && ctest --output-on-failure -j "$jobs") || fail "CTest"

# --- 2 and 3: Parvanel.exe as a user gets it ---------------------------------------------------

# A box that asks for an answer at start-up (the first start has no extension list yet) waits
# on a display nobody sees: it is answered with Enter. Until the main window has been painted,
# every window of the program is such a box (Wine shows a box without an owner as a normal
# window).
answer_boxes() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Parvanel$' 2>/dev/null); do
    echo "   a window waited for an answer at start-up: Enter pressed"
    xdotool windowfocus --sync "$w" key Return 2>/dev/null
  done
}

# start_program EXE SHOT: starts EXE, answers its start-up box and waits until its main window
# has been painted and saved to SHOT. Leaves it running (app_pid).
start_program() {
  local exe=$1 shot=$2 deadline
  rm -f "$shot"
  PV_SCREENSHOT=$(winpath "$shot") "$wine" "$exe" >"$tmp/app.log" 2>&1 &
  app_pid=$!
  deadline=$((SECONDS + 120))
  while [ ! -s "$shot" ]; do
    if ! kill -0 "$app_pid" 2>/dev/null; then
      cat "$tmp/app.log" >&2
      fail "$exe ended before its window showed"
      wait "$app_pid" 2>/dev/null
      app_pid=""
      return 1
    fi
    [ $SECONDS -lt $deadline ] || { fail "$exe showed no window within 120 s"; return 1; }
    # The picture is written once the window is painted; meanwhile look for boxes.
    inotifywait -qq -t 2 -e close_write -e moved_to "$(dirname "$shot")" 2>/dev/null
    answer_boxes
  done
  echo "   main window shown: $shot"
}

# stop_program: asks the running program to close its window, as Windows does at log-off, and
# waits (at most 60 seconds) for it to end.
stop_program() {
  [ -n "$app_pid" ] || return 0
  "$wine" taskkill /im Parvanel.exe >/dev/null 2>&1
  sleep 60 &
  local timer=$!
  wait -n "$app_pid" "$timer" 2>/dev/null
  if kill -0 "$app_pid" 2>/dev/null; then
    fail "Parvanel.exe did not end on a close request"
    kill -KILL "$app_pid" 2>/dev/null
  fi
  wait "$app_pid" 2>/dev/null
  kill "$timer" 2>/dev/null
  wait "$timer" 2>/dev/null
  app_pid=""
}

reg_has() { "$wine" reg query "$@" >/dev/null 2>&1; }
reg_lacks() { ! reg_has "$@"; }

settings_files="ext.ini dir.ini"
winenv() { unixpath "$("$wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"; }
appdata=$(winenv APPDATA)
localappdata=$(winenv LOCALAPPDATA)
programfiles=$(winenv ProgramFiles)
programdata=$(winenv ProgramData)

echo "== the zip: $(basename "$zip_file")"
portable=$WINEPREFIX/drive_c/Tools
mkdir -p "$portable"
unzip -q "$zip_file" -d "$portable" || fail "cannot unpack $zip_file"
listing=$(cd "$portable/Parvanel" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "./LICENSE.txt ./Parvanel.exe ./THIRD-PARTY-NOTICES.txt ./translations/qtbase_zh_CN.qm " ] ||
  fail "the zip holds: $listing"
# The licence is the GPL's text, in Windows lines; the notices name the licence, Qt's and the
# runtime's licences with their full texts, and the source packages of the versions linked in.
tr -d '\r' <"$portable/Parvanel/LICENSE.txt" | cmp -s - /usr/share/common-licenses/GPL-3 ||
  fail "the zip's LICENSE.txt is not the GPL version 3"
notices=$(tr -d '\r' <"$portable/Parvanel/THIRD-PARTY-NOTICES.txt")
for text in "GPL-3.0-or-later" "GNU LESSER GENERAL PUBLIC LICENSE" "GCC RUNTIME LIBRARY EXCEPTION" \
  "License: ZPL-2.1" "mingw-w64-libraries/winpthreads/*" "Upstream-Name: qtbase-everywhere-src" \
  "apt-get source qt6-base=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)" \
  "apt-get source mingw-w64=$(dpkg-query -W -f='${source:Version}' mingw-w64-x86-64-dev)" \
  "apt-get source gcc-mingw-w64=$(dpkg-query -W -f='${source:Version}' g++-mingw-w64-x86-64-posix)"; do
  [[ $notices == *"$text"* ]] || fail "the zip's THIRD-PARTY-NOTICES.txt does not say \"$text\""
done
if start_program "$portable/Parvanel/Parvanel.exe" "$shots/portable.png"; then
  cp "$shots/portable.png" "$dir/screenshot.png"
  stop_program
  for f in $settings_files; do
    [ -f "$portable/Parvanel/$f" ] || fail "the portable copy did not keep $f beside itself"
  done
  [ ! -d "$appdata/Parvanel" ] || fail "the portable copy wrote to %APPDATA%"
fi

run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# check_install MODE FOLDER MENU ROOT: the files, the menu entry and the uninstall entry are there.
check_installed() {
  local mode=$1 folder=$2 menu=$3 root=$4 f
  for f in Parvanel.exe translations/qtbase_zh_CN.qm uninstall.exe LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    [ -f "$folder/$f" ] || fail "$mode: $folder/$f was not installed"
  done
  for f in LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    cmp -s "$folder/$f" "$portable/Parvanel/$f" || fail "$mode: the installed $f is not the zip's"
  done
  [ -f "$menu/Parvanel.lnk" ] || fail "$mode: no Start-menu entry in $menu"
  reg_has "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parvanel" /v UninstallString ||
    fail "$mode: no uninstall entry under $root"
}

# wait_gone PATH SECONDS: waits until PATH is gone, woken by the file system's notices about its
# folder; false when it is still there after SECONDS.
wait_gone() {
  local path=$1 parent name line notices pid
  parent=$(dirname "$path") name=$(basename "$path")
  exec {notices}< <(exec timeout "$2" inotifywait -m -e delete -e moved_from --format '%f' "$parent" 2>&1)
  pid=$!
  while read -r line <&"$notices"; do [ "$line" = "Watches established." ] && break; done
  while [ -e "$path" ] && read -r line <&"$notices"; do :; done
  kill "$pid" 2>/dev/null
  exec {notices}<&-
  [ ! -e "$path" ]
}

# uninstall MODE FOLDER MENU ROOT: runs the uninstaller silently, as the system's list of
# programs does, and checks that nothing is left.
uninstall() {
  local mode=$1 folder=$2 menu=$3 root=$4
  local key="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Parvanel"
  # The uninstaller copies itself away, starts the copy and ends at once; the copy removes the
  # program's folder last.
  "$wine" "$folder/uninstall.exe" "/$mode" /S >/dev/null 2>&1 || fail "$mode: the uninstaller failed"
  wait_gone "$folder" 120 || fail "$mode: $folder is left: $(cd "$folder" && find . | tr '\n' ' ')"
  reg_lacks "$key" || fail "$mode: the uninstall entry is still there"
  [ ! -e "$menu/Parvanel.lnk" ] || fail "$mode: the Start-menu entry is left"
}

echo "== the installer: $(basename "$setup_file"), for the current user"
"$wine" "$setup_file" /S >/dev/null 2>&1 || fail "the installer failed"
installed=$localappdata/Programs/Parvanel
user_menu="$appdata/Microsoft/Windows/Start Menu/Programs"
check_installed CurrentUser "$installed" "$user_menu" HKCU
if start_program "$installed/Parvanel.exe" "$shots/installed.png"; then
  stop_program
  for f in $settings_files; do
    [ -f "$appdata/Parvanel/$f" ] || fail "the installed copy did not keep $f in %APPDATA%\\Parvanel"
    [ ! -e "$installed/$f" ] || fail "the installed copy wrote $f beside itself"
  done
fi
# As if the user had switched autostart on in the installed copy: the uninstaller takes that
# logon entry away with the program it starts.
"$wine" reg add "$run_key" /v Parvanel /t REG_SZ /d "\"$(winpath "$installed")\\Parvanel.exe\"" /f >/dev/null 2>&1
reg_has "$run_key" /v Parvanel || fail "cannot set the Run value for the uninstall test"
uninstall CurrentUser "$installed" "$user_menu" HKCU
reg_lacks "$run_key" /v Parvanel || fail "the uninstaller left the Run value of the program it removed"
for f in $settings_files; do
  [ -f "$appdata/Parvanel/$f" ] || fail "the uninstaller removed the user's $f"
done

echo "== the installer, for all users"
"$wine" "$setup_file" /S /AllUsers >/dev/null 2>&1 || fail "the installer failed (all users)"
check_installed AllUsers "$programfiles/Parvanel" "$programdata/Microsoft/Windows/Start Menu/Programs" HKLM
uninstall AllUsers "$programfiles/Parvanel" "$programdata/Microsoft/Windows/Start Menu/Programs" HKLM

if [ "$failures" -gt 0 ]; then
  echo "wine-tests: $failures failure(s)" >&2
  exit 1
fi
echo "wine-tests: all passed; screenshots in $shots"
