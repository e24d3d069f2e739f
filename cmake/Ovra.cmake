# Shared build settings and helpers for the SDK, its stand-ins, tests and benchmarks.

add_library(ovra_warnings INTERFACE)
target_compile_options(ovra_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(OVRA_WARNINGS_AS_ERRORS)
  target_compile_options(ovra_warnings INTERFACE -Werror)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# ovra_add_library(NAME [LIBS ...]): a static library from every .cpp in the calling folder.
# Headers are included by their path from the repository root.
function(ovra_add_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ovra_warnings ${ARG_PRIVATE_LIBS})
endfunction()

# ovra_add_test(NAME [SOURCES ...] [LIBS ...]): one GoogleTest program; every .cpp of the calling
# folder when no sources are named. Each test case runs as its own ctest entry and process.
function(ovra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ovra_test_support ${ARG_LIBS} ovra_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "OVRA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# ovra_add_benchmark(NAME SOURCES ... LIBS ...)
function(ovra_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS} ovra_warnings)
endfunction()

# Adds every folder below the calling folder that has a CMakeLists.txt, in path order.
function(ovra_add_subfolders)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
