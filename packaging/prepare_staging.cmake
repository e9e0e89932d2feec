# Run by CPack for each package kind, after the files are staged and before
# the package is made.
#
# RPM: shared libraries are executable on RPM systems, and rpmbuild splits
# the debug information out of executable files only. (Debian's own rpmbuild
# clears the bits again in its last step, after the split.) The Debian
# package keeps the library at mode 0644, as Debian policy asks.
if(CPACK_GENERATOR STREQUAL "RPM")
  file(GLOB_RECURSE libraries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.so")
  foreach(library IN LISTS libraries)
    file(CHMOD "${library}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()
