#include "exporter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "buffer.h"
#include "errors.h"

namespace tarvil {

namespace {

// Bytes read at a time. CSV text is made and written for at most kCsvChunk
// bytes at a time, so that it stays in the processor's cache until written.
constexpr int32_t kBinChunk = 256 * 1024;
constexpr int32_t kCsvChunk = 128 * 1024;
constexpr int32_t kReadAheadChunk = 512 * 1024;

void WriteAll(Stream& out, const void* data, size_t count) {
  if (out.Write(data, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) {
    throw WriteFileError(out.FileName());
  }
}

// Reads the pieces of an export on a second thread, one ahead of the piece
// being written, so the disk does not wait on reading. Only that thread
// touches the source until the reader is stopped.
class ReadAhead {
 public:
  struct Piece {
    uint8_t* bytes = nullptr;  // kReadAheadChunk bytes
    int64_t start = 0;         // the source's position before reading it
    int32_t got = 0;
    bool failed = false;  // the read failed before the piece was whole
    bool last = false;    // nothing is read after it
    bool ready = false;   // read, and not yet handed back
  };

  // Reads into room, which holds two pieces.
  ReadAhead(Stream& source, int64_t remaining, uint8_t* room)
      : source_(source), remaining_(remaining) {
    pieces_[0].bytes = room;
    pieces_[1].bytes = room + kReadAheadChunk;
    reader_ = std::thread([this] { Read(); });
  }
  ~ReadAhead() { Stop(); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Waits for the next piece; rethrows what the reads threw.
  const Piece& Next() {
    Piece& piece = pieces_[next_];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return piece.ready || exception_; });
    if (!piece.ready) std::rethrow_exception(exception_);
    return piece;
  }
  // Hands the piece Next gave back, to read another into it.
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
        const auto want = static_cast<int32_t>(std::min<int64_t>(remaining_, kReadAheadChunk));
        piece.start = source_.Position();
        piece.got = source_.Read(piece.bytes, want);
        piece.failed = piece.got < want && source_.ReadFailed();
        remaining_ -= piece.got;
        piece.last = piece.got < want || remaining_ == 0;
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
  Piece pieces_[2];
  int next_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::exception_ptr exception_;
  std::thread reader_;
};

// The CSV text of remaining bytes from the source's position, the next bytes
// read ahead while these are formatted and written. Ends, leaves the source's
// position and reports errors as reading kCsvChunk bytes at a time, each only
// after writing the text of those before, would: a failed write stops the
// export with the source behind the bytes whose text it was, even when more
// have been read.
void WriteCsvReadAhead(Stream& source, int64_t remaining, CsvStyle style, Stream& out) {
  // The two pieces and the text share one huge page.
  static_assert(2 * kReadAheadChunk + CsvTextCapacity(kCsvChunk) <= kHugePage);
  const Buffer room(kHugePage);
  char* const text = room.data() + 2 * kReadAheadChunk;
  CsvWriter csv(style);
  ReadAhead reader(source, remaining, reinterpret_cast<uint8_t*>(room.data()));
  for (;;) {
    const ReadAhead::Piece& piece = reader.Next();
    for (int32_t at = 0; at < piece.got || at == 0; at += kCsvChunk) {
      const int32_t count = std::min(kCsvChunk, piece.got - at);
      const size_t size = csv.Write(piece.bytes + at, static_cast<size_t>(count), text);
      if (out.Write(text, static_cast<int32_t>(size)) != static_cast<int32_t>(size)) {
        reader.Stop();
        source.MoveTo(piece.start + at + count);
        throw WriteFileError(out.FileName());
      }
    }
    // The bytes read before a failure are written first: what was exported stays.
    if (piece.failed) throw ReadFileError(source.FileName());
    if (piece.last) return;
    reader.Done();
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

  // A file gets the room for the whole export at once; what an early end or an
  // error leaves unused is given back.
  struct Room {
    FileStream* file;
    ~Room() {
      if (file != nullptr) file->ReleaseReserve();
    }
  } room{dynamic_cast<FileStream*>(&out)};
  if (room.file != nullptr) {
    const int64_t bytes =
        format == ExportFormat::kBin
            ? remaining
            : remaining * static_cast<int64_t>(CsvEntrySize(style)) + 2 * (remaining / 16);
    room.file->Reserve(out.Position(), bytes);
  }

  if (format == ExportFormat::kCsv && remaining > kCsvChunk) {
    WriteCsvReadAhead(source, remaining, style, out);
    return;
  }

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
    if (remaining == 0) return;
  }

  const int32_t chunk = format == ExportFormat::kCsv ? kCsvChunk : kBinChunk;
  const auto in_size = static_cast<size_t>(std::min<int64_t>(remaining, chunk));
  const auto in = std::make_unique_for_overwrite<uint8_t[]>(in_size);
  std::unique_ptr<char[]> text;
  if (format == ExportFormat::kCsv)
    text = std::make_unique_for_overwrite<char[]>(CsvTextCapacity(in_size));
  CsvWriter csv(style);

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
    if (read_failed) throw ReadFileError(source.FileName());
    if (got < want) return;  // the file ended early
    remaining -= got;
  }
}

}  // namespace tarvil
