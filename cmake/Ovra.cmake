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

set(OVRA_INCLUDE_TREES ${PROJECT_BINARY_DIR}/include)
include(${CMAKE_CURRENT_LIST_DIR}/OvraInstall.cmake)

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

# Target names. Each library's target, and so its file (libovra_<NAME>), is named ovra_<NAME> (or
# NAME when it already starts with ovra_), so that a host that adds this repository as a subfolder
# meets no clash with its own targets; hosts link the aliases ovra::<NAME> (ovra::sdk for the umbrella), the same names as the
# installed package exports. Inside this repository's own build the short names stay usable as
# aliases, for the tests, benchmarks and examples.
function(_ovra_target_names name real_out export_out)
  if(name MATCHES "^ovra_")
    set(real ${name})
  else()
    set(real ovra_${name})
  endif()
  string(REGEX REPLACE "^ovra_" "" export ${real})
  string(REGEX REPLACE "^ios_sdk" "sdk" export ${export})
  set(${real_out} ${real} PARENT_SCOPE)
  set(${export_out} ${export} PARENT_SCOPE)
endfunction()

# Registers `real` under the short `name`: the links of libraries, tests and benchmarks name
# libraries by their short names and are resolved through this.
function(_ovra_register_name name real)
  set_property(GLOBAL PROPERTY OVRA_TARGET_${name} ${real})
  if(PROJECT_IS_TOP_LEVEL AND NOT name STREQUAL real)
    add_library(${name} ALIAS ${real})
  endif()
endfunction()

# Sets `out` to `items` with every short library name replaced by its target.
function(ovra_resolve_libraries out)
  set(resolved "")
  foreach(item IN LISTS ARGN)
    get_property(real GLOBAL PROPERTY OVRA_TARGET_${item})
    if(real)
      list(APPEND resolved ${real})
    else()
      list(APPEND resolved ${item})
    endif()
  endforeach()
  set(${out} ${resolved} PARENT_SCOPE)
endfunction()

# Links `target` to `public` and `private` items: at once to imported targets and to libraries of
# this repository already added (imported targets are seen only from the folder that found them),
# the others once every library exists (ovra_finish_libraries), so that a library may name one that
# a later folder adds. A target of a host project that happens to bear a library's short name is
# never taken for it.
function(_ovra_link target public private)
  get_property(type TARGET ${target} PROPERTY TYPE)
  foreach(kind public private)
    set(now "")
    set(later "")
    foreach(item IN LISTS ${kind})
      get_property(registered GLOBAL PROPERTY OVRA_TARGET_${item})
      set(imported FALSE)
      if(TARGET ${item})
        get_property(imported TARGET ${item} PROPERTY IMPORTED)
      endif()
      if(registered)
        list(APPEND now ${registered})
      elseif(imported)
        list(APPEND now ${item})
      else()
        list(APPEND later ${item})
      endif()
    endforeach()
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${target} INTERFACE ${now})
      set_property(TARGET ${target} APPEND PROPERTY OVRA_PENDING_LIBS ${later})
    elseif(kind STREQUAL "public")
      target_link_libraries(${target} PUBLIC ${now})
      set_property(TARGET ${target} APPEND PROPERTY OVRA_PENDING_LIBS ${later})
    else()
      target_link_libraries(${target} PRIVATE ${now})
      set_property(TARGET ${target} APPEND PROPERTY OVRA_PENDING_PRIVATE_LIBS ${later})
    endif()
  endforeach()
endfunction()

# Records the pkg-config module behind each PkgConfig::<PREFIX> target among `items`, for the
# installed package and the pkg-config file (the caller's scope holds <PREFIX>_MODULE_NAME).
macro(_ovra_record_pkg_modules)
  foreach(_ovra_item IN ITEMS ${ARGN})
    if(_ovra_item MATCHES "^PkgConfig::(.+)$")
      if(NOT ${CMAKE_MATCH_1}_MODULE_NAME)
        message(FATAL_ERROR "${_ovra_item}: no pkg-config module found by pkg_check_modules in this folder")
      endif()
      set_property(GLOBAL PROPERTY OVRA_PKG_MODULE_${CMAKE_MATCH_1} ${${CMAKE_MATCH_1}_MODULE_NAME})
    endif()
  endforeach()
endmacro()

