# Shared compile settings and helpers for every library, program and test.

add_library(velmora_options INTERFACE)
target_compile_options(velmora_options INTERFACE
  -Wall -Wextra -Wsuggest-override
  $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
target_include_directories(velmora_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(VELMORA_SANITIZE)
  # GCC 12 warns of a std::function inside std::regex as maybe uninitialized
  # once the sanitizers instrument it, in every file that includes <regex>;
  # the warning is the compiler's and fails only the sanitizer builds.
  target_compile_options(velmora_options INTERFACE
    -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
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

# velmora_qt_library(NAME SOURCES ... [DEPS ...])
# A library of a src/Qt folder: Qt 6 Widgets with moc and rcc run for the
# target, and the Qt headers every widget source includes precompiled.
function(velmora_qt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  velmora_library(${name} SOURCES ${ARG_SOURCES} DEPS Qt6::Widgets ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_compile_options(${name} PRIVATE ${VELMORA_PCH_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM velmora_qt_pch)
endfunction()

set(VELMORA_QT_PRECOMPILED_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtGui/QPainter> <QtGui/QPainterPath> <QtGui/QPalette>
  <QtGui/QPixmap> <QtGui/QImage> <QtWidgets/QApplication> <QtWidgets/QWidget>)

# Precompiled headers are built once and shared: a header compiled for each
# target costs 100 to 250 MB of disk apiece and as much compile time again.
# The flags of the owners below match those of the targets that reuse them:
# GCC refuses a header compiled with other macros in force, and -pthread
# (_REENTRANT) otherwise reaches only the targets that link a library asking
# for it, so every owner and user states it.
set(VELMORA_PCH_OPTIONS -pthread)
set(VELMORA_PCH_ANCHOR ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderAnchor.cpp)
add_library(velmora_qt_pch OBJECT ${VELMORA_PCH_ANCHOR})
target_link_libraries(velmora_qt_pch PUBLIC velmora_options Qt6::Widgets)
target_compile_options(velmora_qt_pch PRIVATE ${VELMORA_PCH_OPTIONS})
target_precompile_headers(velmora_qt_pch PRIVATE ${VELMORA_QT_PRECOMPILED_HEADERS})

# The test programs' shared precompiled headers (see velmora_qt_pch above),
# made in tests/ where GoogleTest is found.
function(velmora_test_pch name)
  add_library(${name} OBJECT ${VELMORA_PCH_ANCHOR})
  target_link_libraries(${name} PUBLIC velmora_options ${ARGN} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VELMORA_PCH_OPTIONS})
  target_compile_definitions(${name} PRIVATE VELMORA_TEST_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/tests")
endfunction()

set(VELMORA_TEST_LAUNCHER ${PROJECT_SOURCE_DIR}/tests/Support/run_with_own_shm.sh)

# velmora_test(NAME [USES_JACK] [QT] [SCRATCH] [TIMEOUT seconds] SOURCES ... [DEPS ...])
# One GoogleTest program per library; each test case becomes its own ctest entry.
# USES_JACK: the program's tests start private JACK servers; they run one at a
# time, since servers of the dummy backend stall on a machine that is busy
# (with each other, too) and JACK holds only a few servers at once. Above all,
# JACK names the socket on which a server reaches a client by the client's
# name alone, whatever the server (where tests cannot have a /dev/shm of their
# own, see below): two tests whose clients share a name (the
# audio library's "PortAudio", jack_lsp's "lsp", ...) and open at once on
# servers of their own take each other's socket, and the loser's server can
# hang for minutes on a client that never answers. A program whose sources
# include the private server's headers without USES_JACK stops the
# configuration.
# QT: a test of Qt widgets. Its main (tests/Support/QtTestMain.cpp) makes the
# QApplication, and ctest runs it on the offscreen platform. Its environment
# holds that one variable (the discovery step cannot pass a list); such tests
# find their source and build folders through Qt's QT_TESTCASE_SOURCEDIR and
# QT_TESTCASE_BUILDDIR definitions.
# SCRATCH: the program writes its files under VELMORA_TEST_SCRATCH_DIR, its
# build folder: on the build's disk, which real files (not a memory file
# system) need.
# TIMEOUT: each of the program's tests may run this long, whatever ctest's
# --timeout says (for the few that run the whole program more than once).
function(velmora_test name)
  cmake_parse_arguments(ARG "USES_JACK;QT;SCRATCH" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  set(extra_properties)
  if(ARG_USES_JACK)
    set(extra_properties RESOURCE_LOCK velmora_jack_server)
  else()
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      if(NOT EXISTS "${path}")
        continue()
      endif()
      file(STRINGS "${path}" server_includes
        REGEX "^#include \"([./A-Za-z]*/)?(PrivateJackServer|JackServerFixture|EngineTestSupport)\\.h\"")
      if(server_includes)
        message(FATAL_ERROR "${name}: ${source} starts private JACK servers, so the program needs USES_JACK")
      endif()
    endforeach()
  endif()
  if(ARG_TIMEOUT)
    list(APPEND extra_properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  set(environment "VELMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_QT)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/Support/QtTestMain.cpp
      ${PROJECT_SOURCE_DIR}/tests/Support/QtSanitizerSuppressions.cpp)
    list(APPEND ARG_DEPS Qt6::Widgets Qt6::Test)
    set(environment "QT_QPA_PLATFORM=offscreen")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VELMORA_PCH_OPTIONS})
  # Tests find the files beside them (peer scripts, data) from any working folder.
  target_compile_definitions(${name} PRIVATE VELMORA_TEST_SOURCE_ROOT="${PROJECT_SOURCE_DIR}/tests")
  if(ARG_SCRATCH)
    target_compile_definitions(${name} PRIVATE VELMORA_TEST_SCRATCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_precompile_headers(${name} REUSE_FROM velmora_qt_test_pch)
  else()
    target_precompile_headers(${name} REUSE_FROM velmora_test_pch)
  endif()
  # Each test runs with a /dev/shm of its own, so that JACK's shared files
  # of one test cannot change under another (tests/Support/run_with_own_shm.sh).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${VELMORA_TEST_LAUNCHER})
  # Tests are listed when ctest runs, not when the program is linked: a
  # program built with a sanitizer may be slow to start or fail to list
  # itself on a busy machine, which must not fail the build.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "${environment}" ${extra_properties}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
endfunction()

# velmora_bench(NAME SOURCES ... [DEPS ...])
function(velmora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_options ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY VELMORA_BENCH_TARGETS ${name})
endfunction()
