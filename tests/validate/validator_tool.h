// Runs plinka-validate as a separate program and reads its report.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_program.h"

namespace plinka::validate_test {

inline std::string standIn(const std::string& kind) {
  return std::string(PLINKA_STANDIN_DIR) + "/standin_" + kind + ".so";
}

// A planted-fault module (tests/validate/planted): SOURCE_KIND, as
// "voice_shared_voice" or "echo_clean".
inline std::string planted(const std::string& name) {
  return std::string(PLINKA_PLANTED_DIR) + "/planted_" + name + ".so";
}
// Its LV2 bundle, where one is built.
inline std::string plantedLv2(const std::string& name) {
  return std::string(PLINKA_PLANTED_DIR) + "/planted_" + name + ".lv2";
}

#if defined(PLINKA_LV2_STANDIN_DIR)
// The bundle folder of an LV2 stand-in; its URI is urn:plinka:test:standin:KIND.
inline std::string lv2StandIn(const std::string& kind) {
  return std::string(PLINKA_LV2_STANDIN_DIR) + "/standin_" + kind + ".lv2";
}
#endif

struct Outcome : test::ProgramRun {
  // The report line of one check, empty when there is none.
  std::string line(const std::string& check) const {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
      if (l.size() > 6 && l.compare(6, check.size() + 1, check + " ") == 0) return l;
    }
    return {};
  }
  // "PASS", "WARN", "FAIL", "SKIP", or empty when the check did not report.
  std::string status(const std::string& check) const { return line(check).substr(0, 4); }
};

// Runs the validator with `args` and `env` added to the environment; stdout
// and stderr are caught in files. Sanitizers are told to leave crash signals
// to the program, so that a stand-in's crash reaches the validator as the
// signal it is.
inline Outcome validate(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  static int counter = 0;
  const std::string stem = (std::filesystem::temp_directory_path() /
                            ("plinka-validate-test." + std::to_string(::getpid()) + "." + std::to_string(++counter)))
                               .string();
  const std::string outFile = stem + ".out", errFile = stem + ".err";

  test::Launch launch;
  launch.env = {"ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0"};
  launch.env.insert(launch.env.end(), env.begin(), env.end());
  Outcome r;
  static_cast<test::ProgramRun&>(r) =
      test::waitProgram(test::startProgram(PLINKA_VALIDATE_PATH, args, outFile, errFile, launch), outFile, errFile);
  return r;
}

}  // namespace plinka::validate_test
