// What the structure window saves: the whole reading as the line
// `tarvil-cli --structure --json` writes for the file, and a node's rows as
// CSV or as text, the cells as the window shows them.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "StructureReader.h"

namespace tarvil::ui {

// Writes the JSON of structure, the file named name, and its line's end to
// path: the bytes tarvil-cli writes for it. Returns "" or what went wrong.
QString SaveStructureJson(const pe::Structure& structure, const std::string& name,
                          const QString& path);
// The rows with the form's column headers first: comma-separated, a cell
// quoted where it holds a comma, a quote or a line's end (a quote doubled).
QByteArray NodeCsv(const pe::NodeRows& rows);
// The rows with the column headers first, the cells separated by tabs, as the
// table's "copy all" gives them.
QByteArray NodeText(const pe::NodeRows& rows);
// Writes bytes to path whole or not at all. Returns "" or what went wrong.
QString SaveBytes(const QString& path, const QByteArray& bytes);

}  // namespace tarvil::ui
