# Writes one ctest per GoogleTest suite of an executable (run after each build of it).
# Every test of a suite runs in one process: under the sanitizers a test process spends most of a
# short test's time starting. Run a single test with the executable's --gtest_filter.
#
# The suites named in TEST_ISOLATE (comma-separated) get one ctest per test instead: their tests
# need a process each.
#
# -D TEST_EXECUTABLE=<file> -D TEST_WORKING_DIR=<dir> -D CTEST_FILE=<output> -D TEST_ENV=<k=v>[|<k=v>...]
# [-D TEST_ISOLATE=<suite>,<suite>...]
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen
          "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 120
  RESULT_VARIABLE _result
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _error)
if(NOT _result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${_result}):\n${_output}\n${_error}")
endif()

string(REPLACE ";" "\\;" _output "${_output}")
string(REPLACE "\n" ";" _lines "${_output}")
string(REPLACE "," ";" _isolate "${TEST_ISOLATE}")
string(REPLACE "|" ";" _env "${TEST_ENV}")
set(_script "")
set(_suite "")
macro(_zelvo_add_ctest name filter)
  string(APPEND _script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " ENVIRONMENT [==[${_env}]==])\n")
endmacro()
foreach(_line IN LISTS _lines)
  # Suite lines start in the first column and end with '.', before an optional "# TypeParam" note;
  # test lines are indented, before an optional "# GetParam()" note.
  if(_line MATCHES "^([A-Za-z_0-9/]+)\\.( *#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    if(NOT _suite IN_LIST _isolate)
      _zelvo_add_ctest("${_suite}" "${_suite}.*")
    endif()
  elseif(_line MATCHES "^  ([A-Za-z_0-9/]+)( *#.*)?$" AND _suite IN_LIST _isolate)
    _zelvo_add_ctest("${_suite}.${CMAKE_MATCH_1}" "${_suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${_script}")
