#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence files of the Windows zip and installer, written into a folder:
#   LICENSE.txt              the GNU General Public License version 3 (Parvanel's licence)
#   THIRD-PARTY-NOTICES.txt  what else Parvanel.exe holds (Qt, the MinGW-w64 runtime) and beside it
#                            (Qt's Chinese translation): the licences, where each one's source is
#                            to be had, how to relink with a changed Qt, and the full copyright
#                            notices of the Debian packages they are built from
#
#   tools/windows-notices.sh <folder> <Parvanel version>
#
# The versions and notices are those of the Debian packages installed on this machine, the ones
# the program is built and linked with (tools/qt-mingw.sh builds Qt from the source of the
# installed qt6-base). Both files get Windows line ends; the notices, which hold Chinese and other
# non-ASCII text, a UTF-8 byte-order mark so every Notepad reads them right.
set -euo pipefail
if [ $# -ne 2 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <folder> <version>" >&2
  exit 2
fi
out=$1
version=$2
die() {
  echo "windows-notices: $*" >&2
  exit 1
}

# The Debian packages the parts come from.
qt_pkg=qt6-base-dev qm_pkg=qt6-translations-l10n gcc_pkg=g++-mingw-w64-x86-64-posix crt_pkg=mingw-w64-x86-64-dev
for p in $qt_pkg $qm_pkg $gcc_pkg $crt_pkg; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || die "$p is not installed"
done
# source PACKAGE: "name version" of the source package a binary package was built from.
source_of() { dpkg-query -W -f='${source:Package} ${source:Version}' "$1"; }
read -r qt_src qt_src_version <<<"$(source_of $qt_pkg)"
read -r qm_src qm_src_version <<<"$(source_of $qm_pkg)"
read -r gcc_src gcc_src_version <<<"$(source_of $gcc_pkg)"
read -r crt_src crt_src_version <<<"$(source_of $crt_pkg)"
qt_version=${qt_src_version#*:}
qt_version=${qt_version%%[+-]*}
# The MinGW-w64 compilers are built from Debian's GCC source package, which they name.
gcc_built_using=$(dpkg-query -W -f='${Built-Using}' $gcc_pkg)
gcc_base=${gcc_built_using%% *}
gcc_base_version=$(sed -n 's/.*(= \(.*\)).*/\1/p' <<<"$gcc_built_using")
[ -n "$gcc_base" ] && [ -n "$gcc_base_version" ] || die "cannot tell which GCC source $gcc_pkg was built from"
gcc_version=${gcc_base_version#*:}
gcc_version=${gcc_version%%-*}
crt_version=${crt_src_version#*:}
crt_version=${crt_version%%-*}

copyright() {
  local f=/usr/share/doc/$1/copyright
  [ -s "$f" ] || die "$f is missing"
  echo "$f"
}
qt_copyright=$(copyright $qt_pkg)
qm_copyright=$(copyright $qm_pkg)
gcc_copyright=$(copyright gcc-mingw-w64-base)
crt_copyright=$(copyright mingw-w64-common)
for f in GPL-3 LGPL-3; do [ -s "/usr/share/common-licenses/$f" ] || die "/usr/share/common-licenses/$f is missing"; done

# Where a Debian source package of one version is kept: the archive's pool while that version is
# current, snapshot.debian.org for good.
pool() {
  local name=$1 dir=${1:0:1}
  [[ $name == lib* ]] && dir=${name:0:4}
  echo "https://deb.debian.org/debian/pool/main/$dir/$name/"
}
snapshot() {
  local v=${2//+/%2B}
  v=${v//:/%3A}
  echo "https://snapshot.debian.org/package/$1/${v//\~/%7E}/"
}
# where NAME VERSION: the lines that tell where that source is.
where() {
  printf '      Debian source package %s, version %s:\n' "$1" "$2"
  printf '        %s\n' "$(snapshot "$1" "$2")" "$(pool "$1")"
  printf '        (on a Debian system: apt-get source %s=%s)\n' "$1" "$2"
}

crlf() { sed 's/\r*$/\r/'; }
rule='================================================================================'

crlf </usr/share/common-licenses/GPL-3 >"$out/LICENSE.txt.part"
mv -f "$out/LICENSE.txt.part" "$out/LICENSE.txt"

{
  printf '\xef\xbb\xbf'
  cat <<EOF
Parvanel $version for Windows: licences and third-party notices
$rule

Parvanel.exe 内含 Qt 与 MinGW-w64 运行库。本文件列出它们及 Qt 中文翻译的许可证、源代码的获取方式
和完整的版权声明。Parvanel 本身是自由软件，按 GNU 通用公共许可证第 3 版或（由你选择）任何更新的
版本发布，许可证全文见 LICENSE.txt。

Parvanel is free software: you can redistribute it and/or modify it under the terms of the GNU
General Public License as published by the Free Software Foundation, either version 3 of the
License, or (at your option) any later version (SPDX: GPL-3.0-or-later). It is distributed in the
hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of
MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. LICENSE.txt beside this file is the full
text of the GNU General Public License version 3.

Copyright 2026 Parvanel developers.


1. What Parvanel.exe holds
$rule

Parvanel.exe is one executable. Linked into it statically are:

  a) Qt $qt_version: the modules Core, Gui and Widgets and the Windows platform plugin, with the
     code Qt carries with it (zlib, libpng, PCRE2, HarfBuzz, double-conversion and smaller
     pieces such as SHA-3, TinyCBOR and the Unicode data tables).
     Licence: Qt is used under the GNU Lesser General Public License version 3 (its full text is
     in section 5 below; it refers to the GNU GPL version 3, which is LICENSE.txt). The code Qt
     carries with it is under the permissive licences given in full, file by file, in Qt's
     notice in section 4.
     Source:
$(where "$qt_src" "$qt_src_version")
      with the changes in tools/qt-mingw-patches/ of Parvanel's source, built by Parvanel's
      tools/qt-mingw.sh (which names every build option).

  b) The runtime libraries of GCC $gcc_version (libgcc and libstdc++), from the MinGW-w64 cross
     compiler.
     Licence: the GNU General Public License version 3 or later with the GCC Runtime Library
     Exception version 3.1 (the exception's text is part of the GCC notice in section 4), which
     lets programs compiled with GCC carry these libraries under their own licence.
     Source:
$(where "$gcc_src" "$gcc_src_version")
      which builds GCC from
$(where "$gcc_base" "$gcc_base_version")

  c) The MinGW-w64 $crt_version runtime: the C run-time start-up and support code (mingw-w64-crt)
     and the POSIX threads library winpthreads.
     Licence: the Zope Public License 2.1 for mingw-w64 as a whole; some parts are in the public
     domain; winpthreads is under the MIT (Expat) licence, its pthread.h under a BSD-style
     licence of Lockless Inc.; a few support files carry BSD and other permissive licences. All
     of these are given in full in the MinGW-w64 notice in section 4.
     Source:
$(where "$crt_src" "$crt_src_version")

Beside it, translations\\qtbase_zh_CN.qm is Qt's Chinese translation of its standard dialogs,
under the GNU General Public License version 3 with The Qt Company GPL Exception 1.0.
     Source:
$(where "$qm_src" "$qm_src_version")


2. The source of Parvanel
$rule

The complete source of Parvanel $version, the Corresponding Source of this program under the
GNU GPL, is published at https://parvanel.example.org beside this download. It holds the scripts
that make this zip and installer from the sources named above: tools/qt-mingw.sh (builds Qt
for Windows from Debian's qt6-base source), tools/qt-mingw-patches/ (its changes to Qt) and
tools/windows-package.sh (builds Parvanel.exe against that Qt and packs it).


3. Using a changed Qt (relinking)
$rule

Parvanel.exe links Qt statically. The GNU LGPL version 3 asks that you can use a changed
version of Qt with Parvanel; as all of Parvanel is free software under the GNU GPL and its full
source is offered (section 2), you can: change Qt's source (or the patches in
tools/qt-mingw-patches/) and build it with tools/qt-mingw.sh, then run tools/windows-package.sh,
which compiles and links Parvanel.exe against that Qt and makes a new zip and installer.


4. Copyright notices
$rule

The notices below are those of the Debian packages the parts named in section 1 are built
from, as Debian ships them. Where they refer to a licence text in /usr/share/common-licenses/ on
a Debian system: the GNU GPL version 3 is LICENSE.txt and the GNU LGPL version 3 is in section 5.
The other texts named there (GNU GPL version 2, GNU LGPL version 2 and 2.1, GNU FDL, Artistic,
Apache 2.0) concern parts of those packages that are not in Parvanel.exe (compilers, tools,
headers, manuals) or a licence not used here (Qt's alternative, the GNU GPL version 2); they are
published at https://www.gnu.org/licenses/ and https://opensource.org/licenses/.

EOF
  notice() {
    printf '\n%s\n%s\n%s\n\n' "$rule" "$1" "$rule"
    cat "$2"
  }
  notice "4.1 Qt $qt_version (Debian package $qt_pkg $(dpkg-query -W -f='${Version}' $qt_pkg)): $qt_copyright" "$qt_copyright"
  notice "4.2 GCC $gcc_version runtime libraries (Debian package gcc-mingw-w64-base $(dpkg-query -W -f='${Version}' gcc-mingw-w64-base)): $gcc_copyright" "$gcc_copyright"
  notice "4.3 MinGW-w64 $crt_version (Debian package mingw-w64-common $(dpkg-query -W -f='${Version}' mingw-w64-common)): $crt_copyright" "$crt_copyright"
  notice "4.4 Qt's translations (Debian package $qm_pkg $(dpkg-query -W -f='${Version}' $qm_pkg)): $qm_copyright" "$qm_copyright"
  printf '\n\n5. The GNU Lesser General Public License version 3\n%s\n\n' "$rule"
  cat /usr/share/common-licenses/LGPL-3
} | crlf >"$out/THIRD-PARTY-NOTICES.txt.part"
mv -f "$out/THIRD-PARTY-NOTICES.txt.part" "$out/THIRD-PARTY-NOTICES.txt"
