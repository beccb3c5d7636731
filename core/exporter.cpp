#include "exporter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "errors.h"

namespace tarvil {

namespace {

// Bytes read at a time: for raw bytes large reads, for CSV a piece whose text
// (six times as large) stays in the processor's cache until it is written.
constexpr int32_t kBinChunk = 256 * 1024;
constexpr int32_t kCsvChunk = 64 * 1024;

void WriteAll(Stream& out, const void* data, size_t count) {
  if (out.Write(data, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) {
    throw EWriteError(out.FileName());
  }
}

// Reads the pieces of a CSV export and makes their text on a second thread,
// one piece ahead of the one being written, so the disk waits neither on
// reading nor on formatting. Only that thread touches the source until it is
// stopped.
class TextAhead {
 public:
  struct Piece {
    std::unique_ptr<char[]> text;
    size_t size = 0;
    bool failed = false;   // the read failed before the piece was whole
    int64_t read_end = 0;  // the source's position after reading it
    bool last = false;     // nothing is read after it
    bool ready = false;    // made, and not yet handed back
  };

  TextAhead(Stream& source, int64_t remaining, CsvStyle style)
      : source_(source),
        remaining_(remaining),
        csv_(style),
        bytes_(std::make_unique_for_overwrite<uint8_t[]>(kCsvChunk)) {
    for (Piece& piece : pieces_) {
      piece.text = std::make_unique_for_overwrite<char[]>(CsvTextCapacity(kCsvChunk));
    }
    reader_ = std::thread([this] { Read(); });
  }
  ~TextAhead() { Stop(); }
  TextAhead(const TextAhead&) = delete;
  TextAhead& operator=(const TextAhead&) = delete;

  // Waits for the next piece; rethrows what the reads threw.
  const Piece& Next() {
    Piece& piece = pieces_[next_];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return piece.ready || exception_; });
    if (!piece.ready) std::rethrow_exception(exception_);
    return piece;
  }
  // Hands the piece Next gave back, to make another in it.
  void Done() {
    {
      std::lock_guard lock(mutex_);
      pieces_[next_].ready = false;
    }
    changed_.notify_all();
    next_ ^= 1;
  }
  // Ends the reading, waiting for a read under way.
  void Stop() {
    if (!reader_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

 private:
  void Read() {
    try {
      for (int k = 0;; k ^= 1) {
        Piece& piece = pieces_[k];
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return !piece.ready || stop_; });
          if (stop_) return;
        }
        const auto want = static_cast<int32_t>(std::min<int64_t>(remaining_, kCsvChunk));
        const int32_t got = source_.Read(bytes_.get(), want);
        piece.failed = got < want && source_.ReadFailed();
        piece.read_end = source_.Position();
        piece.size = csv_.Write(bytes_.get(), static_cast<size_t>(got), piece.text.get());
        remaining_ -= got;
        piece.last = got < want || remaining_ == 0;
        {
          std::lock_guard lock(mutex_);
          piece.ready = true;
        }
        changed_.notify_all();
        if (piece.last) return;
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      exception_ = std::current_exception();
      changed_.notify_all();
    }
  }

  Stream& source_;
  int64_t remaining_;
  CsvWriter csv_;
  std::unique_ptr<uint8_t[]> bytes_;
  Piece pieces_[2];
  int next_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::exception_ptr exception_;
  std::thread reader_;
};

// The CSV text of remaining bytes from the source's position, the next piece
// read and formatted while this one is written. Ends, leaves the source's
// position and reports errors as reading each piece only after writing the one
// before would: a failed write stops the export with the source behind the
// piece whose text it was, even when the next piece has already been read.
void WriteCsvAhead(Stream& source, int64_t remaining, CsvStyle style, Stream& out) {
  TextAhead ahead(source, remaining, style);
  for (;;) {
    const TextAhead::Piece& piece = ahead.Next();
    const auto size = static_cast<int32_t>(piece.size);
    if (out.Write(piece.text.get(), size) != size) {
      ahead.Stop();
      source.MoveTo(piece.read_end);
      throw EWriteError(out.FileName());
    }
    // The bytes read before a failure are written first: what was exported stays.
    if (piece.failed) throw EReadError(source.FileName());
    if (piece.last) return;
    ahead.Done();
  }
}

}  // namespace

void WriteRange(Stream& source, int32_t start, int32_t end, ExportFormat format, CsvStyle style,
                Stream& out) {
  // A start of 80000000h or more lies beyond the end of every file the stream
  // can seek in: nothing to write, and the seek would be refused anyway.
  if (start < 0) return;
  source.Seek(start);
  const int64_t size = OffsetLimit(source);
  if (start > end || start >= size) return;
  int64_t remaining = std::min<int64_t>(end, size - 1) - start + 1;

  if (format == ExportFormat::kCsv && remaining > kCsvChunk) {
    WriteCsvAhead(source, remaining, style, out);
    return;
  }

  const int32_t chunk = format == ExportFormat::kCsv ? kCsvChunk : kBinChunk;
  const auto in_size = static_cast<size_t>(std::min<int64_t>(remaining, chunk));
  const auto in = std::make_unique_for_overwrite<uint8_t[]>(in_size);
  std::unique_ptr<char[]> text;
  if (format == ExportFormat::kCsv)
    text = std::make_unique_for_overwrite<char[]>(CsvTextCapacity(in_size));
  CsvWriter csv(style);

  // Raw bytes between two regular files are copied by the kernel; whatever it
  // does not copy (a refusal, an error, an early end) goes through the reads and
  // writes below, which stop and report as they always do.
  if (format == ExportFormat::kBin) {
    auto* from = dynamic_cast<FileStream*>(&source);
    auto* to = dynamic_cast<FileStream*>(&out);
    if (from != nullptr && to != nullptr) {
      const int64_t copied = to->CopyFrom(*from, source.Position(), out.Position(), remaining);
      source.MoveTo(source.Position() + copied);
      out.MoveTo(out.Position() + copied);
      remaining -= copied;
    }
  }

  while (remaining > 0) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(remaining, chunk));
    const int32_t got = source.Read(in.get(), want);
    const bool read_failed = got < want && source.ReadFailed();
    if (format == ExportFormat::kBin) {
      WriteAll(out, in.get(), static_cast<size_t>(got));
    } else {
      WriteAll(out, text.get(), csv.Write(in.get(), static_cast<size_t>(got), text.get()));
    }
    // The bytes read before a failure are written first: what was exported stays.
    if (read_failed) throw EReadError(source.FileName());
    if (got < want) return;  // the file ended early
    remaining -= got;
  }
}

}  // namespace tarvil
