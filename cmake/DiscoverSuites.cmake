# Writes one ctest per GoogleTest suite of an executable (run after each build of it).
# Every test of a suite runs in one process: under the sanitizers a test process spends most of a
# short test's time starting. Run a single test with the executable's --gtest_filter.
#
# -D TEST_EXECUTABLE=<file> -D TEST_WORKING_DIR=<dir> -D CTEST_FILE=<output> -D TEST_ENV=<k=v;...>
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
set(_script "")
foreach(_line IN LISTS _lines)
  # Suite lines start in the first column and end with '.', before an optional "# TypeParam" note.
  if(_line MATCHES "^([A-Za-z_0-9/]+)\\.( *#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    string(APPEND _script
      "add_test([==[${_suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " ENVIRONMENT [==[${TEST_ENV}]==])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${_script}")
