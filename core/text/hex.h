// Hexadecimal text, hexadecimal input and the character texts of file bytes.
//
// Every hexadecimal text of the program is written by the functions here:
// HexStr and WriteHex for the 32-bit values of the form's rows (the fast
// path of its listings), HexNumber for values of any width, padded or with a
// suffix ("1A2Bh"), ByteHex and HexBytes for bytes as they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvil {

// The hexadecimal digits by value, uppercase: kHexDigits[0xA] is 'A'. Sixteen
// characters and a NUL, so a 16-byte vector load takes them whole.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The 32 bits of a value in uppercase hexadecimal, no leading zeros, at least one digit.
std::string HexStr(uint32_t value);

// Writes HexStr(value) to out, which must have room for 8 characters (all 8
// may be written); returns its length.
size_t WriteHex(char* out, uint32_t value);

// value in uppercase hexadecimal with at least digits digits (leading zeros;
// at most 16 count), then suffix where it is not 0, as snprintf's "%0*llX"
// and the suffix would write it.
std::string HexNumber(uint64_t value, int digits = 1, char suffix = 0);
// Writes HexNumber's text to out, which must have room for 17 characters;
// returns its length.
size_t WriteHexNumber(char* out, uint64_t value, int digits = 1, char suffix = 0);

// HexNumber's text held in place, for a cell written without a string.
class HexText {
 public:
  explicit HexText(uint64_t value, int digits = 1, char suffix = 0)
      : size_(WriteHexNumber(text_, value, digits, suffix)) {}
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[17];
  size_t size_;
};

// A byte as exactly two uppercase hexadecimal digits.
std::string ByteHex(uint8_t value);

// Each of count bytes as two hexadecimal digits, one after another,
// uppercase, or lowercase where lower is set (the digests' convention).
std::string HexBytes(const uint8_t* bytes, size_t count, bool lower = false);

// Writes ByteHex(value) to out (room for 2 characters).
inline void WriteByteHex(char* out, uint8_t value) {
  out[0] = kHexDigits[value >> 4];
  out[1] = kHexDigits[value & 0xF];
}

// Converts the text of an address box: "0x" is put in front and the result read
// as a 32-bit integer. Only one to eight significant hexadecimal digits (after
// any number of leading zeros) are accepted; 80000000..FFFFFFFF give negative
// values. Throws ConversionError "'0x<text>' is not a valid integer value".
int32_t HexInputToInt(std::string_view text);

// Writes the character of a Windows-1251 byte as UTF-8 to out (room for 3
// bytes), as AppendCp1251 does; returns its length.
size_t WriteCp1251(char* out, uint8_t byte);

// Appends the character of a Windows-1251 byte, as UTF-8. 98h, which that code
// page leaves unassigned, becomes U+0098; a zero byte becomes a NUL character.
void AppendCp1251(std::string& out, uint8_t byte);

// Appends the characters of Windows-1251 bytes as UTF-8, runs of ASCII at once.
void AppendCp1251Text(std::string& out, const uint8_t* bytes, size_t count);

// A cell shows its text up to the first NUL character.
std::string_view CutAtNul(std::string_view text);

}  // namespace tarvil
