# Cross build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686).
# SSE2 scalar floating point (never the x87 stack) comes from the top-level
# options, as for every 32-bit x86 build.
set(PLINKA_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
