// A meaning: what a value of a row says, in short Russian text with the
// published constant names, and the store of a table's meanings by row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvil {

// The meaning of one row.
struct Meaning {
  std::string text;                // short, in Russian
  std::vector<std::string> names;  // the published constant names, in bit order for flags
  bool is_date = false;            // a date row: utc is the date, or nothing for "no date"
  std::optional<std::string> utc;  // "YYYY-MM-DDTHH:MM:SSZ"
};

// The meanings of a table's rows, kept beside the rows by row number. Few rows
// of a long listing have one, so only those take room; a meaning that many
// rows share is kept once.
class Meanings {
 public:
  void clear() {
    rows_.clear();
    kept_.clear();
  }
  // Rows are added in increasing order. Returns the meaning's number, for AddAgain.
  size_t Add(size_t row, Meaning meaning);
  // Gives row the meaning numbered number again, without a copy.
  void AddAgain(size_t row, size_t number) { rows_.emplace_back(row, number); }
  // The meaning of a row, or null.
  const Meaning* Find(size_t row) const;
  // Like Find, for rows asked for in increasing order from a cursor that
  // starts at 0: each call moves the cursor on, so a walk over every row of
  // a long listing costs a step a row instead of a search.
  const Meaning* FindFrom(size_t row, size_t& cursor) const;
  // The number of rows with a meaning.
  size_t size() const { return rows_.size(); }

 private:
  std::vector<std::pair<size_t, size_t>> rows_;  // a row and the number of its meaning in kept_
  std::vector<Meaning> kept_;
};

}  // namespace tarvil
