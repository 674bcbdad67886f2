// plinka.wasm, instantiated without any generated glue: the module needs
// only two functions from its host, and every instance starts from the
// module's load-time state (its own noise words and tone filter states).

const imports = {
  env: {
    // Memory grows only while an instrument or a file render is set up; the
    // views taken afterwards stay valid.
    emscripten_notify_memory_growth() {},
  },
  wasi_snapshot_preview1: {
    proc_exit(code) {
      throw new Error(`plinka.wasm stopped (status ${code})`);
    },
  },
};

// A fresh instance of a compiled module, initialised. Synchronous, so that an
// AudioWorklet can make one in its constructor.
export function instantiate(module) {
  const instance = new WebAssembly.Instance(module, imports);
  instance.exports._initialize();
  return instance.exports;
}
