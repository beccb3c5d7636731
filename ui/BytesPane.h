// The bytes pane of the structure window: the open file as rows of 16 bytes
// (offset, hexadecimal, text), scrolled over the whole file and read a row at
// a time as rows come into view through the stream's own page cache, so a
// file of gigabytes scrolls as one of a few kilobytes. It marks the bytes of
// the row the table shows, selects bytes by mouse and keys, copies them as
// hex text or as a C array, and finds bytes given as hex, ASCII or UTF-16.
#pragma once

#include <QAbstractScrollArea>
#include <QThreadPool>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "file/stream.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace tarvil::ui {

// The rows of bytes themselves.
class BytesView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kRowBytes = 16;
  // The most bytes copied at once.
  static constexpr int64_t kCopyLimit = 4 << 20;

  explicit BytesView(QWidget* parent = nullptr);

  // Shows stream's bytes (null: none), the caret at the start.
  void SetStream(std::shared_ptr<Stream> stream);
  Stream* stream() const { return stream_.get(); }
  int64_t size() const { return size_; }

  // Marks [start, start + size) as the bytes of the selected row and scrolls
  // them into view where none of them is in view; size 0 marks nothing.
  void Mark(int64_t start, int64_t size);
  int64_t marked_start() const { return mark_start_; }
  int64_t marked_size() const { return mark_size_; }

  // Puts the caret at offset with no selection but that byte, and scrolls to it.
  void GoTo(int64_t offset);
  // Selects the bytes from first to last, the caret on last, and scrolls to them.
  void Select(int64_t first, int64_t last);
  // The caret and the other end of the selection; the selected bytes run from
  // the lower to the higher, both included.
  int64_t caret() const { return caret_; }
  int64_t anchor() const { return anchor_; }
  int64_t SelectionStart() const { return std::min(caret_, anchor_); }
  int64_t SelectionSize() const;
  // The first row shown.
  int64_t TopRow() const;
  // How many whole rows the view shows.
  int VisibleRows() const;
  // The byte under a point of the viewport, or -1.
  int64_t ByteAt(const QPoint& point) const;
  // The point of the viewport where a byte's hex cell is drawn.
  QPoint PointOf(int64_t offset) const;

  // The selection as "4D 5A 90" and as a C array; empty where nothing is
  // selected or the selection is longer than kCopyLimit.
  QString SelectionHex() const;
  QString SelectionCArray() const;
  void CopyHex() const;
  void CopyCArray() const;

 signals:
  // A byte was clicked (or reached by the keys without Shift).
  void byteChosen(qint64 offset);
  // SetStream was called.
  void streamChanged();
  // Ctrl+F and F3 in the view.
  void findAsked();
  void findNextAsked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  int64_t Rows() const;
  void UpdateScrollBar();
  // Moves the caret, the anchor with it unless extending, and scrolls to it.
  void MoveCaret(int64_t offset, bool extend);
  void ScrollToRow(int64_t row);
  void ScrollRowsIntoView(int64_t first, int64_t last);
  std::vector<uint8_t> SelectedBytes() const;
  // The digits of the offset column: 8, or more for a file past 4 GiB.
  int OffsetDigits() const;

  std::shared_ptr<Stream> stream_;
  int64_t size_ = 0;
  int64_t caret_ = 0;
  int64_t anchor_ = 0;
  int64_t mark_start_ = 0;
  int64_t mark_size_ = 0;
  // The scroll bar counts rows while they fit in its range, else this many
  // rows a step.
  int64_t rows_per_step_ = 1;
  int char_width_ = 8;
  int row_height_ = 14;
};

// The pane: the view, and the find bar that Ctrl+F shows above it.
class BytesPane : public QWidget {
  Q_OBJECT

 public:
  enum class FindAs { kHex, kAscii, kUtf16 };

  explicit BytesPane(QWidget* parent = nullptr);

  BytesView* view;
  QWidget* find_bar;
  QComboBox* find_kind;  // hex, ASCII or UTF-16 text
  QLineEdit* find_box;
  QLabel* find_note;  // what the last find found, or why it did not

  ~BytesPane() override;

  // Shows the find bar with the focus in its box.
  void ShowFind();
  // Looks for the find box's bytes after the caret (going round), on a thread
  // of its own through a handle of its own, so that a search over gigabytes
  // leaves the window answering; the bytes found are selected when it ends.
  // A find asked for while one runs takes its place.
  void FindNext();
  // Whether a find is still running.
  bool Finding() const { return finding_; }
  // Ends the running find, if any, with nothing found.
  void StopFind();
  // The bytes the find box names, or none (and find_note says why).
  std::optional<std::vector<uint8_t>> Pattern();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QThreadPool pool_;
  // The running find's stop flag, and the count of finds asked for, so that
  // the answer of one taken over is dropped.
  std::shared_ptr<std::atomic<bool>> stop_;
  uint64_t finds_ = 0;
  bool finding_ = false;
};

}  // namespace tarvil::ui
