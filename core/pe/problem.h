// A problem a part met while reading: a code and the values it names, not a
// text. Its text, in the user's language, is made where it is shown
// (ProblemText); every problem also gives a warning with its stable id.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvil::pe {

enum class ProblemCode : uint16_t {
#define TARVIL_PROBLEM(code, id, warning, text) code,
#include "pe/problems.def"
#undef TARVIL_PROBLEM
};

// One value a problem names: a number, or bytes as the file holds them (a name).
class ProblemArg {
 public:
  template <std::integral T>
  ProblemArg(T number) : number_(static_cast<uint64_t>(number)) {}  // NOLINT: a value, as written
  ProblemArg(std::string bytes) : bytes_(std::move(bytes)), is_bytes_(true) {}  // NOLINT
  ProblemArg(std::string_view bytes) : ProblemArg(std::string(bytes)) {}        // NOLINT

  bool is_bytes() const { return is_bytes_; }
  uint64_t number() const { return number_; }
  const std::string& bytes() const { return bytes_; }

  bool operator==(const ProblemArg&) const = default;

 private:
  uint64_t number_ = 0;
  std::string bytes_;
  bool is_bytes_ = false;
};

struct Problem {
  ProblemCode code;
  std::vector<ProblemArg> args;

  bool operator==(const Problem&) const = default;
};

// The problem's stable id ("exceptions-size-not-multiple").
std::string_view ProblemId(ProblemCode code);
// Whether the problem gives a warning of its own.
bool ProblemWarns(ProblemCode code);
// The problem's text in the user's language, its values filled in.
std::string ProblemText(const Problem& problem);

// Every problem code, in the order of their table.
std::vector<ProblemCode> ProblemCodes();

}  // namespace tarvil::pe
