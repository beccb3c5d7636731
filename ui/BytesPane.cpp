#include "BytesPane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "Contrast.h"
#include "Fonts.h"
#include "QtText.h"
#include "file/find_bytes.h"
#include "text/hex.h"

namespace tarvil::ui {

namespace {

constexpr int kMargin = 4;  // pixels left of the offsets
constexpr int kGap = 2;     // characters between the columns

// The character of a byte in the text column: its Windows-1251 letter, a dot
// for a control character and for the one byte the code page leaves out.
QChar ByteChar(uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F || byte == 0x98) return QLatin1Char('.');
  char utf8[3];
  const size_t n = WriteCp1251(utf8, byte);
  const QString text = QString::fromUtf8(utf8, static_cast<qsizetype>(n));
  return text.isEmpty() ? QLatin1Char('.') : text.front();
}

// The background of the marked bytes: the highlight mixed into the base, as
// much of it as keeps the text readable (4.5:1) over it.
QColor MarkColour(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor text = palette.color(QPalette::Text);
  QColor mix = base;
  for (double part = 0.6; part > 0.05; part -= 0.05) {
    mix =
        QColor::fromRgbF(static_cast<float>(highlight.redF() * part + base.redF() * (1 - part)),
                         static_cast<float>(highlight.greenF() * part + base.greenF() * (1 - part)),
                         static_cast<float>(highlight.blueF() * part + base.blueF() * (1 - part)));
    if (ContrastRatio(mix, text) >= 4.5) break;
  }
  return mix;
}

}  // namespace

// --- BytesView ---

BytesView::BytesView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("bytesView"));
  setAccessibleName(tr("Байты"));
  setFocusPolicy(Qt::StrongFocus);
  QFont font = HexFont();
  setFont(font);
  const QFontMetrics metrics(font);
  char_width_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
  row_height_ = std::max(1, metrics.height());
  viewport()->setCursor(Qt::IBeamCursor);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  UpdateScrollBar();
}

void BytesView::SetStream(std::shared_ptr<Stream> stream) {
  stream_ = std::move(stream);
  size_ = stream_ != nullptr ? std::max<int64_t>(stream_->Size(), 0) : 0;
  caret_ = anchor_ = 0;
  mark_start_ = mark_size_ = 0;
  UpdateScrollBar();
  verticalScrollBar()->setValue(0);
  viewport()->update();
  emit streamChanged();
}

int64_t BytesView::Rows() const {
  return (size_ + kRowBytes - 1) / kRowBytes;
}

int BytesView::OffsetDigits() const {
  int digits = 8;
  for (uint64_t top = static_cast<uint64_t>(std::max<int64_t>(size_ - 1, 0)) >> 32; top != 0;
       top >>= 4) {
    ++digits;
  }
  return digits;
}

int BytesView::VisibleRows() const {
  // The first line is the columns' header.
  return std::max(1, viewport()->height() / row_height_ - 1);
}

int64_t BytesView::TopRow() const {
  return static_cast<int64_t>(verticalScrollBar()->value()) * rows_per_step_;
}

void BytesView::UpdateScrollBar() {
  const int64_t rows = Rows();
  const int visible = VisibleRows();
  const int64_t last_top = std::max<int64_t>(rows - visible, 0);
  rows_per_step_ = last_top / INT_MAX + 1;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, static_cast<int>((last_top + rows_per_step_ - 1) / rows_per_step_));
  bar->setPageStep(std::max<int>(1, static_cast<int>(visible / rows_per_step_)));
  bar->setSingleStep(1);
  const int width =
      kMargin + char_width_ * (OffsetDigits() + kGap + 3 * kRowBytes + 1 + kGap + kRowBytes + 1);
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void BytesView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
}

void BytesView::scrollContentsBy(int, int) {
  viewport()->update();
}

int64_t BytesView::SelectionSize() const {
  if (size_ == 0) return 0;
  return std::max(caret_, anchor_) - std::min(caret_, anchor_) + 1;
}

void BytesView::ScrollToRow(int64_t row) {
  verticalScrollBar()->setValue(static_cast<int>(
      std::clamp<int64_t>(row / rows_per_step_, 0, verticalScrollBar()->maximum())));
}

void BytesView::ScrollRowsIntoView(int64_t first, int64_t last) {
  const int64_t top = TopRow();
  const int64_t visible = VisibleRows();
  if (last < top || first >= top + visible) {
    ScrollToRow(first);
  } else if (first < top) {
    ScrollToRow(first);
  } else if (last >= top + visible && last - first < visible) {
    ScrollToRow(last - visible + 1);
  }
}

