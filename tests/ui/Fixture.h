// The two forms wired together over scripted dialogs, plus small helpers to
// read what the window shows.
#pragma once

#include <QAbstractItemModel>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "FakeDialogs.h"
#include "MainWindow.h"
#include "SaveDialog.h"
#include "files.h"
#include "pe_builder.h"
#include "text/rows.h"

namespace tarvil::ui::testing {

struct Forms {
  FakeDialogs dialogs;
  MainWindow form{dialogs};
  SaveDialog save{form.model().save_dialog(), dialogs, &form};

  Forms() { form.SetSaveDialog(&save); }

  // Shows the main window, so clicks reach it as they do on screen.
  bool Show() {
    form.show();
    return QTest::qWaitForWindowExposed(&form);
  }

  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Opens path through "Открыть" and the open dialog.
  void Open(const QString& path) {
    dialogs.open_answers.push_back(path);
    Click(form.button(tarvil::Button::kOpen));
  }

  // The names of the enabled buttons, in the order of the Button enumeration.
  QStringList Enabled() const {
    QStringList names;
    for (int i = 0; i < kButtonCount; ++i) {
      const QPushButton* button = form.button(static_cast<Button>(i));
      if (button->isEnabled()) names << button->objectName();
    }
    return names;
  }
};

inline int RowCount(const QAbstractItemView* view) {
  return view->model()->rowCount();
}

inline QStringList RowCells(const QAbstractItemView* view, int row) {
  QStringList cells;
  const QAbstractItemModel* model = view->model();
  for (int column = 0; column < model->columnCount(); ++column) {
    cells << model->data(model->index(row, column)).toString();
  }
  return cells;
}

inline QStringList Headers(const QAbstractItemView* view) {
  QStringList headers;
  const QAbstractItemModel* model = view->model();
  for (int column = 0; column < model->columnCount(); ++column) {
    headers << model->headerData(column, Qt::Horizontal).toString();
  }
  return headers;
}

// True when the view shows exactly the core's rows, cell by cell.
inline bool ShowsRows(const QAbstractItemView* view, const Table& rows) {
  if (RowCount(view) != static_cast<int>(rows.size())) return false;
  for (int row = 0; row < RowCount(view); ++row) {
    const QStringList cells = RowCells(view, row);
    for (int column = 0; column < 4; ++column) {
      const std::string_view cell = rows.Cell(static_cast<size_t>(row), column);
      if (cells[column] != QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()))) {
        return false;
      }
    }
  }
  return true;
}

// A PE32 file with a code and a data section and an import section listing two
// functions of one library: 800h bytes.
inline std::vector<uint8_t> SamplePe() {
  tarvil::testing::PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x200, 0x60000020},
                     {".data", 0x100, 0x2000, 0x200, 0x400, 0xC0000040}};
  layout.imports = {{"KERNEL32.dll", {{1, "ExitProcess"}, {2, "GetTickCount"}}}};
  return tarvil::testing::BuildPe(layout);
}

// A PE32 file importing count functions of one library with a long name, so
// that the listing runs far past the table's height and the library's cell is
// wider than its column.
inline std::vector<uint8_t> ManyImportsPe(int count) {
  tarvil::testing::PeLayout layout;
  layout.sections = {{".text", 0x100, 0x1000, 0x200, 0x200, 0x60000020}};
  tarvil::testing::ImportLayout library{"api-ms-win-crt-runtime-l1-1-0.dll", {}};
  for (int i = 0; i < count; ++i) {
    library.functions.push_back(
        {static_cast<uint16_t>(i), "Function" + std::to_string(i) + "WithAQuiteLongName"});
  }
  layout.imports = {library};
  return tarvil::testing::BuildPe(layout);
}

// A PE32 file without an import directory: 400h bytes.
inline std::vector<uint8_t> PlainPe() {
  tarvil::testing::PeLayout layout;
  layout.e_lfanew = 0xC0;
  layout.sections = {{"CODE", 0x80, 0x1000, 0x200, 0x200, 0x60000020}};
  return tarvil::testing::BuildPe(layout);
}

inline QString WriteTemp(const QTemporaryDir& dir, const char* name,
                         const std::vector<uint8_t>& bytes) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  tarvil::testing::WriteFile(path.toStdString(), bytes);
  return path;
}

// The object names of every button but these, in the order of the Button enumeration.
inline QStringList AllButtonsBut(std::initializer_list<Button> left_out) {
  QStringList names;
  for (const ButtonRow& row : kButtons) {
    if (std::find(left_out.begin(), left_out.end(), row.button) == left_out.end()) {
      names << QString::fromUtf8(row.name);
    }
  }
  return names;
}

// The buttons enabled with no file open, and right after "Открыть".
inline const QStringList kClosed = {"btnOpen"};
inline const QStringList kOpened = {"btnClose", "Button1", "Button4", "Button6", "btnStructure"};

// A temporary folder with the two files most window tests open: the sample
// program as "sample.exe" and the plain one under a name of the test's.
struct SampleFiles {
  QTemporaryDir dir;
  QString sample;
  QString plain;

  // Writes both files; false when the folder could not be made.
  bool Write(const char* plain_name) {
    if (!dir.isValid()) return false;
    sample = WriteTemp(dir, "sample.exe", SamplePe());
    plain = WriteTemp(dir, plain_name, PlainPe());
    return true;
  }
};

}  // namespace tarvil::ui::testing
