# 32-bit x86 Linux with SSE2 floating point, built with the multilib g++.
# This machine's kernel may not run 32-bit programs, so tests run them under
# qemu's user-mode emulator when it is there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
find_program(PLINKA_QEMU_I386 qemu-i386)
if(PLINKA_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLINKA_QEMU_I386})
endif()
