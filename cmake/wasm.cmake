# WebAssembly, built with Emscripten (the wasm preset): the host-free engine
# (plinka_dsp, with the wasm vector targets of instrument/vector_targets.cmake)
# and plinka-render's MIDI reader (plinka_midi_reader), as static libraries
# for the page (web/) to link, with their tests and the programs that compare
# them with the native module and time them, all run under node.
#
# plinka_node_program(TARGET): a program that runs as `node TARGET.js ARGS`:
# compiled synchronously, so node needs no fetch, with the host's files as
# they are, and memory that grows with the instances it makes.
function(plinka_node_program target)
  target_link_options(${target} PRIVATE -sENVIRONMENT=node -sWASM_ASYNC_COMPILATION=0 -sNODERAWFS=1
    -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
endfunction()

add_subdirectory(instrument)
add_subdirectory(tools)
add_subdirectory(web)  # the browser page's module (scripts/web.sh)
if(PLINKA_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
if(PLINKA_BUILD_BENCH)
  add_subdirectory(bench)
endif()
