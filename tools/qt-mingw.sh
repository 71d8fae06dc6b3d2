#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Qt (qtbase: Core, Gui, Widgets, Test, the windows platform plugin) for 64-bit Windows
# with MinGW-w64, from Debian's own source package of the Qt version installed on this machine,
# into a cache folder outside the clone, and reuses that folder when it is there.
#
#   tools/qt-mingw.sh          build when missing; the last line printed is the Qt folder
#   tools/qt-mingw.sh --path   print the Qt folder the current recipe builds (built or not)
#
# The cache: ${XDG_CACHE_HOME:-~/.cache}/parvanel/qt-<version>-mingw64-<recipe>, where <recipe>
# is a digest of everything that decides the build (configure options, toolchain file, patches,
# Debian's source version), so a changed recipe builds a new folder and never mixes with an
# old one. A folder is used only once its build finished (the file .complete in it).
# Qt is static with a static runtime: Parvanel.exe is one file that needs nothing beside it.
#
# The source comes from the same Debian mirrors as this machine's packages, through apt-get with
# a private sources list and private state and cache folders (this machine's apt configuration
# is read, never changed). Needs root only for installing missing packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
triplet=x86_64-w64-mingw32
toolchain=$top/cmake/qt-mingw-toolchain.cmake
patches=$top/tools/qt-mingw-patches
host_cmake=/usr/lib/x86_64-linux-gnu/cmake
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

log() { printf '[qt-mingw %s] %s\n' "$(date +%T)" "$*"; }
die() { printf 'qt-mingw: %s\n' "$*" >&2; exit 1; }

needed=()
for c in "$triplet-g++-posix:g++-mingw-w64-x86-64-posix" cmake:cmake ninja:ninja-build perl:perl \
  dpkg-source:dpkg-dev xz:xz-utils patch:patch /usr/lib/qt6/libexec/moc:qt6-base-dev-tools; do
  command -v "${c%%:*}" >/dev/null 2>&1 || needed+=("${c#*:}")
