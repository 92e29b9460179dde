# 32-bit Windows (the field hosts' platform), cross-built on Debian with MinGW-w64 and run under
# Wine. scripts/windows prepares what this file points at: QtCore and GoogleTest built for
# Windows, and CMake package files for the header-only libraries, in VELMORA_WIN32_DEPS
# (default build/win32-deps beside this file's folder).
#
# The POSIX-threads variant of the compiler: its C++ runtime has std::thread and std::mutex, and
# Qt is built with the same one. Everything is linked statically (-static): velmora.dll carries
# QtCore and the C++ runtime inside, and the test programs need no DLL but the library's.
#
# Code generation:
#   -msse2 -mfpmath=sse          as in the i386 build: every double operation rounds to IEEE
#                                double exactly as on x86-64, instead of keeping 80-bit x87
#                                intermediates.
#   -faligned-new=8              the C runtime's malloc (msvcrt) returns 8-byte-aligned blocks,
#                                while GCC assumes 16 for plain operator new, so `new` of an object
#                                holding Eigen's fixed-size matrices (which need 16: Debug asserts
#                                it, optimised code uses aligned SSE moves, which fault) would hand
#                                out misaligned ones. Above 8 bytes of alignment, new now takes the
#                                aligned allocation path.
# The stack needs nothing: a Microsoft-compiled caller keeps it aligned to 4 bytes only, and GCC
# for this target assumes just that, aligning the frame of every function with a 16-byte local
# itself (tests/win32/msvc_host.c calls the library with the stack at every 4-byte offset).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(velmora_win32_triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${velmora_win32_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${velmora_win32_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${velmora_win32_triple}-windres)
find_program(VELMORA_DLLTOOL ${velmora_win32_triple}-dlltool)

if(NOT VELMORA_WIN32_DEPS)
  get_filename_component(VELMORA_WIN32_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/win32-deps ABSOLUTE)
endif()
set(VELMORA_WIN32_DEPS ${VELMORA_WIN32_DEPS} CACHE PATH "QtCore, GoogleTest and header packages built for Windows")

set(velmora_win32_flags "-msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${velmora_win32_flags}")
set(CMAKE_CXX_FLAGS_INIT "${velmora_win32_flags} -faligned-new=8")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries, headers and packages only from the MinGW-w64 sysroot and the Windows builds; the
# build machine's own (Linux) ones must never be found. Eigen's package is headers only and
# the same on every platform, so Debian's is used; the other header-only libraries come through
# win32-packages/, which keeps /usr/include out of the compiler's search path.
set(CMAKE_FIND_ROOT_PATH /usr/${velmora_win32_triple} ${VELMORA_WIN32_DEPS}/qt
    ${VELMORA_WIN32_DEPS}/googletest ${VELMORA_WIN32_DEPS}/headers)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Each package by its folder, so that no search can fall back to the build machine's.
set(Qt5_DIR ${VELMORA_WIN32_DEPS}/qt/lib/cmake/Qt5 CACHE PATH "QtCore built for Windows")
set(GTest_DIR ${VELMORA_WIN32_DEPS}/googletest/lib/cmake/GTest CACHE PATH "GoogleTest built for Windows")
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Eigen's CMake package (headers only)")
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/win32-packages/nlohmann_json CACHE PATH "nlohmann-json headers")
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/win32-packages/CLI11 CACHE PATH "CLI11 headers")

# Every Windows program that CMake or CTest runs (test discovery, the tests) goes through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/win32-wine ${VELMORA_WIN32_DEPS}/wine)
