# The version of Debian's package, when it is installed.
if(EXISTS /usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
  include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
else()
  set(PACKAGE_VERSION 0)
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
