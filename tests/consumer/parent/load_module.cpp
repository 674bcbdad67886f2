// load_module MODULE...: loads each module through the host library as a
// host does, starts an instance, sends a note, renders a block and checks
// that every sample is a finite number. Prints one line per module; exits 1
// at the first one that fails.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <plinka/host/event_list.h>
#include <plinka/host/module_loader.h>
#include <plinka/host/vst_host.h>

namespace {

bool check(const char* path) {
  std::string error;
  auto module = plinka::host::Module::open(path, error);
  if (!module) {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    return false;
  }
  auto instance = plinka::host::Instance::create(*module, {}, error);
  if (!instance) {
    std::fprintf(stderr, "%s: %s\n", path, error.c_str());
    return false;
  }
  instance->start();
  AEffect* effect = instance->effect();
  plinka::host::EventList events;
  events.addMidi(100, 0x90, 69, 100);
  instance->sendEvents(events);
  std::vector<std::vector<float>> out;
  instance->render(out, 512);
  for (const auto& channel : out)
    for (float sample : channel)
      if (!std::isfinite(sample)) {
        std::fprintf(stderr, "%s: renders a sample that is not a finite number\n", path);
        return false;
      }
  std::printf("%s: %d inputs, %d outputs, %d parameters, %d programs, category %d\n", path, effect->numInputs,
              effect->numOutputs, effect->numParams, effect->numPrograms,
              static_cast<int>(instance->dispatch(effGetPlugCategory)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!check(argv[i])) return 1;
  return argc > 1 ? 0 : 2;
}
