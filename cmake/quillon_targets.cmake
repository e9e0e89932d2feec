# Shared compile settings for the project's own targets.
add_library(quillon_warnings INTERFACE)
target_compile_options(quillon_warnings INTERFACE
  -Wall -Wextra -Wno-missing-field-initializers)
# Warnings fail the build only when asked: tools/test (and so CI) asks, while
# a packager's or user's build with another compiler release, whose new or
# mistaken warnings we have not seen yet, still builds.
if(QUILLON_WERROR)
  target_compile_options(quillon_warnings INTERFACE -Werror)
endif()

# The sanitizers' run-time options for every test of a sanitizer build: the
# tests carry them (QUILLON_SANITIZER_ENVIRONMENT), so `ctest` in such a build
# runs as tools/test runs it. The suppressions in tools/sanitizers/ cover
# only what the system's libraries report, never our code; the test world
# adds where each process writes its reports (tests/world/README.md).
set(QUILLON_SANITIZER_ENVIRONMENT "")
if(QUILLON_SANITIZE)
  add_compile_options(-fsanitize=${QUILLON_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUILLON_SANITIZE})
  set(sanitizers ${CMAKE_SOURCE_DIR}/tools/sanitizers)
  if(QUILLON_SANITIZE MATCHES "thread")
    # g++ warns that ThreadSanitizer does not model atomic_thread_fence,
    # which asio's headers use; the warning is about those headers.
    add_compile_options(-Wno-tsan)
    list(APPEND QUILLON_SANITIZER_ENVIRONMENT
      "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${sanitizers}/tsan.supp")
  endif()
  if(QUILLON_SANITIZE MATCHES "address")
    # intercept_tls_get_addr=0: with it, g++ 12's leak checker follows the
    # dynamic TLS blocks that it records from __tls_get_addr, reads a bogus
    # block in a program that has loaded the web engine (Debian 12's glibc),
    # and the check dies ("Tracer caught signal 11"). Static TLS and every
    # thread's stack are still searched for pointers.
    list(APPEND QUILLON_SANITIZER_ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0"
      "LSAN_OPTIONS=suppressions=${sanitizers}/lsan.supp:print_suppressions=0")
  endif()
  if(QUILLON_SANITIZE MATCHES "undefined")
    list(APPEND QUILLON_SANITIZER_ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1")
  endif()
endif()

# Everything the tests labelled "unit" need, and nothing more: tools/test
# builds this target and runs those tests before it builds the rest.
add_custom_target(quillon_unit_tests)
# The unit tests labelled "tsan", which the ThreadSanitizer build runs: that
# build compiles only these and what they link.
add_custom_target(quillon_tsan_tests)

# quillon_add_unit_test(NAME SOURCES... LIBS ...)
# A GoogleTest executable registered with CTest under the label "unit".
include(GoogleTest)
function(quillon_add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  add_dependencies(quillon_unit_tests ${name})
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(quillon_tsan_tests ${name})
  endif()
  find_package(GTest REQUIRED)
  # Helpers shared by tests of several modules are the test-support library
  # (tests/support/); tests read their data files from the source tree
  # (tests/data/).
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillon_test_support GTest::gtest GTest::gtest_main GTest::gmock
                                        quillon_warnings)
  target_compile_definitions(${name} PRIVATE QUILLON_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # NO_PRETTY_VALUES: a parameterised test is named by its suite's name
  # generator alone. With the printed parameter in the CTest name, a name
  # could hold an unbalanced "[", which keeps the test out of ${name}_TESTS
  # and so out of its labels (and out of every "-L unit" run), and a
  # parameter printed as raw bytes put addresses in the name.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  # Labels are set by a file that CTest reads after the discovered tests:
  # a label list passed through gtest_discover_tests's PROPERTIES loses its
  # separators, so "unit;tsan" would arrive as the label "unit" alone.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(properties "LABELS \"unit;${T_LABELS}\"")
  if(QUILLON_SANITIZER_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT \"${QUILLON_SANITIZER_ENVIRONMENT}\"")
  endif()
  file(WRITE ${labels_file}
    "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# quillon_add_subfolders([EXCEPT name...])
# Adds every folder below the calling one that has a CMakeLists.txt, so a new
# module, test or benchmark folder joins the build without editing its parent.
function(quillon_add_subfolders)
  cmake_parse_arguments(F "" "" "EXCEPT" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    get_filename_component(name ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT name IN_LIST F_EXCEPT)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# quillon_add_world_test(NAME TIMEOUT seconds
#                        (PYTHON module[.Class] | COMMAND program args...)
#                        [WORLD_ARGS run-world options...] [LABELS labels...]
#                        [ENVIRONMENT VAR=value...] [WORKING_DIRECTORY dir])
# A test that runs inside a hermetic test world of its own (tests/world),
# registered with CTest under the label "e2e" and any LABELS given.
# PYTHON runs `python3 -m unittest -v module` from the calling folder (or
# WORKING_DIRECTORY), with QUILLON_APP naming the built program; COMMAND runs
# a program, such as a test executable. ENVIRONMENT adds VAR=value pairs,
# and may name another program in QUILLON_APP. The worlds of one build share one
# test CA and server certificate, and a failed world is kept for a look.
# TIMEOUT is how long the world may live; CTest waits a minute longer, so
# that the world ends the command and cleans up itself before CTest would
# have to kill it. A sanitizer build doubles TIMEOUT.
function(quillon_add_world_test name)
  cmake_parse_arguments(W "" "TIMEOUT;PYTHON;WORKING_DIRECTORY" "COMMAND;WORLD_ARGS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT W_TIMEOUT OR (NOT W_PYTHON AND NOT W_COMMAND) OR (W_PYTHON AND W_COMMAND))
    message(FATAL_ERROR "quillon_add_world_test(${name}): give TIMEOUT and one of PYTHON or COMMAND")
  endif()
  set(environment ${W_ENVIRONMENT} ${QUILLON_SANITIZER_ENVIRONMENT})
  # The time limit guards against a hang; the sanitizers make the program
  # and the tests several times slower, so their worlds get twice as long.
  if(QUILLON_SANITIZE)
    math(EXPR W_TIMEOUT "${W_TIMEOUT} * 2")
  endif()
  if(W_PYTHON)
    set(command /usr/bin/python3 -m unittest -v ${W_PYTHON})
    # The running version, so that tests compute "a newer release" from it
    # instead of naming one.
    list(APPEND environment PYTHONDONTWRITEBYTECODE=1 QUILLON_VERSION=${PROJECT_VERSION})
    list(FILTER W_ENVIRONMENT INCLUDE REGEX "^QUILLON_APP=")
    if(TARGET quillon-native-app AND NOT W_ENVIRONMENT)
      list(APPEND environment "QUILLON_APP=$<TARGET_FILE:quillon-native-app>")
    endif()
  else()
    set(command ${W_COMMAND})
  endif()
  if(NOT W_WORKING_DIRECTORY)
    set(W_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/world/run-world ${W_WORLD_ARGS} --timeout ${W_TIMEOUT}
            --cert-cache ${CMAKE_BINARY_DIR}/world-certs --keep on-failure -- ${command}
    WORKING_DIRECTORY ${W_WORKING_DIRECTORY})
  math(EXPR ctest_timeout "${W_TIMEOUT} + 60")
  # The ThreadSanitizer stage builds only quillon_tsan_tests, so a world
  # test it runs brings the program that the world starts: the application,
  # or the target whose file a COMMAND names.
  if("tsan" IN_LIST W_LABELS)
    if(W_PYTHON AND TARGET quillon-native-app)
      add_dependencies(quillon_tsan_tests quillon-native-app)
    elseif(W_COMMAND MATCHES "^\\$<TARGET_FILE:([^>]+)>")
      add_dependencies(quillon_tsan_tests ${CMAKE_MATCH_1})
    endif()
  endif()
  set(labels e2e ${W_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ctest_timeout})
  if(environment)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
