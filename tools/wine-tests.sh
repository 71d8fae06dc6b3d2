#!/usr/bin/env bash
# The Windows build: the Qt-free libraries, the Windows platform layer and their tests,
# cross-built with MinGW-w64 into build/win64 and run by CTest under Wine.
#
# One Wine prefix is made per run (build/win64/prefix) and its server is kept running for the
# whole run, so each test binary starts in well under a second; the server is stopped and
# reaped at the end. No display is used.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
dir=${PV_WIN64_DIR:-$top/build/win64}  # another build folder may be given
jobs=$(nproc 2>/dev/null || echo 2)

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
for tool in "$wine" "$wineserver" x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "wine-tests: $tool is missing" >&2; exit 1; }
done

mkdir -p "$dir"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DPV_WINE="$wine" \
  -DPV_WITH_QT=OFF -DPV_BUILD_BENCH=OFF >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; echo "configure of $dir failed" >&2; exit 1; }
cmake --build "$dir" --target pv_win32_suite -j "$jobs" || { echo "build of $dir failed" >&2; exit 1; }

export WINEPREFIX=$dir/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer
unset DISPLAY WAYLAND_DISPLAY

# A fresh prefix for every run: nothing a former run left in the registry or on C: counts.
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    "$wineserver" -k 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# The server runs in the foreground as our child (so it can be reaped) and persistently, so
# it does not end and start again between two test binaries.
"$wineserver" -f -p &
server_pid=$!

echo "== making the Wine prefix"
"$wine" wineboot -i >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log"; echo "wineboot failed" >&2; exit 1; }

echo "== Windows tests under Wine"
(cd "$dir" && ctest --output-on-failure -j "$jobs")
