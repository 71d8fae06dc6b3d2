#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package on this machine with apt-get (as root), checks that its copyright
# file puts the program under the GPL, version 3 or later, starts /usr/bin/Parvanel on a virtual
# display (tools/run-parvanel.sh) until its main window has been painted, removes the package and
# checks that none of its files is left.
#   tools/package-test.sh build/parvanel_<version>_<arch>.deb
set -uo pipefail
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 <package.deb>" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "$1")
name=$(dpkg-deb -f "$deb" Package) || exit 1
if [ "$(id -u)" != 0 ]; then
  echo "package test: installing a package needs root" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'ok installed'; then
  echo "package test: $name is installed on this machine already; it is left alone and the test is skipped"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt_get() { flock /tmp/apt.lock apt-get -o DPkg::Lock::Timeout=900 -qq "$@"; }

tmp=$(mktemp -d)
installed=""
runner=""
cleanup() {
  [ -n "$runner" ] && kill -TERM "$runner" 2>/dev/null && wait "$runner" 2>/dev/null
  [ -n "$installed" ] && apt_get remove -y "$name" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}

# The package's paths, and those that exist before it is installed (shared folders like /usr/bin).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/*$' >"$tmp/paths" ||
  fail "cannot list $deb"
while read -r p; do
  if [ -e "$p" ]; then echo "$p"; fi
done <"$tmp/paths" >"$tmp/before"

echo "== installing $deb"
apt_get install -y --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "apt-get install failed"; }
installed=1
[ -x /usr/bin/Parvanel ] || fail "/usr/bin/Parvanel is not there"
# The copyright file's paragraph for all files (Files: *) names GPL-3+, and the paragraph of that
# licence refers to its text as Debian ships it.
copyright=/usr/share/doc/$name/copyright
awk -v RS= '/^Files: \*\n/ && /\nLicense: GPL-3\+(\n|$)/ { found = 1 } END { exit !found }' "$copyright" ||
  fail "$copyright does not put all files under GPL-3+"
awk -v RS= '/^License: GPL-3\+\n/ && /any later version/ && /\/usr\/share\/common-licenses\/GPL-3/ { found = 1 } END { exit !found }' \
  "$copyright" || fail "$copyright has no GPL-3+ licence paragraph pointing at common-licenses/GPL-3"
echo "   $copyright: all files under GPL-3+"

echo "== starting /usr/bin/Parvanel on a virtual display"
mkdir -p "$tmp/home"
mkfifo "$tmp/out"
(
  unset DISPLAY XDG_CONFIG_HOME
  export HOME="$tmp/home" PV_SCREENSHOT="$tmp/shot.png"
  exec bash "$top/tools/run-parvanel.sh" /usr/bin/Parvanel
) >"$tmp/out" 2>&1 &
runner=$!
exec {out}<"$tmp/out"
seen=""
deadline=$((SECONDS + 120))
while [ -z "$seen" ] && [ $SECONDS -lt $deadline ] && read -r -t $((deadline - SECONDS)) line <&"$out"; do
  printf '   %s\n' "$line"
  case "$line" in "screenshot of the main window: "*) seen=1 ;; esac
done
kill -TERM "$runner" 2>/dev/null
cat <&"$out" >/dev/null
wait "$runner" 2>/dev/null
runner=""
exec {out}<&-
[ -n "$seen" ] || fail "the main window was not seen"
[ "$(od -An -tx1 -N4 "$tmp/shot.png" | tr -d ' ')" = 89504e47 ] || fail "no screenshot in $tmp/shot.png"
# Run by root, the installed program still keeps its settings in the user's folder.
[ -f "$tmp/home/.config/parvanel/ext.ini" ] || fail "no settings in ~/.config/parvanel"
for f in sys.ini folder.ini ext.ini dir.ini exclude.ini filelist.txt; do
  [ ! -e "/usr/bin/$f" ] || fail "/usr/bin/$f was written"
done
echo "   window seen; settings in ~/.config/parvanel: $(cd "$tmp/home/.config/parvanel" && echo *)"

echo "== removing $name"
apt_get remove -y "$name" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log"; fail "apt-get remove failed"; }
installed=""
status=$(dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still knows $name: $status"
left=$(grep -vxF -f "$tmp/before" "$tmp/paths" | while read -r p; do if [ -e "$p" ]; then echo "$p"; fi; done)
[ -z "$left" ] || fail "left behind after removal: $left"
echo "== package test passed: installed, started, removed, nothing left"
