#include "StructureSave.h"

#include <QSaveFile>
#include <QStringList>

#include "FormTexts.h"
#include "StructureModels.h"
#include "text/json.h"

namespace tarvil::ui {

namespace {

// The lines of rows, their cells joined by cell: the headers first.
QByteArray Lines(const pe::NodeRows& rows, const std::function<QString(QString)>& cell,
                 QChar separator) {
  QByteArray out;
  QStringList line;
  for (const QString& header : Headers(kDataHeaders)) line << cell(header);
  out += line.join(separator).toUtf8() + '\n';
  for (size_t row = 0; row < rows.rows.size(); ++row) {
    line.clear();
    for (int column = 0; column < 4; ++column) line << cell(WindowCell(rows.rows, row, column));
    out += line.join(separator).toUtf8() + '\n';
  }
  return out;
}

}  // namespace

QString SaveStructureJson(const pe::Structure& structure, const std::string& name,
                          const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  {
    JsonWriter writer([&file](std::string_view piece) {
      file.write(piece.data(), static_cast<qint64>(piece.size()));
    });
    structure.WriteJson(writer, name, false);
  }
  file.write("\n", 1);
  if (!file.commit()) return file.errorString();
  return {};
}

QByteArray NodeCsv(const pe::NodeRows& rows) {
  return Lines(
      rows,
      [](QString cell) {
        if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')) &&
            !cell.contains(QLatin1Char('\n')) && !cell.contains(QLatin1Char('\r'))) {
          return cell;
        }
        cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + cell + QLatin1Char('"');
      },
      QLatin1Char(','));
}

QByteArray NodeText(const pe::NodeRows& rows) {
  return Lines(
      rows, [](QString cell) { return cell; }, QLatin1Char('\t'));
}

QString SaveBytes(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.write(bytes);
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace tarvil::ui
