#include "pe/problem.h"

#include <cstddef>
#include <iterator>

#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::pe {

namespace {

struct ProblemRow {
  const char* id;
  bool warning;
  const char* text;
};

constexpr ProblemRow kProblems[] = {
#define TARVIL_PROBLEM(code, id, warning, text) {id, warning, TrMark(text)},
#include "pe/problems.def"
#undef TARVIL_PROBLEM
};

const ProblemRow& RowOf(ProblemCode code) {
  return kProblems[static_cast<size_t>(code)];
}

// A value as its place's form asks: "x" hexadecimal, "xN" padded to N digits,
// no form decimal; bytes are written as Windows-1251 text, but with the form
// "utf8" as they are (a text the part decoded, as UTF-16 names are).
void AppendArg(std::string& out, const ProblemArg& arg, std::string_view form) {
  if (arg.is_bytes() && form == "utf8") {
    out += arg.bytes();
    return;
  }
  if (arg.is_bytes()) {
    AppendCp1251Text(out, reinterpret_cast<const uint8_t*>(arg.bytes().data()), arg.bytes().size());
    return;
  }
  if (!form.empty() && form[0] == 'x') {
    int digits = 0;
    for (char c : form.substr(1)) {
      if (c >= '0' && c <= '9') digits = digits * 10 + (c - '0');
    }
    out += HexNumber(arg.number(), digits < 1 ? 1 : digits);
    return;
  }
  out += std::to_string(arg.number());
}

}  // namespace

std::string_view ProblemId(ProblemCode code) {
  return RowOf(code).id;
}

bool ProblemWarns(ProblemCode code) {
  return RowOf(code).warning;
}

std::string ProblemText(const Problem& problem) {
  std::string out;
  AppendFormatted(out, Tr(RowOf(problem.code).text),
                  [&problem](size_t index, std::string_view form, std::string& to) {
                    if (index < problem.args.size()) AppendArg(to, problem.args[index], form);
                  });
  return out;
}

std::vector<ProblemCode> ProblemCodes() {
  std::vector<ProblemCode> codes;
  for (size_t i = 0; i < std::size(kProblems); ++i) codes.push_back(static_cast<ProblemCode>(i));
  return codes;
}

}  // namespace tarvil::pe
