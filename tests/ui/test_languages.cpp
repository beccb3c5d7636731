// The windows in both languages. In Russian every text the windows write
// themselves is the one written in the sources; in English none of them has
// a Cyrillic letter, each text of the fixed forms fits the control it had in
// Russian, and Qt's own buttons follow the language. The core's texts shown
// in the windows (the size label, the tree's titles, the rows) and the file's
// bytes are not the windows' own and are left out.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWidgetAction>
#include <algorithm>
#include <map>
#include <memory>

#include "Dialogs.h"
#include "Fixture.h"
#include "Identity.h"
#include "ListView.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "StructureWindowSteps.h"
#include "Translations.h"
#include "image_builder.h"
#include "pe/node.h"
#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"

namespace {

using tarvil::Button;
using tarvil::ui::StructureWindow;
using tarvil::ui::testing::Forms;
using tarvil::ui::testing::RowCount;
using tarvil::ui::testing::Settled;

// Where each text shows, and the text.
using Texts = std::map<QString, QString>;

bool HasCyrillic(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x400 && c.unicode() <= 0x4FF; });
}

// The entries of a context menu that are the list's own (not the meaning shown
// at its top), by their place.
void AddMenu(Texts& texts, const QString& where, const QMenu& menu) {
  int i = 0;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator() || qobject_cast<const QWidgetAction*>(action) != nullptr) continue;
    texts[QStringLiteral("%1 %2").arg(where).arg(++i)] = action->text();
  }
}

void AddHeaders(Texts& texts, const QString& where, const QAbstractItemView* view) {
  const QStringList headers = tarvil::ui::testing::Headers(view);
  for (int i = 0; i < headers.size(); ++i) {
    texts[QStringLiteral("%1 column %2").arg(where).arg(i)] = headers[i];
  }
}

// The named controls of a fixed form, not those of the forms it owns; the
// status bar's own label is unnamed.
QList<const QWidget*> Controls(const QWidget& form) {
  QList<const QWidget*> controls;
  for (const QWidget* child : form.findChildren<QWidget*>()) {
    if (child->window() == &form && !child->objectName().isEmpty()) controls << child;
  }
  return controls;
}

// The texts of the controls of a fixed form, by their object names; labSize
// shows the core's text.
void AddControls(Texts& texts, const QWidget& form) {
  texts[form.objectName() + QStringLiteral(" title")] = form.windowTitle();
  for (const QWidget* child : Controls(form)) {
    const QString where = form.objectName() + QLatin1Char('.') + child->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(child)) {
      if (child->objectName() != QStringLiteral("labSize")) texts[where] = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
      texts[where] = button->text();
    }
  }
}

void AddFilters(Texts& texts, const QString& where, const QStringList& filters) {
  for (int i = 0; i < filters.size(); ++i)
    texts[QStringLiteral("%1 %2").arg(where).arg(i)] = filters[i];
}

// A file whose only section is writable and executable: its node and the
// section table above it are marked.
std::vector<uint8_t> MarkedImage() {
  tarvil::testing::ImageLayout layout;
  layout.sections = {{".text", 0x1000, std::vector<uint8_t>(0x10, 0xC3), 0, 0xE0000020}};
  layout.entry_rva = 0x1000;
  return tarvil::testing::BuildImage(layout);
}

// The first node at or below parent that is marked for warnings below it
// alone.
QModelIndex MarkedAbove(const tarvil::ui::NodeTreeModel& model, const QModelIndex& parent) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    const tarvil::pe::Node* node = model.NodeAt(index);
    if (node->marked != tarvil::pe::MarkLevel::kNone && node->marks.empty()) return index;
    if (const QModelIndex below = MarkedAbove(model, index); below.isValid()) return below;
  }
  return {};
}

}  // namespace