done
[ -f "$host_cmake/Qt6HostInfo/Qt6HostInfoConfig.cmake" ] || needed+=(qt6-base-dev)
if ((${#needed[@]})); then
  [ "$(id -u)" = 0 ] || die "missing packages: ${needed[*]}"
  log "installing: ${needed[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${needed[@]}" >/dev/null ||
    die "installing ${needed[*]} failed"
fi

version=$(sed -n 's/.*PACKAGE_VERSION "\([0-9.]*\)".*/\1/p' "$host_cmake/Qt6/Qt6ConfigVersionImpl.cmake" | head -1)
deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
[ -n "$version" ] && [ -n "$deb_version" ] || die "cannot tell the version of this machine's Qt"

configure_args=(
  -release -static -static-runtime
  -nomake examples -nomake tests
  -qt-host-path /usr
  -no-dbus -no-opengl -no-icu -no-freetype -no-fontconfig -no-libjpeg
  -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-doubleconversion
  -no-feature-sql -no-feature-network -no-feature-concurrent -no-feature-xml
  -no-feature-printsupport -no-feature-vulkan -no-feature-direct2d
  # Debian's source leaves out the tablet library the windows plugin would include.
  -no-feature-tabletevent
  # Parts of Gui and Widgets that Parvanel never uses (a quarter less to compile).
  -no-feature-graphicsview -no-feature-mdiarea -no-feature-calendarwidget -no-feature-colordialog
  -no-feature-fontdialog -no-feature-wizard -no-feature-undocommand -no-feature-lcdnumber
  -no-feature-dial -no-feature-splashscreen -no-feature-syntaxhighlighter -no-feature-textodfwriter
  -no-feature-textmarkdownreader -no-feature-textmarkdownwriter -no-feature-pdf -no-feature-columnview
  -no-feature-datawidgetmapper -no-feature-keysequenceedit -no-feature-fontcombobox
  -no-feature-commandlinkbutton -no-feature-toolbox -no-feature-errormessage
)
recipe=$( {
  printf '%s\n' "$deb_version" "${configure_args[@]}"
  # The licence line at the top of a file decides nothing about the build.
  cat "$toolchain" "$patches"/*.patch 2>/dev/null | grep -v '^# SPDX-License-Identifier:'
} | sha256sum | cut -c1-10)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/parvanel
prefix=$cache_root/qt-$version-mingw64-$recipe

if [ "${1:-}" = --path ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  log "using the Qt $version for Windows in $prefix (built $(cat "$prefix/.complete"))"
  echo "$prefix"
  exit 0
fi

started=$(date +%s)
work=$prefix.work
mkdir -p "$work"
exec 9>"$work/.lock"
flock -n 9 || { log "another build of this Qt runs; waiting for it"; flock 9; }
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
log "building Qt $version for Windows (MinGW-w64, static) into $prefix"
log "work folder $work (removed when done); logs in $prefix/logs"
rm -rf "$prefix"
mkdir -p "$prefix/logs"
logs=$prefix/logs

# --- the source package, through a private apt configuration --------------------------------
src=$work/src
if [ ! -f "$src/.unpacked" ]; then
  apt_dir=$work/apt
  rm -rf "$apt_dir" "$src"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$work/download"
  # This machine's binary package sources, as source package sources.
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/parts/main.list"
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=$(id -un)"
    -o "Debug::NoLocking=1")
  log "fetching Debian's source package qt6-base $deb_version"
  apt-get "${apt_opts[@]}" -qq update >"$logs/apt.log" 2>&1 || { cat "$logs/apt.log"; die "apt-get update (deb-src) failed"; }
  (cd "$work/download" && apt-get "${apt_opts[@]}" -qq source --download-only "qt6-base=$deb_version") \
    >>"$logs/apt.log" 2>&1 || { cat "$logs/apt.log"; die "apt-get source qt6-base=$deb_version failed"; }
  dsc=$(ls "$work"/download/qt6-base_*.dsc)
  log "unpacking $(basename "$dsc") with Debian's patches"
  dpkg-source -x "$dsc" "$src" >"$logs/unpack.log" 2>&1 || { cat "$logs/unpack.log"; die "dpkg-source failed"; }
  rm -rf "$work/download" "$apt_dir"
  for p in "$patches"/*.patch; do
    [ -f "$p" ] || continue
    log "applying $(basename "$p")"
    patch -d "$src" -p1 --forward --batch <"$p" >>"$logs/unpack.log" || die "patch $(basename "$p") failed"
  done
  touch "$src/.unpacked"
fi
src_version=$(sed -n 's/^set(QT_REPO_MODULE_VERSION "\(.*\)")/\1/p' "$src/.cmake.conf")
[ "$src_version" = "$version" ] || die "the source is Qt $src_version, this machine's Qt tools are $version"

# --- configure, build, install -----------------------------------------------------------------
build=$work/build
rm -rf "$build"
mkdir -p "$build"
log "configuring"
(cd "$build" && "$src/configure" -prefix "$prefix" "${configure_args[@]}" -- -G Ninja \
  "-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-DQT_HOST_PATH_CMAKE_DIR=$host_cmake") >"$logs/configure.log" 2>&1 ||
  { tail -40 "$logs/configure.log"; die "configure failed (whole log: $logs/configure.log)"; }
steps=$(ninja -C "$build" -n 2>/dev/null | grep -c '^\[' || true)
log "compiling ($steps steps, $jobs at a time); progress every 100 steps"
# ninja's own status line ([done/total]) goes to the log; every 100th step is shown here.
set +e
NINJA_STATUS='[%f/%t] ' nice -n 10 ninja -C "$build" -j "$jobs" 2>&1 | tee "$logs/build.log" |
  awk -v t0="$started" '/^\[[0-9]+\/[0-9]+\]/ { split(substr($1, 2), a, "/"); n = a[1] + 0;
    if (n % 100 == 0 || n == a[2] + 0) { printf "[qt-mingw] %s of %s steps, %d s\n", n, a[2] + 0, systime() - t0; fflush() } }'
status=${PIPESTATUS[0]}
set -e
[ "$status" = 0 ] || { grep -B2 -A20 'FAILED' "$logs/build.log" | head -60; die "build failed (whole log: $logs/build.log)"; }
log "installing"
cmake --install "$build" --strip >"$logs/install.log" 2>&1 || { tail -20 "$logs/install.log"; die "install failed"; }

# Programs built with bin/qt-cmake load this toolchain file again: point Qt at a copy inside the
# prefix, so the cache does not depend on this clone.
cp -f "$toolchain" "$prefix/lib/cmake/Qt6/pv-mingw-toolchain.cmake"
sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")$|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/pv-mingw-toolchain.cmake")|' \
  "$prefix/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q 'pv-mingw-toolchain.cmake' "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" || die "qt.toolchain.cmake has no toolchain line to point at the copy"

rm -rf "$work"
took=$(($(date +%s) - started))
printf '%s, in %d min %d s\n' "$(date '+%F %T')" $((took / 60)) $((took % 60)) >"$prefix/.complete"
log "done in $((took / 60)) min $((took % 60)) s: $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
