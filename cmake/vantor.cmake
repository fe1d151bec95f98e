# One function per kind of target. Every deliverable lands in the staging tree
# (${VT_STAGE_DIR}) where the running code expects its companions.
#
#   vt_static_library(name SOURCES ... [DEPS ...])
#   vt_component_library(name SOURCES ... [DEPS ...] [DESTINATION dir])  -> <dir>/<name>.so
#   vt_program(name SOURCES ... [DEPS ...] [DESTINATION dir])            -> <dir>/<name>
#   vt_test(name SOURCES ... [DEPS ...])                                  -> gtest under ctest
#   vt_bench(name SOURCES ... [DEPS ...])                                 -> Google Benchmark
#   vt_stage_files(DESTINATION dir FILES ...)                             -> copies data files
#
# DESTINATION is relative to the staging root and defaults to "bin/bookling".

set(VT_STAGE_DIR ${PROJECT_BINARY_DIR}/stage CACHE INTERNAL "staging tree root")
set(VT_DEFAULT_DEST bin/bookling)

function(_vt_parse prefix)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DESTINATION" "SOURCES;DEPS;FILES")
  foreach(v SOURCES DEPS FILES DESTINATION)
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
  # clang's sanitizer runtimes live in the program, not in shared libraries.
  if(NOT VT_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

function(vt_program name)
  _vt_parse(A ${ARGN})
  if(NOT A_DESTINATION)
    set(A_DESTINATION ${VT_DEFAULT_DEST})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${VT_STAGE_DIR}/${A_DESTINATION}
    ENABLE_EXPORTS ON)
endfunction()

function(vt_test name)
  if(NOT VT_TESTS)
    return()
  endif()
  _vt_parse(A ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock vt_test_main)
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "VT_STAGE_DIR=${VT_STAGE_DIR};VT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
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
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE ${A_DEPS})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(vt_fuzz_all fuzz_${name})
endfunction()
