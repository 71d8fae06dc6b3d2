#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Set-up, build and run for a fresh Debian 12 machine (as root).
#   tools/parvanel.sh run      install what is missing, build the program, start Parvanel
#   tools/parvanel.sh test     install what is missing, build every variant, run every test
#   tools/parvanel.sh bench    build and run the benchmarks
#   tools/parvanel.sh package  build the plain variant, make build/parvanel_<version>_amd64.deb
#                              and check it with lintian
#   tools/parvanel.sh windows  cross-build Parvanel.exe (and, once, Qt for Windows), make
#                              build/Parvanel-<version>-win64.zip and build/Parvanel-<version>-setup.exe
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev bindfs fuse3
  libgtest-dev libgmock-dev libbenchmark-dev
  libxcb1-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xkb-dev libxkbcommon-dev
  libwayland-dev plasma-wayland-protocols
  xvfb openbox x11-utils xdotool xclip inotify-tools fonts-wqy-microhei libglib2.0-bin qt6-translations-l10n xdg-utils
  dbus-daemon python3-dbus python3-gi weston xwayland qt6-wayland
  g++-mingw-w64-x86-64-posix wine64 nsis zip unzip python3 xz-utils patch perl
  librsvg2-bin desktop-file-utils appstream dpkg-dev lintian
  firefox-esr chromium chromium-driver python3-selenium wget curl aria2 rsync libreoffice-writer-nogui)
# (The last line: the programs that make users' files, which the monitor's real-programs suite
# runs: tests/monitor/RealProgramsTest.cpp.)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
      { echo "package installation failed" >&2; exit 1; }
  fi
}

# build DIR [cmake options...]: every target; with targets="A B" set, only those. Ninja, or the
# generator named in generator (CMake's own default when set to "default").
targets=""
generator=Ninja
build() {
  local dir=$1; shift
  local gen=(-G "$generator")
  [ "$generator" = default ] && gen=()
  cmake -S "$top" -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; echo "configure of $dir failed" >&2; return 1; }
  # shellcheck disable=SC2086 # the target names are words
  cmake --build "$dir" -j "$jobs" ${targets:+--target $targets} ||
    { echo "build of $dir failed" >&2; return 1; }
}

# The Debian package from the plain variant (only the targets it holds are built), checked by
# lintian: errors fail, warnings are shown. Sets deb to its path.
deb=""
package() {
  targets="Parvanel pv_install_files" build build/main || return 1
  rm -f build/main/*.deb
  (cd build/main && cpack -G DEB >cpack.log 2>&1) ||
    { cat build/main/cpack.log; echo "cpack failed" >&2; return 1; }
  local made
  made=$(ls build/main/*.deb) && mv -f "$made" build/ || return 1
  deb="build/$(basename "$made")"
  echo "== lintian $deb"
  lintian --fail-on error "$deb" || { echo "lintian found errors in $deb" >&2; return 1; }
  echo "package: $deb"
}

case "${1:-}" in
run)
  install_missing
  mkdir -p build
  # Only the program: the test command builds the tests.
  targets=Parvanel build build -DPV_BUILD_BENCH=OFF || exit 1
  exec bash tools/run-parvanel.sh "$top/build/Parvanel"
  ;;
test)
  install_missing
  mkdir -p build
  fail=0
  # Suppressions cover leaks inside the system's graphics and font libraries only. A copy any
  # user can read: the tests that start the program as another user pass the options on, and a
  # clone may sit in a folder only its owner can enter (mktemp -d makes one).
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
  lsan_supp=$(mktemp --tmpdir pv-lsan.XXXXXX.supp) && cp tools/lsan.supp "$lsan_supp" &&
    chmod 644 "$lsan_supp" || { echo "cannot copy tools/lsan.supp" >&2; exit 1; }
  trap 'rm -f "$lsan_supp"' EXIT
  export LSAN_OPTIONS="suppressions=$lsan_supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  echo "== ThreadSanitizer build (Qt-free libraries)"
  build build/tsan -DPV_SANITIZE=thread -DPV_WITH_QT=OFF || exit 1
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
  build build/asan -DPV_SANITIZE=address || exit 1
  echo "== plain build"
  build build/main || exit 1
  echo "== tests under ThreadSanitizer"
  (cd build/tsan && setarch "$(uname -m)" -R ctest --output-on-failure -j "$jobs") || fail=1
  echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  (cd build/asan && ctest --output-on-failure -j "$jobs") || fail=1
  # Qt for Windows is built once into a cache outside the clone (tools/qt-mingw.sh), then the
  # program, the zip and the installer; all of it is tested under Wine.
  echo "== Windows build under Wine"
  bash tools/wine-tests.sh || fail=1
  echo "== tests"
  (cd build/main && ctest --output-on-failure -j "$jobs") || fail=1
  # Packagers and IDEs build with CMake's default generator (Unix Makefiles), which, unlike
  # Ninja, makes no folders for the outputs of custom commands: the program and its install
  # files are built and installed that way once.
  echo "== build with CMake's default generator"
  # Its generated files are made anew each time (the compiled objects are kept).
  rm -rf build/make/app/install build/make-root
  if generator=default targets="Parvanel pv_install_files" build build/make -DPV_BUILD_BENCH=OFF; then
    cmake --install build/make --prefix "$top/build/make-root" >build/make.install.log 2>&1 ||
      { cat build/make.install.log; echo "install of build/make failed" >&2; fail=1; }
  else
    fail=1
  fi
  # The package of the plain build: lintian, then installed, started, removed (tools/package-test.sh).
  echo "== Debian package"
  if package; then bash tools/package-test.sh "$deb" || fail=1; else fail=1; fi
  exit $fail
  ;;
bench)
  install_missing
  mkdir -p build
  build build/main || exit 1
  for b in build/main/bench/*/pv_bench_*; do [ -x "$b" ] && "$b"; done
  ;;
package)
  install_missing
  mkdir -p build
  package || exit 1
  ;;
windows)
  install_missing
  mkdir -p build
  bash tools/windows-package.sh || exit 1
  ;;
*)
  echo "usage: $0 run|test|bench|package|windows" >&2
  exit 2
  ;;
esac