void BytesView::Mark(int64_t start, int64_t size) {
  start = std::clamp<int64_t>(start, 0, size_);
  size = std::clamp<int64_t>(size, 0, size_ - start);
  mark_start_ = start;
  mark_size_ = size;
  if (size > 0) {
    const int64_t first = start / kRowBytes;
    const int64_t last = (start + size - 1) / kRowBytes;
    const int64_t top = TopRow();
    // Where none of the bytes is in view, their start comes to the top.
    if (last < top || first >= top + VisibleRows()) ScrollToRow(first);
  }
  viewport()->update();
}

void BytesView::GoTo(int64_t offset) {
  MoveCaret(offset, false);
}

void BytesView::Select(int64_t first, int64_t last) {
  if (size_ == 0) return;
  MoveCaret(last, false);
  anchor_ = std::clamp<int64_t>(first, 0, size_ - 1);
  ScrollRowsIntoView(anchor_ / kRowBytes, caret_ / kRowBytes);
  viewport()->update();
}

void BytesView::MoveCaret(int64_t offset, bool extend) {
  if (size_ == 0) return;
  caret_ = std::clamp<int64_t>(offset, 0, size_ - 1);
  if (!extend) anchor_ = caret_;
  const int64_t row = caret_ / kRowBytes;
  ScrollRowsIntoView(row, row);
  viewport()->update();
}

int64_t BytesView::ByteAt(const QPoint& point) const {
  if (size_ == 0) return -1;
  const int x = point.x() + horizontalScrollBar()->value() - kMargin;
  const int64_t row = TopRow() + std::max(0, point.y() - row_height_) / row_height_;
  const int hex_left = (OffsetDigits() + kGap) * char_width_;
  const int text_left = hex_left + (3 * kRowBytes + 1 + kGap) * char_width_;
  int column = -1;
  if (x >= text_left) {
    column = std::min((x - text_left) / char_width_, kRowBytes - 1);
  } else if (x >= hex_left) {
    int chars = (x - hex_left) / char_width_;
    if (chars >= 3 * (kRowBytes / 2)) --chars;  // the blank between the halves
    column = std::clamp(chars / 3, 0, kRowBytes - 1);
  } else {
    column = 0;
  }
  const int64_t offset = row * kRowBytes + column;
  return std::clamp<int64_t>(offset, 0, size_ - 1);
}

QPoint BytesView::PointOf(int64_t offset) const {
  const int64_t row = offset / kRowBytes - TopRow();
  const int column = static_cast<int>(offset % kRowBytes);
  const int chars = OffsetDigits() + kGap + 3 * column + (column >= kRowBytes / 2 ? 1 : 0);
  return {kMargin + chars * char_width_ + char_width_ - horizontalScrollBar()->value(),
          static_cast<int>(row + 1) * row_height_ + row_height_ / 2};
}

