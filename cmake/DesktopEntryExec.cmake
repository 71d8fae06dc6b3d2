# Run at install time (install(CODE)): writes the full path of the installed program into the
# Exec line of the installed desktop entry. PV_ENTRY and PV_PROGRAM are relative to the prefix.
set(_entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${PV_ENTRY}")
set(_exec "${CMAKE_INSTALL_PREFIX}/${PV_PROGRAM}")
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
