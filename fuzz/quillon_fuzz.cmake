# Settings for the fuzz build (configure with -DQUILLON_FUZZ=ON and clang),
# included before the layers so that every library the fuzzers link is
# built with coverage feedback, AddressSanitizer and UBSan.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QUILLON_FUZZ needs clang++ (libFuzzer); use fuzz/run-smoke or -DCMAKE_CXX_COMPILER=clang++-16")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# NOTE: clang 16 implements what libstdc++ 12's <expected> needs, but still
# announces an older concepts level, which hides std::expected. Announce
# the level it does support.
add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
# NOTE: asio recognises C++20 coroutines on clang only through a macro that
# clang no longer defines; the task runtime's coroutines need them.
add_compile_definitions(ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)

# quillon_add_fuzzer(NAME SOURCES... LIBS... [CORPUS folder] [OPTIONS -flag=value...])
# One libFuzzer executable in <build>/fuzz/, seeded from CORPUS (default:
# the "corpus" folder beside the calling CMakeLists.txt). fuzz/run-smoke runs
# every fuzzer added this way, with OPTIONS after its own (libFuzzer takes
# the last value of a flag, so OPTIONS can tighten a memory limit).
function(quillon_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;OPTIONS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} quillon_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(quillon_fuzzers ${name})
  list(JOIN F_OPTIONS " " options)
  set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZERS "${name} ${F_CORPUS} ${options}")
endfunction()

add_custom_target(quillon_fuzzers)
