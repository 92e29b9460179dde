# Debian's nlohmann-json headers for the Windows build (see ../header_package.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../header_package.cmake)
velmora_header_package(nlohmann_json::nlohmann_json /usr/include/nlohmann)
