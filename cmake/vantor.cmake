# One function per kind of target. Every deliverable lands in the staging tree
# (${VT_STAGE_DIR}) where the running code expects its companions.
#
#   vt_platform_library(name SOURCES ... [DEPS ...])                      -> lib/lib<name>.so
#   vt_static_library(name SOURCES ... [DEPS ...])
#   vt_component_library(name SOURCES ... [DEPS ...] [DESTINATION dir])  -> <dir>/<name>.so
#   vt_program(name SOURCES ... [DEPS ...] [DESTINATION dir])            -> <dir>/<name>
#   vt_test(name SOURCES ... [DEPS ...] [TIMEOUT seconds])                -> gtest under ctest
#   vt_bench(name SOURCES ... [DEPS ...])                                 -> Google Benchmark
#   vt_stage_files(DESTINATION dir FILES ...)                             -> copies data files
#   vt_add_subfolders([EXCEPT name...])                                   -> every sub-folder
#
# DESTINATION is relative to the staging root and defaults to "bin/bookling".
#
# The platform is one set of shared libraries per process, staged once in <stage>/lib: a
# program and every component library it loads share one window layer, renderer, clock,
# handle table, last error and browser registry. Staged programs and libraries find them
# through a run path relative to their own folder, so the installation works wherever it is
# copied.

set(VT_STAGE_DIR ${PROJECT_BINARY_DIR}/stage CACHE INTERNAL "staging tree root")
set(VT_DEFAULT_DEST bin/bookling)
set(VT_PLATFORM_LIB_DEST lib)

# Staged targets look for the platform's libraries relative to where they are staged.
function(_vt_stage_run_path name destination)
  file(RELATIVE_PATH rel ${VT_STAGE_DIR}/${destination} ${VT_STAGE_DIR}/${VT_PLATFORM_LIB_DEST})
  if(rel STREQUAL "")
    set(run_path "$ORIGIN")
  else()
    set(run_path "$ORIGIN/${rel}")
  endif()
  # The tests' own tools are copied around by the tests; they also know where the stage is.
  if(destination MATCHES "^(testing|testbin|test)(/|$)")
    list(APPEND run_path ${VT_STAGE_DIR}/${VT_PLATFORM_LIB_DEST})
  endif()
  set_target_properties(${name} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${run_path}")
endfunction()

# A shared library of the platform. It stays mapped once loaded (a component library that
# brought it in may be unloaded while the program still holds windows, timers or handles
# of it).
function(vt_platform_library name)
  _vt_parse(A ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VT_STAGE_DIR}/${VT_PLATFORM_LIB_DEST}
    DEFINE_SYMBOL "")
  _vt_stage_run_path(${name} ${VT_PLATFORM_LIB_DEST})
  target_link_options(${name} PRIVATE -Wl,-z,nodelete)
  # clang's sanitizer runtimes live in the program, not in shared libraries.
  if(NOT VT_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

function(_vt_parse prefix)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESTINATION;TIMEOUT" "SOURCES;DEPS;FILES")
  foreach(v SOURCES DEPS FILES DESTINATION TIMEOUT)
    set(${prefix}_${v} "${ARG_${v}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(vt_static_library name)
  _vt_parse(A ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

function(vt_component_library name)
  _vt_parse(A ${ARGN})
  if(NOT A_DESTINATION)
    set(A_DESTINATION ${VT_DEFAULT_DEST})
  endif()
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${VT_STAGE_DIR}/${A_DESTINATION}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  _vt_stage_run_path(${name} ${A_DESTINATION})
  # clang's sanitizer runtimes live in the program, not in shared libraries.
  if(NOT VT_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Sanitizer builds give every program the leak checker's suppressions.
function(_vt_program_support name)
  if(VT_SANITIZE OR VT_FUZZ)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/lsan_suppressions.cpp)
  endif()
endfunction()

function(vt_program name)
  _vt_parse(A ${ARGN})
  if(NOT A_DESTINATION)
    set(A_DESTINATION ${VT_DEFAULT_DEST})
  endif()
  add_executable(${name} ${A_SOURCES})
  _vt_program_support(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VT_STAGE_DIR}/${A_DESTINATION}
    ENABLE_EXPORTS ON)
  _vt_stage_run_path(${name} ${A_DESTINATION})
endfunction()

function(vt_test name)
  if(NOT VT_TESTS)
    return()
  endif()
  _vt_parse(A ${ARGN})
  add_executable(${name} ${A_SOURCES})
  _vt_program_support(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock vt_test_main)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  # TIMEOUT (seconds) gives each of the program's tests a time limit of its own, which ctest's
  # --timeout (a default) does not shorten: for tests that drive whole programs on a screen.
  set(timeout)
  if(A_TIMEOUT)
    set(timeout TIMEOUT ${A_TIMEOUT})
  endif()
  # The list is read when ctest starts after a build: on a loaded machine a test program
  # with sanitizers takes well over the default 5 s to print it.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "VT_STAGE_DIR=${VT_STAGE_DIR}" ${timeout})
endfunction()

function(vt_bench name)
  if(NOT VT_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  _vt_parse(A ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

function(vt_stage_files)
  _vt_parse(A ${ARGN})
  if(NOT A_DESTINATION)
    set(A_DESTINATION ${VT_DEFAULT_DEST})
  endif()
  foreach(f IN LISTS A_FILES)
    get_filename_component(base ${f} NAME)
    configure_file(${f} ${VT_STAGE_DIR}/${A_DESTINATION}/${base} COPYONLY)
  endforeach()
endfunction()

#   vt_fuzz(name SOURCES ... [DEPS ...])                                  -> fuzz/fuzz_<name>
# libFuzzer targets, built only with clang and VT_FUZZ; `vt_fuzz_all` builds them all.
if(VT_FUZZ AND NOT TARGET vt_fuzz_all)
  add_custom_target(vt_fuzz_all)
endif()

function(vt_fuzz name)
  if(NOT VT_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  _vt_parse(A ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  _vt_program_support(fuzz_${name})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(vt_fuzz_all fuzz_${name})
endfunction()

# Writes `text` to `path` only when the file does not hold it already: a configure with nothing
# changed leaves the file and its time alone, so nothing made from it is made again.
function(vt_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if("${old}" STREQUAL "${text}")
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

# A copy of the protobuf schema `source` whose package `from` is renamed `to`, written to
# `output`: a test peer compiles the copy, so one process can hold both. The configure runs
# again when the schema changes.
function(vt_renamed_schema source from to output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" text)
  string(REPLACE "package ${from};" "package ${to};" text "${text}")
  vt_write_if_changed("${output}" "${text}")
endfunction()

# Adds every sub-folder of the current folder to the build, in name order. Each must have a
# CMakeLists.txt: a folder without one stops the configuring, naming it (a folder is never
# left out without a word), unless it is named after EXCEPT (folders of data or headers).
# A macro, so the folders are added in the caller's scope.
macro(vt_add_subfolders)
  cmake_parse_arguments(_vt_sub "" "" "EXCEPT" ${ARGN})
  file(GLOB _vt_sub_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vt_sub_children)
  foreach(_vt_sub_child IN LISTS _vt_sub_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_vt_sub_child}
       AND NOT _vt_sub_child IN_LIST _vt_sub_EXCEPT)
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vt_sub_child}/CMakeLists.txt)
        message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${_vt_sub_child} has no CMakeLists.txt: "
                            "give it one, or name it after EXCEPT in vt_add_subfolders")
      endif()
      add_subdirectory(${_vt_sub_child})
    endif()
  endforeach()
endmacro()
