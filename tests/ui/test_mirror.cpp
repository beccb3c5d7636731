// Seeded random scripts of clicks, typing, dialogs and files played through the
// real main window and, action by action, through a second window model that a
// scripted user drives directly. After every action the window must show what
// that model holds: every cell of both tables, which one is on top, the size
// label, the file and address boxes, each button's enabled state, the save
// dialog's values, the error and message boxes, and the files written.
//
// The viewed file is locked exclusively, so the two models cannot hold one file
// at the same time: the second model works in a twin folder holding the same
// fixtures, and its paths and texts are mapped back to the window's folder.
//
// A failure names the seed, the step and the script so far; the data tag
// replays one script, e.g. `test_mirror randomScripts:seed17`.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Fixture.h"
#include "StructureLines.h"
#include "StructureModels.h"
#include "StructureWindow.h"
#include "form/model.h"
#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"
#include "pe/structure.h"
#include "scripted_ui.h"
#include "text/errors.h"

using tarvil::Button;
using tarvil::CsvStyle;
using tarvil::ExportFormat;
using tarvil::ModalResult;
using tarvil::SaveDialogModel;
using tarvil::ui::SaveDialog;
using tarvil::ui::testing::Forms;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kScripts = 300;
constexpr int kMaxActions = 30;
// Lowered on both sides, so that a listing of many.exe stops at the limit.
constexpr int64_t kImportRows = 25;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// --- Files ---

