#include "text/format.h"

namespace tarvil {

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  AppendFormatted(out, pattern, [&args](size_t index, std::string_view, std::string& to) {
    if (index < args.size()) to.append(args.begin()[index]);
  });
  return out;
}

}  // namespace tarvil
