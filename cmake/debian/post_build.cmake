# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS, cmake/packaging.cmake):
# finishes the library's and the development package's control data where CPack has no setting.
#   - Multi-Arch: same, so that the i386 and the amd64 build install side by side (each holds
#     its files under /usr/lib/<triplet>; the files they share are byte for byte the same);
#   - the library activates dpkg's ldconfig trigger (control file triggers) instead of running
#     ldconfig from postinst and postrm, which CPack writes for a library in /usr/lib.
# Each package is unpacked with dpkg-deb, changed and built again, owned by root.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(name MATCHES "^libvelmora[0-9]+_")
    set(library ON)
  elseif(name MATCHES "^libvelmora-dev_")
    set(library OFF)
  else()
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(STRIP "${control}" control)  # CPack ends it with an empty line
  if(NOT control MATCHES "Multi-Arch:")
    string(APPEND control "\nMulti-Arch: same")
  endif()
  string(APPEND control "\n")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  if(library)
    file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
    file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/triggers" "${tree}/DEBIAN/triggers")
    file(CHMOD "${tree}/DEBIAN/triggers" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
