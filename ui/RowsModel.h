// A table model over the core's rows, read in place: a cell becomes a QString
// only when a view asks for it, so a listing of a million rows costs the view
// nothing up front. The meanings of the rows, where the table has them, are
// read in place as well, by the same row numbers.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "ReportRows.h"
#include "form/meanings.h"
#include "text/rows.h"

namespace tarvil::ui {

class RowsModel : public QAbstractTableModel, public ReportRows {
 public:
  // Called with the row and the new text when the user edits a caption in place.
  using CaptionEdit = std::function<void(size_t row, const std::string& text)>;

  // meanings, when given, are those of rows and live as long as the model.
  RowsModel(const Table& rows, QStringList headers, CaptionEdit edit, QObject* parent = nullptr,
            const Meanings* meanings = nullptr);

  // Tells the views that the rows were replaced when revision differs from the
  // one seen last.
  void Follow(uint64_t revision);

  // The rows the model shows.
  const Table& table() const { return rows_; }
  // Whether the rows have meanings at all.
  bool HasMeanings() const override { return meanings_ != nullptr; }
  // The meaning of a row, or null for a row without one and a table without meanings.
  const Meaning* RowMeaning(int row) const override;
  QString RowText(int row) const override;
  QString TableText() const override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 private:
  // Whether index names a row of the table.
  bool HasRow(const QModelIndex& index) const;

  const Table& rows_;
  QStringList headers_;
  CaptionEdit edit_;
  const Meanings* meanings_;
  uint64_t revision_ = 0;
  // The row count the views were last told about; the rows may change under
  // the model before Follow() runs.
  int count_ = 0;
};

}  // namespace tarvil::ui
