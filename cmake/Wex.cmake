# Build helpers shared by every folder.

set(WEX_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# One precompiled header for every target: the Qt and standard headers nearly all units use.
if(WEX_PCH)
  add_library(wex_pch STATIC "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(wex_pch PUBLIC Qt6::Core)
  target_compile_options(wex_pch PRIVATE ${WEX_WARNINGS})
  set_target_properties(wex_pch PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_precompile_headers(wex_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch.h")
endif()

# Test code carries line tables only (-g1): enough for a backtrace with file and line, and a
# cold build of the tests costs a third less without the full debug information.
set(WEX_TEST_DEBUG_FLAGS "$<$<CONFIG:Debug,RelWithDebInfo>:-g1>")

# The tests' precompiled header: the common one plus GoogleTest, built with the tests' flags.
if(WEX_PCH AND WEX_TESTS AND NOT FUZZ)
  add_library(wex_pch_tests STATIC "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(wex_pch_tests PUBLIC Qt6::Core GTest::gtest)
  target_compile_options(wex_pch_tests PRIVATE ${WEX_WARNINGS} ${WEX_TEST_DEBUG_FLAGS})
  set_target_properties(wex_pch_tests PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_precompile_headers(wex_pch_tests PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch.h"
    "${CMAKE_SOURCE_DIR}/cmake/pch_tests.h")
endif()

function(_wex_common target)
  target_compile_options(${target} PRIVATE ${WEX_WARNINGS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(WEX_PCH AND NOT FUZZ)
    target_precompile_headers(${target} REUSE_FROM wex_pch)
  endif()
endfunction()

# Settings of test code: test programs and the libraries only they link.
function(_wex_test_common target)
  target_compile_options(${target} PRIVATE ${WEX_WARNINGS} ${WEX_TEST_DEBUG_FLAGS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(WEX_PCH AND NOT FUZZ)
    target_precompile_headers(${target} REUSE_FROM wex_pch_tests)
  endif()
endfunction()

# wex_library(NAME SOURCES a.cpp ... DEPS lib ...)
# A static library named NAME; its folder's parent is the include root, so that units are
# included as "platform/rtl/IniFile.h".
function(wex_library name)
  cmake_parse_arguments(W "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${W_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${W_DEPS})
  _wex_common(${name})
endfunction()

# wex_program(NAME SOURCES ... DEPS ...)
function(wex_program name)
  cmake_parse_arguments(W "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${W_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${W_DEPS})
  _wex_common(${name})
endfunction()

# wex_test(NAME SOURCES ... DEPS ... [LABELS ...])
# A GoogleTest program registered with CTest test by test; runs headless.
function(wex_test name)
  if(NOT WEX_TESTS)
    return()
  endif()
  cmake_parse_arguments(W "" "SERIAL" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${W_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${W_DEPS} wex_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    WEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    WEX_FIXTURES_DIR="${WEX_FIXTURES_DIR}"
    WEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  _wex_test_common(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${W_LABELS}")
  # Tests whose names match SERIAL run alone: several users at once measure what they race
  # against, not the load of the tests beside them. Read after the discovered list.
  if(W_SERIAL)
    set(inc "${CMAKE_CURRENT_BINARY_DIR}/${name}_serial.cmake")
    file(WRITE "${inc}" "set(list [==[${CMAKE_CURRENT_BINARY_DIR}/${name}[1]_tests.cmake]==])
if(EXISTS \"\${list}\")
  file(STRINGS \"\${list}\" lines REGEX [==[^add_test\\(\\[=\\[]==])
  foreach(line IN LISTS lines)
    string(REGEX REPLACE [==[^add_test\\(\\[=\\[(.*)\\]=\\] .*$]==] [==[\\1]==] test \"\${line}\")
    if(test MATCHES [==[${W_SERIAL}]==])
      set_tests_properties(\"\${test}\" PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${inc}")
  endif()
endfunction()

# wex_fuzzer(NAME SOURCES ... DEPS ... [CORPUS folder]): a libFuzzer target. With -DFUZZ=ON it
# is built with libFuzzer (every project library is instrumented too, see CMakeLists.txt);
# otherwise, with the tests, it is built with a plain driver and CTest runs its committed corpus
# (default tests/fuzz/corpus/NAME) once.
function(wex_fuzzer name)
  cmake_parse_arguments(W "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT W_CORPUS)
    set(W_CORPUS "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name}")
  endif()
  if(FUZZ)
    add_executable(${name} ${W_SOURCES} "${CMAKE_SOURCE_DIR}/tests/fuzz/LeakSuppressions.cpp")
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PRIVATE ${W_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    return()
  endif()
  if(NOT WEX_TESTS)
    return()
  endif()
  add_executable(${name} ${W_SOURCES} "${CMAKE_SOURCE_DIR}/tests/fuzz/CorpusDriver.cpp")
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${W_DEPS})
  _wex_common(${name})
  add_test(NAME fuzz_corpus.${name} COMMAND ${name} "${W_CORPUS}")
  set_tests_properties(fuzz_corpus.${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS fuzz TIMEOUT 300)
endfunction()

# wex_bench(NAME SOURCES ... DEPS ...): a Google Benchmark program (not a test).
function(wex_bench name)
  if(NOT WEX_BENCH)
    return()
  endif()
  cmake_parse_arguments(W "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${W_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${W_DEPS} benchmark::benchmark)
  _wex_common(${name})
endfunction()

# wex_ship_files(NAME FILES ...): a target that copies data files (language texts) beside the
# programs, where they look for them.
function(wex_ship_files name)
  cmake_parse_arguments(W "" "" "FILES" ${ARGN})
  add_custom_target(${name} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${W_FILES} "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    DEPENDS ${W_FILES}
    VERBATIM)
endfunction()