// SamplePe() whose code bytes take every value, whose section count runs far
// past the file, and whose import directory points into the code, so that the
// descriptors, names and hints are noise.
Bytes HostilePe() {
  Bytes bytes = tarvil::ui::testing::SamplePe();
  for (size_t i = 0x200; i < 0x400; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  tarvil::testing::Put16(bytes, 0x86, 0xFFFF);    // NumberOfSections
  tarvil::testing::Put32(bytes, 0x100, 0x1010);   // DataDirectory[1].VirtualAddress
  tarvil::testing::Put32(bytes, 0x104, 0x7FFF0);  // and its size
  return bytes;
}

// SamplePe() cut inside the optional header.
Bytes CutPe() {
  Bytes bytes = tarvil::ui::testing::SamplePe();
  bytes.resize(0x130);
  return bytes;
}

// PlainPe() whose e_lfanew lies far past the end of the file.
Bytes FarPe() {
  Bytes bytes = tarvil::ui::testing::PlainPe();
  tarvil::testing::Put32(bytes, 0x3C, 0x7FFFFF00);
  return bytes;
}

// The files of a script's folder. Those without bytes are not written: a
// missing file, a folder, or a name that only an export may create.
struct FileRow {
  const char* name;
  std::function<Bytes()> bytes;
};

const std::vector<FileRow>& Files() {
  static const std::vector<FileRow> files = {
      {"sample.exe", tarvil::ui::testing::SamplePe},
      {"plain.exe", tarvil::ui::testing::PlainPe},
      {"many.exe", [] { return tarvil::ui::testing::ManyImportsPe(40); }},
      {"hostile.exe", HostilePe},
      {"cut.exe", CutPe},
      {"far.exe", FarPe},
      {"tiny.exe",
       [] {
         return Bytes{'M', 'Z'};
       }},
      {"empty.exe", [] { return Bytes{}; }},
      {"missing.exe", nullptr},
      {"folder", nullptr},
      {"out.csv", nullptr},
  };
  return files;
}

// Where exports may go: new files, the fixtures themselves (the viewed one is
// locked), a folder, and a folder that does not exist.
const std::vector<QString> kExportNames = {
    "out.csv",   "out.csv", "out.bin", "second.csv",      "sample.exe",
    "plain.exe", "folder",  "cut.exe", "no/such/out.csv",
};

// Empties folder and writes the fixtures into it.
bool WriteFolder(const QString& folder) {
  QDir dir(folder);
  if (dir.exists() && !dir.removeRecursively()) return false;
  if (!QDir().mkpath(folder) || !dir.mkdir(QStringLiteral("folder"))) return false;
  for (const FileRow& file : Files()) {
    if (file.bytes) {
      tarvil::testing::WriteFile(dir.filePath(QString::fromLatin1(file.name)).toStdString(),
                                 file.bytes());
    }
  }
  return true;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first difference between the files of the two folders, or "".
QString CompareFolders(const QString& window_folder, const QString& mirror_folder) {
  const QDir window(window_folder);
  const QDir mirror(mirror_folder);
  const QStringList names = window.entryList(QDir::Files, QDir::Name);
  const QStringList mirror_names = mirror.entryList(QDir::Files, QDir::Name);
  if (names != mirror_names) {
    return QStringLiteral("files: window has [%1], model has [%2]")
        .arg(names.join(' '), mirror_names.join(' '));
  }
  for (const QString& name : names) {
    const QByteArray shown = ReadAll(window.filePath(name));
    const QByteArray held = ReadAll(mirror.filePath(name));
    if (shown == held) continue;
    qsizetype at = 0;
    while (at < shown.size() && at < held.size() && shown[at] == held[at]) ++at;
    return QStringLiteral("file %1: window wrote %2 bytes, model %3, first difference at %4")
        .arg(name)
        .arg(shown.size())
        .arg(held.size())
        .arg(at);
  }
  return {};
}

// The model's file system over the twin folder: a path in the window's folder
// opens or creates the same name in the twin.
tarvil::FileSystem TwinFiles(const std::string& window_folder, const std::string& mirror_folder) {
  auto twin = [=](const std::string& path) {
    if (path == window_folder) return mirror_folder;
    if (path.rfind(window_folder + "/", 0) == 0) {
      return mirror_folder + path.substr(window_folder.size());
    }
    return path;
  };
  const tarvil::FileSystem posix = tarvil::FileSystem::Posix();
  return tarvil::FileSystem{
      [=](const std::string& path) { return posix.open_read(twin(path)); },
      [=](const std::string& path) { return posix.create(twin(path)); },
  };
}

// --- Scripts ---

// What the user does in the save dialog: each value typed over the old one
// when set, then the file picker ("...") when set, then how it is closed.
struct DialogPlan {
  enum class Close { kOk, kCancel, kCloseBox };
  std::optional<QString> start;
  std::optional<QString> end;
  std::optional<QString> file;
  std::optional<ExportFormat> format;
  std::optional<CsvStyle> style;
  std::optional<std::optional<QString>> picked;  // the picker's answer; nothing: cancelled
  Close close = Close::kOk;
};

struct Action {
  enum class Kind {
    kClick,  // a mouse click on a button; "Открыть" is cancelled, "Сохранить" closed
    kOpen,   // "Открыть" with the open dialog answering path (nothing: cancelled)
    kDrop,   // a file given from outside the window
    kType,   // typed into the dump address box, over its text when replace is set
    kSave,   // "Сохранить" with plan
  };
  Kind kind = Kind::kClick;
  Button button = Button::kOpen;
  // When set, the click goes to the enabled button of this number (modulo
  // their count) as the script reaches it, so that scripts get deep into the
  // views; button is then filled in as played.
  std::optional<int> enabled_pick;
  std::optional<QString> path;  // a name in the script's folder
  QString text;
  bool replace = false;
  DialogPlan plan;
};

QString Quoted(const QString& text) {
  return QLatin1Char('"') + text + QLatin1Char('"');
}

QString Describe(const Action& action) {
  switch (action.kind) {
    case Action::Kind::kClick:
      return QStringLiteral("click %1 (%2)")
          .arg(Quoted(QString::fromUtf8(tarvil::ButtonCaption(action.button))),
               QString::fromLatin1(tarvil::ButtonName(action.button)));
    case Action::Kind::kOpen:
      return QStringLiteral("open ") + action.path.value_or(QStringLiteral("(cancelled)"));
    case Action::Kind::kDrop:
      return QStringLiteral("drop ") + *action.path;
    case Action::Kind::kType:
      if (action.replace && action.text.isEmpty()) return QStringLiteral("clear edtAddr");
      return QStringLiteral("%1 %2 in edtAddr")
          .arg(action.replace ? QStringLiteral("type") : QStringLiteral("append"),
               Quoted(action.text));
    case Action::Kind::kSave: {
      const DialogPlan& plan = action.plan;
      QStringList parts;
      if (plan.start) parts << QStringLiteral("start ") + Quoted(*plan.start);
      if (plan.end) parts << QStringLiteral("end ") + Quoted(*plan.end);
      if (plan.file) parts << QStringLiteral("file ") + *plan.file;
      if (plan.format) parts << (*plan.format == ExportFormat::kCsv ? "CSV" : "BIN");
      if (plan.style) parts << (*plan.style == CsvStyle::kPrefix0x ? "0x" : "h");
      if (plan.picked) {
        parts << QStringLiteral("picker ") + plan.picked->value_or(QStringLiteral("(cancelled)"));
      }
      parts << (plan.close == DialogPlan::Close::kOk       ? "OK"
                : plan.close == DialogPlan::Close::kCancel ? "Cancel"
                                                           : "close box");
      return QStringLiteral("save: ") + parts.join(QStringLiteral(", "));
    }
  }
  return {};
}

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  std::mt19937 engine_;
};

// An offset as the user types it: mostly within or near the files, in either
// case and sometimes with leading zeros; now and then no number at all.
QString Offset(Random& random) {
  static const std::vector<QString> odd = {
      "12G", "x",         "1 0",      "-1",       "0x10",     "10h",
      " 10", "FFFFFFFFF", "80000000", "7FFFFFFF", "FFFFFFFF", "",
  };
  if (random.Chance(15)) return random.Pick(odd);
  static const std::vector<uint32_t> edges = {0,     0x3C,  0x100, 0x12F, 0x130, 0x3FF,
                                              0x400, 0x7F8, 0x7FF, 0x800, 0x900};
  uint32_t value =
      random.Chance(50) ? random.Pick(edges) : static_cast<uint32_t>(random.Below(0x900));
  if (random.Chance(20)) value += static_cast<uint32_t>(random.Below(0x20));
  QString text = QString::number(value, 16);
  if (random.Chance(50)) text = text.toUpper();
  if (random.Chance(15)) text.prepend(QStringLiteral("00"));
  return text;
}

std::optional<QString> OpenTarget(Random& random) {
  if (random.Chance(10)) return std::nullopt;
  // The good files come up more often than the others.
  if (random.Chance(50))
    return QString::fromLatin1(Files()[static_cast<size_t>(random.Below(3))].name);
  return QString::fromLatin1(
      Files()[static_cast<size_t>(random.Below(static_cast<int>(Files().size())))].name);
}

DialogPlan RandomPlan(Random& random) {
  DialogPlan plan;
  if (random.Chance(60)) plan.start = Offset(random);
  if (random.Chance(60)) plan.end = Offset(random);
  if (random.Chance(60)) plan.file = random.Pick(kExportNames);
  if (random.Chance(40)) plan.format = random.Chance(50) ? ExportFormat::kCsv : ExportFormat::kBin;
  if (random.Chance(40)) plan.style = random.Chance(50) ? CsvStyle::kPrefix0x : CsvStyle::kSuffixH;
  if (random.Chance(15)) {
    plan.picked = random.Chance(25) ? std::optional<QString>() : random.Pick(kExportNames);
  }
  const int close = random.Below(100);
  plan.close = close < 65   ? DialogPlan::Close::kOk
               : close < 85 ? DialogPlan::Close::kCancel
                            : DialogPlan::Close::kCloseBox;
  return plan;
}

std::vector<Action> RandomScript(uint32_t seed) {
  Random random(seed);
  std::vector<Action> script(static_cast<size_t>(1 + random.Below(kMaxActions)));
  for (Action& action : script) {
    const int kind = random.Below(100);
    if (kind < 50) {
      action.kind = Action::Kind::kClick;
      action.button = tarvil::kButtons[random.Below(tarvil::kButtonCount)].button;
      if (random.Chance(70)) action.enabled_pick = random.Below(tarvil::kButtonCount);
    } else if (kind < 60) {
      action.kind = Action::Kind::kOpen;
      action.path = OpenTarget(random);
    } else if (kind < 65) {
      action.kind = Action::Kind::kDrop;
      action.path = OpenTarget(random).value_or(QStringLiteral("sample.exe"));
    } else if (kind < 80) {
      action.kind = Action::Kind::kType;
      action.replace = random.Chance(75);
      action.text = action.replace ? Offset(random) : QString::number(random.Below(16), 16);
    } else {
      action.kind = Action::Kind::kSave;
      action.plan = RandomPlan(random);
    }
  }
  return script;
}

// The enabled button of number pick, counting round the enabled ones.
Button EnabledButton(const tarvil::MainWindowModel& model, int pick) {
  std::vector<Button> enabled;
  for (const tarvil::ButtonRow& row : tarvil::kButtons) {
    if (model.Enabled(row.button)) enabled.push_back(row.button);
  }
  if (enabled.empty()) return tarvil::kButtons[pick % tarvil::kButtonCount].button;
  return enabled[static_cast<size_t>(pick) % enabled.size()];
}

// --- The two sides ---

// The scripted user of the second model: the save dialog gets the values of
// the plan and closes as it says.
class MirrorUi : public tarvil::testing::QueuedAnswersUi {
 public:
  const DialogPlan* plan = nullptr;
  std::function<std::string(const QString&)> path;  // a name in the window's folder
  int open_calls = 0;

  std::optional<std::string> AskOpenPath() override {
    ++open_calls;
    return QueuedAnswersUi::AskOpenPath();
  }
  ModalResult ShowSaveDialog(SaveDialogModel& dialog) override {
    QueuedAnswersUi::ShowSaveDialog(dialog);
    if (plan == nullptr) return ModalResult::kCancel;
    if (plan->start) dialog.start_text = plan->start->toStdString();
    if (plan->end) dialog.end_text = plan->end->toStdString();
    if (plan->file) dialog.file_name = path(*plan->file);
    if (plan->format) dialog.format = *plan->format;
    if (plan->style) dialog.style = *plan->style;
    if (plan->picked) {
      save_answers = {plan->picked->has_value() ? std::optional(path(**plan->picked))
                                                : std::nullopt};
      dialog.ChooseFileName();
    }
    return plan->close == DialogPlan::Close::kOk ? ModalResult::kOk : ModalResult::kCancel;
  }
};

void Type(QLineEdit* box, const QString& text, bool replace) {
  if (replace) box->clear();
  QTest::keyClicks(box, text);
}

void FillAndClose(SaveDialog& dialog, const DialogPlan& plan,
                  const std::function<QString(const QString&)>& path) {
  if (plan.start) Type(dialog.start_box, *plan.start, true);
  if (plan.end) Type(dialog.end_box, *plan.end, true);
  if (plan.file) Type(dialog.file_name_box, path(*plan.file), true);
  if (plan.format)
    (*plan.format == ExportFormat::kCsv ? dialog.csv_button : dialog.bin_button)->click();
  if (plan.style)
    (*plan.style == CsvStyle::kPrefix0x ? dialog.prefix_button : dialog.suffix_button)->click();
  if (plan.picked) dialog.browse_button->click();
  switch (plan.close) {
    case DialogPlan::Close::kOk:
      dialog.ok_button->click();
      break;
    case DialogPlan::Close::kCancel:
      dialog.cancel_button->click();
      break;
    case DialogPlan::Close::kCloseBox:
      dialog.reject();
      break;
  }
}

class Mirror {
 public:
  Mirror(const QString& window_folder, const QString& mirror_folder)
      : window_folder_(window_folder),
        mirror_folder_(mirror_folder),
        model(ui, TwinFiles(window_folder.toStdString(), mirror_folder.toStdString())) {
    ui.path = [this](const QString& name) { return Path(name).toStdString(); };
    model.import_limits.max_rows = kImportRows;
  }

  QString Path(const QString& name) const { return window_folder_ + QLatin1Char('/') + name; }

  // Runs action as the window's guard would: an error ends it and is kept,
  // with the twin folder's name replaced by the window's.
  void Guarded(const std::function<void()>& action) {
    try {
      action();
    } catch (...) {
      errors << Q(tarvil::CurrentErrorBoxText()).replace(mirror_folder_, window_folder_);
    }
  }

 private:
  QString window_folder_;
  QString mirror_folder_;

 public:
  MirrorUi ui;
  tarvil::MainWindowModel model;
  QStringList errors;
};

// Plays one action on the window and then on the model.
void Play(const Action& action, Forms& forms, Mirror& mirror) {
  tarvil::ui::MainWindow& window = forms.form;
  auto path = [&](const QString& name) { return mirror.Path(name); };
  switch (action.kind) {
    case Action::Kind::kClick:
      forms.dialogs.on_modal = nullptr;
      QTest::mouseClick(window.button(action.button), Qt::LeftButton);
      mirror.Guarded([&] { mirror.model.Click(action.button); });
      break;
    case Action::Kind::kOpen: {
      const std::optional<QString> chosen =
          action.path ? std::optional(path(*action.path)) : std::nullopt;
      forms.dialogs.open_answers = {chosen};
      QTest::mouseClick(window.button(Button::kOpen), Qt::LeftButton);
      mirror.ui.open_answers = {chosen ? std::optional(chosen->toStdString()) : std::nullopt};
      mirror.Guarded([&] { mirror.model.Click(Button::kOpen); });
      break;
    }
    case Action::Kind::kDrop:
      window.OpenFile(path(*action.path));
      mirror.Guarded([&] { mirror.model.OpenFile(path(*action.path).toStdString()); });
      break;
    case Action::Kind::kType:
      Type(window.address_box, action.text, action.replace);
      if (action.replace) mirror.model.dump_address.clear();
      mirror.model.dump_address += action.text.toStdString();
      break;
    case Action::Kind::kSave:
      forms.dialogs.on_modal = [&](QDialog& dialog) {
        if (action.plan.picked) {
          forms.dialogs.save_answers = {
              *action.plan.picked ? std::optional(path(**action.plan.picked)) : std::nullopt};
        }
        FillAndClose(dynamic_cast<SaveDialog&>(dialog), action.plan, path);
        return dialog.result();
      };
      QTest::mouseClick(window.button(Button::kSave), Qt::LeftButton);
      mirror.ui.plan = &action.plan;
      mirror.Guarded([&] { mirror.model.Click(Button::kSave); });
      mirror.ui.plan = nullptr;
      break;
  }
  // Answers a disabled button left unasked are not kept for a later action.
  forms.dialogs.on_modal = nullptr;
  forms.dialogs.open_answers.clear();
  forms.dialogs.save_answers.clear();
  mirror.ui.open_answers.clear();
  mirror.ui.save_answers.clear();
}

// --- Comparing ---

QString Mismatch(const QString& what, const QString& shown, const QString& held) {
  return QStringLiteral("%1: window shows %2, model holds %3")
      .arg(what, Quoted(shown), Quoted(held));
}

// The first cell where view differs from rows, or "".
QString CompareTable(const char* name, const QAbstractItemView* view, const tarvil::Table& rows) {
  const QAbstractItemModel* model = view->model();
  const QString table = QString::fromLatin1(name);
  if (model->columnCount() != 4) {
    return QStringLiteral("%1 has %2 columns").arg(table).arg(model->columnCount());
  }
  if (model->rowCount() != static_cast<int>(rows.size())) {
    return QStringLiteral("%1: window shows %2 rows, model holds %3")
        .arg(table)
        .arg(model->rowCount())
        .arg(rows.size());
  }
  for (int row = 0; row < model->rowCount(); ++row) {
    for (int column = 0; column < 4; ++column) {
      const QString shown = model->data(model->index(row, column)).toString();
      const std::string_view cell = rows.Cell(static_cast<size_t>(row), column);
      const QString held = QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
      if (shown != held) {
        return Mismatch(QStringLiteral("%1 row %2 column %3").arg(table).arg(row).arg(column),
                        shown, held);
      }
    }
  }
  return {};
}

// Where the structure window, when it is shown, differs from the reader's
// nodes for the model's open file (read through positional reads, which leave
// the model's file as it was), or "".
QString CompareStructure(Forms& forms, const tarvil::MainWindowModel& model) {
  tarvil::ui::StructureWindow* window = forms.form.structure_window();
  if (window == nullptr || !window->isVisible()) return {};
  if (!QTest::qWaitFor([&] { return !window->Busy(); }, 10000)) {
    return QStringLiteral("the structure window is still reading");
  }
  using tarvil::ui::testing::TreeLines;
  tarvil::Stream* file = model.OpenStream();
  if (file == nullptr) {
    if (window->tree_model->rowCount() != 0 ||
        window->file_label->text() != QStringLiteral("Файл не открыт")) {
      return QStringLiteral("the structure window shows %1 with no file open")
          .arg(Quoted(window->file_label->text()));
    }
    return {};
  }
  // The window reads without the fingerprints until their node is chosen; a
  // node stands in for theirs till then.
  const tarvil::ui::Loaded& loaded = window->tree_model->loaded();
  const bool to_come = loaded != nullptr && loaded->fingerprints_to_come;
  // So do the strings.
  const bool strings_to_come = loaded != nullptr && loaded->strings_to_come;
  const tarvil::pe::Structure structure(
      *file, {}, tarvil::pe::Reading::kWhole,
      to_come ? tarvil::pe::Fingerprints::kSkip : tarvil::pe::Fingerprints::kRead,
      tarvil::pe::StringsReading{!strings_to_come});
  const std::vector<tarvil::pe::Node> nodes = structure.Nodes();
  const QString shown_tree = TreeLines(*window->tree_model).join('\n');
  QStringList held_lines = tarvil::ui::testing::NodeLines(nodes);
  if (to_come) held_lines << QString::fromUtf8(tarvil::pe::kFingerprintsTitle);
  if (strings_to_come) held_lines << QString::fromUtf8(tarvil::pe::kStringsTitle);
  const QString held_tree = held_lines.join('\n');
  if (shown_tree != held_tree) return Mismatch(QStringLiteral("the tree"), shown_tree, held_tree);
  const tarvil::pe::Node* current = window->tree_model->NodeAt(window->tree->currentIndex());
  if (loaded->StandsInForFingerprints(current) || loaded->StandsInForStrings(current)) return {};
  const QStringList path = window->tree_model->PathOf(window->tree->currentIndex());
  const tarvil::pe::Node* node = tarvil::ui::testing::NodeAtPath(nodes, path);
  if (node == nullptr) {
    return QStringLiteral("the selected node %1 is not among the reader's").arg(path.join('/'));
  }
  const QString shown_rows = tarvil::ui::testing::TableLines(window->table).join('\n');
  const QString held_rows = tarvil::ui::testing::NodeRowLines(*node).join('\n');
  if (shown_rows != held_rows) {
    return Mismatch(QStringLiteral("the rows of ") + path.join('/'), shown_rows, held_rows);
  }
  return {};
}

QString FormatName(ExportFormat format) {
  return format == ExportFormat::kCsv ? QStringLiteral("CSV") : QStringLiteral("BIN");
}
QString StyleName(CsvStyle style) {
  return style == CsvStyle::kPrefix0x ? QStringLiteral("0x") : QStringLiteral("h");
}

// The save dialog's values as "start|end|file|format|style".
QString DialogValues(const SaveDialogModel& dialog) {
  return QStringList{Q(dialog.start_text), Q(dialog.end_text), Q(dialog.file_name),
                     FormatName(dialog.format), StyleName(dialog.style)}
      .join('|');
}
QString DialogValues(const SaveDialog& dialog) {
  return QStringList{
      dialog.start_box->text(), dialog.end_box->text(), dialog.file_name_box->text(),
      FormatName(dialog.csv_button->isChecked() ? ExportFormat::kCsv : ExportFormat::kBin),
      StyleName(dialog.prefix_button->isChecked() ? CsvStyle::kPrefix0x : CsvStyle::kSuffixH)}
      .join('|');
}

// The first thing the window shows differently from the model, or "".
QString Compare(Forms& forms, Mirror& mirror, const QStringList& errors_before,
                const QStringList& messages_before, const QString& window_folder,
                const QString& mirror_folder) {
  const tarvil::ui::MainWindow& window = forms.form;
  const tarvil::MainWindowModel& model = mirror.model;
  for (const tarvil::ButtonRow& row : tarvil::kButtons) {
    const bool shown = window.button(row.button)->isEnabled();
    if (shown != model.Enabled(row.button)) {
      return QStringLiteral("button %1 (%2): enabled %3 in the window, %4 in the model")
          .arg(QString::fromLatin1(row.name), QString::fromUtf8(row.caption))
          .arg(shown)
          .arg(model.Enabled(row.button));
    }
  }
  if (window.hex_table->isVisible() != model.HexTableVisible()) {
    return QStringLiteral("lsvHex visible %1 in the window, %2 in the model")
        .arg(window.hex_table->isVisible())
        .arg(model.HexTableVisible());
  }
  if (!window.data_table->isVisible()) return QStringLiteral("lsvData is hidden");
  QString difference = CompareTable("lsvData", window.data_table, model.DataTable());
  if (difference.isEmpty()) difference = CompareTable("lsvHex", window.hex_table, model.HexTable());
  if (!difference.isEmpty()) return difference;
  if (window.size_label->text() != Q(model.SizeLabel())) {
    return Mismatch(QStringLiteral("labSize"), window.size_label->text(), Q(model.SizeLabel()));
  }
  if (window.file_name_box->text() != Q(model.FileName())) {
    return Mismatch(QStringLiteral("edtFileName"), window.file_name_box->text(),
                    Q(model.FileName()));
  }
  if (window.address_box->text() != Q(model.dump_address)) {
    return Mismatch(QStringLiteral("edtAddr"), window.address_box->text(), Q(model.dump_address));
  }
  const QString dialog = DialogValues(model.save_dialog());
  if (DialogValues(forms.save) != dialog) {
    return Mismatch(QStringLiteral("the save dialog"), DialogValues(forms.save), dialog);
  }
  if (DialogValues(forms.form.model().save_dialog()) != dialog) {
    return Mismatch(QStringLiteral("the save dialog's values"),
                    DialogValues(forms.form.model().save_dialog()), dialog);
  }
  const QStringList errors = forms.dialogs.errors.mid(errors_before.size());
  if (errors != mirror.errors) {
    return Mismatch(QStringLiteral("error boxes"), errors.join(QStringLiteral(" / ")),
                    mirror.errors.join(QStringLiteral(" / ")));
  }
  QStringList messages;
  for (const std::string& text : mirror.ui.messages) messages << Q(text);
  const QStringList shown_messages = forms.dialogs.messages.mid(messages_before.size());
  if (shown_messages != messages) {
    return Mismatch(QStringLiteral("message boxes"), shown_messages.join(QStringLiteral(" / ")),
                    messages.join(QStringLiteral(" / ")));
  }
  const QList<std::pair<const char*, std::pair<int, int>>> calls = {
      {"open dialogs", {forms.dialogs.open_calls, mirror.ui.open_calls}},
      {"save dialogs", {forms.dialogs.modal_calls, mirror.ui.modal_calls}},
      {"file pickers", {forms.dialogs.save_calls, mirror.ui.save_dialog_calls}},
  };
  for (const auto& [what, counts] : calls) {
    if (counts.first != counts.second) {
      return QStringLiteral("%1 shown: %2 by the window, %3 by the model")
          .arg(QString::fromLatin1(what))
          .arg(counts.first)
          .arg(counts.second);
    }
  }
  const QString structure = CompareStructure(forms, model);
  if (!structure.isEmpty()) return structure;
  return CompareFolders(window_folder, mirror_folder);
}

}  // namespace

