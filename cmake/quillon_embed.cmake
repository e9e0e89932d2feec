# Embedding files of the source tree into the program at build time.
#
# quillon_embed_files(<target> NAMESPACE <ns> HEADER <name.hpp> BASE_DIR <dir>
#                     FILES <path>... [COMPRESS | PNG_TO_RGBA])
#
# Generates <name.hpp> and its source in the build tree and adds them to
# <target> (the header's folder becomes a PRIVATE include directory). FILES
# are relative to BASE_DIR; each becomes a constant `<ns>::<identifier>` of
# type `<ns>::EmbeddedFile` (identifier: the relative path with every
# character that is not a letter or digit turned into "_", so "invoke.js" is
# `invoke_js`), and `<ns>::files` lists them all. `data` holds the file's bytes
# as they are, Brotli-compressed with COMPRESS, or decoded to raw 8-bit RGBA
# pixels with PNG_TO_RGBA. Use a namespace of its own for every call.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUILLON_EMBED_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(QUILLON_EMBED_SPNG REQUIRED IMPORTED_TARGET spng)

add_executable(quillon_embed ${CMAKE_CURRENT_LIST_DIR}/embed/quillon_embed.cpp)
target_link_libraries(quillon_embed PRIVATE PkgConfig::QUILLON_EMBED_BROTLIENC PkgConfig::QUILLON_EMBED_SPNG
                                            quillon_warnings)

function(quillon_embed_files target)
  cmake_parse_arguments(E "COMPRESS;PNG_TO_RGBA" "NAMESPACE;HEADER;BASE_DIR" "FILES" ${ARGN})
  if(NOT E_NAMESPACE OR NOT E_HEADER OR NOT E_BASE_DIR OR NOT E_FILES)
    message(FATAL_ERROR "quillon_embed_files(${target}): NAMESPACE, HEADER, BASE_DIR and FILES are required")
  endif()
  set(mode text)
  if(E_COMPRESS)
    set(mode compress)
  elseif(E_PNG_TO_RGBA)
    set(mode rgba)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target})
  get_filename_component(stem ${E_HEADER} NAME_WE)
  set(header ${out_dir}/${E_HEADER})
  set(source ${out_dir}/${stem}.cpp)
  set(inputs "")
  foreach(f ${E_FILES})
    list(APPEND inputs ${E_BASE_DIR}/${f})
  endforeach()
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND quillon_embed --namespace ${E_NAMESPACE} --header ${header} --source ${source}
            --base ${E_BASE_DIR} --mode ${mode} ${E_FILES}
    DEPENDS quillon_embed ${inputs}
    COMMENT "Embedding ${E_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header} ${source})
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
