// Texts with values in them: a pattern with numbered places, "{0}", "{1}",
// each filled with a value's text. A place may carry a form after a colon
// ("{0:x8}"), which the caller that fills it reads. "{{" writes "{".
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

// Appends pattern to out with each place filled by fill(index, form, out).
// A place whose index fill does not know is left to fill too; a "{" that
// opens no place is written as it stands.
template <class Fill>
void AppendFormatted(std::string& out, std::string_view pattern, Fill&& fill) {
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

// The pattern with place N filled by args[N] (a place past the list is left empty).
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

// A pattern split at its places once, for the rows of a long listing: each
// row appends the pieces and its values, not parsing the pattern again.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern);
  // Appends the pattern with place N filled by args[N], as Format writes it.
  void Append(std::string& out, std::initializer_list<std::string_view> args) const;

 private:
  std::vector<std::string> pieces_;  // one more than the places
  std::vector<size_t> places_;
};

}  // namespace tarvil
