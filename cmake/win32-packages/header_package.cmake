# velmora_header_package(TARGET HEADER_DIR...): a header-only Debian library for the Windows
# build. Debian's own package files point the compiler at /usr/include, where the build
# machine's C library lives; a cross compiler must never search it. Here each header folder is
# linked into a folder of the build tree that holds nothing else, and that folder is the target's
# include directory.
function(velmora_header_package target)
  set(dir ${CMAKE_BINARY_DIR}/win32-headers/${target})
  string(REPLACE "::" "_" dir ${dir})
  foreach(header_dir ${ARGN})
    get_filename_component(name ${header_dir} NAME)
    if(NOT EXISTS ${dir}/${name})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${header_dir} ${dir}/${name} SYMBOLIC)
    endif()
  endforeach()
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
  endif()
endfunction()
