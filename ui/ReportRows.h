// What a report list asks of the model under it beyond Qt's model: the texts
// it copies and the meanings of its rows, by the rows it shows.
#pragma once

#include <QString>

namespace tarvil {
struct Meaning;
}

namespace tarvil::ui {

class ReportRows {
 public:
  virtual ~ReportRows() = default;
  // A row's cells joined by tabs, or "" for a row the list does not show.
  virtual QString RowText(int row) const = 0;
  // The column headers and every row shown, one a line.
  virtual QString TableText() const = 0;
  // Whether the rows have meanings at all.
  virtual bool HasMeanings() const = 0;
  // The meaning of a row, or null for a row without one.
  virtual const Meaning* RowMeaning(int row) const = 0;
  // The warnings that mark a row, one a line, or "" for a row without any.
  virtual QString RowWarnings(int) const { return {}; }
};

}  // namespace tarvil::ui
