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

# vl_pc_plugin_metadata(target json LEVEL l TYPE t [VERSION v]): writes the
# metadata of a PC node plug-in, the file `json` its Q_PLUGIN_METADATA names,
# into a folder on target's include path: the kind it serves and the version
# of the plug-in interface it is built against, read from the interface
# header (VERSION only for tests that build a plug-in of another version).
set(VL_PC_NODEPLUGIN_HEADER ${CMAKE_SOURCE_DIR}/pc/pcbase/include/vl/pc/pcnodeplugin.h)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VL_PC_NODEPLUGIN_HEADER})
file(STRINGS ${VL_PC_NODEPLUGIN_HEADER} vl_version_line REGEX "^#define VL_PC_NODEPLUGIN_VERSION [0-9]+$")
string(REGEX REPLACE ".* ([0-9]+)$" "\\1" VL_PC_NODEPLUGIN_VERSION "${vl_version_line}")
if(NOT VL_PC_NODEPLUGIN_VERSION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no VL_PC_NODEPLUGIN_VERSION in ${VL_PC_NODEPLUGIN_HEADER}")
endif()
function(vl_pc_plugin_metadata target json)
  cmake_parse_arguments(M "" "LEVEL;TYPE;VERSION" "" ${ARGN})
  if(NOT DEFINED M_VERSION)
    set(M_VERSION ${VL_PC_NODEPLUGIN_VERSION})
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_metadata)
  file(CONFIGURE OUTPUT ${dir}/${json} CONTENT
       "{ \"version\": ${M_VERSION}, \"kind\": { \"level\": ${M_LEVEL}, \"type\": ${M_TYPE} } }\n")
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

# In a sanitized build every test, whoever adds it, runs under
# sanitized-run: it gives the test and every program the test starts the
# sanitizer options, and fails the test on any report among them.
if(VL_SANITIZER)
  set(VL_SANITIZED_RUN ${CMAKE_SOURCE_DIR}/cmake/sanitized-run)
  function(add_test)
    cmake_parse_arguments(A "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS" ${ARGN})
    if(NOT A_NAME OR NOT A_COMMAND)
      message(FATAL_ERROR "add_test: only the NAME ... COMMAND ... form is known here")
    endif()
    list(POP_FRONT A_COMMAND program)
    if(TARGET ${program})
      set(program $<TARGET_FILE:${program}>)
    endif()
    set(extra)
    if(A_WORKING_DIRECTORY)
      list(APPEND extra WORKING_DIRECTORY ${A_WORKING_DIRECTORY})
    endif()
    if(A_CONFIGURATIONS)
      list(APPEND extra CONFIGURATIONS ${A_CONFIGURATIONS})
    endif()
    if(A_COMMAND_EXPAND_LISTS)
      list(APPEND extra COMMAND_EXPAND_LISTS)
    endif()
    _add_test(NAME ${A_NAME} ${extra} COMMAND ${VL_SANITIZED_RUN}
      ${CMAKE_BINARY_DIR}/sanitizer-reports/${A_NAME} ${program} ${A_COMMAND})
  endfunction()
endif()

# vl_add_test(NAME n SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [GUI] [NO_PCH] [MOUNT_NS]
#             [X11])
# Builds a Qt Test executable and registers it in CTest. GUI tests run on the
# offscreen platform. Tests get VL_BIN_DIR, VL_LIB_DIR and the plug-in folders
# in their environment, so they can start the real programs. MOUNT_NS: the
# test runs in a mount namespace of its own (cmake/own-mounts), for the small
# file systems it mounts. X11: the test runs on an X server of its own
# (xvfb-run, 1600 x 1000), where xdotool gives its windows real input.
function(vl_add_test)
  cmake_parse_arguments(T "GUI;NO_PCH;MOUNT_NS;X11" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Tests may look at bytes by offset (vlwire_raw); product code may not. A
  # thread still running at exit fails the test (testsupport/threadsatexit).
  target_link_libraries(${T_NAME} PRIVATE Qt5::Test vlwire_raw vlthreadsatexit ${T_LIBS})
  if(NOT T_NO_PCH)
    vl_use_pch(${T_NAME})
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    VL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set(platform offscreen)
  if(T_MOUNT_NS)
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/cmake/own-mounts $<TARGET_FILE:${T_NAME}>)
  elseif(T_X11)
    find_program(VL_XVFB_RUN xvfb-run)
    if(NOT VL_XVFB_RUN)
      message(FATAL_ERROR "${T_NAME} runs under xvfb-run, which is not installed")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${VL_XVFB_RUN} -a -s "-screen 0 1600x1000x24" $<TARGET_FILE:${T_NAME}>)
    set(platform xcb)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(VL_SANITIZER)
    # Sanitized programs run a few times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  # Qt Test's own limit per function (300 s by default) follows the test's:
  # on a loaded machine one office conversion alone can take minutes.
  math(EXPR function_ms "${T_TIMEOUT} * 1000")
  set(env
    "QTEST_FUNCTION_TIMEOUT=${function_ms}"
    "VL_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "VL_LIB_DIR=${CMAKE_BINARY_DIR}/lib"
    "VL_PC_PLUGIN_DIR=${VL_PC_PLUGIN_DIR}"
    "VL_DEVICE_PLUGIN_DIR=${VL_DEVICE_PLUGIN_DIR}"
    "QT_QPA_PLATFORM=${platform}"
    "QT_QPA_FONTDIR=/usr/share/fonts/truetype/wqy"
    # Settings a test stores by the user's name (remembered folders) stay
    # its own, so no run reads what another left there.
    "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testconfig/${T_NAME}")
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${env}")
endfunction()

