# Helpers that every subsystem folder uses, so that adding a source or a test
# file needs no change to any CMakeLists.txt.

# harbound_library(NAME [DEPS lib...]): a static library hb_NAME from every .cc
# file of the calling folder, with the repository root as include root.
function(harbound_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(hb_${name} STATIC ${sources})
  target_include_directories(hb_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(hb_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# harbound_tests(NAME [DEPS lib...]): one test program from tests/*.cc of the
# calling folder, its cases registered with CTest one by one.
function(harbound_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE hb_${name} ${ARG_DEPS} GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    HARBOUND_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# Every target defined in `dir` and the folders below it.
function(harbound_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    harbound_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Test code (every target outside bench/ that links GoogleTest: the test
# programs and the libraries only they use) is most of what a cold build
# compiles, and its optimisation buys nothing: it is compiled with
# HARBOUND_TEST_FLAGS and shares one precompiled header of GoogleTest and
# the standard headers the tests use most. The libraries keep the build
# type's flags, so the benchmarks and the code under test stay optimised.
# A sanitizer build leaves the test code at the build type's flags.
function(harbound_tune_test_code)
  harbound_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(test_targets)
  foreach(t IN LISTS targets)
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(libs ${t} LINK_LIBRARIES)
    if(dir MATCHES "^${PROJECT_SOURCE_DIR}/bench" OR NOT libs)
      continue()
    endif()
    if("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs)
      list(APPEND test_targets ${t})
    endif()
  endforeach()
  if(NOT test_targets)
    return()
  endif()
  add_library(hb_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cc)
  target_link_libraries(hb_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(hb_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <random>
    <set> <string> <thread> <vector>)
  foreach(t IN ITEMS hb_test_pch ${test_targets})
    if(NOT HARBOUND_SANITIZE)
      separate_arguments(flags UNIX_COMMAND "${HARBOUND_TEST_FLAGS}")
      target_compile_options(${t} PRIVATE ${flags})
    endif()
    if(NOT t STREQUAL hb_test_pch)
      target_precompile_headers(${t} REUSE_FROM hb_test_pch)
    endif()
  endforeach()
endfunction()
