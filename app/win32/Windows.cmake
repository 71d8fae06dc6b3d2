# SPDX-License-Identifier: GPL-3.0-or-later
# Parvanel.exe (included by app/CMakeLists.txt in a Windows build): a program of the graphical
# subsystem, without a console; the icon drawn from the program's SVG, the version information
# and a manifest as resources; and Qt's folders (qt.conf, built in) beside the executable, where
# the zip and the installer put Qt's Chinese translation (translations\qtbase_zh_CN.qm).
enable_language(RC)
set_target_properties(Parvanel PROPERTIES WIN32_EXECUTABLE ON)

find_program(PV_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(PV_PYTHON3 python3 REQUIRED)
set(_gen ${CMAKE_CURRENT_BINARY_DIR}/windows)
file(MAKE_DIRECTORY ${_gen})
set(_icon_svg ${CMAKE_CURRENT_SOURCE_DIR}/icons/parvanel.svg)
set(_pngs)
foreach(_size 16 20 24 32 40 48 64 256)
  set(_png ${_gen}/icon-${_size}.png)
  add_custom_command(OUTPUT ${_png} COMMAND ${PV_RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_png} ${_icon_svg}
                     DEPENDS ${_icon_svg} VERBATIM)
  list(APPEND _pngs ${_png})
endforeach()
set(PV_ICO ${_gen}/parvanel.ico)
add_custom_command(OUTPUT ${PV_ICO}
                   COMMAND ${PV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/win32/make-ico.py ${PV_ICO} ${_pngs}
                   DEPENDS ${_pngs} ${CMAKE_CURRENT_SOURCE_DIR}/win32/make-ico.py VERBATIM)

set(PV_MANIFEST ${_gen}/Parvanel.exe.manifest)
configure_file(win32/Parvanel.exe.manifest.in ${PV_MANIFEST} @ONLY)
string(REPLACE "." "," PV_VERSION_COMMAS "${PROJECT_VERSION}")
configure_file(win32/Parvanel.rc.in ${_gen}/Parvanel.rc @ONLY)
set_source_files_properties(${_gen}/Parvanel.rc PROPERTIES OBJECT_DEPENDS "${PV_ICO};${PV_MANIFEST}")
target_sources(Parvanel PRIVATE ${_gen}/Parvanel.rc win32/qtconf.qrc)

# The one Qt plugin the program needs is the windows platform; it draws in its own style and
# pictures, so Qt's styles and image format plugins stay out of the executable.
qt_import_plugins(Parvanel EXCLUDE_BY_TYPE styles imageformats)
