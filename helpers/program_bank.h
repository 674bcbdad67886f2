// Programs: for each, a name and one normalized value per parameter. Its
// storage is taken once, when the bank is made; copies between banks of one
// shape allocate nothing. Main thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "text.h"

namespace plinka {

class ProgramBank {
 public:
  ProgramBank(int programs, int parameters)
      : programs_(programs),
        parameters_(parameters),
        values_(static_cast<std::size_t>(programs) * static_cast<std::size_t>(parameters)),
        names_(static_cast<std::size_t>(programs)) {
    for (auto& name : names_) name.fill(0);
  }

  int programs() const { return programs_; }
  int parameters() const { return parameters_; }

  float* values(int program) { return values_.data() + offset(program); }
  const float* values(int program) const { return values_.data() + offset(program); }
  const char* name(int program) const { return names_[static_cast<std::size_t>(program)].data(); }
  void setName(int program, const char* text) {
    copyText(names_[static_cast<std::size_t>(program)].data(), text, kProgramNameChars);
  }

  // One program of a bank of the same number of parameters, into one of this.
  void copyProgram(int to, const ProgramBank& from, int program) {
    std::copy_n(from.values(program), parameters_, values(to));
    names_[static_cast<std::size_t>(to)] = from.names_[static_cast<std::size_t>(program)];
  }

 private:
  std::size_t offset(int program) const {
    return static_cast<std::size_t>(program) * static_cast<std::size_t>(parameters_);
  }

  int programs_;
  int parameters_;
  std::vector<float> values_;
  std::vector<std::array<char, kProgramNameChars + 1>> names_;
};

}  // namespace plinka
