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

if(QUILLON_SANITIZE)
  add_compile_options(-fsanitize=${QUILLON_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUILLON_SANITIZE})
  if(QUILLON_SANITIZE MATCHES "thread")
    # g++ warns that ThreadSanitizer does not model atomic_thread_fence,
    # which asio's headers use; the warning is about those headers.
    add_compile_options(-Wno-tsan)
  endif()
endif()

# quillon_add_unit_test(NAME SOURCES... LIBS ...)
# A GoogleTest executable registered with CTest under the label "unit".
include(GoogleTest)
function(quillon_add_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  find_package(GTest REQUIRED)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock quillon_warnings)
  # Tests read their data files from the source tree (tests/data/).
  target_compile_definitions(${name} PRIVATE QUILLON_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Labels are set by a file that CTest reads after the discovered tests:
  # a label list passed through gtest_discover_tests's PROPERTIES loses its
  # separators, so "unit;tsan" would arrive as the label "unit" alone.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${labels_file}
    "if(DEFINED ${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"unit;${T_LABELS}\")\nendif()\n")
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
