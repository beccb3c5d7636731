// A JSON writer that streams: values go out in pieces to a sink as they are
// written, so a document of millions of entries never lies whole in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvil {

class JsonWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit JsonWriter(Sink sink) : sink_(std::move(sink)) {}
  ~JsonWriter() { Flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next value inside an object.
  void Key(std::string_view key);
  // Text that is UTF-8; a byte that is not part of valid UTF-8 is written as U+FFFD.
  void String(std::string_view text);
  void Number(uint64_t value);
  void Signed(int64_t value);
  void Double(double value);
  void Bool(bool value);
  void Null();
  // A key and its value inside an object; an empty optional is written as null.
  void Member(std::string_view key, uint64_t value);
  void Member(std::string_view key, std::string_view text);
  void Member(std::string_view key, const std::optional<uint64_t>& value);
  void MemberText(std::string_view key, const std::optional<std::string>& text);
  void MemberBool(std::string_view key, std::optional<bool> value);
  // A value the caller formats itself, for records written by the million:
  // fill(out) appends one whole JSON value to out, the writer's buffer, where
  // the value goes after its separator.
  template <class Fill>
  void Formatted(Fill&& fill) {
    Separate();
    fill(buffer_);
    if (buffer_.size() >= kFlushSize) Flush();
  }
  // Writes what is buffered to the sink.
  void Flush();

 private:
  static constexpr size_t kFlushSize = 1 << 16;  // what is buffered before it goes to the sink
  void Separate();
  void Put(std::string_view text);

  Sink sink_;
  std::string buffer_;
  std::vector<char> first_;  // per open object or array: no value written yet (1 or 0)
  bool after_key_ = false;
};

// Appends text as a JSON string with its quotes, as JsonWriter::String writes it.
void AppendJsonText(std::string& out, std::string_view text);

// Appends bytes of Windows-1251 as a JSON string: the text of NameCell
// (core/pe/node.h) as JsonWriter::String writes it, with no copy of the text
// in between where the bytes are plain ASCII.
void AppendJsonCp1251Text(std::string& out, std::string_view bytes);

// The longest decimal a 64-bit number takes, its sign included.
constexpr size_t kNumberSize = 20;
// Writes value in decimal to out, which has room for kNumberSize bytes, as
// JsonWriter::Number writes it; gives the count of bytes written.
size_t WriteDecimal(char* out, uint64_t value);
// Appends value in decimal, as JsonWriter::Number writes it.
void AppendJsonNumber(std::string& out, uint64_t value);

// Whether text is valid UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

// The keys of an object that name the file it tells of: "file", the name as
// JsonWriter::String writes it, and only where the name is not valid UTF-8
// (where "file" holds U+FFFD for some of its bytes) "file_hex" right after it,
// the name's bytes in lower-case hexadecimal, by which the object is matched
// to its file.
void WriteFileKeys(JsonWriter& json, std::string_view name);
// The value of "file_hex": name's bytes in lower-case hexadecimal.
std::string FileNameHex(std::string_view name);

}  // namespace tarvil
