// A table model over the core's rows, read in place: a cell becomes a QString
// only when a view asks for it, so a listing of a million rows costs the view
// nothing up front.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "rows.h"

namespace tarvil::ui {

class RowsModel : public QAbstractTableModel {
 public:
  // Called with the row and the new text when the user edits a caption in place.
  using CaptionEdit = std::function<void(size_t row, const std::string& text)>;

  RowsModel(const Table& rows, QStringList headers, CaptionEdit edit, QObject* parent = nullptr);

  // Tells the views that the rows were replaced when revision differs from the
  // one seen last.
  void Follow(uint64_t revision);

  // The rows the model shows.
  const Table& table() const { return rows_; }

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
  uint64_t revision_ = 0;
  // The row count the views were last told about; the rows may change under
  // the model before Follow() runs.
  int count_ = 0;
};

}  // namespace tarvil::ui
