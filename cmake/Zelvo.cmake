# Helpers shared by every folder's CMakeLists.txt.

# zelvo_library(<target> [QT <Qt components>] [LINK <libs>] [PCH <headers>])
# Builds every .cpp/.h/.ui/.qrc of the calling folder into a library: static, or shared where
# BUILD_SHARED_LIBS is on (the sanitizer preset, whose many executables would otherwise each link
# every library again).
function(zelvo_library target)
  cmake_parse_arguments(ARG "" "" "QT;LINK;PCH" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(${target} ${_src})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  foreach(q IN LISTS ARG_QT)
    target_link_libraries(${target} PUBLIC Qt6::${q})
  endforeach()
  if(ARG_LINK)
    target_link_libraries(${target} PUBLIC ${ARG_LINK})
  endif()
  zelvo_warnings(${target})
  if(ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# zelvo_test(<target> LINK <libs> [GUI | OWN_MAIN] [PROBE_TEST_COMMANDS] [ISOLATE <suites>]
#            [ENVIRONMENT <name=value>...])
# One test executable per folder from every .cpp in the calling folder. GUI tests get a main()
# that creates the QApplication (offscreen); OWN_MAIN tests bring their own main(). GUI tests and
# those marked PROBE_TEST_COMMANDS switch on the probe's "Test." commands. ENVIRONMENT adds to
# every test's environment (over the caller's).
function(zelvo_test target)
  cmake_parse_arguments(ARG "GUI;OWN_MAIN;PROBE_TEST_COMMANDS" "" "LINK;PCH;ISOLATE;ENVIRONMENT" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${_src})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gtest Qt6::Test)
  if(ARG_GUI)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/GuiMain.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/ScriptedPrompter.cpp
                                      ${CMAKE_SOURCE_DIR}/tests/GuiTest.cpp)
    target_link_libraries(${target} PRIVATE zelvo_gui_framework Qt6::Widgets)
    set(ARG_PROBE_TEST_COMMANDS ON)
  elseif(NOT ARG_OWN_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  if(ARG_PROBE_TEST_COMMANDS)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/ProbeTestCommands.cpp)
  endif()
  target_compile_definitions(${target} PRIVATE
    ZELVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZELVO_FIRMWARE_DIR="${CMAKE_SOURCE_DIR}/tests/firmware"
    ZELVO_CONFIG_DIR="${CMAKE_BINARY_DIR}/Config")
  zelvo_warnings(${target})
  if(ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${ARG_PCH})
  endif()
  # One ctest per suite, listed from the built executable (see cmake/DiscoverSuites.cmake).
  set(_tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  string(REPLACE ";" "," _isolate "${ARG_ISOLATE}")
  # Entries joined by "|": the discovery script splits them again.
  string(JOIN "|" _env "QT_QPA_PLATFORM=offscreen" ${ARG_ENVIRONMENT})
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${_tests_file}"
    COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D "CTEST_FILE=${_tests_file}"
            -D "TEST_ENV=${_env}" -D "TEST_ISOLATE=${_isolate}"
            -P "${CMAKE_SOURCE_DIR}/cmake/DiscoverSuites.cmake"
    VERBATIM)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake"
    "if(EXISTS \"${_tests_file}\")\n"
    "  include(\"${_tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
endfunction()

function(zelvo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