# ovra_add_library(NAME [LIBS ...] [PRIVATE_LIBS ...] [TESTING_LIBS ...] [SOURCES ...]
#                  [PRIVATE_HEADERS ...] [INTERNAL_HEADERS ...] [SDK_LAYER])
# A library of the calling folder (static, or shared with BUILD_SHARED_LIBS): every .cpp in it and in
# its subfolders that have no CMakeLists.txt of their own, except the test controls (or only SOURCES,
# when named). LIBS are linked PUBLIC (their headers are part of this library's headers),
# PRIVATE_LIBS only for the sources; both name libraries of this repository by their short names.
# The library's headers are installed for hosts, except Testing.hpp, those under internal/, the
# INTERNAL_HEADERS and the PRIVATE_HEADERS (file names relative to the folder). INTERNAL_HEADERS are
# like those under internal/: headers that say they are internal, which the libraries linking this
# one and the tests may include. PRIVATE_HEADERS only the library's own sources and tests include,
# for example because they need a private dependency's headers. When the folder holds
# a Testing.hpp, also NAME_testing of Testing.hpp and Testing*.cpp, on NAME and TESTING_LIBS; it is
# never installed. SDK_LAYER makes the library part of the umbrella target ovra::sdk.
function(ovra_add_library name)
  cmake_parse_arguments(ARG "SDK_LAYER" "" "LIBS;PRIVATE_LIBS;TESTING_LIBS;SOURCES;PRIVATE_HEADERS;INTERNAL_HEADERS" ${ARGN})
  _ovra_folder_files(sources headers testing_sources testing_headers)
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  endif()
  _ovra_target_names(${name} real export)

  if(sources)
    add_library(${real} ${sources})
    set(scope PUBLIC)
    target_link_libraries(${real} PRIVATE $<BUILD_INTERFACE:ovra_warnings>)
    ovra_library_build_settings(${real})
  else()
    add_library(${real} INTERFACE)
    set(scope INTERFACE)
  endif()
  set_target_properties(${real} PROPERTIES EXPORT_NAME ${export})
  add_library(ovra::${export} ALIAS ${real})
  _ovra_register_name(${name} ${real})
  _ovra_link_headers(${OVRA_INCLUDE_TREES}/${name} ${headers})
  target_include_directories(${real} ${scope} $<BUILD_INTERFACE:${OVRA_INCLUDE_TREES}/${name}>
                             $<INSTALL_INTERFACE:${OVRA_INSTALL_INCLUDE_ROOT}>)
  target_compile_features(${real} ${scope} cxx_std_20)

  _ovra_link(${real} "${ARG_LIBS}" "${ARG_PRIVATE_LIBS}")
  _ovra_record_pkg_modules(${ARG_LIBS} ${ARG_PRIVATE_LIBS} ${ARG_TESTING_LIBS})
  set(private_headers "")
  foreach(header IN LISTS ARG_PRIVATE_HEADERS)
    list(APPEND private_headers ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  endforeach()
  set(internal_headers "")
  foreach(header IN LISTS ARG_INTERNAL_HEADERS)
    list(APPEND internal_headers ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  endforeach()
  set(installed_headers "")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    if(NOT relative MATCHES "(^|/)internal/" AND NOT header IN_LIST internal_headers
       AND NOT header IN_LIST private_headers)
      list(APPEND installed_headers ${header})
    endif()
  endforeach()
  set(shared_headers ${headers})
  if(private_headers)
    list(REMOVE_ITEM shared_headers ${private_headers})
  endif()
  set_target_properties(${real} PROPERTIES OVRA_LIBS "${ARG_LIBS}" OVRA_PRIVATE_LIBS "${ARG_PRIVATE_LIBS}"
                        OVRA_SHARED_HEADERS "${shared_headers}" OVRA_ALL_HEADERS "${headers}"
                        OVRA_INSTALLED_HEADERS "${installed_headers}")
  set_property(GLOBAL APPEND PROPERTY OVRA_LIBRARIES ${real})

  if(testing_headers)
    if(testing_sources)
      add_library(${real}_testing STATIC ${testing_sources})
      set(testing_scope PUBLIC)
      target_link_libraries(${real}_testing PRIVATE ovra_warnings)
    else()
      add_library(${real}_testing INTERFACE)
      set(testing_scope INTERFACE)
    endif()
    _ovra_register_name(${name}_testing ${real}_testing)
    _ovra_link_headers(${OVRA_INCLUDE_TREES}/${name}_testing ${testing_headers})
    target_include_directories(${real}_testing ${testing_scope} ${OVRA_INCLUDE_TREES}/${name}_testing)
    _ovra_link(${real}_testing "${real};${ARG_TESTING_LIBS}" "")
    set_property(GLOBAL APPEND PROPERTY OVRA_TESTING_LIBRARIES ${real}_testing)
  elseif(testing_sources)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: test control sources without a Testing.hpp")
  endif()

  if(ARG_SDK_LAYER)
    set_property(GLOBAL APPEND PROPERTY OVRA_SDK_LAYERS ${real})
  endif()
endfunction()

# ovra_add_sdk_umbrella(NAME): an interface target that links every SDK layer added so far.
function(ovra_add_sdk_umbrella name)
  get_property(layers GLOBAL PROPERTY OVRA_SDK_LAYERS)
  _ovra_target_names(${name} real export)
  add_library(${real} INTERFACE)
  set_target_properties(${real} PROPERTIES EXPORT_NAME ${export} OVRA_LIBS "${layers}")
  target_link_libraries(${real} INTERFACE ${layers})
  add_library(ovra::${export} ALIAS ${real})
  _ovra_register_name(${name} ${real})
  set_property(GLOBAL APPEND PROPERTY OVRA_LIBRARIES ${real})
  set_property(GLOBAL PROPERTY OVRA_UMBRELLA ${real})
endfunction()

# Makes the links every library named; called once, after the last library is added and before
# anything that links them. Also checks the installed headers and sets up the install rules.
function(ovra_finish_libraries)
  get_property(libraries GLOBAL PROPERTY OVRA_LIBRARIES)
  get_property(testing_libraries GLOBAL PROPERTY OVRA_TESTING_LIBRARIES)
  foreach(library IN LISTS libraries testing_libraries)
    get_property(type TARGET ${library} PROPERTY TYPE)
    get_property(libs TARGET ${library} PROPERTY OVRA_PENDING_LIBS)
    get_property(private_libs TARGET ${library} PROPERTY OVRA_PENDING_PRIVATE_LIBS)
    ovra_resolve_libraries(libs ${libs})
    ovra_resolve_libraries(private_libs ${private_libs})
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${library} INTERFACE ${libs})
    else()
      target_link_libraries(${library} PUBLIC ${libs} PRIVATE ${private_libs})
    endif()
  endforeach()
  if(BUILD_SHARED_LIBS)
    foreach(library IN LISTS libraries)
      ovra_hide_non_interface(${library})
    endforeach()
  endif()
  ovra_install_libraries()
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
# and process; with OVRA_WHOLE_PROGRAM_TESTS the program also runs whole once, all its tests in one
# process as a developer runs it (WholeProgram.NAME, label whole), where a test that leaves
# something behind for the next one shows.
function(ovra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${sources})
  ovra_resolve_libraries(libs ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE ovra_test_support ${libs} ovra_warnings)
  _ovra_keep_network_in_memory(${name} "${libs}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "OVRA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(OVRA_WHOLE_PROGRAM_TESTS)
    add_test(NAME WholeProgram.${name} COMMAND ${name})
    set_tests_properties(WholeProgram.${name} PROPERTIES LABELS whole TIMEOUT 600
                         ENVIRONMENT "OVRA_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# ovra_add_benchmark(NAME SOURCES ... LIBS ...): one Google Benchmark program. The suite smoke-runs
# it (BenchmarkSmoke.NAME, label benchmark-smoke), so that a benchmark that no longer runs fails
# there: every benchmark for one iteration, with OVRA_BENCHMARK_SMOKE set, which a benchmark whose
# setup is huge reads to do the same work on small input; a benchmark's error fails it too.
function(ovra_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  ovra_resolve_libraries(libs ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${libs} ovra_warnings)
  _ovra_keep_network_in_memory(${name} "${libs}")
  add_test(NAME BenchmarkSmoke.${name} COMMAND ${name} --benchmark_min_time=0.000001 --benchmark_repetitions=1)
  set_tests_properties(BenchmarkSmoke.${name} PROPERTIES LABELS benchmark-smoke TIMEOUT 300
                       ENVIRONMENT "OVRA_BENCHMARK_SMOKE=1" FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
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
