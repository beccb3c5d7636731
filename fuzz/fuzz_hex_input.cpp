// HexInputToInt against the address box rule written out independently: the
// same value for every accepted text, and the exact conversion error for every
// rejected one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "text/errors.h"
#include "text/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = tarvil::fuzz::RefHexInput(text);
  try {
    const int32_t value = tarvil::HexInputToInt(text);
    FUZZ_CHECK(expected.has_value());
    FUZZ_CHECK(value == *expected);
    // An accepted text reads back as the same number without its leading zeros.
    const size_t first = text.find_first_not_of('0');
    std::string digits(first == std::string_view::npos ? "0" : text.substr(first));
    for (char& c : digits) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    FUZZ_CHECK(tarvil::HexStr(static_cast<uint32_t>(value)) == digits);
  } catch (const tarvil::ConversionError& e) {
    FUZZ_CHECK(!expected.has_value());
    FUZZ_CHECK(e.what() == tarvil::fuzz::RefWhat(tarvil::fuzz::RefConvertMessage(text)));
  }
  return 0;
}