void BytesView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& pal = palette();
  painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));
  if (stream_ == nullptr || size_ == 0) return;
  painter.setFont(font());
  painter.translate(-horizontalScrollBar()->value(), 0);
  const QFontMetrics metrics(font());
  const int ascent = metrics.ascent();
  const int digits = OffsetDigits();
  const int hex_left = kMargin + (digits + kGap) * char_width_;
  const int text_left = hex_left + (3 * kRowBytes + 1 + kGap) * char_width_;
  const int64_t top = TopRow();
  const int rows = VisibleRows() + 1;
  const int64_t select_start = SelectionStart();
  const int64_t select_end = select_start + SelectionSize();
  const bool focused = hasFocus();
  const QColor mark = MarkColour(pal);
  const QColor selected =
      pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
  const QColor selected_text =
      pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
  const QColor text = pal.color(QPalette::Text);
  QColor dim = text;
  dim.setAlpha(150);
  uint8_t bytes[kRowBytes];
  for (int r = 0; r < rows; ++r) {
    const int64_t row = top + r;
    const int64_t start = row * kRowBytes;
    if (start >= size_) break;
    const int want = static_cast<int>(std::min<int64_t>(kRowBytes, size_ - start));
    bool failed = false;
    const int got = stream_->ReadAt(start, bytes, want, failed);
    const int y = (r + 1) * row_height_;
    painter.setPen(dim);
    painter.drawText(kMargin, y + ascent,
                     QString::fromStdString(HexNumber(static_cast<uint64_t>(start), digits)));
    for (int i = 0; i < got; ++i) {
      const int64_t at = start + i;
      const int hex_x = hex_left + (3 * i + (i >= kRowBytes / 2 ? 1 : 0)) * char_width_;
      const int text_x = text_left + i * char_width_;
      const bool in_selection = at >= select_start && at < select_end;
      const bool in_mark = at >= mark_start_ && at - mark_start_ < mark_size_;
      // The blank after a byte is filled too where the next byte is in the same run.
      const bool run_on = i + 1 < got && i + 1 != kRowBytes / 2;
      const int hex_width = (run_on ? 3 : 2) * char_width_;
      if (in_mark) {
        const bool next_marked = at + 1 - mark_start_ < mark_size_;
        painter.fillRect(hex_x, y, run_on && next_marked ? hex_width : 2 * char_width_, row_height_,
                         mark);
        painter.fillRect(text_x, y, char_width_, row_height_, mark);
      }
      if (in_selection) {
        const bool next_selected = at + 1 < select_end;
        painter.fillRect(hex_x, y, run_on && next_selected ? hex_width : 2 * char_width_,
                         row_height_, selected);
        painter.fillRect(text_x, y, char_width_, row_height_, selected);
      }
      painter.setPen(in_selection ? selected_text : text);
      const char pair[2] = {kHexDigits[bytes[i] >> 4], kHexDigits[bytes[i] & 0xF]};
      painter.drawText(hex_x, y + ascent, QString::fromLatin1(pair, 2));
      painter.drawText(text_x, y + ascent, QString(ByteChar(bytes[i])));
      if (at == caret_ && focused) {
        painter.setPen(text);
        painter.drawRect(hex_x, y, 2 * char_width_ - 1, row_height_ - 1);
      }
    }
  }
  // The header over the rows, as the form's dump heads its columns.
  const int width = viewport()->width() + horizontalScrollBar()->value();
  painter.fillRect(0, 0, width, row_height_, pal.color(QPalette::Window));
  painter.setPen(pal.color(QPalette::WindowText));
  painter.drawText(kMargin, ascent, tr("Физ"));
  for (int i = 0; i < kRowBytes; ++i) {
    const int hex_x = hex_left + (3 * i + (i >= kRowBytes / 2 ? 1 : 0)) * char_width_;
    painter.drawText(hex_x, ascent, QStringLiteral(".") + QLatin1Char(kHexDigits[i]));
  }
  painter.drawText(text_left, ascent, tr("Симв"));
}

void BytesView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const int64_t at = ByteAt(event->position().toPoint());
  if (at < 0) return;
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  MoveCaret(at, extend);
  if (!extend) emit byteChosen(at);
}

void BytesView::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) == 0) return;
  const int64_t at = ByteAt(event->position().toPoint());
  if (at >= 0) MoveCaret(at, true);
}

bool BytesView::event(QEvent* event) {
  // The view's own keys win over the window's shortcuts while it has the focus.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeyCombination combination = key->keyCombination();
    if (combination == QKeyCombination(Qt::CTRL, Qt::Key_F) ||
        combination == QKeyCombination(Qt::CTRL, Qt::Key_C) ||
        combination == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_C) ||
        combination == QKeyCombination(Qt::NoModifier, Qt::Key_F3)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void BytesView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool shift = (mods & Qt::ShiftModifier) != 0;
  const bool ctrl = (mods & Qt::ControlModifier) != 0;
  const int64_t page = static_cast<int64_t>(VisibleRows()) * kRowBytes;
  const int64_t row_start = caret_ - caret_ % kRowBytes;
  switch (event->key()) {
    case Qt::Key_Left:
      MoveCaret(caret_ - 1, shift);
      return;
    case Qt::Key_Right:
      MoveCaret(caret_ + 1, shift);
      return;
    case Qt::Key_Up:
      MoveCaret(caret_ >= kRowBytes ? caret_ - kRowBytes : caret_, shift);
      return;
    case Qt::Key_Down:
      MoveCaret(caret_ + kRowBytes < size_ ? caret_ + kRowBytes : caret_, shift);
      return;
    case Qt::Key_PageUp: {
      const int64_t top = TopRow();
      MoveCaret(std::max<int64_t>(caret_ - page, caret_ % kRowBytes), shift);
      ScrollToRow(std::max<int64_t>(top - VisibleRows(), 0));
      ScrollRowsIntoView(caret_ / kRowBytes, caret_ / kRowBytes);
      return;
    }
    case Qt::Key_PageDown: {
      const int64_t top = TopRow();
      const int64_t last_row_start = (size_ - 1) - (size_ - 1) % kRowBytes;
      MoveCaret(std::min(caret_ + page, std::min(last_row_start + caret_ % kRowBytes, size_ - 1)),
                shift);
      ScrollToRow(top + VisibleRows());
      ScrollRowsIntoView(caret_ / kRowBytes, caret_ / kRowBytes);
      return;
    }
    case Qt::Key_Home:
      MoveCaret(ctrl ? 0 : row_start, shift);
      return;
    case Qt::Key_End:
      MoveCaret(ctrl ? size_ - 1 : std::min(row_start + kRowBytes - 1, size_ - 1), shift);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (size_ > 0) emit byteChosen(caret_);
      return;
    case Qt::Key_F3:
      emit findNextAsked();
      return;
    default:
      break;
  }
  if (ctrl && event->key() == Qt::Key_F) {
    emit findAsked();
    return;
  }
  if (ctrl && event->key() == Qt::Key_C) {
    if (shift) {
      CopyCArray();
    } else {
      CopyHex();
    }
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

std::vector<uint8_t> BytesView::SelectedBytes() const {
  const int64_t count = SelectionSize();
  if (stream_ == nullptr || count == 0 || count > kCopyLimit) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  bool failed = false;
  const int32_t got =
      stream_->ReadAt(SelectionStart(), bytes.data(), static_cast<int32_t>(count), failed);
  bytes.resize(static_cast<size_t>(std::max(got, 0)));
  return bytes;
}

QString BytesView::SelectionHex() const {
  const std::vector<uint8_t> bytes = SelectedBytes();
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size() * 3));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += QLatin1Char(' ');
    out += QLatin1Char(kHexDigits[bytes[i] >> 4]);
    out += QLatin1Char(kHexDigits[bytes[i] & 0xF]);
  }
  return out;
}

