// The layout of both forms: every control with its name, kind, text, place and
// start state, the tab orders, the fonts, and how the dialogs are set up.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <new>
#include <stdexcept>

#include "Centring.h"
#include "Contrast.h"
#include "Fixture.h"
#include "Guard.h"
#include "QtText.h"
#include "text/errors.h"

using tarvil::ui::testing::Forms;
using tarvil::ui::testing::Headers;
using tarvil::ui::testing::RowCount;

namespace {

// The text a control shows, whatever its kind.
QString ControlText(const QWidget* widget) {
  // Each cast gives null unless the widget is of that class or a subclass, so the first match
  // supplies the text. Tables, frames and other kinds fall through to an empty string, which is
  // what the data rows for lsvData, lsvHex and Panel1 expect.
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* bar = qobject_cast<const QStatusBar*>(widget)) return bar->currentMessage();
  return {};
}

// The widgets of the focus chain that Tab can reach, starting at first.
QStringList TabChain(QWidget* first, int count) {
  // The walk follows Qt's ring of widgets and ends at count names or after one full turn,
  // whichever comes first. A large count therefore lists the whole ring, and an exact count cuts
  // it short. The start widget itself is listed if Tab can reach it.
  QStringList names;
  QWidget* widget = first;
  while (names.size() < count) {
    // Only the focus policy is tested, not whether the widget is enabled or visible. That is why
    // disabled buttons and the hidden lsvHex still appear in the expected tab orders.
    if (widget->focusPolicy() & Qt::TabFocus) names << widget->objectName();
    widget = widget->nextInFocusChain();
    // The ring has no end, so without this check a form with fewer than count reachable widgets
    // would loop forever.
    if (widget == first) break;
  }
  return names;
}

// The names of the first form's controls among names, in their order, so that
// their order is checked whatever buttons the table gains. Names that are
// neither go to *strangers; the buttons added to the table since are skipped.
QStringList WithoutAddedButtons(const QStringList& names, const QStringList& first_form,
                                QStringList* strangers) {
  // A name in first_form is kept before the button table is looked at, so an original button
  // counts even if the table lists it too. A repeated name is kept twice and then fails the
  // caller's comparison. The function only appends to *strangers, so callers pass an empty list.
  QStringList kept;
  for (const QString& name : names) {
    if (first_form.contains(name)) {
      kept << name;
      continue;
    }
    bool button = false;
    for (const tarvil::ButtonRow& row : tarvil::kButtons) button |= name == row.name;
    if (!button) *strangers << name;
  }
  return kept;
}

// Labels other than labSize size themselves to their text: they keep their
// place and height and may only grow wider.
bool PlacedAt(const QWidget* widget, const QRect& place) {
  // For example, Label1 at {8, 8, 29, 13} passes with a width from 29 to 33, while its corner and
  // its height of 13 must match exactly. labSize and the controls that are not labels must match
  // in all four numbers.
  if (qobject_cast<const QLabel*>(widget) != nullptr && widget->objectName() != "labSize") {
    return widget->pos() == place.topLeft() && widget->height() == place.height() &&
           widget->width() >= place.width() && widget->width() <= place.width() + 4;
  }
  return widget->geometry() == place;
}

