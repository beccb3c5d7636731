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

Pattern::Pattern(std::string_view pattern) {
  std::string piece;
  AppendFormatted(piece, pattern, [this](size_t index, std::string_view, std::string& out) {
    pieces_.push_back(std::move(out));
    out.clear();
    places_.push_back(index);
  });
  pieces_.push_back(std::move(piece));
}

void Pattern::Append(std::string& out, std::initializer_list<std::string_view> args) const {
  for (size_t i = 0; i < places_.size(); ++i) {
    out += pieces_[i];
    if (places_[i] < args.size()) out += args.begin()[places_[i]];
  }
  out += pieces_.back();
}

}  // namespace tarvil
