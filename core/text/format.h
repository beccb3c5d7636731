// Texts with values in them: a pattern with numbered places, "{0}", "{1}",
// each filled with a value's text. A place may carry a form after a colon
// ("{0:x8}"), which the caller that fills it reads. "{{" writes "{".
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvil {

// Appends pattern to out with each place filled by fill(index, form, out).
// A place whose index fill does not know is left to fill too; a "{" that
// opens no place is written as it stands.
void AppendFormatted(
    std::string& out, std::string_view pattern,
    const std::function<void(size_t index, std::string_view form, std::string& out)>& fill);

// The pattern with place N filled by args[N] (a place past the list is left empty).
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace tarvil
