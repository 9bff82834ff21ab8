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
if(AMV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "AMV_BUILD_FUZZ needs clang")
  endif()
  set(AMV_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(amv_options INTERFACE ${AMV_FUZZ_FLAGS})
  target_link_options(amv_options INTERFACE -fsanitize=address,undefined)
elseif(AMV_SANITIZE)
  set(AMV_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(amv_options INTERFACE ${AMV_SAN_FLAGS})
  target_link_options(amv_options INTERFACE ${AMV_SAN_FLAGS})
endif()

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
endfunction()

# amv_add_test_suite(<name> <folder> [LIBS <libs...>])
# One test program per folder of tests/, registered test by test with CTest.
function(amv_add_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ZLIB::ZLIB GTest::gmock GTest::gtest_main amv_options)
  # The support every suite shares (temporary folders and the like).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE AMV_TEST_FIXTURES="${folder}/fixtures")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