QString BytesView::SelectionCArray() const {
  const std::vector<uint8_t> bytes = SelectedBytes();
  if (bytes.empty()) return {};
  QString out = QStringLiteral("unsigned char bytes[%1] = {").arg(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += i % 16 == 0 ? QStringLiteral("\n    ") : QStringLiteral(" ");
    out += QStringLiteral("0x");
    out += QLatin1Char(kHexDigits[bytes[i] >> 4]);
    out += QLatin1Char(kHexDigits[bytes[i] & 0xF]);
    if (i + 1 != bytes.size()) out += QLatin1Char(',');
  }
  out += QStringLiteral("\n};\n");
  return out;
}

void BytesView::CopyHex() const {
  const QString text = SelectionHex();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void BytesView::CopyCArray() const {
  const QString text = SelectionCArray();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void BytesView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  const bool can_copy = size_ > 0 && SelectionSize() <= kCopyLimit;
  QAction* hex = menu.addAction(tr("Копировать как hex"), this, [this] { CopyHex(); });
  hex->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  hex->setEnabled(can_copy);
  QAction* array = menu.addAction(tr("Копировать как массив C"), this, [this] { CopyCArray(); });
  array->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  array->setEnabled(can_copy);
  menu.addSeparator();
  QAction* find = menu.addAction(tr("Найти байты…"), this, [this] { emit findAsked(); });
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  find->setEnabled(size_ > 0);
  QAction* next = menu.addAction(tr("Найти далее"), this, [this] { emit findNextAsked(); });
  next->setShortcut(QKeySequence(Qt::Key_F3));
  next->setEnabled(size_ > 0);
  const QPoint at = event->reason() == QContextMenuEvent::Mouse
                        ? event->globalPos()
                        : viewport()->mapToGlobal(PointOf(caret_));
  menu.exec(at);
}

// --- BytesPane ---

BytesPane::BytesPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bytesPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  find_bar = new QWidget(this);
  auto* bar = new QHBoxLayout(find_bar);
  bar->setContentsMargins(0, 0, 0, 0);
  find_kind = new QComboBox(find_bar);
  find_kind->setObjectName(QStringLiteral("cboFindAs"));
  find_kind->setAccessibleName(tr("Искать как"));
  find_kind->addItem(tr("Hex"));
  find_kind->addItem(tr("Текст ASCII"));
  find_kind->addItem(tr("Текст UTF-16"));
  find_box = new QLineEdit(find_bar);
  find_box->setObjectName(QStringLiteral("edtFindBytes"));
  find_box->setAccessibleName(tr("Найти байты"));
  find_box->setPlaceholderText(tr("Байты: 4D 5A, или текст (F3 — далее)"));
  find_box->installEventFilter(this);
  find_note = new QLabel(find_bar);
  find_note->setObjectName(QStringLiteral("labFindNote"));
  bar->addWidget(find_kind);
  bar->addWidget(find_box, 1);
  bar->addWidget(find_note);
  find_bar->hide();
  layout->addWidget(find_bar);

  view = new BytesView(this);
  layout->addWidget(view, 1);

  pool_.setMaxThreadCount(1);
  // A find over the file shown before ends with it.
  connect(view, &BytesView::streamChanged, this, [this] {
    StopFind();
    find_note->clear();
  });
  connect(view, &BytesView::findAsked, this, [this] { ShowFind(); });
  connect(view, &BytesView::findNextAsked, this, [this] {
    if (find_box->text().isEmpty()) {
      ShowFind();
    } else {
      FindNext();
    }
  });
  connect(find_box, &QLineEdit::returnPressed, this, [this] { FindNext(); });
}

