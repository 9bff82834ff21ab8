# Shared build rules: every subsystem folder is one static library whose sources are
# found by globbing, so that adding a file never needs a CMake edit.

set(AMV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2)
if(AMV_WERROR)
  list(APPEND AMV_WARNINGS -Werror)
endif()

add_library(amv_options INTERFACE)
target_compile_options(amv_options INTERFACE ${AMV_WARNINGS})
target_compile_definitions(amv_options INTERFACE $<$<CONFIG:Debug>:AMV_DEBUG=1>)
if(AMV_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "AMV_BUILD_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
if(AMV_SANITIZE OR AMV_BUILD_FUZZ)
  set(AMV_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(amv_options INTERFACE ${AMV_SAN_FLAGS})
  target_link_options(amv_options INTERFACE ${AMV_SAN_FLAGS})
  # Sanitized programs are tests and fuzz targets: linked at a fixed address they carry no
  # relocations for the loader (a fifth of a booted test program's size) and link faster.
  target_link_options(amv_options INTERFACE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
# ThreadSanitizer, for the code that runs on more than one thread (scripts/test builds the
# programs that run it, in a folder of their own). Its runtime cannot share a process with
# AddressSanitizer's, nor with the fuzz targets'.
if(AMV_TSAN)
  if(AMV_SANITIZE OR AMV_BUILD_FUZZ)
    message(FATAL_ERROR "AMV_TSAN excludes AMV_SANITIZE and AMV_BUILD_FUZZ: configure it in a build folder of its own")
  endif()
  set(AMV_TSAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(amv_options INTERFACE ${AMV_TSAN_FLAGS})
  target_link_options(amv_options INTERFACE ${AMV_TSAN_FLAGS})
endif()
# The processor's reciprocal estimates differ in their last bits from one maker to another.
# Test builds can replace them by a model of another processor's (the environment variable
# AMV_ESTIMATE_MODEL=high or low; see core/math/FastMath.h), so that one machine shows the
# verdicts of any: the sanitized builds (CI's) have the switch, other builds the plain
# instructions.
if(AMV_SANITIZE OR AMV_BUILD_FUZZ)
  set(amv_estimate_model_default ON)
else()
  set(amv_estimate_model_default OFF)
endif()
option(AMV_ESTIMATE_MODEL_SWITCH "Let AMV_ESTIMATE_MODEL replace the reciprocal estimates"
  ${amv_estimate_model_default})
# Fuzzing needs the libraries' coverage feedback; replaying a corpus only runs the inputs, so
# the test build (scripts/test) leaves the hooks out: the libraries compile a fifth faster and
# the replay runs three times as fast.
option(AMV_FUZZ_HOOKS "With AMV_BUILD_FUZZ, give the libraries libFuzzer's coverage hooks" ON)
if(AMV_BUILD_FUZZ AND AMV_FUZZ_HOOKS)
  # The libraries carry the fuzzer's coverage hooks, so that the tests and the fuzz targets
  # link the same objects; the sanitizer runtime answers the hooks in the test programs.
  target_compile_options(amv_options INTERFACE
    $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>:-fsanitize=fuzzer-no-link>)
endif()

# lld links the sanitized programs several times faster than the default linker.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(AMV_LLD ld.lld)
  if(AMV_LLD)
    target_link_options(amv_options INTERFACE -fuse-ld=lld)
  endif()
endif()

# Unity builds compile a target's sources a few at a time, one translation unit per batch, so
# that the headers a batch shares are parsed and their inline code generated once: CI builds so
# (scripts/test). A batch holds files of one folder only, so that a file added to a folder
# changes no batch elsewhere: a clash between file-local names shows on the branch that
# brings it. Within a folder, names in anonymous namespaces must therefore differ between files
# (or the file is set apart with the source property SKIP_UNITY_BUILD_INCLUSION, set before the
# target is made). A file with a using-directive (`using namespace ...`) or a `using amv::...`
# at namespace scope is compiled on its own: these would reach every later file of its batch,
# and the stand-ins' namespaces reuse the system's own type names.
option(AMV_UNITY_BUILD "Compile each target's sources in batches (unity build)" OFF)
set(AMV_UNITY_BATCH_SIZE 12 CACHE STRING "Most source files of one folder in one unity batch")

# amv_unity(<target>): batches the target's .cpp files folder by folder.
function(amv_unity target)
  if(NOT AMV_UNITY_BUILD)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(dirs "")
  foreach(src ${srcs})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE abs)
    file(STRINGS ${abs} leaky REGEX "^using (namespace |amv::)" LIMIT_COUNT 1)
    if(leaky)
      continue()
    endif()
    cmake_path(GET abs PARENT_PATH dir)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT DEFINED files_${key})
      list(APPEND dirs ${key})
      set(rel_${key} ${dir})
    endif()
    list(APPEND files_${key} ${src})
  endforeach()
  foreach(key ${dirs})
    list(SORT files_${key})
    list(LENGTH files_${key} count)
    math(EXPR batches "(${count} + ${AMV_UNITY_BATCH_SIZE} - 1) / ${AMV_UNITY_BATCH_SIZE}")
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${rel_${key}})
    string(MAKE_C_IDENTIFIER "${name}" name)
    set(i 0)
    foreach(src ${files_${key}})
      # Spread the folder's files evenly over its batches.
      math(EXPR batch "${i} * ${batches} / ${count}")
      set_property(SOURCE ${src} PROPERTY UNITY_GROUP ${name}_${batch})
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# amv_add_library(<name> [DEPS <libs...>])
# Builds every .cpp below the calling folder into the static library <name>, except those of
# subfolders that are libraries of their own (they have a CMakeLists.txt).
function(amv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE own_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(own_dir ${list_file} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${own_dir}/")
  endforeach()
  if(NOT srcs)
    # A folder with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE amv_options ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC amv_options ${ARG_DEPS})
  amv_unity(${name})
endfunction()

# The test programs' and benchmarks' own code may go without debug information (scripts/test):
# a failing case names its file and line through GoogleTest, the libraries keep their line
# tables for the sanitizers' reports, and that code compiles a fifth faster without them.
option(AMV_TEST_DEBUG_INFO "Debug information in the test programs' and benchmarks' own code" ON)
set(AMV_TEST_CODE_OPTIONS "")
if(NOT AMV_TEST_DEBUG_INFO)
  set(AMV_TEST_CODE_OPTIONS -g0)
endif()

# GoogleTest and the widest headers the tests include, compiled once for all test programs.
function(amv_add_test_pch)
  if(TARGET amv_test_pch)
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/amv_test_pch.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// The precompiled header's own translation unit.\n")
  endif()
  add_library(amv_test_pch OBJECT ${stub})
  target_link_libraries(amv_test_pch PRIVATE core GTest::gmock GTest::gtest amv_options)
  target_compile_options(amv_test_pch PRIVATE ${AMV_TEST_CODE_OPTIONS})
  target_precompile_headers(amv_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <cstdint> <cstring> <functional> <map> <memory> <string> <utility> <vector>
    ${CMAKE_SOURCE_DIR}/core/strings/StringToken.h
    ${CMAKE_SOURCE_DIR}/core/strings/KRString.h
    ${CMAKE_SOURCE_DIR}/core/strings/KRUnicodeString.h
    ${CMAKE_SOURCE_DIR}/core/refs/KRIntrusivePointer.h
    ${CMAKE_SOURCE_DIR}/core/xml/KRUXMLDocument.h
    ${CMAKE_SOURCE_DIR}/core/xml/KRUXMLElement.h
    ${CMAKE_SOURCE_DIR}/properties/KRPropertyMap.h
    ${CMAKE_SOURCE_DIR}/properties/KRPropertyVector.h
    ${CMAKE_SOURCE_DIR}/properties/ObjectPropertyValues.h
    ${CMAKE_SOURCE_DIR}/properties/ScalarPropertyValues.h)
endfunction()

# amv_add_test_suite(<name> <folder> [LIBS <libs...>])
# One test program per folder of tests/, one CTest entry per program: a run starts each
# sanitized program once, and GoogleTest's own output names every case that fails.
function(amv_add_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  amv_add_test_pch()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ZLIB::ZLIB GTest::gmock GTest::gtest_main amv_options)
  target_precompile_headers(${name} REUSE_FROM amv_test_pch)
  target_compile_options(${name} PRIVATE ${AMV_TEST_CODE_OPTIONS})
  amv_unity(${name})
  # The support every suite shares (temporary folders and the like).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE AMV_TEST_FIXTURES="${folder}/fixtures")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # A booted game keeps the player's files in the data folder: each program gets its own,
  # never the user's.
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/tests/userdata/${name}")
endfunction()
