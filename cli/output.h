// How tarvil-cli prints the state after each step: JSON Lines for programs, or
// aligned tables for people.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "form/model.h"
#include "pe/meanings.h"
#include "steps.h"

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

// Prints what a step left on screen.
class Printer {
 public:
  virtual ~Printer() = default;
  // Called before each step runs.
  virtual void Before(const MainWindowModel& model) = 0;
  // Called after a step that ran (not for a step stopped by a disabled button).
  virtual void After(const Step& step, const StepOutcome& outcome,
                     const MainWindowModel& model) = 0;
};

// The column header of the meanings in the data table, with --meanings.
inline constexpr const char* kMeaningHeader = "Смысл";

// One JSON object per step, on one line, with the whole state. With meanings,
// "lsvDataMeanings" follows "lsvData": for each of its rows null or
// {"text", "names"} and, for a date row, "utc".
class JsonPrinter : public Printer {
 public:
  explicit JsonPrinter(Sink& sink, bool meanings = false) : sink_(sink), meanings_(meanings) {}
  void Before(const MainWindowModel&) override {}
  void After(const Step& step, const StepOutcome& outcome, const MainWindowModel& model) override;

 private:
  void AppendRows(const Table& rows);
  void AppendMeanings(size_t row_count, const Meanings& meanings);
  Sink& sink_;
  bool meanings_;
};

// The step, then what it changed: a replaced table as aligned columns under its
// headers, then the size label, address, file name, error and message. With
// meanings, the data table has a fifth column, kMeaningHeader, holding the
// MeaningLine of each row that has a meaning.
class HumanPrinter : public Printer {
 public:
  // The widest a column is padded to (a hex dump row's bytes fill it): a longer
  // cell is printed whole and the rest of its line moves right, so one long
  // name does not widen every line.
  static constexpr size_t kMaxPadWidth = 48;

  explicit HumanPrinter(Sink& sink, bool meanings = false) : sink_(sink), meanings_(meanings) {}
  void Before(const MainWindowModel& model) override;
  void After(const Step& step, const StepOutcome& outcome, const MainWindowModel& model) override;

 private:
  // With kMeanings, a fifth column holds the lines of meanings. The table
  // without them is an instance of its own, which pays nothing for them.
  template <bool kMeanings>
  void AppendTable(const std::array<const char*, 4>& headers, const Table& rows,
                   const Meanings* meanings);
  void AppendLine(std::string_view label, std::string_view text);
  Sink& sink_;
  bool meanings_;
  uint64_t data_revision_ = 0;
  uint64_t hex_revision_ = 0;
  std::string size_label_;
  std::string dump_address_;
  std::string file_name_;
};

}  // namespace tarvil::cli