class TestMirror : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void randomScripts_data() {
    QTest::addColumn<uint32_t>("seed");
    for (uint32_t seed = 0; seed < kScripts; ++seed) {
      QTest::addRow("seed%u", seed) << seed;
    }
  }

  // One script: the window and the model start alike and must stay alike.
  void randomScripts() {
    QFETCH(uint32_t, seed);
    const QString window_folder = dir_.filePath(QStringLiteral("window"));
    const QString mirror_folder = dir_.filePath(QStringLiteral("model"));
    QVERIFY(WriteFolder(window_folder));
    QVERIFY(WriteFolder(mirror_folder));

    const std::vector<Action> script = RandomScript(seed);
    Forms forms;
    forms.form.model().import_limits.max_rows = kImportRows;
    QVERIFY(forms.Show());
    Mirror mirror(window_folder, mirror_folder);

    QStringList played;
    for (size_t step = 0; step <= script.size(); ++step) {
      const QStringList errors = forms.dialogs.errors;
      const QStringList messages = forms.dialogs.messages;
      mirror.errors.clear();
      mirror.ui.messages.clear();
      if (step > 0) {
        Action action = script[step - 1];
        if (action.enabled_pick) action.button = EnabledButton(mirror.model, *action.enabled_pick);
        played << QStringLiteral("  %1. %2").arg(step).arg(Describe(action));
        Play(action, forms, mirror);
      }
      const QString difference =
          Compare(forms, mirror, errors, messages, window_folder, mirror_folder);
      QVERIFY2(difference.isEmpty(),
               qPrintable(QStringLiteral("seed %1, step %2 of %3: %4\nscript so far:\n%5")
                              .arg(seed)
                              .arg(step)
                              .arg(script.size())
                              .arg(difference, played.join('\n'))));
    }
  }
};

QTEST_MAIN(TestMirror)
#include "test_mirror.moc"