# vl_needs_every_pc_plugin(target...): the targets (tests, or the programs
# a test runs) load every plug-in of the editor's plug-in folder: building
# one builds every plug-in that lands there, so none meets a plug-in left
# over from an older build. The plug-ins are configured after most of the
# tree: the top level calls vl_tie_pc_plugin_folder_users last.
function(vl_needs_every_pc_plugin)
  set_property(GLOBAL APPEND PROPERTY VL_PC_PLUGIN_FOLDER_USERS ${ARGN})
endfunction()
function(vl_tie_pc_plugin_folder_users)
  vl__folders(${CMAKE_SOURCE_DIR} folders)
  set(targets)
  foreach(folder IN LISTS folders)
    get_property(more DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${more})
  endforeach()
  set(plugins)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
      get_target_property(output ${target} LIBRARY_OUTPUT_DIRECTORY)
      if(output STREQUAL VL_PC_PLUGIN_DIR)
        list(APPEND plugins ${target})
      endif()
    endif()
  endforeach()
  get_property(users GLOBAL PROPERTY VL_PC_PLUGIN_FOLDER_USERS)
  foreach(user IN LISTS users)
    if(NOT TARGET ${user})
      message(FATAL_ERROR "vl_needs_every_pc_plugin: no target ${user}")
    endif()
    if(plugins)
      add_dependencies(${user} ${plugins})
    endif()
  endforeach()
endfunction()

# vl__folders(dir out): dir and every folder added below it, for the
# functions below that look at each target of the tree.
function(vl__folders dir out)
  set(found ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vl__folders(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vl_write_fuzz_list(): with VL_FUZZ, writes <build>/fuzz-targets.txt, one
# line per fuzz target (an executable named fuzz_*): its name and the folder
# of its first source, relative to the checkout. scripts/fuzz runs what it
# lists, so a new target needs nothing beyond its name; its corpus is kept in
# <that folder>/corpus/<name>/ and its dictionary, if any, is
# <that folder>/<name>.dict. Each corpus is also a test of the fuzz build
# (label fuzz): every input in it once, crashes kept there included, each
# input named in the output before it runs.
function(vl__collect_fuzz_targets out)
  set(found)
  vl__folders(${CMAKE_SOURCE_DIR} folders)
  foreach(dir IN LISTS folders)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(t MATCHES "^fuzz_" AND type STREQUAL "EXECUTABLE")
        # A thread still running at exit fails a replay (testsupport/threadsatexit).
        target_link_libraries(${t} PRIVATE vlthreadsatexit)
        get_target_property(sources ${t} SOURCES)
        get_target_property(source_dir ${t} SOURCE_DIR)
        list(GET sources 0 first)
        get_filename_component(first ${first} ABSOLUTE BASE_DIR ${source_dir})
        get_filename_component(folder ${first} DIRECTORY)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
        list(APPEND found "${t}\t${folder}")
        if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/corpus/${t})
          # Crash files a failing input leaves go to the build folder.
          add_test(NAME corpus_${t} COMMAND ${CMAKE_SOURCE_DIR}/cmake/replay-corpus $<TARGET_FILE:${t}>
                   ${CMAKE_SOURCE_DIR}/${folder}/corpus/${t} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
          set_tests_properties(corpus_${t} PROPERTIES LABELS fuzz TIMEOUT 300 ENVIRONMENT
                               "ASAN_OPTIONS=leak_check_at_exit=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/fuzz-leaks.supp")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vl_write_fuzz_list)
  vl__collect_fuzz_targets(lines)
  list(SORT lines)
  string(REPLACE ";" "\n" text "${lines}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${text}\n")
endfunction()

# vl_warnings_as_errors(): -Werror for every target of product code, that is
# everything but tests, fuzz targets, benchmarks and the test helpers.
function(vl_warnings_as_errors)
  vl__folders(${CMAKE_SOURCE_DIR} folders)
  foreach(dir IN LISTS folders)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    if(NOT "/${rel}/" MATCHES "/(tests|fuzz|bench|testsupport)/")
      foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
           AND NOT t MATCHES "^(tst|fuzz|bench)_")
          target_compile_options(${t} PRIVATE -Werror)
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# vl_add_card_programs_test(): tst_card_programs runs every program built
# from device/ (the card's programs and the simulated card's tools; tests,
# fuzz targets and benchmarks aside) with --help and with an unknown option.
# The list is read from the build, so a program added later is in it; call
# once every folder is added.
function(vl_add_card_programs_test)
  set(programs)
  vl__folders(${CMAKE_SOURCE_DIR} folders)
  foreach(dir IN LISTS folders)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    if("/${rel}/" MATCHES "^/device/" AND NOT "/${rel}/" MATCHES "/(tests|fuzz|bench)/")
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t IN LISTS targets)
        get_target_property(type ${t} TYPE)
        if(type STREQUAL "EXECUTABLE" AND NOT t MATCHES "^(tst|fuzz|bench)_")
          list(APPEND programs ${t})
        endif()
      endforeach()
    endif()
  endforeach()
  set(files)
  foreach(p IN LISTS programs)
    list(APPEND files $<TARGET_FILE:${p}>)
  endforeach()
  list(JOIN files ":" joined)
  vl_add_test(NAME tst_card_programs SOURCES ${CMAKE_SOURCE_DIR}/device/platform/tests/tst_card_programs.cpp
              LIBS vltestsupport LABELS platform TIMEOUT 300)
  add_dependencies(tst_card_programs ${programs})
  # REQUIRED_FILES: a partial build makes the programs too (select-tests.cmake).
  set_tests_properties(tst_card_programs PROPERTIES REQUIRED_FILES "${files}")
  set_property(TEST tst_card_programs APPEND PROPERTY ENVIRONMENT "VL_CARD_PROGRAMS=${joined}")
endfunction()