// The room a control leaves for its text, after the style's own margins.
bool TextFits(const QWidget* widget) {
  const QString text = ControlText(widget);
  const QFontMetrics metrics(widget->font());
  const int width = metrics.horizontalAdvance(text);
  if (qobject_cast<const QLabel*>(widget) != nullptr) {
    return width <= widget->width() && metrics.height() <= widget->height();
  }
  // Buttons and radio buttons: their preferred size holds the text with the
  // style's margins and indicator; only the width is fixed by the text.
  if (qobject_cast<const QRadioButton*>(widget) != nullptr) {
    // QRadioButton is also a QAbstractButton, so it has to be tested before the general button
    // case below. There the fixed allowance would not account for the round indicator.
    return widget->sizeHint().width() <= widget->width() && metrics.height() <= widget->height();
  }
  if (qobject_cast<const QAbstractButton*>(widget) != nullptr) {
    // The allowance is 8 pixels across and 4 down. A button of 113 by 25 thus takes text up to 105
    // wide in a font up to 21 high.
    return width + 8 <= widget->width() && metrics.height() + 4 <= widget->height();
  }
  // Line edits, tables, the status bar and frames are not measured, so for them this check passes
  // whatever they hold.
  return true;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot without that ending runs once for each row. Tests that touch the forms build their own
// Forms, so a moved window or a changed palette goes away with the test that made it. A failed
// QVERIFY or QCOMPARE returns from the slot at once, so later lines may rely on what was checked
// before them.
class TestLayout : public QObject {
  Q_OBJECT

 private slots:
  void mainWindowFrame() {
    Forms forms;
    const tarvil::ui::MainWindow& form = forms.form;
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    // The two literals are joined at compile time, so TARVIL_VERSION must be a macro that expands
    // to a string literal, not a variable.
    QCOMPARE(form.windowTitle(), QStringLiteral("Тарвиль " TARVIL_VERSION));
    QCOMPARE(form.size(), QSize(601, 403));
    // Equal minimum and maximum sizes keep the user from resizing the window. The expected places
    // of the controls below are fixed coordinates inside these 601 by 403 pixels.
    QCOMPARE(form.minimumSize(), QSize(601, 403));
    QCOMPARE(form.maximumSize(), QSize(601, 403));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  }

  void mainWindowIsCentred() {
    Forms forms;
    QVERIFY(forms.Show());
    const QRect area = forms.form.screen()->availableGeometry();
    const QPoint centre = forms.form.frameGeometry().center();
    // One pixel of slack is needed because QRect::center() works in whole pixels, so an odd
    // difference between window and screen area cannot be split evenly. The frame is measured, not
    // just the client area, which is why the window is shown first.
    QVERIFY2(qAbs(centre.x() - area.center().x()) <= 1 && qAbs(centre.y() - area.center().y()) <= 1,
             qPrintable(QStringLiteral("centre %1,%2").arg(centre.x()).arg(centre.y())));
  }

  void mainWindowControls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    // The row's name doubles as the object name that the test looks up. Places are x, y, width and
    // height within the form, and a row that leaves out the last two arguments expects an enabled,
    // visible control.
    auto row = [](const char* name, const char* kind, const QString& text, QRect place,
                  bool enabled = true, bool visible = true) {
      QTest::newRow(name) << QString::fromLatin1(kind) << text << place << enabled << visible;
    };
    row("labSize", "QLabel", QStringLiteral("Размер = 0 "), {528, 8, 65, 17});
    row("Label1", "QLabel", QStringLiteral("Файл"), {8, 8, 29, 13});
    row("Button1", "QPushButton", QStringLiteral("DOS Header"), {128, 320, 113, 25}, false);
    row("Button2", "QPushButton", QStringLiteral("PE Header"), {128, 352, 113, 25}, false);
    row("btnOpen", "QPushButton", QStringLiteral("Открыть"), {8, 320, 113, 25});
    row("btnClose", "QPushButton", QStringLiteral("Закрыть"), {8, 352, 113, 25}, false);
    row("Button3", "QPushButton", QStringLiteral("Section Header"), {248, 320, 113, 25}, false);
    row("Button4", "QPushButton", QStringLiteral("Показать Dump"), {488, 344, 105, 25}, false);
    row("lsvData", "QTableView", QString(), {8, 32, 585, 281});
    // lsvHex has the same rectangle as lsvData and starts hidden, so only one of the two tables is
    // seen at the start.
    row("lsvHex", "QTableView", QString(), {8, 32, 585, 281}, true, false);
    row("edtAddr", "QLineEdit", QStringLiteral("0"), {488, 320, 105, 21});
    // The bar ends flush with the window: 384 + 19 = 403. The lowest buttons end at 352 + 25 =
    // 377, just above it.
    row("StatusBar1", "QStatusBar", QString::fromUtf8(TARVIL_HOMEPAGE), {0, 384, 601, 19});
    row("Button5", "QPushButton", QStringLiteral("Import Dir Table"), {248, 352, 113, 25}, false);
    row("Button6", "QPushButton", QStringLiteral("Сохранить"), {368, 320, 113, 25}, false);
    row("edtFileName", "QLineEdit", QString(), {48, 6, 401, 21});
    row("btnStructure", "QPushButton", QStringLiteral("Структура…"), {368, 352, 113, 25}, false);
  }

  void mainWindowControls() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    Forms forms;
    // The form must be on screen before visibility is compared, because isVisible() is false for a
    // child whose window is hidden.
    QVERIFY(forms.Show());
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    auto* widget = forms.form.findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY2(widget != nullptr, qPrintable(name));
    // inherits() also accepts subclasses, so a control may be replaced by a class derived from the
    // expected kind without changing the table.
    QVERIFY(widget->inherits(kind.toLatin1().constData()));
    QCOMPARE(ControlText(widget), text);
    QVERIFY2(PlacedAt(widget, place), qPrintable(name));
    QCOMPARE(widget->isEnabled(), enabled);
    QCOMPARE(widget->isVisible(), visible);
    QVERIFY2(TextFits(widget), qPrintable(name + QStringLiteral(" cuts its text")));
  }

  void creationOrderPutsHexTableOnTop() {
    Forms forms;
    QStringList order;
    for (QObject* child : forms.form.children()) {
      // children() also holds objects that are not widgets, and may hold windows that merely have
      // the form as parent. Neither kind is a control on the form's surface, so both are left out
      // of the order.
      if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) {
        order << child->objectName();
      }
    }
    // Among sibling widgets the later child is drawn over the earlier one, so lsvHex has to come
    // after lsvData to cover it.
    const QStringList expected = {"labSize",  "Label1",     "Button1", "Button2", "btnOpen",
                                  "btnClose", "Button3",    "Button4", "lsvData", "lsvHex",
                                  "edtAddr",  "StatusBar1", "Button5", "Button6", "edtFileName"};
    // Buttons added to the table since may come anywhere; nothing else may.
    QStringList strangers;
    QCOMPARE(WithoutAddedButtons(order, expected, &strangers), expected);
    QCOMPARE(strangers, QStringList());
    // While shown, the hex table covers the field table completely.
    QVERIFY(forms.Show());
    // childAt() passes over hidden widgets, so the hex table has to be shown before the points are
    // probed.
    forms.form.hex_table->show();
    const QRect area = forms.form.data_table->geometry();
    for (const QPoint& point : {area.topLeft(), area.center(), area.bottomRight()}) {
      QWidget* top = forms.form.childAt(point);
      // childAt() returns the innermost widget, usually the table's viewport rather than the table
      // itself, so a descendant of the hex table counts as well.
      QVERIFY(top == forms.form.hex_table || forms.form.hex_table->isAncestorOf(top));
    }
  }

  void labSizeLook() {
    Forms forms;
    QCOMPARE(forms.form.size_label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(forms.form.size_label->palette().color(QPalette::WindowText), QColor(Qt::blue));
    // This tells a colour set on purpose from a default palette that merely happens to be blue.
    QVERIFY(forms.form.size_label->palette().isBrushSet(QPalette::Active, QPalette::WindowText));
    QVERIFY(!forms.form.size_label->wordWrap());
    QVERIFY(forms.form.file_name_box->isReadOnly());
    QVERIFY(!forms.form.address_box->isReadOnly());
  }

  void labSizeOnEveryPalette_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("blue");  // keeps pure blue
    QTest::newRow("Fusion's light grey") << QColor(0xEF, 0xEF, 0xEF) << true;
    QTest::newRow("white") << QColor(Qt::white) << true;
    QTest::newRow("qt6ct's darker") << QColor(0x30, 0x2F, 0x2E) << false;
    QTest::newRow("Breeze dark") << QColor(0x20, 0x23, 0x26) << false;
    // On this grey pure blue reaches a contrast of only about 2.2, and even white only about 3.9.
    // A blue that passes here has to be darker than pure blue, while on the black and near-black
    // rows it has to be lighter.
    QTest::newRow("middle grey") << QColor(0x80, 0x80, 0x80) << false;
    QTest::newRow("black") << QColor(Qt::black) << false;
  }

  void labSizeOnEveryPalette() {
    QFETCH(QColor, window);
    QFETCH(bool, blue);
    Forms forms;
    QVERIFY(forms.Show());
    QPalette palette = forms.form.palette();
    palette.setColor(QPalette::Window, window);
    // The text colour follows the window's lightness so that the palette is a plausible one.
    // Middle grey has a lightness of exactly 128 and so gets black text.
    palette.setColor(QPalette::WindowText, window.lightness() < 128 ? Qt::white : Qt::black);
    forms.form.setPalette(palette);
    const QColor shown = forms.form.size_label->palette().color(QPalette::WindowText);
    // The label must still take its background from the form. Otherwise the contrast below would
    // be measured against a colour the label does not have.
    QCOMPARE(forms.form.size_label->palette().color(QPalette::Window), window);
    if (blue) QCOMPARE(shown, QColor(Qt::blue));
    // 4.5 is the WCAG level AA minimum for text of normal size.
    QVERIFY2(tarvil::ui::ContrastRatio(shown, window) >= 4.5, qPrintable(shown.name()));
    // Still a blue: as much red as green, and more blue.
    QVERIFY2(shown.red() == shown.green() && shown.blue() > shown.red(), qPrintable(shown.name()));
    // Back on the light palette, pure blue again.
    forms.form.setPalette(QPalette());
    // This fails if the label derives its new colour from the last adjusted one instead of
    // starting again from pure blue.
    QCOMPARE(forms.form.size_label->palette().color(QPalette::WindowText), QColor(Qt::blue));
  }

  void contrastRatio() {
    using tarvil::ui::ContrastRatio;
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance. Black on white gives
    // 1.05 / 0.05 = 21, and equal colours give 1. Scaling and rounding avoid comparing inexact
    // floating-point values.
    QCOMPARE(qRound(ContrastRatio(Qt::black, Qt::white) * 10), 210);
    QCOMPARE(qRound(ContrastRatio(Qt::white, Qt::white) * 10), 10);
    // Pure blue has a luminance of 0.0722, so against white the ratio is 1.05 / 0.1222, about
    // 8.59.
    QCOMPARE(qRound(ContrastRatio(Qt::blue, Qt::white) * 100), 859);
    QCOMPARE(ContrastRatio(Qt::blue, Qt::black), ContrastRatio(Qt::black, Qt::blue));
  }

  void windowsCarryTheIcon() {
    Forms forms;
    for (const QWidget* window :
         {static_cast<const QWidget*>(&forms.form), static_cast<const QWidget*>(&forms.save)}) {
      const QIcon icon = window->windowIcon();
      QVERIFY(!icon.isNull());
      // Drawn from the program's SVG (Qt's SVG plugins): its blue header row.
      const QImage image = icon.pixmap(64, 64).toImage();
      // An image that could not be drawn comes back empty, so the size is checked before a pixel
      // is read from it.
      QCOMPARE(image.size(), QSize(64, 64));
      QCOMPARE(image.pixelColor(32, 22), QColor(0x2F, 0x5F, 0xB3));
    }
  }

  void saveDialogCentredAtEveryShowing() {
    Forms forms;
    QVERIFY(forms.Show());
    // With the main window in the corner, a dialog centred on its parent would land far from the
    // middle of the screen, so the check below can tell the two apart.
    forms.form.move(0, 0);
    const QRect area = forms.save.screen()->availableGeometry();
    // One showing would not be enough: a dialog that is centred only the first time would reappear
    // at the place it was moved to.
    for (int showing = 0; showing < 3; ++showing) {
      forms.save.show();
      QVERIFY(QTest::qWaitForWindowExposed(&forms.save));
      const QPoint centre = forms.save.frameGeometry().center();
      QVERIFY2(
          qAbs(centre.x() - area.center().x()) <= 2 && qAbs(centre.y() - area.center().y()) <= 2,
          qPrintable(QStringLiteral("centre %1,%2").arg(centre.x()).arg(centre.y())));
      forms.save.move(10, 10);  // moved by the user; the next showing is centred again
      forms.save.hide();
    }
  }

  void centredClientRect_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("client");
    // The halves are rounded down: (1024 - 601) / 2 = 211.5 gives 211, and (768 - 403) / 2 = 182.5
    // gives 182.
    QTest::newRow("no frame") << QRect(0, 0, 1024, 768) << QSize(601, 403) << QMargins()
                              << QRect(211, 182, 601, 403);
    // The frame is centred as a whole and the client area then lies inside it. The outer size is
    // 603 by 424, so the outer corner is at 210, 172. Adding the left margin 1 and the top margin
    // 20 gives 211, 192.
    QTest::newRow("openbox's frame") << QRect(0, 0, 1024, 768) << QSize(601, 403)
                                     << QMargins(1, 20, 1, 1) << QRect(211, 192, 601, 403);
    // The area starts at y = 30, and that offset must be kept. The outer size is 393 by 185, so
    // the top is 30 + 276 = 306, and the client starts 28 lower at 334. Across, it is 315 + 4 =
    // 319.
    QTest::newRow("a panel at the top") << QRect(0, 30, 1024, 738) << QSize(385, 153)
                                        << QMargins(4, 28, 4, 4) << QRect(319, 334, 385, 153);
  }

  void centredClientRect() {
    QFETCH(QRect, area);
    QFETCH(QSize, size);
    QFETCH(QMargins, frame);
    QFETCH(QRect, client);
    QCOMPARE(tarvil::ui::CentredClientRect(area, size, frame), client);
    // This checks the expected rectangle itself: with its frame added back, it must sit in the
    // middle of the area to within the rounding.
    const QRect outer = client.marginsAdded(frame);
    QVERIFY(qAbs(outer.center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(outer.center().y() - area.center().y()) <= 1);
  }

  void listViews_data() {
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<int>>("widths");
    // The widths add up to 550 here and to 580 for lsvHex, both within the 585 pixels of the
    // tables.
    QTest::newRow("lsvData") << QStringList{"Физ", "Вирт", "Имя", "Значение"}
                             << QList<int>{50, 50, 300, 150};
    QTest::newRow("lsvHex") << QStringList{"Физ", "Вирт",
                                           ".0 .1 .2 .3 .4 .5 .6 .7 .8 .9 .A .B .C .D .E .F",
                                           "Симв"}
                            << QList<int>{50, 50, 350, 130};
  }

  void listViews() {
    QFETCH(QStringList, headers);
    QFETCH(QList<int>, widths);
    Forms forms;
    auto* view = forms.form.findChild<QTableView*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(view != nullptr);
    // This also proves that there are four columns, which the loops below take for granted.
    QCOMPARE(Headers(view), headers);
    QCOMPARE(RowCount(view), 0);
    for (int column = 0; column < 4; ++column) {
      QCOMPARE(view->horizontalHeader()->sectionSize(column), widths[column]);
    }
    QVERIFY(!view->horizontalHeader()->isHidden());
    QVERIFY(view->verticalHeader()->isHidden());
    QVERIFY(!view->showGrid());
    // Tab leaves the list for the next control.
    QVERIFY(!view->tabKeyNavigation());
    QVERIFY(!view->isSortingEnabled());
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(view->editTriggers() & QAbstractItemView::EditKeyPressed);
    QVERIFY(view->editTriggers() & QAbstractItemView::SelectedClicked);
    // Every header text fits its column.
    const QFontMetrics metrics(view->horizontalHeader()->font());
    for (int column = 0; column < 4; ++column) {
      QVERIFY2(metrics.horizontalAdvance(headers[column]) + 8 <= widths[column],
               qPrintable(headers[column]));
    }
  }

  void fonts() {
    Forms forms;
    const QStringList sans = {"MS Sans Serif", "Liberation Sans"};
    const QStringList mono = {"Courier New", "Liberation Mono"};
    for (const QWidget* widget :
         {static_cast<const QWidget*>(&forms.form), static_cast<const QWidget*>(&forms.save),
          static_cast<const QWidget*>(forms.form.button(tarvil::Button::kOpen)),
          static_cast<const QWidget*>(forms.save.csv_button)}) {
      // pixelSize() is -1 for a font sized in points, so this also demands a size in pixels, which
      // keeps the text in step with the fixed pixel layout at any screen resolution.
      QCOMPARE(widget->font().pixelSize(), 11);
      // QFontInfo reports the font that was really matched, not the one asked for. Either family
      // in the list will do, so the test needs one of them installed.
      QVERIFY2(sans.contains(QFontInfo(widget->font()).family()),
               qPrintable(QFontInfo(widget->font()).family()));
    }
    const QFont hex = forms.form.hex_table->font();
    QCOMPARE(hex.pixelSize(), 11);
    QVERIFY2(mono.contains(QFontInfo(hex).family()), qPrintable(QFontInfo(hex).family()));
    QVERIFY(QFontInfo(hex).fixedPitch());
    QVERIFY(sans.contains(QFontInfo(forms.form.data_table->font()).family()));
    // A full dump row fits its columns in the monospaced font.
    const QFontMetrics metrics(hex);
    // A row of 16 bytes takes 48 characters, two digits and a space for each byte. At 7 pixels a
    // character that is 336 + 8 = 344, within 350, while 8 pixels a character would overflow the
    // column.
    QVERIFY(metrics.horizontalAdvance(QString(48, QLatin1Char('F'))) + 8 <= 350);
    QVERIFY(metrics.horizontalAdvance(QString(16, QChar(0x0416))) + 8 <= 130);
    // This is the tightest of the three: six digits of 7 pixels plus 8 fill the 50 pixels exactly.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("FFFFF0")) + 8 <= 50);
  }

  void mainWindowTabOrder() {
    Forms forms;
    const QStringList expected = {"Button1", "Button2", "btnOpen", "btnClose",
                                  "Button3", "Button4", "lsvData", "lsvHex",
                                  "edtAddr", "Button5", "Button6", "edtFileName"};
    // A count of 100 lets the walk go right round the ring, so a focusable widget that is neither
    // expected nor in the button table shows up among the strangers.
    const QStringList chain = TabChain(forms.form.button(tarvil::Button::kDosHeader), 100);
    QStringList strangers;
    QCOMPARE(WithoutAddedButtons(chain, expected, &strangers), expected);
    QCOMPARE(strangers, QStringList());
  }

  // Every button of the table is on the form, with its caption, enabled as at
  // start, inside the window and clear of every other control.
  void everyButtonOfTheTableIsPlaced() {
    Forms forms;
    QVERIFY(forms.Show());
    const QRect window = forms.form.rect();
    for (const tarvil::ButtonRow& row : tarvil::kButtons) {
      const QString name = QString::fromUtf8(row.name);
      auto* button = forms.form.findChild<QPushButton*>(name, Qt::FindDirectChildrenOnly);
      QVERIFY2(button != nullptr, qPrintable(name));
      // The lookup by name and the lookup by enum value must give the same button, or code using
      // one would act on a different control from code using the other.
      QCOMPARE(button, forms.form.button(row.button));
      QCOMPARE(button->text(), QString::fromUtf8(row.caption));
      QCOMPARE(button->isEnabled(), row.enabled_at_start);
      QVERIFY2(window.contains(button->geometry()), qPrintable(name));
      for (QObject* child : forms.form.children()) {
        auto* other = qobject_cast<QWidget*>(child);
        if (other == nullptr || other == button || other->isWindow()) continue;
        // Hidden controls count too, so a button may not lie under lsvHex either. Rectangles that
        // only touch share no pixel and do not intersect.
        QVERIFY2(!other->geometry().intersects(button->geometry()),
                 qPrintable(name + QStringLiteral(" overlaps ") + other->objectName()));
      }
    }
  }

  void saveDialogFrame() {
    Forms forms;
    const tarvil::ui::SaveDialog& save = forms.save;
    QCOMPARE(save.objectName(), QStringLiteral("frmSaveData"));
    QCOMPARE(save.windowTitle(), QStringLiteral("Сохранить данные"));
    QCOMPARE(save.size(), QSize(385, 153));
    QCOMPARE(save.minimumSize(), save.maximumSize());
    QVERIFY(save.isModal());
    QVERIFY(!save.isVisible());
    QVERIFY(!save.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!save.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!save.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    // Neither button is the default one: Enter in a box does not close the dialog.
    QVERIFY(!save.ok_button->isDefault() && !save.ok_button->autoDefault());
    QVERIFY(!save.cancel_button->isDefault() && !save.cancel_button->autoDefault());
    QCOMPARE(save.browse_button->focusPolicy(), Qt::NoFocus);
    QCOMPARE(save.style_panel->frameShape(), QFrame::NoFrame);
  }

  void saveDialogControls_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<bool>("checked");
    auto row = [](const char* name, const char* parent, const char* kind, const QString& text,
                  QRect place, bool checked = false) {
      QTest::newRow(name) << QString::fromLatin1(parent) << QString::fromLatin1(kind) << text
                          << place << checked;
    };
    row("Label1", "frmSaveData", "QLabel", QStringLiteral("Нач. адрес"), {8, 8, 55, 13});
    row("Label2", "frmSaveData", "QLabel", QStringLiteral("Кон. адрес"), {184, 8, 55, 13});
    row("Label3", "frmSaveData", "QLabel", QStringLiteral("В файле"), {8, 88, 42, 13});
    row("sbtnOpenFile", "frmSaveData", "QToolButton", QStringLiteral("..."), {352, 88, 23, 22});
    row("edtBegAddr", "frmSaveData", "QLineEdit", QStringLiteral("0"), {72, 8, 97, 21});
    row("edtEndAddr", "frmSaveData", "QLineEdit", QStringLiteral("FF"), {248, 8, 97, 21});
    row("btnOK", "frmSaveData", "QPushButton", QStringLiteral("OK"), {112, 120, 75, 25});
    row("btnCancel", "frmSaveData", "QPushButton", QStringLiteral("Cancel"), {200, 120, 75, 25});
    row("edtFileName", "frmSaveData", "QLineEdit", QStringLiteral("c:\\1.csv"), {72, 88, 273, 21});
    row("rbtnCSV", "frmSaveData", "QRadioButton", QStringLiteral("CSV-файл"), {72, 40, 113, 17},
        true);
    row("rbtnBIN", "frmSaveData", "QRadioButton", QStringLiteral("BIN-файл"), {208, 40, 113, 17});
    row("Panel1", "frmSaveData", "QFrame", QString(), {64, 64, 97, 17});
    // Places are relative to the parent. Panel1 starts at 64, 64, so this button appears at 72, 64
    // in the dialog, in line with rbtnCSV above it.
    row("rbtn0", "Panel1", "QRadioButton", QStringLiteral("0x"), {8, 0, 41, 17}, true);
    row("rbtnH", "Panel1", "QRadioButton", QStringLiteral("h"), {56, 0, 41, 17});
  }

  void saveDialogControls() {
    QFETCH(QString, parent);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(bool, checked);
    Forms forms;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // The search goes through all levels because rbtn0 and rbtnH sit inside Panel1. The parent is
    // then checked separately.
    auto* widget = forms.save.findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QVERIFY(widget->inherits(kind.toLatin1().constData()));
    QCOMPARE(ControlText(widget), text);
    QVERIFY2(PlacedAt(widget, place), qPrintable(name));
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) QCOMPARE(radio->isChecked(), checked);
    QVERIFY2(TextFits(widget), qPrintable(name + QStringLiteral(" cuts its text")));
  }

  void saveDialogRadioGroupsAreIndependent() {
    Forms forms;
    tarvil::ui::SaveDialog& save = forms.save;
    // Radio buttons exclude one another only among those with the same parent, so Panel1 keeps its
    // pair apart from the file type pair. A click in each group must leave the other group's
    // choice alone.
    QTest::mouseClick(save.suffix_button, Qt::LeftButton);
    QVERIFY(save.suffix_button->isChecked() && !save.prefix_button->isChecked());
    QVERIFY(save.csv_button->isChecked());
    QTest::mouseClick(save.bin_button, Qt::LeftButton);
    QVERIFY(save.bin_button->isChecked() && !save.csv_button->isChecked());
    QVERIFY(save.suffix_button->isChecked());
  }

  void saveDialogTabOrder() {
    Forms forms;
    const QStringList expected = {"edtBegAddr", "edtEndAddr", "btnOK", "btnCancel", "edtFileName",
                                  "rbtnCSV",    "rbtnBIN",    "rbtn0", "rbtnH"};
    // The walk stops after nine names, so a focusable widget slipped in among them pushes the last
    // one out and fails the comparison. The browse button is absent because it takes no focus.
    QCOMPARE(TabChain(forms.save.start_box, expected.size()), expected);
  }

  void fileDialogs_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("dlgOpen") << false
                             << QStringList{"EXE-файл (*.exe)", "OBJ-файл (*.obj)",
                                            "PE-файлы (*.exe *.dll *.sys *.efi *.ocx *.cpl "
                                            "*.scr *.drv)",
                                            "Все файлы (*)"}
                             << QString();
    QTest::newRow("dlgSave") << true << QStringList{"CSV-файл (*.csv)", "BIN-файл (*.bin)"}
                             << QStringLiteral("csv");
  }

  void fileDialogs() {
    QFETCH(bool, save);
    QFETCH(QStringList, filters);
    QFETCH(QString, suffix);
    auto dialog = save ? tarvil::ui::QtDialogs::MakeSaveDialog(nullptr)
                       : tarvil::ui::QtDialogs::MakeOpenDialog(nullptr);
    QCOMPARE(dialog->nameFilters(), filters);
    // The first filter is the one chosen at the start, so the order of the filters matters as well
    // as their text.
    QCOMPARE(dialog->selectedNameFilter(), filters.front());
    QCOMPARE(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name of a file that does not exist is handed back as it is.
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->defaultSuffix(), suffix);
    // Set for saving only: Qt's file dialog then does not ask by itself before an existing file is
    // chosen.
    QCOMPARE(dialog->testOption(QFileDialog::DontConfirmOverwrite), save);
  }

  void messageBoxes() {
    auto error =
        tarvil::ui::QtDialogs::MakeErrorBox(nullptr, QStringLiteral("Cannot open file x."));
    QCOMPARE(error->icon(), QMessageBox::Critical);
    QCOMPARE(error->standardButtons(), QMessageBox::Ok);
    QCOMPARE(error->text(), QStringLiteral("Cannot open file x."));
    QCOMPARE(error->windowTitle(), QGuiApplication::applicationDisplayName());
    // With no display name set, Qt falls back to the application name, which is by default the
    // name of the executable. Renaming the test program changes this text.
    QCOMPARE(error->windowTitle(), QStringLiteral("test_layout"));
    QCOMPARE(error->windowModality(), Qt::ApplicationModal);
    auto plain = tarvil::ui::QtDialogs::MakeMessageBox(nullptr, QStringLiteral("Ошибка"));
    QCOMPARE(plain->icon(), QMessageBox::NoIcon);
    QCOMPARE(plain->standardButtons(), QMessageBox::Ok);
    QCOMPARE(plain->text(), QStringLiteral("Ошибка"));
  }

  void guardShowsErrorsAndGoesOn_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    // The message is thrown without a full stop and shown with one, so the guard adds it.
    QTest::newRow("conversion") << 0 << QStringLiteral("'0x12G' is not a valid integer value.");
    QTest::newRow("open") << 1 << QStringLiteral("Cannot open file /x/y.");
    // The text comes from what() of the standard library in use, and its wording is not fixed by
    // the C++ standard.
    QTest::newRow("out of memory") << 2 << QStringLiteral("std::bad_alloc.");
    QTest::newRow("other standard exception") << 4 << QStringLiteral("past the end.");
    QTest::newRow("not an exception") << 5 << QStringLiteral("Unknown error.");
    QTest::newRow("none") << 3 << QString();
  }

  void guardShowsErrorsAndGoesOn() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    tarvil::ui::testing::FakeDialogs dialogs;
    int runs = 0;
    // The handler holds references to runs and kind, so it may be called only while this slot is
    // running.
    auto handler = tarvil::ui::Guarded(dialogs, nullptr, [&] {
      ++runs;
      if (kind == 0) throw tarvil::ConversionError("'0x12G' is not a valid integer value");
      if (kind == 1) throw tarvil::OpenFileError("/x/y");
      if (kind == 2) throw std::bad_alloc();
      if (kind == 4) throw std::out_of_range("past the end");
      if (kind == 5) throw 5;
    });
    handler();
    // The second call shows that an exception leaves the handler usable: both runs are counted and
    // each one reports its own error. For kind 3 nothing is thrown, and the list of errors must
    // stay empty.
    handler();
    QCOMPARE(runs, 2);
    const QStringList expected = shown.isEmpty() ? QStringList() : QStringList({shown, shown});
    QCOMPARE(dialogs.errors, expected);
  }
};

// The macro supplies main() with the application object that widgets need. Because the Q_OBJECT
// class is defined in a .cpp file, its moc output has to be included after it, or the program
// would not link.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
