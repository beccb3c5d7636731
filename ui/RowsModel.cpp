/*
 * Presents a core table to Qt views through a reference, so the table must outlive the model.
 * Views ask rowCount() and then data(), which converts a single cell per request. The row count
 * they work with is the cached count_, not the table's live size. After the table changes,
 * Follow() has to run to bring that count up to date and reset the views. Edits take the opposite
 * path, from setData() through the callback to the owner of the rows.
 */
#include "RowsModel.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "form/copy_text.h"

namespace tarvil::ui {

namespace {

// Qt counts rows in int. The minimum is taken in size_t before the cast, so 3,000,000,000 rows
// give 2,147,483,647 and not a negative number.
int ClampedCount(const Table& rows) {
  return static_cast<int>(std::min<size_t>(rows.size(), INT_MAX));
}

}  // namespace

RowsModel::RowsModel(const Table& rows, QStringList headers, CaptionEdit edit, QObject* parent,
                     const Meanings* meanings)
    : QAbstractTableModel(parent),
      rows_(rows),
      headers_(std::move(headers)),
      edit_(std::move(edit)),
      meanings_(meanings),
      count_(ClampedCount(rows)) {}

void RowsModel::Follow(uint64_t revision) {
  // A changed size forces a reset even under the same revision, since views holding the old count
  // would ask for the wrong rows.
  if (revision == revision_ && count_ == ClampedCount(rows_)) return;
  beginResetModel();
  revision_ = revision;
  count_ = ClampedCount(rows_);
  endResetModel();
}

const Meaning* RowsModel::RowMeaning(int row) const {
  // Only rows the views know of: the rows may have changed before Follow() runs.
  if (meanings_ == nullptr || row < 0 || row >= count_ ||
      static_cast<size_t>(row) >= rows_.size()) {
    return nullptr;
  }
  return meanings_->Find(static_cast<size_t>(row));
}

QString RowsModel::RowText(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  return QString::fromStdString(tarvil::RowText(rows_, static_cast<size_t>(row)));
}

QString RowsModel::TableText() const {
  std::vector<std::string> headers;
  for (const QString& header : headers_) headers.push_back(header.toStdString());
  return QString::fromStdString(tarvil::TableText(rows_, headers));
}

// A valid parent is a cell, and cells of a flat table have no children, hence 0.
int RowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

int RowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

bool RowsModel::HasRow(const QModelIndex& index) const {
  return index.isValid() && index.row() >= 0 && static_cast<size_t>(index.row()) < rows_.size();
}

QVariant RowsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  // The live size is checked through HasRow(), because the table may have shrunk since the views
  // last learned count_.
  if (!HasRow(index) || index.column() >= columnCount()) return {};
  const std::string_view cell = rows_.Cell(static_cast<size_t>(index.row()), index.column());
  return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= headers_.size()) {
    return {};
  }
  return headers_[section];
}

Qt::ItemFlags RowsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  // Only the first column can be edited in place, as in a list view.
  if (index.column() == 0) flags |= Qt::ItemIsEditable;
  return flags;
}

bool RowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != 0 || !HasRow(index)) return false;
  // The model leaves rows_ alone; storing the text is up to the callback. An empty one is skipped,
  // as calling it would throw.
  if (edit_) edit_(static_cast<size_t>(index.row()), value.toString().toStdString());
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

}  // namespace tarvil::ui
