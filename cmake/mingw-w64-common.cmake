# Shared part of the mingw-w64 toolchain files; expects PLINKA_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GCC 12's win32 model has no std::mutex or
# std::thread, which the host library and the tests use. Whatever of
# winpthread gets pulled in is linked statically (see cmake/PlinkaModule.cmake).
find_program(CMAKE_C_COMPILER NAMES ${PLINKA_MINGW_TRIPLE}-gcc-posix ${PLINKA_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${PLINKA_MINGW_TRIPLE}-g++-posix ${PLINKA_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${PLINKA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLINKA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs carry their C and C++ runtimes inside, so wine needs no
# mingw DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the test programs under wine, in a wine prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
