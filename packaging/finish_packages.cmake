# Run by CPack for each package kind, after the packages are made and before
# they are copied to the output folder. It mends what CPack's Debian
# generator gets wrong and has no setting for; each package is taken apart
# and rebuilt with dpkg-deb, owned by root as CPack makes it.
#
# The program's package: CPack writes a postinst and a postrm that run
# ldconfig whenever a package holds a shared library anywhere below
# /usr/lib. Our library lives in a private folder that ldconfig never reads,
# and the launcher loads it by its path, so the scripts are taken out and the
# package has no maintainer scripts.
#
# The debug package: CPack lists its files in md5sums by their absolute paths
# in CPack's own staging folder, and leaves the debug files executable. The
# sums are written anew, the debug files get mode 0644, and the package's
# documentation folder points at the program's, whose copyright and change
# log cover it (the debug package requires that exact version).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

function(quillon_take_apart package tree)
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not take ${package} apart")
  endif()
endfunction()

function(quillon_rebuild tree package)
  execute_process(COMMAND dpkg-deb --root-owner-group -Z${CPACK_DEBIAN_COMPRESSION_TYPE} --build "${tree}" "${package}"
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not rebuild ${package}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endfunction()

function(quillon_drop_ldconfig_scripts tree)
  foreach(script postinst postrm)
    if(NOT EXISTS "${tree}/DEBIAN/${script}")
      continue()
    endif()
    # Only a script that does nothing but call ldconfig is taken out.
    file(STRINGS "${tree}/DEBIAN/${script}" lines REGEX "[^ \t]")
    list(FILTER lines EXCLUDE REGEX
         "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi)$")
    if(lines)
      message(FATAL_ERROR "${script} does more than call ldconfig:\n${lines}")
    endif()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()
endfunction()

function(quillon_mend_debug_package tree)
  file(GLOB_RECURSE debug_files "${tree}/usr/lib/debug/*.debug")
  foreach(debug_file IN LISTS debug_files)
    file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()

  file(STRINGS "${tree}/DEBIAN/control" package_line REGEX "^Package: ")
  string(REGEX REPLACE "^Package: " "" debug_package "${package_line}")
  string(REGEX REPLACE "-dbgsym$" "" program_package "${debug_package}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${program_package}" "${tree}/usr/share/doc/${debug_package}" SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK "${tree}/${file}")
      file(MD5 "${tree}/${file}" sum)
      string(APPEND sums "${sum}  ${file}\n")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/mended-package")
  if(package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    quillon_take_apart("${package}" "${tree}")
    quillon_mend_debug_package("${tree}")
    quillon_rebuild("${tree}" "${package}")
  elseif(package MATCHES "\\.deb$")
    quillon_take_apart("${package}" "${tree}")
    quillon_drop_ldconfig_scripts("${tree}")
    quillon_rebuild("${tree}" "${package}")
  endif()
endforeach()