class TestLanguages : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString marked_;

  static void Choose(const QString& language) {
    QVERIFY(tarvil::ui::InstallTranslations(
        language == QStringLiteral("English") ? QLocale::English : QLocale::Russian));
  }

  // Every text of the form, its save dialog, their file dialogs and their
  // menus, and of the structure window, with a file open and without.
  static Texts WindowTexts(const QString& file) {
    Texts texts;
    Forms forms;
    if (!forms.Show()) return {};
    AddControls(texts, forms.form);
    AddControls(texts, forms.save);
    texts[QStringLiteral("status bar")] = forms.form.status_bar->currentMessage();
    AddHeaders(texts, QStringLiteral("lsvData"), forms.form.data_table);
    AddHeaders(texts, QStringLiteral("lsvHex"), forms.form.hex_table);
    AddFilters(texts, QStringLiteral("open filter"),
               tarvil::ui::QtDialogs::MakeOpenDialog(nullptr)->nameFilters());
    AddFilters(texts, QStringLiteral("save filter"),
               tarvil::ui::QtDialogs::MakeSaveDialog(nullptr)->nameFilters());

    forms.Open(file);
    forms.Click(forms.form.button(Button::kDosHeader));
    auto* data = static_cast<tarvil::ui::ListView*>(forms.form.data_table);
    AddMenu(texts, QStringLiteral("lsvData menu"),
            *data->ContextMenu(data->visualRect(data->model()->index(0, 3)).center()));

    forms.Click(forms.form.button(Button::kStructure));
    StructureWindow* window = forms.form.structure_window();
    if (window == nullptr || !QTest::qWaitForWindowExposed(window) || !Settled(*window)) return {};
    texts[QStringLiteral("structure title")] = window->windowTitle();
    texts[QStringLiteral("structure filter")] = window->filter_box->placeholderText();
    texts[QStringLiteral("structure count")] = window->count_label->text();
    AddHeaders(texts, QStringLiteral("structure"), window->table);
    AddMenu(texts, QStringLiteral("structure menu"),
            *window->table->ContextMenu(
                window->table->visualRect(window->table->model()->index(0, 3)).center()));
    const QModelIndex marked = MarkedAbove(*window->tree_model, {});
    texts[QStringLiteral("structure tooltip")] =
        marked.data(Qt::ToolTipRole).toString().split(QLatin1Char('\n')).last();
    // A filter that keeps a row of the first node's.
    window->filter_box->setText(window->table->model()->index(0, 2).data().toString());
    if (!Settled(*window)) return {};
    texts[QStringLiteral("structure count filtered")] = window->count_label->text();
    // The node that stands in for the fingerprints says what it waits for.
    const tarvil::ui::NodeTreeModel& tree = *window->tree_model;
    // The top node of an id: the stand-ins are the last two, the strings' last.
    auto top_node = [&tree](std::string_view id) {
      for (int row = 0; row < tree.rowCount(); ++row) {
        const QModelIndex index = tree.index(row, 0);
        if (tree.NodeAt(index)->id == id) return index;
      }
      return QModelIndex();
    };
    const QModelIndex fingerprints = top_node(tarvil::pe::kFingerprintsId);
    if (!fingerprints.isValid()) return {};
    window->filter_box->clear();
    if (!Settled(*window)) return {};
    // Its one row shows until the fingerprints come, which may be at once.
    QString coming;
    const auto connection =
        QObject::connect(window->rows_model, &QAbstractItemModel::modelReset, [&] {
          if (coming.isEmpty() && RowCount(window->table) == 1) {
            coming = window->table->model()->index(0, 3).data().toString();
          }
        });
    window->tree->setCurrentIndex(fingerprints);
    const bool settled = Settled(*window);
    QObject::disconnect(connection);
    if (!settled) return {};
    texts[QStringLiteral("fingerprints to come")] = coming;
    // So does the one that stands in for the strings.
    const QModelIndex strings = top_node(tarvil::pe::kStringsId);
    if (!strings.isValid()) return {};
    QString strings_coming;
    const auto strings_connection =
        QObject::connect(window->rows_model, &QAbstractItemModel::modelReset, [&] {
          if (strings_coming.isEmpty() && RowCount(window->table) == 1) {
            strings_coming = window->table->model()->index(0, 3).data().toString();
          }
        });
    window->tree->setCurrentIndex(strings);
    const bool strings_settled = Settled(*window);
    QObject::disconnect(strings_connection);
    if (!strings_settled) return {};
    texts[QStringLiteral("strings to come")] = strings_coming;

    forms.Click(forms.form.button(Button::kClose));
    texts[QStringLiteral("structure title, no file")] = window->windowTitle();
    texts[QStringLiteral("structure file, no file")] = window->file_label->text();
    return texts;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("config"));
    marked_ = tarvil::ui::testing::WriteTemp(dir_, "marked.exe", MarkedImage());
  }

  void cleanup() { QVERIFY(tarvil::ui::InstallTranslations(QLocale::Russian)); }

  // Russian: the texts as written; English: the same places, each text with
  // no Cyrillic letter, changed where the Russian had one.
  void everyOwnTextIsInTheLanguage() {
    Choose(QStringLiteral("Russian"));
    const Texts russian = WindowTexts(marked_);
    const Texts today = {
        {"Form1 title", QStringLiteral("Тарвиль " TARVIL_VERSION)},
        {"Form1.Label1", "Файл"},
        {"Form1.btnOpen", "Открыть"},
        {"Form1.btnClose", "Закрыть"},
        {"Form1.Button1", "DOS Header"},
        {"Form1.Button2", "PE Header"},
        {"Form1.Button3", "Section Header"},
        {"Form1.Button4", "Показать Dump"},
        {"Form1.Button5", "Import Dir Table"},
        {"Form1.Button6", "Сохранить"},
        {"Form1.btnStructure", "Структура…"},
        {"frmSaveData title", "Сохранить данные"},
        {"frmSaveData.Label1", "Нач. адрес"},
        {"frmSaveData.Label2", "Кон. адрес"},
        {"frmSaveData.Label3", "В файле"},
        {"frmSaveData.sbtnOpenFile", "..."},
        {"frmSaveData.btnOK", "OK"},
        {"frmSaveData.btnCancel", "Cancel"},
        {"frmSaveData.rbtnCSV", "CSV-файл"},
        {"frmSaveData.rbtnBIN", "BIN-файл"},
        {"frmSaveData.rbtn0", "0x"},
        {"frmSaveData.rbtnH", "h"},
        {"status bar", QString::fromUtf8(tarvil::ui::HomePage())},
        {"lsvData column 0", "Физ"},
        {"lsvData column 1", "Вирт"},
        {"lsvData column 2", "Имя"},
        {"lsvData column 3", "Значение"},
        {"lsvHex column 0", "Физ"},
        {"lsvHex column 1", "Вирт"},
        {"lsvHex column 2", ".0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F"},
        {"lsvHex column 3", "Симв"},
        {"open filter 0", "EXE-файл (*.exe)"},
        {"open filter 1", "OBJ-файл (*.obj)"},
        {"open filter 2", "PE-файлы (*.exe *.dll *.sys *.efi *.ocx *.cpl *.scr *.drv)"},
        {"open filter 3", "Все файлы (*)"},
        {"save filter 0", "CSV-файл (*.csv)"},
        {"save filter 1", "BIN-файл (*.bin)"},
        {"lsvData menu 1", "Копировать строку"},
        {"lsvData menu 2", "Копировать значение"},
        {"lsvData menu 3", "Копировать таблицу"},
        {"lsvData menu 4", "Копировать расшифровку"},
        {"structure title", "Структура — marked.exe"},
        {"structure filter", "Фильтр по имени и значению (Ctrl+F)"},
        {"structure count", russian.at("structure count")},
        {"structure column 0", "Физ"},
        {"structure column 1", "Вирт"},
        {"structure column 2", "Имя"},
        {"structure column 3", "Значение"},
        {"structure menu 1", "Показать в дампе"},
        {"structure menu 2", "Копировать строку"},
        {"structure menu 3", "Копировать значение"},
        {"structure menu 4", "Копировать таблицу"},
        {"structure menu 5", "Копировать расшифровку"},
        {"structure tooltip", "Предупреждения в узлах ниже"},
        {"structure count filtered", russian.at("structure count filtered")},
        {"fingerprints to come", "Вычисляются: хеши и энтропия читают весь файл"},
        {"strings to come", "Ищутся: строки читают весь файл"},
        {"structure title, no file", "Структура"},
        {"structure file, no file", "Файл не открыт"},
    };
    QCOMPARE(russian, today);
    QVERIFY(russian.at("structure count").contains(QRegularExpression("^Строк: [1-9][0-9]*$")));
    QVERIFY(russian.at("structure count filtered")
                .contains(QRegularExpression("^Строк: [1-9][0-9]* из [1-9][0-9]*$")));

    Choose(QStringLiteral("English"));
    const Texts english = WindowTexts(marked_);
    QCOMPARE(english.size(), russian.size());
    for (const auto& [where, text] : russian) {
      QVERIFY2(english.count(where) == 1, qPrintable(where));
      const QString& translated = english.at(where);
      QVERIFY2(!HasCyrillic(translated), qPrintable(where + ": " + translated));
      QVERIFY2(!translated.isEmpty(), qPrintable(where));
      // A text without Cyrillic is the same in both languages ("DOS Header", "OK").
      if (!HasCyrillic(text)) QCOMPARE(translated, text);
    }
  }

  // The fixed forms keep every control's place in English: no label is
  // widened beyond the Russian one, and every text fits its control as the
  // Russian does.
  void englishFitsTheFixedForms() {
    const auto places = [](const QString& language) {
      Choose(language);
      Forms forms;
      std::map<QString, std::pair<QRect, int>> found;
      for (const QWidget* form :
           {static_cast<QWidget*>(&forms.form), static_cast<QWidget*>(&forms.save)}) {
        for (const QWidget* child : Controls(*form)) {
          if (qobject_cast<const QLabel*>(child) == nullptr &&
              qobject_cast<const QAbstractButton*>(child) == nullptr) {
            continue;
          }
          found[form->objectName() + QLatin1Char('.') + child->objectName()] = {
              child->geometry(), child->sizeHint().width()};
        }
      }
      return found;
    };
    const auto russian = places(QStringLiteral("Russian"));
    const auto english = places(QStringLiteral("English"));
    QVERIFY(russian.size() >= 19);
    QCOMPARE(english.size(), russian.size());
    for (const auto& [name, place] : russian) {
      const auto& [rect, wanted] = english.at(name);
      // A label is made wider where its text needs it, as the Russian
      // "Нач. адрес" is; an English one no wider than the Russian.
      QVERIFY2(rect.topLeft() == place.first.topLeft() && rect.height() == place.first.height() &&
                   rect.width() <= place.first.width(),
               qPrintable(name));
      // The size label shows the core's text; the others want no more room
      // than they have, or than the Russian wanted where it did not fit.
      if (name.endsWith(QStringLiteral(".labSize"))) continue;
      QVERIFY2(
          wanted <= std::max(rect.width(), place.second),
          qPrintable(QStringLiteral("%1 wants %2 of %3").arg(name).arg(wanted).arg(rect.width())));
    }
  }

  // Qt's own buttons: "Отмена" in Russian, "Cancel" in English.
  void qtsOwnTextsFollow_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Russian") << "Russian"
                             << "Отмена";
    QTest::newRow("English") << "English"
                             << "Cancel";
  }

  void qtsOwnTextsFollow() {
    QFETCH(QString, language);
    QFETCH(QString, cancel);
    Choose(language);
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
  }
};

QTEST_MAIN(TestLanguages)
#include "test_languages.moc"
