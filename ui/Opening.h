// How a path reaches "Открыть": the open dialog, or a path given from outside
// the window (the command line, a file dropped on it). Either way "Открыть"
// runs as on a click, with the same error box when the file cannot be opened,
// and the open dialog next starts in the folder of the path given last.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace tarvil::ui {

class Dialogs;

class Opening {
 public:
  explicit Opening(Dialogs& dialogs) : dialogs_(dialogs) {}

  // What "Открыть" gets: the path given from outside, once, or else the open
  // dialog's answer (nothing when cancelled).
  std::optional<QString> Ask(QWidget* parent);

  // Runs "Закрыть" when it is enabled, then "Открыть" with path as the
  // dialog's answer; a relative path is taken from the working folder.
  void Open(const QString& path, QPushButton& btnClose, QPushButton& btnOpen);

  // The folder the open dialog starts in: that of the path "Открыть" got
  // last in this run, the working folder before the first.
  QString Folder() const;

 private:
  Dialogs& dialogs_;
  std::optional<QString> given_;
  QString folder_;
};

// Lets window take drops of exactly one local file (not a folder) and hands
// the file's path to open; any other drop is refused.
void AcceptFileDrops(QWidget& window, std::function<void(const QString&)> open);

// The local file a drop of these URLs would open, or nothing.
std::optional<QString> DroppedFile(const QList<QUrl>& urls);

}  // namespace tarvil::ui
