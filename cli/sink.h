// What the step printers and the structure printer share: the buffered output,
// the text made safe for JSON and for a terminal, and what --structure is asked
// to print. Both sides include this header, not each other's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tarvil::cli {

// Buffered output to a C stream. Text is collected in buffer() and handed to
// the stream in large blocks.
class Sink {
 public:
  explicit Sink(std::FILE* file) : file_(file) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { Flush(); }

  std::string& buffer() { return buffer_; }
  // Hands the buffer over once it has grown large.
  void Drain() {
    if (buffer_.size() >= kBlock) Flush();
  }
  // Hands everything over; false once any write has failed.
  bool Flush();
  // Appends text; a large text goes to the stream as it is, after what is
  // buffered, rather than copied into the buffer first.
  void Write(std::string_view text);

 private:
  static constexpr size_t kBlock = 1 << 16;
  std::FILE* file_;
  std::string buffer_;
  bool failed_ = false;
};

// Appends text as a JSON string, quotes included: the escapes of nlohmann-json,
// with bytes that are not UTF-8 replaced by U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);

// Text made safe for a terminal: control characters (C0, DEL, C1) and bytes
// that are not UTF-8 become "\xNN"; everything else is kept.
std::string TerminalText(std::string_view text);
// Appends TerminalText(text) to out; returns its DisplayWidth.
size_t AppendTerminalText(std::string& out, std::string_view text);

// The number of terminal columns that text takes once made safe: wide East
// Asian characters count 2, combining marks 0.
size_t DisplayWidth(std::string_view text);

// The widest a column of an aligned table is padded to (a hex dump row's bytes
// fill it): a longer cell is printed whole and the rest of its line moves
// right, so one long name does not widen every line.
inline constexpr size_t kMaxPadWidth = 48;

// The column header of the meanings in a table, with --meanings; shown through
// Tr. (Marked in output.cpp, where the catalogue's extraction finds it.)
extern const char* const kMeaningHeader;

// What the structure of a file is printed as, for --structure and the step structure.
struct StructureOptions {
  bool json = false;          // the reader's JSON object rather than the tree
  bool meanings = false;      // what the rows' values mean, beside them (the tree)
  bool fingerprints = false;  // the hashes, entropies and computed checksum, which read every byte
  bool nodes = false;         // with json, the display tree as the last key, "nodes"
  // The printable strings of the whole file (--strings), runs of at least
  // min_length characters (--min-length).
  bool strings = false;
  uint32_t min_length = 4;
};

}  // namespace tarvil::cli
