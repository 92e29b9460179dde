# Debian's CLI11 headers (libcli11-dev) for the Windows build (see ../header_package.cmake).
if(NOT EXISTS /usr/include/CLI/CLI.hpp)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "/usr/include/CLI/CLI.hpp not present (libcli11-dev)")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../header_package.cmake)
velmora_header_package(CLI11::CLI11 /usr/include/CLI)
