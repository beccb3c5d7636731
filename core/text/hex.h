// Hexadecimal text, hexadecimal input and the character texts of file bytes.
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

// A byte as exactly two uppercase hexadecimal digits.
std::string ByteHex(uint8_t value);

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
