# Shared build settings and helpers for the SDK, its stand-ins, tests and benchmarks.
#
# Layers: every library is one folder. Headers are included by their path from the repository root
# ("platform/dispatch/Dispatch.hpp"), but a library does not see the whole repository: each gets an
# include tree of its own in the build folder, made of links to its own folder only, and sees the
# headers of another library only by linking it. An include against the direction of the links
# fails to compile.
#
# Test controls: a folder with a Testing.hpp gets a second library, <name>_testing, of Testing.hpp
# and the Testing*.cpp sources. The product library neither compiles nor sees them; tests link the
# _testing library, the SDK and the example hosts never do.

add_library(ovra_warnings INTERFACE)
target_compile_options(ovra_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(OVRA_WARNINGS_AS_ERRORS)
  target_compile_options(ovra_warnings INTERFACE -Werror)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(OVRA_INCLUDE_TREES ${CMAKE_BINARY_DIR}/include)

# Whether `path` (a file or folder below `folder`) sits in a subfolder of `folder` that is a library
# of its own (has its own CMakeLists.txt).
function(_ovra_in_own_library folder path out)
  file(RELATIVE_PATH relative ${folder} ${path})
  set(inside FALSE)
  set(current ${folder})
  string(REPLACE "/" ";" parts ${relative})
  list(POP_BACK parts)
  foreach(part IN LISTS parts)
    set(current ${current}/${part})
    if(EXISTS ${current}/CMakeLists.txt)
      set(inside TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${inside} PARENT_SCOPE)
endfunction()

# Makes the include tree `tree` hold links to `files`, each at its path from the repository root.
function(_ovra_link_headers tree)
  file(REMOVE_RECURSE ${tree})
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
    get_filename_component(parent ${tree}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${file} ${tree}/${relative} SYMBOLIC)
  endforeach()
endfunction()

# ovra_include_folder(TARGET FOLDER): TARGET sees the files below FOLDER by their path from the
# repository root, through a link to the whole folder in an include tree of its own.
function(ovra_include_folder target folder)
  set(tree ${OVRA_INCLUDE_TREES}/${target})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  file(REMOVE_RECURSE ${tree})
  get_filename_component(parent ${tree}/${relative} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${folder} ${tree}/${relative} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${tree})
endfunction()

# The sources and headers of the calling folder and of its subfolders that are no library of their
# own, split into the product's and the test controls'.
function(_ovra_folder_files product_sources product_headers testing_sources testing_headers)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.hpp ${folder}/*.h)
  set(sources "")
  set(headers "")
  set(test_sources "")
  set(test_headers "")
  foreach(file IN LISTS files)
    _ovra_in_own_library(${folder} ${file} elsewhere)
    if(elsewhere)
      continue()
    endif()
    get_filename_component(name ${file} NAME)
    get_filename_component(extension ${file} LAST_EXT)
    if(name MATCHES "^Testing.*\\.cpp$")
      list(APPEND test_sources ${file})
    elseif(name STREQUAL "Testing.hpp")
      list(APPEND test_headers ${file})
    elseif(extension STREQUAL ".cpp")
      list(APPEND sources ${file})
    else()
      list(APPEND headers ${file})
    endif()
  endforeach()
  set(${product_sources} ${sources} PARENT_SCOPE)
  set(${product_headers} ${headers} PARENT_SCOPE)
  set(${testing_sources} ${test_sources} PARENT_SCOPE)
  set(${testing_headers} ${test_headers} PARENT_SCOPE)
endfunction()

# ovra_add_library(NAME [LIBS ...] [PRIVATE_LIBS ...] [TESTING_LIBS ...] [SOURCES ...] [SDK_LAYER])
# A static library of the calling folder: every .cpp in it and in its subfolders that have no
# CMakeLists.txt of their own, except the test controls (or only SOURCES, when named). LIBS are linked PUBLIC (their headers are
# part of this library's headers), PRIVATE_LIBS only for the sources. When the folder holds a
# Testing.hpp, also NAME_testing of Testing.hpp and Testing*.cpp, on NAME and TESTING_LIBS.
# SDK_LAYER makes the library part of the umbrella target ovra_ios_sdk.
function(ovra_add_library name)
  cmake_parse_arguments(ARG "SDK_LAYER" "" "LIBS;PRIVATE_LIBS;TESTING_LIBS;SOURCES" ${ARGN})
  _ovra_folder_files(sources headers testing_sources testing_headers)
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  endif()

  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
    target_link_libraries(${name} PRIVATE ovra_warnings ${ARG_PRIVATE_LIBS})
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  _ovra_link_headers(${OVRA_INCLUDE_TREES}/${name} ${headers})
  target_include_directories(${name} ${scope} ${OVRA_INCLUDE_TREES}/${name})
  target_link_libraries(${name} ${scope} ${ARG_LIBS})

  if(testing_headers)
    if(testing_sources)
      add_library(${name}_testing STATIC ${testing_sources})
      set(testing_scope PUBLIC)
      target_link_libraries(${name}_testing PRIVATE ovra_warnings)
    else()
      add_library(${name}_testing INTERFACE)
      set(testing_scope INTERFACE)
    endif()
    _ovra_link_headers(${OVRA_INCLUDE_TREES}/${name}_testing ${testing_headers})
    target_include_directories(${name}_testing ${testing_scope} ${OVRA_INCLUDE_TREES}/${name}_testing)
    target_link_libraries(${name}_testing ${testing_scope} ${name} ${ARG_TESTING_LIBS})
  elseif(testing_sources)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: test control sources without a Testing.hpp")
  endif()

  if(ARG_SDK_LAYER)
    set_property(GLOBAL APPEND PROPERTY OVRA_SDK_LAYERS ${name})
  endif()
endfunction()

# ovra_add_sdk_umbrella(NAME): an interface target that links every SDK layer added so far.
function(ovra_add_sdk_umbrella name)
  get_property(layers GLOBAL PROPERTY OVRA_SDK_LAYERS)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${layers})
endfunction()

# A test or benchmark program that links the core (directly or through the SDK) keeps the simulated
# network in memory: tests/support/network/InMemoryNetwork.cpp, compiled once, asks for it.
function(_ovra_keep_network_in_memory target libs)
  if(NOT libs MATCHES "ovra_ios_sdk|ovra_mobile_kmp")
    return()
  endif()
  if(NOT TARGET ovra_in_memory_network)
    add_library(ovra_in_memory_network OBJECT ${PROJECT_SOURCE_DIR}/tests/support/network/InMemoryNetwork.cpp)
    target_link_libraries(ovra_in_memory_network PRIVATE ovra_mobile_kmp ovra_warnings)
  endif()
  target_link_libraries(${target} PRIVATE ovra_in_memory_network)
endfunction()

# ovra_add_test(NAME [SOURCES ...] [LIBS ...]): one GoogleTest program; every .cpp of the calling
# folder when no sources are named. It links the libraries it tests (and their _testing libraries)
# and sees only their headers and the test support's. Each test case runs as its own ctest entry
# and process.
function(ovra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ovra_test_support ${ARG_LIBS} ovra_warnings)
  _ovra_keep_network_in_memory(${name} "${ARG_LIBS}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "OVRA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# ovra_add_benchmark(NAME SOURCES ... LIBS ...)
function(ovra_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS} ovra_warnings)
  _ovra_keep_network_in_memory(${name} "${ARG_LIBS}")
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
