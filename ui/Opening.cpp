#include "Opening.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <utility>

#include "Dialogs.h"

namespace tarvil::ui {

namespace {

// Watches the window and those of its controls that take drops themselves
// (line edits take dropped text).
class FileDrops : public QObject {
 public:
  FileDrops(QWidget& window, std::function<void(const QString&)> open)
      : QObject(&window), window_(window), open_(std::move(open)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
      return QObject::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    const bool urls = data != nullptr && data->hasUrls();
    // Plain text dropped on a line edit is the line edit's business.
    if (!urls && watched != &window_) return false;
    const std::optional<QString> file = urls ? DroppedFile(data->urls()) : std::nullopt;
    if (!file) {
      drop->ignore();
      return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop) {
      // Opened once the drop is over, so that an error box does not keep the
      // program the file came from waiting.
      QMetaObject::invokeMethod(
          this, [this, path = *file] { open_(path); }, Qt::QueuedConnection);
    }
    return true;
  }

 private:
  QWidget& window_;
  std::function<void(const QString&)> open_;
};

}  // namespace

std::optional<QString> Opening::Ask(QWidget* parent) {
  std::optional<QString> path = dialogs_.OpenFile(parent, Folder());
  if (path) Remember(*path);
  return path;
}

QString Opening::Given(const QString& path) {
  QString absolute = QFileInfo(path).absoluteFilePath();
  Remember(absolute);
  return absolute;
}

void Opening::Remember(const QString& path) {
  const QFileInfo file(path);
  if (file.absoluteDir().exists()) folder_ = file.absolutePath();
}

QString Opening::Folder() const {
  return folder_.isEmpty() ? QDir::currentPath() : folder_;
}

void AcceptFileDrops(QWidget& window, std::function<void(const QString&)> open) {
  window.setAcceptDrops(true);
  auto* drops = new FileDrops(window, std::move(open));
  window.installEventFilter(drops);
  for (QWidget* child : window.findChildren<QWidget*>()) {
    if (child->acceptDrops() && child->window() == &window) child->installEventFilter(drops);
  }
}

std::optional<QString> DroppedFile(const QList<QUrl>& urls) {
  if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
  const QString path = urls.front().toLocalFile();
  if (path.isEmpty() || QFileInfo(path).isDir()) return std::nullopt;
  return path;
}

}  // namespace tarvil::ui
