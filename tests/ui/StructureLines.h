// The structure window's tree and table as lines of text, and the reader's
// nodes as the window should show them, for comparing the two.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QStringList>
#include <string_view>
#include <vector>

#include "Fixture.h"
#include "pe/node.h"

namespace tarvil::ui::testing {

// The tree's captions from the top down, children indented by two blanks.
inline QStringList TreeLines(const QAbstractItemModel& model, const QModelIndex& parent = {},
                             const QString& indent = {}) {
  QStringList lines;
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    lines << indent + index.data().toString();
    lines << TreeLines(model, index, indent + QStringLiteral("  "));
  }
  return lines;
}

// The same for the reader's nodes: each title with its count of entries.
inline QStringList NodeLines(const std::vector<pe::Node>& nodes, const QString& indent = {}) {
  QStringList lines;
  for (const pe::Node& node : nodes) {
    QString caption = QString::fromStdString(node.title);
    if (node.entries) caption += QStringLiteral(" (%1)").arg(*node.entries);
    lines << indent + caption;
    lines << NodeLines(node.children, indent + QStringLiteral("  "));
  }
  return lines;
}

// The node at the end of a path of titles, or null.
inline const pe::Node* NodeAtPath(const std::vector<pe::Node>& nodes, const QStringList& path) {
  const std::vector<pe::Node>* level = &nodes;
  const pe::Node* found = nullptr;
  for (const QString& title : path) {
    found = nullptr;
    for (const pe::Node& node : *level) {
      if (QString::fromStdString(node.title) == title) {
        found = &node;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    level = &found->children;
  }
  return found;
}

// The rows of a node as the table shows them, cells joined by "|": the
// reader's cells, the offsets with two digits at least as the form writes them.
inline QStringList NodeRowLines(const pe::Node& node) {
  const pe::NodeRows rows = node.Rows();
  QStringList lines;
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) {
      const std::string_view cell = rows.rows.Cell(r, c);
      QString text = QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
      if (c < 2 && text.size() == 2 && text.endsWith(QLatin1Char('h'))) text.prepend('0');
      cells << text;
    }
    lines << cells.join(QLatin1Char('|'));
  }
  return lines;
}

inline QStringList TableLines(const QAbstractItemView* view) {
  QStringList lines;
  for (int row = 0; row < RowCount(view); ++row) lines << RowCells(view, row).join('|');
  return lines;
}

}  // namespace tarvil::ui::testing
