#include "export/exporter.h"

#include <algorithm>
#include <memory>

#include "export/disk_room.h"
#include "export/kernel_copy.h"
#include "export/piece_reader.h"
#include "export/read_ahead.h"
#include "text/buffer.h"
#include "text/errors.h"

namespace tarvil {

namespace {

// Bytes written at a time: CSV text is made for at most kCsvUnit bytes at a
// time, so that it stays in the processor's cache until written.
constexpr int32_t kBinUnit = 256 * 1024;
constexpr int32_t kCsvUnit = 128 * 1024;
// Bytes read at a time on the second thread, for CSV exports longer than a unit.
constexpr int32_t kReadAheadPiece = 512 * 1024;

int64_t OutputSize(ExportFormat format, CsvStyle style, int64_t bytes) {
  if (format == ExportFormat::kBin) return bytes;
  return bytes * static_cast<int64_t>(CsvEntrySize(style)) + 2 * (bytes / 16);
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

  // The room for the whole output is set aside at once; what an early end or
  // an error leaves unused is given back.
  const DiskRoom room(out, OutputSize(format, style, remaining));
  // Whatever the kernel does not copy (a refusal, an error, an early end) goes
  // through the reads and writes below, which stop and report as they always do.
  if (format == ExportFormat::kBin) remaining -= KernelCopy(source, out, remaining);
  if (remaining == 0) return;

  const bool csv = format == ExportFormat::kCsv;
  const int32_t unit = csv ? kCsvUnit : kBinUnit;
  const std::unique_ptr<PieceReader> reader = csv && remaining > unit
                                                  ? ReadAhead(source, remaining, kReadAheadPiece)
                                                  : ReadInTurn(source, remaining, unit);
  const Buffer text(csv ? CsvTextCapacity(static_cast<size_t>(std::min<int64_t>(remaining, unit)))
                        : 0);
  CsvWriter csv_writer(style);
  for (;;) {
    const Piece& piece = reader->Next();
    for (int32_t at = 0; at < piece.got || at == 0; at += unit) {
      const int32_t count = std::min(unit, piece.got - at);
      const void* data = piece.bytes + at;
      size_t length = static_cast<size_t>(count);
      if (csv) {
        length = csv_writer.Write(piece.bytes + at, length, text.data());
        data = text.data();
      }
      // A failed write leaves the source behind the bytes it was to hold, even
      // when more have been read.
      if (out.Write(data, static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
        reader->Stop();
        source.MoveTo(piece.start + at + count);
        throw WriteFileError(out.FileName());
      }
    }
    // The bytes read before a failure are written first: what was exported stays.
    if (piece.failed) throw ReadFileError(source.FileName());
    if (piece.last) return;
  }
}

}  // namespace tarvil
