// Where the paths that the window opens come from: the open dialog, or a path
// given from outside the window (the command line, a file dropped on it).
// Either way the open dialog next starts in the folder of the path given last.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace tarvil::ui {

class Dialogs;

class Opening {
 public:
  explicit Opening(Dialogs& dialogs) : dialogs_(dialogs) {}

  // The open dialog's answer (nothing when cancelled).
  std::optional<QString> Ask(QWidget* parent);

  // A path given from outside, made absolute from the working folder.
  QString Given(const QString& path);

  // The folder the open dialog starts in: that of the path "Открыть" got
  // last in this run, the working folder before the first.
  QString Folder() const;

 private:
  Dialogs& dialogs_;
  // Notes the folder of a path about to be opened.
  void Remember(const QString& path);

  QString folder_;
};

// Lets window take drops of exactly one local file (not a folder) and hands
// the file's path to open; any other drop is refused.
void AcceptFileDrops(QWidget& window, std::function<void(const QString&)> open);

// The local file a drop of these URLs would open, or nothing.
std::optional<QString> DroppedFile(const QList<QUrl>& urls);

}  // namespace tarvil::ui
