# Small helpers every folder uses to declare its targets.
#
#   hs_library(<name> [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...])
#     A static library hs_<name> with the alias hs::<name>. Its include root is src/,
#     so headers are included as "platform/Log.h", "bridge/HSPluginResult.h", ...
#     (include/hybridshell/ once installed). Without sources it becomes an interface
#     (header-only) library. Every one is listed in the global property HS_LIBRARIES,
#     which cmake/HsInstall.cmake installs and exports.
#
#   hs_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [SERIAL])
#     A GoogleTest executable test_<name>, its cases registered with CTest.
#
#   hs_bench(<name> SOURCES ... [DEPS ...])
#     A Google Benchmark executable bench_<name> (built, never run by the tests).

set(HS_WARNINGS -Wall -Wextra)

# In the fuzz tree (HS_BUILD_FUZZ) every library is instrumented for coverage and the
# sanitizers, so the fuzzers reach into it, and optimised a little so the smoke runs
# stay short. The fuzzer's own entry point is linked only into the fuzz targets.
set(HS_FUZZ_LIBRARY_FLAGS -O1 -fsanitize=fuzzer-no-link,address,undefined
                          -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

function(hs_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target hs_${name})
  if(A_SOURCES)
    add_library(${target} STATIC ${A_SOURCES})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
                                                $<INSTALL_INTERFACE:include/hybridshell>)
    target_compile_options(${target} PRIVATE ${HS_WARNINGS})
    if(HS_BUILD_FUZZ)
      target_compile_options(${target} PRIVATE ${HS_FUZZ_LIBRARY_FLAGS})
    endif()
    target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
                                                   $<INSTALL_INTERFACE:include/hybridshell>)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
  add_library(hs::${name} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY HS_LIBRARIES ${target})
endfunction()

function(hs_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  set(target test_${name})
  add_executable(${target} ${A_SOURCES})
  target_compile_options(${target} PRIVATE ${HS_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props "")
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  list(APPEND props TIMEOUT ${A_TIMEOUT})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

function(hs_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  set(target bench_${name})
  add_executable(${target} ${A_SOURCES})
  target_compile_options(${target} PRIVATE ${HS_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

macro(hs_add_subdirectory_if_exists dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# Adds every immediate sub-folder that has a CMakeLists.txt, in name order, so a new
# plugin, tool, test or benchmark folder joins the build without touching its parent.
function(hs_add_all_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# One test executable per *_test.cpp file in the current folder, named
# <prefix>_<file stem>, linked with the given targets (those that exist).
function(hs_tests_per_file prefix)
  cmake_parse_arguments(A "SERIAL" "" "DEPS;LABELS" ${ARGN})
  set(deps "")
  foreach(d IN LISTS A_DEPS)
    if(TARGET ${d})
      list(APPEND deps ${d})
    endif()
  endforeach()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(f IN LISTS files)
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    set(extra "")
    if(A_SERIAL)
      set(extra SERIAL)
    endif()
    hs_test(${prefix}_${stem} SOURCES ${f} DEPS ${deps} LABELS ${A_LABELS} ${extra})
  endforeach()
endfunction()
