# Shared build helpers.

# One precompiled header of the Qt modules, reused by every Qt target. Off by
# default: the header holds every Qt module and costs more to load than most
# of our files spend parsing the few headers they include, and ccache cannot
# share objects built with it.
option(VL_PCH "Compile Qt targets with one shared precompiled Qt header" OFF)
if(VL_PCH)
  set(VL_PCH_SOURCE ${CMAKE_CURRENT_LIST_DIR}/pch_dummy.cpp)
  add_library(vl_pch_qt OBJECT ${VL_PCH_SOURCE})
  target_link_libraries(vl_pch_qt PUBLIC Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Xml)
  set_target_properties(vl_pch_qt PROPERTIES AUTOMOC OFF)
  target_precompile_headers(vl_pch_qt PRIVATE
    <QtCore/QtCore>
    <QtGui/QtGui>
    <QtWidgets/QtWidgets>
    <QtNetwork/QtNetwork>
    <QtXml/QtXml>
  )
endif()

# vl_use_pch(target): the Qt modules every Qt target of the tree links, and
# with VL_PCH the shared precompiled header.
function(vl_use_pch target)
  if(VL_PCH)
    target_precompile_headers(${target} REUSE_FROM vl_pch_qt)
  endif()
  target_link_libraries(${target} PRIVATE Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Xml)
endfunction()

# vl_add_test(NAME n SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [GUI] [NO_PCH])
# Builds a Qt Test executable and registers it in CTest. GUI tests run on the
# offscreen platform. Tests get VL_BIN_DIR, VL_LIB_DIR and the plug-in folders
# in their environment, so they can start the real programs.
function(vl_add_test)
  cmake_parse_arguments(T "GUI;NO_PCH" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
  if(NOT T_NO_PCH)
    vl_use_pch(${T_NAME})
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    VL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env
    "VL_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "VL_LIB_DIR=${CMAKE_BINARY_DIR}/lib"
    "VL_PC_PLUGIN_DIR=${VL_PC_PLUGIN_DIR}"
    "VL_DEVICE_PLUGIN_DIR=${VL_DEVICE_PLUGIN_DIR}"
    "QT_QPA_PLATFORM=offscreen"
    "QT_QPA_FONTDIR=/usr/share/fonts/truetype/wqy"
    "ASAN_OPTIONS=detect_leaks=0")
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${env}")
endfunction()
