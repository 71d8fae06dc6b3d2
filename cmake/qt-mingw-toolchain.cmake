# SPDX-License-Identifier: GPL-3.0-or-later
# Toolchain for building Qt (qtbase) for 64-bit Windows with Debian's MinGW-w64 GCC (posix thread
# model), and for the programs built against that Qt: Qt's own qt.toolchain.cmake loads this file
# again (tools/qt-mingw.sh points it at the copy installed with Qt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_pv_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${_pv_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_pv_triplet}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${_pv_triplet}-windres)
set(CMAKE_AR /usr/bin/${_pv_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_pv_triplet}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_NM /usr/bin/${_pv_triplet}-gcc-nm-posix CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${_pv_triplet}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${_pv_triplet}-objdump CACHE FILEPATH "")

# Appended, not set: Qt adds its own prefix and host path to the list and loads this file again.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_pv_triplet})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# ONLY: the build machine's own CMake packages (GTest, VulkanHeaders...) must not leak into the
# Windows build; Qt finds the host's Qt tools through QT_HOST_PATH itself.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_LIBDIR} "/usr/${_pv_triplet}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt is static with its runtime linked in; "-static" also takes libgcc and winpthread in, so a
# program is one .exe that needs no MinGW DLL beside it.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
