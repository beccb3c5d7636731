#include "text/demangle.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "llvm/Demangle/Demangle.h"

namespace tarvil {

namespace {

// The demanglers take NUL-ended names; names of the file are far shorter
// than this, and a longer one is not taken.
constexpr size_t kMaxName = 64 * 1024;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

std::optional<std::string> Taken(char* text, std::string_view name) {
  std::unique_ptr<char, FreeDeleter> owned(text);
  if (text == nullptr || *text == '\0' || std::string_view(text) == name) return std::nullopt;
  return std::string(text);
}

}  // namespace

bool LooksMangled(std::string_view name) {
  if (name.starts_with("_Z") || name.starts_with("__Z")) return true;
  return name.size() > 1 && name[0] == '?';
}

std::optional<std::string> Demangle(std::string_view name) {
  if (!LooksMangled(name) || name.size() > kMaxName) return std::nullopt;
  // Mangled names are printable ASCII; anything else is no name of a compiler.
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
      return std::nullopt;
    }
  }
  const std::string text(name);
  int status = 0;
  if (name[0] == '?') {
    return Taken(llvm::microsoftDemangle(text.c_str(), nullptr, nullptr, nullptr, &status), name);
  }
  // i686 MinGW writes its target's underscore before the Itanium name.
  const char* itanium = text.c_str() + (name.starts_with("__Z") ? 1 : 0);
  return Taken(abi::__cxa_demangle(itanium, nullptr, nullptr, &status), name);
}

}  // namespace tarvil
