# Debian packages of velmora, made by CPack from the install components (scripts/package; the
# "package" presets build with the prefix /usr):
#
#   libvelmora<soversion>  the shared library (component library), named after its SONAME
#   libvelmora-dev         headers, the libvelmora.so link and the CMake package (development)
#   velmora-tools          velmora-sim, velmora-replay and the page writer (tools)
#   python3-velmora        the Python package velmora (python)
#
# Dependencies on system libraries come from dpkg-shlibdeps; those on the library are exact, since
# the four are built together; the rest are the programs the tools and the module run or import.
# The "package-i386" presets build the library and -dev packages for i386 (the tools and the
# module are x86-64 only: there is no 32-bit python3); both are Multi-Arch: same and install side
# by side. lintian (scripts/package) checks them; debian/lintian-overrides gives the reason of
# every tag it still reports.
set(velmora_library_package libvelmora${PROJECT_VERSION_MAJOR})
set(velmora_package_release 1)
set(velmora_exact "${velmora_library_package} (= ${PROJECT_VERSION}-${velmora_package_release})")
set(velmora_debian ${CMAKE_CURRENT_LIST_DIR}/debian)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

# What Debian asks of every package: its copyright file and its Debian changelog (gzip -9n: the
# same bytes on every build, as Multi-Arch: same packages must share them) in
# /usr/share/doc/<package>; and binaries stripped of their debugging symbols.
set(velmora_packages_of_components
    library ${velmora_library_package} development libvelmora-dev tools velmora-tools
    python python3-velmora)
configure_file(${velmora_debian}/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
                COMMAND_ERROR_IS_FATAL ANY)
# lintian's overrides, shipped as Debian ships them (/usr/share/lintian/overrides/<package>): each
# tag lintian still reports with the reason it does not apply.
file(READ ${velmora_debian}/lintian-overrides velmora_overrides)
while(velmora_packages_of_components)
  list(POP_FRONT velmora_packages_of_components component package)
  install(FILES ${velmora_debian}/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  string(REPLACE "PACKAGE" "${package}" overrides "${velmora_overrides}")
  file(WRITE ${PROJECT_BINARY_DIR}/debian/overrides/${package} "${overrides}")
  install(FILES ${PROJECT_BINARY_DIR}/debian/overrides/${package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endwhile()
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${velmora_debian}/post_build.cmake)

# The tools' manual pages, from their --help (Debian's help2man), and the document their help
# names (tools/README.md: the scenario format and the output folder). Made where packages are
# (the package presets set VELMORA_MAN_PAGES), so that no other build needs help2man.
option(VELMORA_MAN_PAGES "Make and install the tools' manual pages (help2man)" OFF)
if(TARGET velmora-sim AND VELMORA_MAN_PAGES)
  find_program(VELMORA_HELP2MAN help2man)
  if(NOT VELMORA_HELP2MAN)
    message(FATAL_ERROR "help2man not found: the tools' manual pages need it "
                        "(scripts/lib/packages.sh, package_packages)")
  endif()
  set(velmora_man_pages)
  foreach(tool_and_summary
          "velmora-sim|simulated radar host for the velmora tracking library"
          "velmora-replay|replay a radar recording through the velmora tracking library"
          "velmora-live|track a live ASTERIX feed with the velmora tracking library")
    string(REPLACE "|" ";" tool_and_summary "${tool_and_summary}")
    list(GET tool_and_summary 0 tool)
    list(GET tool_and_summary 1 summary)
    if(NOT TARGET ${tool})
      continue()
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${tool}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${VELMORA_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
              --name=${summary} --include=${velmora_debian}/see-also.h2m
              --output=${PROJECT_BINARY_DIR}/man/${tool}.1 $<TARGET_FILE:${tool}>
      COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/${tool}.1
      DEPENDS ${tool} ${velmora_debian}/see-also.h2m VERBATIM
      COMMENT "Manual page ${tool}.1 from ${tool} --help")
    list(APPEND velmora_man_pages ${page})
  endforeach()
  add_custom_target(velmora_man_pages ALL DEPENDS ${velmora_man_pages})
  install(FILES ${velmora_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-tools COMPONENT tools)
endif()

# velmora-sweep's page, in the Python package that ships the command (python/CMakeLists.txt).
if(TARGET _velmora AND VELMORA_MAN_PAGES)
  find_program(VELMORA_HELP2MAN help2man REQUIRED)
  set(page ${PROJECT_BINARY_DIR}/man/velmora-sweep.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${VELMORA_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
            "--name=run sweeps of radar tracking scenarios, profiles and recordings on Dask"
            --output=${PROJECT_BINARY_DIR}/man/velmora-sweep.1
            ${PROJECT_BINARY_DIR}/python/velmora-sweep
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/velmora-sweep.1
    DEPENDS _velmora ${PROJECT_BINARY_DIR}/python/velmora-sweep VERBATIM
    COMMENT "Manual page velmora-sweep.1 from velmora-sweep --help")
  add_custom_target(velmora_sweep_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT python)
endif()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "velmora")
set(CPACK_PACKAGE_CONTACT "velmora developers <velmora@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development)
if(TARGET velmora-sim)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
if(TARGET _velmora)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${velmora_package_release})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/velmora")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools and the module link libvelmora.so.0 of this build, which no installed package
# describes yet.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/interface)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${velmora_library_package})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file, so that packages built against this one depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# A description is its summary line and its text, which CPack writes as it is given: wrapped
# here to Debian's 80 columns.
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "radar tracking library\n"
    "velmora takes batches of radar detection reports and returns tracks:\n"
    "duplicate plots merged, tracks started from plausible chains of plots, each\n"
    "filtered by a three-model IMM with an extended Kalman filter, lost tracks\n"
    "dropped, and a tracking beam planned and served. This package holds the\n"
    "shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelmora-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${velmora_exact}")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "radar tracking library - development files\n"
    "The public headers (velmora/velmora.h, velmora/velmora_profile.h, C++11 and\n"
    "C99), the libvelmora.so link, the CMake package (find_package(velmora) and\n"
    "velmora::velmora) and the pkg-config file (pkg-config --cflags --libs\n"
    "velmora).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velmora-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "${velmora_exact}, python3, python3-numpy, python3-scipy, python3-plotly")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "tshark")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "radar tracking library - simulator and recording replay\n"
    "velmora-sim, a simulated radar host, and velmora-replay, which replays\n"
    "ASTERIX recordings (decoded by tshark) through the library; both write an\n"
    "interactive page of every run (view.html).")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-velmora)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one interpreter version (its file name says which): python/ chose
# /usr/bin/python3.
set(python_range python3)
if(TARGET _velmora)
  find_package(Python 3 COMPONENTS Interpreter)
  if(Python_FOUND)
    math(EXPR python_next "${Python_VERSION_MINOR} + 1")
    string(CONCAT python_range "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), "
                  "python3 (<< ${Python_VERSION_MAJOR}.${python_next})")
  endif()
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${velmora_exact}, ${python_range}, python3-numpy")
# scipy for the scenario metrics, plotly for the pages; dask.distributed and tqdm for
# velmora-sweep.
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS
    "python3-scipy, python3-plotly, python3-distributed, python3-tqdm")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "radar tracking library - Python 3 module\n"
    "The Python package velmora: the library's processor and records with numpy\n"
    "arrays, the simulator's scenarios and metrics, and the page of a run or a\n"
    "session; velmora-sweep runs sweeps of scenarios, seeds, profiles and\n"
    "recordings on a Dask cluster.")

include(CPack)
