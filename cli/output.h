// How tarvil-cli prints the state after each step: JSON Lines for programs, or
// aligned tables for people.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "form/meanings.h"
#include "form/model.h"
#include "sink.h"
#include "steps.h"

namespace tarvil::cli {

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

// One JSON object per step, on one line, with the whole state. With meanings,
// "lsvDataMeanings" follows "lsvData": for each of its rows null or
// {"text", "names"} and, for a date row, "utc". The step structure's object
// has the fingerprints and the nodes as structure says.
class JsonPrinter : public Printer {
 public:
  explicit JsonPrinter(Sink& sink, bool meanings = false, StructureOptions structure = {})
      : sink_(sink), meanings_(meanings), structure_(structure) {
    structure_.json = true;
    structure_.meanings = meanings;
  }
  void Before(const MainWindowModel&) override {}
  void After(const Step& step, const StepOutcome& outcome, const MainWindowModel& model) override;

 private:
  void AppendRows(const Table& rows);
  void AppendMeanings(size_t row_count, const Meanings& meanings);
  Sink& sink_;
  bool meanings_;
  StructureOptions structure_;
};

// The step, then what it changed: a replaced table as aligned columns under its
// headers, then the size label, address, file name, error and message. With
// meanings, the data table has a fifth column, kMeaningHeader, holding the
// MeaningLine of each row that has a meaning. The step structure's tree has
// the fingerprints as structure says.
class HumanPrinter : public Printer {
 public:
  static constexpr size_t kMaxPadWidth = cli::kMaxPadWidth;

  explicit HumanPrinter(Sink& sink, bool meanings = false, StructureOptions structure = {})
      : sink_(sink), meanings_(meanings), structure_(structure) {
    structure_.json = false;
    structure_.meanings = meanings;
  }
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
  StructureOptions structure_;
  uint64_t data_revision_ = 0;
  uint64_t hex_revision_ = 0;
  std::string size_label_;
  std::string dump_address_;
  std::string file_name_;
};

}  // namespace tarvil::cli
