# Shared compile settings and helpers for every library, program and test.

add_library(velmora_options INTERFACE)
target_compile_options(velmora_options INTERFACE
  -Wall -Wextra -Wsuggest-override
  $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
target_include_directories(velmora_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(VELMORA_SANITIZE)
  target_compile_options(velmora_options INTERFACE
    -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velmora_options INTERFACE -fsanitize=${VELMORA_SANITIZE})
endif()

find_package(Threads REQUIRED)
target_link_libraries(velmora_options INTERFACE Threads::Threads)

# velmora_library(NAME SOURCES ... [DEPS ...])
# One static library per source folder; DEPS are other velmora libraries or
# imported targets it uses directly.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC velmora_options ${ARG_DEPS})
endfunction()

# velmora_test(NAME [USES_JACK] SOURCES ... [DEPS ...])
# One GoogleTest program per library; each test case becomes its own ctest entry.
# USES_JACK: the program's tests start private JACK servers; they run one at a
# time, since servers of the dummy backend stall on a machine that is busy
# (with each other, too) and JACK holds only a few servers at once.
function(velmora_test name)
  cmake_parse_arguments(ARG "USES_JACK" "" "SOURCES;DEPS" ${ARGN})
  set(extra_properties)
  if(ARG_USES_JACK)
    set(extra_properties RESOURCE_LOCK velmora_jack_server)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Tests find the files beside them (peer scripts, data) from any working folder.
  target_compile_definitions(${name} PRIVATE VELMORA_TEST_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/tests")
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${extra_properties}
    DISCOVERY_TIMEOUT 60)
endfunction()

# velmora_bench(NAME SOURCES ... [DEPS ...])
function(velmora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options ${ARG_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY VELMORA_BENCH_TARGETS ${name})
endfunction()
