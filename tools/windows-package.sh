#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a Windows user downloads, cross-built on this machine:
#   build/Parvanel-<version>-win64.zip   the portable copy: Parvanel\Parvanel.exe, Qt's Chinese
#                                        translation (Parvanel\translations\qtbase_zh_CN.qm) and the
#                                        licence files LICENSE.txt (GPL version 3) and
#                                        THIRD-PARTY-NOTICES.txt (Qt and the MinGW-w64 runtime:
#                                        licences, notices, where their source is; made by
#                                        tools/windows-notices.sh)
#   build/Parvanel-<version>-setup.exe   the installer (NSIS) of the same files, which shows the
#                                        licence before it installs
#
# Qt for Windows comes from tools/qt-mingw.sh, which builds it once into a cache outside the clone
# (about 40 minutes on two cores) and reuses it afterwards. Parvanel.exe is built against it with
# MinGW-w64 in build/windows, one static executable that needs nothing beside it but the
# translation. Prints the two paths and their sizes.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
dir=${PV_WINDOWS_DIR:-$top/build/windows}
jobs=$(nproc 2>/dev/null || echo 2)
translation=/usr/share/qt6/translations/qtbase_zh_CN.qm

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-strip makensis zip rsvg-convert python3; do
  command -v "$tool" >/dev/null || { echo "windows: $tool is missing" >&2; exit 1; }
done
[ -f "$translation" ] || { echo "windows: $translation is missing (qt6-translations-l10n)" >&2; exit 1; }

echo "== Qt for Windows"
bash tools/qt-mingw.sh || { echo "windows: building Qt failed" >&2; exit 1; }
qt=$(bash tools/qt-mingw.sh --path)

# The one Windows build folder: the program, its tests and the platform layer's suites
# (tools/wine-tests.sh builds and runs those in the same folder).
echo "== Parvanel.exe"
mkdir -p "$dir"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
"$qt/bin/qt-cmake" -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_BUILD_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; echo "configure of $dir failed" >&2; exit 1; }
cmake --build "$dir" --target Parvanel -j "$jobs" || { echo "build of $dir failed" >&2; exit 1; }

version=$(sed -n 's/^project(Parvanel VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
zip_file=$top/build/Parvanel-$version-win64.zip
setup_file=$top/build/Parvanel-$version-setup.exe

# What both hold, without debugging information.
stage=$dir/stage/Parvanel
rm -rf "$dir/stage"
mkdir -p "$stage/translations"
x86_64-w64-mingw32-strip -o "$stage/Parvanel.exe" "$dir/Parvanel.exe" || exit 1
cp "$translation" "$stage/translations/"
bash tools/windows-notices.sh "$stage" "$version" || { echo "windows: the licence files failed" >&2; exit 1; }

echo "== $zip_file"
rm -f "$zip_file.part"
(cd "$dir/stage" && zip -q -r -9 -X "$zip_file.part" Parvanel) || { echo "zip failed" >&2; exit 1; }
mv -f "$zip_file.part" "$zip_file"

echo "== $setup_file"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DICON="$dir/app/windows/parvanel.ico" \
  -DOUTFILE="$setup_file.part" "$top/packaging/windows/Parvanel.nsi" || { echo "makensis failed" >&2; exit 1; }
mv -f "$setup_file.part" "$setup_file"

size() { du -k "$1" | cut -f1; }
echo "Parvanel.exe: $(size "$stage/Parvanel.exe") KB"
echo "zip: $zip_file ($(size "$zip_file") KB)"
echo "installer: $setup_file ($(size "$setup_file") KB)"
