# The vector targets of the block renderer, narrowest first. One line each is
# all a new target takes, besides its lane traits (lanes_<name>.h): the line
# builds render_kernel.cpp once more with the target's options, adds the
# target to the dispatch table (render_targets.cpp) in this order, and so to
# every test and benchmark that goes through the table.
#
#   ARCH     the processors it is built for: x86 (32 and 64 bits) or wasm
#   CPU      the feature this CPU must have to run it (__builtin_cpu_supports);
#            none: every processor of the ARCH runs it
#   OPTIONS  compile options of its build
#
#                    name     ARCH       CPU               OPTIONS
plinka_vector_target(sse2     ARCH x86)
plinka_vector_target(avx2     ARCH x86   CPU avx2          OPTIONS -mavx2)
# Only CPUs with AVX-512 run this one: its code is scheduled for them. GCC 12
# warns about its own AVX-512 conversion intrinsics (their undefined upper
# halves), depending on how they are inlined.
plinka_vector_target(avx512   ARCH x86   CPU avx512f       OPTIONS -mavx512f -mtune=skylake-avx512
                                                                   -Wno-maybe-uninitialized -Wno-uninitialized)
# WebAssembly's 128-bit SIMD: every current browser and node runs it, so the
# engine's module simply requires it.
plinka_vector_target(wasm128  ARCH wasm                    OPTIONS -msimd128)
