#include "text/format.h"

#include <vector>

namespace tarvil {

void AppendFormatted(std::string& out, std::string_view pattern,
                     const std::function<void(size_t, std::string_view, std::string&)>& fill) {
  size_t i = 0;
  while (i < pattern.size()) {
    const size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) {
      out.append(pattern.substr(i));
      return;
    }
    out.append(pattern.substr(i, open - i));
    if (open + 1 < pattern.size() && pattern[open + 1] == '{') {
      out += '{';
      i = open + 2;
      continue;
    }
    // A place is "{", digits, an optional ":form", "}".
    size_t p = open + 1;
    size_t index = 0;
    const size_t digits_start = p;
    while (p < pattern.size() && pattern[p] >= '0' && pattern[p] <= '9' && p - digits_start < 3) {
      index = index * 10 + static_cast<size_t>(pattern[p] - '0');
      ++p;
    }
    std::string_view form;
    bool place = p > digits_start && p < pattern.size();
    if (place && pattern[p] == ':') {
      const size_t close = pattern.find('}', p);
      place = close != std::string_view::npos;
      if (place) {
        form = pattern.substr(p + 1, close - p - 1);
        p = close;
      }
    }
    if (!place || pattern[p] != '}') {
      out += '{';
      i = open + 1;
      continue;
    }
    fill(index, form, out);
    i = p + 1;
  }
}

std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  AppendFormatted(out, pattern, [&args](size_t index, std::string_view, std::string& to) {
    if (index < args.size()) to.append(args.begin()[index]);
  });
  return out;
}

}  // namespace tarvil
