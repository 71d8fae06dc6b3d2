# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers shared by the subsystem folders.
#
# pv_core_library(NAME DEPS...) builds the Qt-free sources of the current folder (*.cpp, not ui/)
# into a static library NAME. pv_ui_library(NAME DEPS...) builds ui/*.cpp (and ui/<system>/*.cpp) with Qt
# when the Qt build is on. Both pick up new files by themselves, so adding a file needs no edit
# here. A folder may keep the parts that differ between the systems in sub-folders named after
# the system, linux/ and win32/ (ui/linux/ and ui/win32/ for the windows): only the one of the
# system built for is compiled.
if(WIN32)
  set(PV_OS win32)
else()
  set(PV_OS linux)
endif()

function(pv_core_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${PV_OS}/*.cpp)
  if(_src)
    add_library(${name} STATIC ${_src})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# The windows' layouts are Designer files (*.ui beside the code), compiled by AUTOUIC.
function(pv_ui_library name)
  if(NOT PV_WITH_QT)
    return()
  endif()
  set(_dir ${CMAKE_CURRENT_SOURCE_DIR}/ui)
  file(GLOB _src CONFIGURE_DEPENDS ${_dir}/*.cpp ${_dir}/*.h ${_dir}/*.ui ${_dir}/*.qrc ${_dir}/${PV_OS}/*.cpp
       ${_dir}/${PV_OS}/*.h)
  if(NOT _src)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Qt6::Widgets ${ARGN})
endfunction()

# pv_test(NAME SOURCES ... LIBS ... [GUI]) adds a GoogleTest executable and registers its tests.
# GUI tests link the Xvfb-starting main of tests/support and run one process per test binary.
function(pv_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(T_GUI AND NOT PV_WITH_QT)
    return()  # the Qt-free (ThreadSanitizer) build has no GUI tests
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE pv_gui_test_main ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE pv_test_support GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  if(T_GUI)
    # One X server per GUI binary: the whole binary is one CTest test.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS gui)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
  endif()
endfunction()
