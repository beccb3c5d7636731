#include "FileMap.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QToolTip>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "Contrast.h"
#include "QtText.h"
#include "file/stream.h"
#include "pe/node.h"

namespace tarvil::ui {

using pe::MapRegion;

// What the view and the thread working out the entropy share: the view is
// cleared under the lock when it goes, and the answer is posted to it only
// while it is there.
struct FileMapView::Job {
  QMutex lock;
  FileMapView* view = nullptr;
  std::atomic<bool> stop{false};
};

namespace {

constexpr int kMargin = 2;
constexpr int kGraphHeight = 40;

bool IsDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128;
}

}  // namespace

FileMapView::FileMapView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("wdgFileMap"));
  setAccessibleName(tr("Карта файла"));
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

FileMapView::~FileMapView() {
  StopEntropy();
}

QSize FileMapView::sizeHint() const {
  const int line = fontMetrics().height() + 4;
  return {480, 2 * line + kGraphHeight + 4 * kMargin + 4};
}

QSize FileMapView::minimumSizeHint() const {
  return {160, sizeHint().height()};
}

void FileMapView::Set(const Loaded& loaded) {
  if (loaded == nullptr || loaded->structure == nullptr) {
    map_ = {};
    entropy_.clear();
    entropy_of_ = nullptr;
    StopEntropy();
    current_ = -1;
    update();
    return;
  }
  map_ = pe::MakeFileMap(*loaded->structure);
  current_ = -1;
  if (loaded->stream.get() != entropy_of_) StartEntropy(loaded);
  update();
}

void FileMapView::StopEntropy() {
  if (!job_) return;
  job_->stop = true;
  QMutexLocker locker(&job_->lock);
  job_->view = nullptr;
}

void FileMapView::StartEntropy(const Loaded& loaded) {
  StopEntropy();
  entropy_.clear();
  entropy_of_ = loaded->stream.get();
  entropy_block_ = pe::EntropyBlockSize(map_.file_size);
  // A handle of its own: the reader's thread reads the other.
  std::shared_ptr<Stream> stream = FileStream::OpenAlongside(*loaded->stream);
  if (stream == nullptr) {
    if (const auto* memory = dynamic_cast<const MemoryStream*>(loaded->stream.get())) {
      stream = std::make_shared<MemoryStream>(memory->Bytes(), memory->FileName());
    }
  }
  if (stream == nullptr) return;
  job_ = std::make_shared<Job>();
  job_->view = this;
  QThreadPool::globalInstance()->start(
      [job = job_, stream = std::move(stream), block = entropy_block_] {
        std::vector<float> entropy = pe::BlockEntropy(*stream, block, &job->stop);
        QMutexLocker locker(&job->lock);
        if (job->view == nullptr) return;  // stopped, or the view is gone
        FileMapView* view = job->view;
        QMetaObject::invokeMethod(
            view,
            [view, job, entropy = std::move(entropy)]() mutable {
              if (view->job_ != job) return;
              view->entropy_ = std::move(entropy);
              view->update();
              emit view->EntropyReady();
            },
            Qt::QueuedConnection);
      });
}

void FileMapView::SetSelected(const std::string& node_id, int child) {
  selected_id_ = node_id;
  selected_child_ = child;
  update();
}

FileMapView::Geometry FileMapView::Layout() const {
  Geometry g;
  const QFontMetrics metrics = fontMetrics();
  g.label_width =
      std::max({metrics.horizontalAdvance(tr("Файл")), metrics.horizontalAdvance(tr("Образ")),
                metrics.horizontalAdvance(tr("Энтропия"))}) +
      8;
  const int line = metrics.height() + 4;
  const int left = kMargin + g.label_width;
  const int width = std::max(1, this->width() - left - kMargin);
  g.file_band = QRect(left, kMargin, width, line);
  g.image_band = QRect(left, g.file_band.bottom() + 1 + kMargin, width, line);
  g.graph = QRect(left, g.image_band.bottom() + 1 + kMargin, width, kGraphHeight);
  return g;
}

