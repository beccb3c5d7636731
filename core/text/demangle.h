// Demangled C++ names: Itanium names (GCC, MinGW, clang) through the C++
// runtime's abi::__cxa_demangle, MSVC names through LLVM's demangler.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvil {

// Whether name looks mangled: "_Z..." (or "__Z..." as i686 MinGW writes it,
// with the target's leading underscore) or "?...". A cheap test of its first
// bytes, so that a list of plain C names costs no call of a demangler.
bool LooksMangled(std::string_view name);

// The demangled form of name; nothing where it does not look mangled or its
// demangler does not take it, or it holds a byte that is not printable
// ASCII (the name then stays as it is).
std::optional<std::string> Demangle(std::string_view name);

}  // namespace tarvil