void BytesPane::ShowFind() {
  find_bar->show();
  find_box->setFocus(Qt::ShortcutFocusReason);
  find_box->selectAll();
}

std::optional<std::vector<uint8_t>> BytesPane::Pattern() {
  const QString text = find_box->text();
  std::vector<uint8_t> bytes;
  switch (static_cast<FindAs>(find_kind->currentIndex())) {
    case FindAs::kHex: {
      std::optional<std::vector<uint8_t>> hex = HexPattern(text.toStdString());
      if (!hex) {
        find_note->setText(tr("Не байты в hex"));
        return std::nullopt;
      }
      return hex;
    }
    case FindAs::kAscii:
      for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
          find_note->setText(tr("Не текст ASCII"));
          return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(c.unicode()));
      }
      break;
    case FindAs::kUtf16:
      for (const QChar c : text) {
        bytes.push_back(static_cast<uint8_t>(c.unicode() & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c.unicode() >> 8));
      }
      break;
  }
  if (bytes.empty()) {
    find_note->clear();
    return std::nullopt;
  }
  return bytes;
}

namespace {

// A handle of the view's stream for another thread: the file opened again,
// or a copy of bytes held in memory.
std::shared_ptr<Stream> Alongside(Stream& stream) {
  if (std::unique_ptr<FileStream> file = FileStream::OpenAlongside(stream)) return file;
  if (const auto* memory = dynamic_cast<const MemoryStream*>(&stream)) {
    return std::make_shared<MemoryStream>(memory->Bytes());
  }
  return nullptr;
}

}  // namespace

BytesPane::~BytesPane() {
  StopFind();
  pool_.waitForDone();
}

void BytesPane::StopFind() {
  if (stop_ != nullptr) stop_->store(true);
  stop_.reset();
  ++finds_;
  finding_ = false;
}

void BytesPane::FindNext() {
  StopFind();
  const std::optional<std::vector<uint8_t>> pattern = Pattern();
  if (!pattern || view->stream() == nullptr) return;
  std::shared_ptr<Stream> stream = Alongside(*view->stream());
  if (stream == nullptr) return;
  // After the selection's first byte, so that a match already selected is passed.
  const int64_t from = view->SelectionSize() > 0 ? view->SelectionStart() + 1 : 0;
  const int64_t size = view->size();
  const int64_t length = static_cast<int64_t>(pattern->size());
  stop_ = std::make_shared<std::atomic<bool>>(false);
  finding_ = true;
  find_note->setText(tr("Поиск…"));
  const uint64_t asked = ++finds_;
  pool_.start([this, stream, bytes = *pattern, from, size, length, asked, stop = stop_] {
    const std::optional<int64_t> found = FindBytes(*stream, size, bytes, from, stop.get());
    if (stop->load()) return;
    QMetaObject::invokeMethod(
        this,
        [this, found, length, asked] {
          if (asked != finds_) return;
          finding_ = false;
          stop_.reset();
          if (!found) {
            find_note->setText(tr("Не найдено"));
            return;
          }
          view->Select(*found, *found + length - 1);
          find_note->setText(tr("Найдено: %1").arg(OffsetText(static_cast<uint64_t>(*found))));
        },
        Qt::QueuedConnection);
  });
}

bool BytesPane::eventFilter(QObject* watched, QEvent* event) {
  // Escape in the find box is the box's own, before any shortcut of the window.
  if (watched == find_box && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    event->accept();
    return true;
  }
  if (watched == find_box && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      if (finding_) find_note->clear();
      StopFind();
      find_bar->hide();
      view->setFocus(Qt::OtherFocusReason);
      return true;
    }
    if (key->key() == Qt::Key_F3) {
      FindNext();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarvil::ui