int FileMapView::XOf(const QRect& band, uint64_t at, uint64_t extent) {
  if (extent == 0) return band.left();
  const double share = std::min(1.0, static_cast<double>(at) / static_cast<double>(extent));
  return band.left() + static_cast<int>(std::lround(share * band.width()));
}

QRect FileMapView::RegionRect(int region, int band) const {
  if (region < 0 || static_cast<size_t>(region) >= map_.regions.size()) return {};
  const MapRegion& r = map_.regions[static_cast<size_t>(region)];
  const Geometry g = Layout();
  const QRect& area = band == 0 ? g.file_band : g.image_band;
  const uint64_t extent = band == 0 ? map_.file_size : map_.image_size;
  const uint64_t start = band == 0 ? r.file_offset : r.rva;
  const uint64_t size = band == 0 ? r.file_size : r.image_size;
  if (size == 0 || extent == 0) return {};
  const int x0 = XOf(area, start, extent);
  // At least a pixel wide, so that a small stretch can be seen and clicked.
  const int x1 = std::max(x0 + 1, XOf(area, start + size, extent));
  // Directories take the band's lower half, over the sections they lie in.
  if (r.kind == MapRegion::Kind::kDirectory) {
    return QRect(x0, area.top() + area.height() / 2, x1 - x0, area.height() - area.height() / 2);
  }
  return QRect(x0, area.top(), x1 - x0, area.height());
}

QColor FileMapView::RegionColour(int region) const {
  const MapRegion& r = map_.regions[static_cast<size_t>(region)];
  const bool dark = IsDark(palette());
  switch (r.kind) {
    case MapRegion::Kind::kHeaders:
      return dark ? QColor(90, 90, 100) : QColor(200, 200, 210);
    case MapRegion::Kind::kOverlay:
      return dark ? QColor(110, 85, 60) : QColor(230, 205, 170);
    case MapRegion::Kind::kSection: {
      // Neighbouring sections apart by a good turn of the colour wheel.
      const int hue = static_cast<int>((r.index * 67 + 200) % 360);
      return dark ? QColor::fromHsv(hue, 120, 120) : QColor::fromHsv(hue, 70, 235);
    }
    case MapRegion::Kind::kDirectory: {
      const int hue = static_cast<int>((r.index * 97 + 20) % 360);
      return dark ? QColor::fromHsv(hue, 170, 170) : QColor::fromHsv(hue, 150, 190);
    }
  }
  return palette().color(QPalette::Mid);
}

QString FileMapView::Describe(int region) const {
  const MapRegion& r = map_.regions[static_cast<size_t>(region)];
  QString name;
  switch (r.kind) {
    case MapRegion::Kind::kHeaders:
      name = tr("Заголовки");
      break;
    case MapRegion::Kind::kSection:
      name = tr("Секция %1: %2")
                 .arg(r.index + 1)
                 .arg(QString::fromLatin1(r.name.data(), static_cast<qsizetype>(r.name.size())));
      break;
    case MapRegion::Kind::kDirectory:
      name = tr("Каталог %1").arg(Text(r.name));
      break;
    case MapRegion::Kind::kOverlay:
      name = tr("Оверлей");
      break;
  }
  QStringList lines{name};
  if (r.file_size > 0) {
    lines << tr("В файле: %1–%2, размер %3")
                 .arg(OffsetText(r.file_offset), OffsetText(r.file_offset + r.file_size),
                      OffsetText(r.file_size));
  } else {
    lines << tr("В файле: нет байтов");
  }
  if (r.image_size > 0) {
    lines << tr("В образе: RVA %1–%2").arg(OffsetText(r.rva), OffsetText(r.rva + r.image_size));
  } else if (r.kind != MapRegion::Kind::kHeaders) {
    lines << tr("В образе: не отображается");
  }
  return lines.join(QLatin1Char('\n'));
}

void FileMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const Geometry g = Layout();
  const QPalette& pal = palette();
  const QColor text = pal.color(QPalette::WindowText);
  const QColor frame = pal.color(QPalette::Mid);
  painter.setPen(text);
  const auto label = [&](const QRect& band, const QString& caption) {
    painter.setPen(text);
    painter.drawText(QRect(kMargin, band.top(), g.label_width - 4, band.height()),
                     Qt::AlignRight | Qt::AlignVCenter, caption);
  };
  label(g.file_band, tr("Файл"));
  label(g.image_band, tr("Образ"));
  label(g.graph, tr("Энтропия"));
  for (const QRect& band : {g.file_band, g.image_band, g.graph}) {
    painter.fillRect(band, pal.color(QPalette::Base));
  }
  // Headers and sections first, directories over them, in each band.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < map_.regions.size(); ++i) {
      const bool directory = map_.regions[i].kind == MapRegion::Kind::kDirectory;
      if (directory != (pass == 1)) continue;
      const QColor fill = RegionColour(static_cast<int>(i));
      for (int band = 0; band < 2; ++band) {
        const QRect rect = RegionRect(static_cast<int>(i), band);
        if (rect.isEmpty()) continue;
        painter.fillRect(rect, fill);
        if (map_.regions[i].kind == MapRegion::Kind::kOverlay) {
          painter.fillRect(rect, QBrush(text, Qt::BDiagPattern));
        }
      }
    }
  }
  // The sections' names where they fit, over the directories.
  painter.setPen(text);
  for (size_t i = 0; i < map_.regions.size(); ++i) {
    const MapRegion& r = map_.regions[i];
    if (r.kind != MapRegion::Kind::kSection) continue;
    const QString name = QString::fromLatin1(r.name.data(), static_cast<qsizetype>(r.name.size()));
    for (int band = 0; band < 2; ++band) {
      const QRect rect = RegionRect(static_cast<int>(i), band);
      if (rect.isEmpty() || painter.fontMetrics().horizontalAdvance(name) + 4 >= rect.width()) {
        continue;
      }
      painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
  }
  // The entropy: a bar a block, scaled to the file band's width.
  if (!entropy_.empty() && map_.file_size > 0) {
    QPainterPath path;
    const double per_pixel = static_cast<double>(entropy_.size()) / g.graph.width();
    path.moveTo(g.graph.left(), g.graph.bottom() + 1);
    for (int x = 0; x < g.graph.width(); ++x) {
      // The highest block under the pixel, so that a short packed stretch shows.
      const size_t from = static_cast<size_t>(x * per_pixel);
      const size_t to = std::max(from + 1, static_cast<size_t>((x + 1) * per_pixel));
      float most = 0;
      for (size_t b = from; b < to && b < entropy_.size(); ++b) most = std::max(most, entropy_[b]);
      const double y = g.graph.bottom() + 1 - most / 8.0 * g.graph.height();
      path.lineTo(g.graph.left() + x, y);
      path.lineTo(g.graph.left() + x + 1, y);
    }
    path.lineTo(g.graph.right() + 1, g.graph.bottom() + 1);
    path.closeSubpath();
    QColor curve = pal.color(QPalette::Highlight);
    painter.fillPath(path, curve);
    // The 7 bits a byte line: above it the bytes are packed or encrypted.
    painter.setPen(QPen(frame, 1, Qt::DotLine));
    const int seven = g.graph.bottom() + 1 - g.graph.height() * 7 / 8;
    painter.drawLine(g.graph.left(), seven, g.graph.right(), seven);
  }
  painter.setPen(frame);
  for (const QRect& band : {g.file_band, g.image_band, g.graph}) {
    painter.drawRect(band.adjusted(0, 0, -1, -1));
  }
  // The selected node's stretches, and the one the keys reached.
  const QColor mark = pal.color(QPalette::Highlight);
  for (size_t i = 0; i < map_.regions.size(); ++i) {
    const MapRegion& r = map_.regions[i];
    const bool selected = !selected_id_.empty() && r.node_id == selected_id_ &&
                          (selected_child_ < 0 || r.child == selected_child_);
    const bool reached = hasFocus() && static_cast<int>(i) == current_;
    if (!selected && !reached) continue;
    painter.setPen(QPen(reached ? text : mark, 2, reached ? Qt::DashLine : Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    for (int band = 0; band < 2; ++band) {
      const QRect rect = RegionRect(static_cast<int>(i), band);
      if (!rect.isEmpty()) painter.drawRect(rect.adjusted(1, 1, -1, -1));
    }
  }
}

int FileMapView::RegionAt(const QPoint& point) const {
  const Geometry g = Layout();
  int band = -1;
  if (g.file_band.contains(point) || g.graph.contains(point)) band = 0;
  if (g.image_band.contains(point)) band = 1;
  if (band < 0) return -1;
  const QRect& area = band == 0 ? g.file_band : g.image_band;
  const uint64_t extent = band == 0 ? map_.file_size : map_.image_size;
  if (extent == 0) return -1;
  const double share = static_cast<double>(point.x() - area.left()) / area.width();
  const auto at = static_cast<uint64_t>(std::max(0.0, share) * static_cast<double>(extent));
  // The directories lie in the band's lower half, over the sections.
  const bool lower = g.graph.contains(point) ? false : point.y() >= area.top() + area.height() / 2;
  int best = -1;
  uint64_t best_size = 0;
  for (size_t i = 0; i < map_.regions.size(); ++i) {
    const MapRegion& r = map_.regions[i];
    if (r.kind == MapRegion::Kind::kDirectory && !lower) continue;
    const uint64_t start = band == 0 ? r.file_offset : r.rva;
    const uint64_t size = band == 0 ? r.file_size : r.image_size;
    if (size == 0 || at < start || at - start >= size) {
      // A stretch too small to hold a position of its own still has its pixel.
      const QRect rect = RegionRect(static_cast<int>(i), band);
      if (rect.isEmpty() || point.x() < rect.left() || point.x() > rect.right()) continue;
      if (r.kind == MapRegion::Kind::kDirectory && !lower) continue;
    }
    if (best < 0 || size < best_size) {
      best = static_cast<int>(i);
      best_size = size;
    }
  }
  return best;
}

void FileMapView::Choose(int region) {
  if (region < 0 || static_cast<size_t>(region) >= map_.regions.size()) return;
  current_ = region;
  const MapRegion& r = map_.regions[static_cast<size_t>(region)];
  update();
  emit NodeChosen(r.node_id, r.child);
}

void FileMapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    setFocus(Qt::MouseFocusReason);
    Choose(RegionAt(event->position().toPoint()));
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void FileMapView::keyPressEvent(QKeyEvent* event) {
  const int count = static_cast<int>(map_.regions.size());
  if (count == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      current_ = current_ <= 0 ? 0 : current_ - 1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      current_ = std::min(count - 1, current_ + 1);
      break;
    case Qt::Key_Home:
      current_ = 0;
      break;
    case Qt::Key_End:
      current_ = count - 1;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      Choose(current_ < 0 ? 0 : current_);
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  update();
  // What the keys reached, said as the mouse's tooltip says it.
  const QRect rect =
      RegionRect(current_, 0).isEmpty() ? RegionRect(current_, 1) : RegionRect(current_, 0);
  QToolTip::showText(mapToGlobal(rect.isEmpty() ? QPoint(0, 0) : rect.center()), Describe(current_),
                     this);
}

bool FileMapView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int region = RegionAt(help->pos());
    const Geometry g = Layout();
    QString text = region >= 0 ? Describe(region) : QString();
    if (g.graph.contains(help->pos()) && !entropy_.empty() && map_.file_size > 0) {
      const double share = static_cast<double>(help->pos().x() - g.graph.left()) / g.graph.width();
      const auto block = std::min(entropy_.size() - 1,
                                  static_cast<size_t>(std::max(0.0, share) * entropy_.size()));
      const QString line = tr("Энтропия у %1: %2 бит на байт")
                               .arg(OffsetText(block * entropy_block_))
                               .arg(static_cast<double>(entropy_[block]), 0, 'f', 2);
      text = text.isEmpty() ? line : text + QLatin1Char('\n') + line;
    }
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  if (event->type() == QEvent::FocusOut) QToolTip::hideText();
  return QWidget::event(event);
}

}  // namespace tarvil::ui
