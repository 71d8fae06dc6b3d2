# SPDX-License-Identifier: GPL-3.0-or-later
# Run at install time (install(CODE)): writes the full path of the installed program into the
# Exec line of the installed desktop entry. PV_ENTRY and PV_PROGRAM: paths relative to the prefix,
# or absolute ones.
foreach(_v PV_ENTRY PV_PROGRAM)
  if(NOT IS_ABSOLUTE "${${_v}}")
    set(${_v} "${CMAKE_INSTALL_PREFIX}/${${_v}}")
  endif()
endforeach()
set(_entry "$ENV{DESTDIR}${PV_ENTRY}")
set(_exec "${PV_PROGRAM}")
# Desktop Entry quoting: a path with blanks or reserved characters is quoted, and " ` $ \ in it
# are escaped with a backslash, which the file's string rules then write as two.
if(_exec MATCHES "[ \t\"'\\\\$`<>~|&;*?#()]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\\\\\1" _exec "${_exec}")
  set(_exec "\"${_exec}\"")
endif()
string(REPLACE "%" "%%" _exec "${_exec}")  # "%" starts a field code
file(READ "${_entry}" _text)
string(REPLACE "\nExec=Parvanel\n" "\nExec=${_exec}\n" _text "${_text}")
file(WRITE "${_entry}" "${_text}")
