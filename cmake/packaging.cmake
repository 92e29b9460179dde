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
set(velmora_library_package libvelmora${PROJECT_VERSION_MAJOR})
set(velmora_package_release 1)
set(velmora_exact "${velmora_library_package} (= ${PROJECT_VERSION}-${velmora_package_release})")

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
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "radar tracking library\n"
    "velmora takes batches of radar detection reports and returns tracks: duplicate plots "
    "merged, tracks started from plausible chains of plots, each filtered by a three-model IMM "
    "with an extended Kalman filter, lost tracks dropped, and a tracking beam planned and "
    "served.\n.\nThis package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelmora-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${velmora_exact}")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "radar tracking library - development files\n"
    "The public headers (velmora/velmora.h, velmora/velmora_profile.h, C++11 and C99), the "
    "libvelmora.so link and the CMake package: find_package(velmora) and velmora::velmora.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velmora-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "${velmora_exact}, python3, python3-numpy, python3-scipy, python3-plotly")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "tshark")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
    "radar tracking library - simulator and recording replay\n"
    "velmora-sim, a simulated radar host, and velmora-replay, which replays ASTERIX recordings "
    "(decoded by tshark) through the library; both write an interactive page of every run "
    "(view.html).")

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
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-scipy")
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
    "radar tracking library - Python 3 module\n"
    "The Python package velmora: the library's processor and records with numpy arrays, and "
    "the simulator's scenarios and metrics.")

include(CPack)
