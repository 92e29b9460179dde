# 32-bit x86 Linux build on an x86-64 Debian machine with the multiarch i386 packages
# (g++-multilib, qtbase5-dev:i386, libgtest-dev:i386). The programs run on the build machine, so
# this is not a cross build: CMake runs and discovers the tests as usual.
#
# -msse2 -mfpmath=sse: without them 32-bit code computes doubles on the x87 unit in 80-bit
# registers and rounds them to 64 bits only when a value is spilled to memory, so a result
# depends on register allocation and optimisation level. Gate thresholds, assignment ties and
# the tests' tight comparisons would then differ from x86-64. With SSE2 every double operation
# rounds to IEEE double exactly as on x86-64.
set(velmora_i386_flags "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${velmora_i386_flags}")
set(CMAKE_CXX_FLAGS_INIT "${velmora_i386_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
