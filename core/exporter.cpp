#include "exporter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "errors.h"

namespace tarvil {

namespace {

constexpr int32_t kChunk = 256 * 1024;
constexpr char kDigits[] = "0123456789ABCDEF";

// The CSV entry of every byte value, padded to 8 bytes so one fixed-size copy
// writes it; only its first 6 ("0x4D, ") or 5 ("4Dh, ") bytes count.
std::array<std::array<char, 8>, 256> MakeEntries(CsvStyle style) {
  std::array<std::array<char, 8>, 256> table{};
  for (int b = 0; b < 256; ++b) {
    char hi = kDigits[b >> 4];
    char lo = kDigits[b & 0xF];
    if (style == CsvStyle::kPrefix0x) {
      table[b] = {'0', 'x', hi, lo, ',', ' ', 0, 0};
    } else {
      table[b] = {hi, lo, 'h', ',', ' ', 0, 0, 0};
    }
  }
  return table;
}

void WriteAll(Stream& out, const void* data, size_t count) {
  if (out.Write(data, static_cast<int32_t>(count)) != static_cast<int32_t>(count)) {
    throw EWriteError(out.FileName());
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

  const auto entries = MakeEntries(style);
  const size_t entry_size = style == CsvStyle::kPrefix0x ? 6 : 5;
  std::vector<uint8_t> in(static_cast<size_t>(std::min<int64_t>(remaining, kChunk)));
  std::vector<char> text;
  if (format == ExportFormat::kCsv) text.resize(in.size() * entry_size + in.size() / 8 + 16);
  int until_break = 16;  // entries left before the next CR LF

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
    int32_t want = static_cast<int32_t>(std::min<int64_t>(remaining, kChunk));
    int32_t got = source.Read(in.data(), want);
    const bool read_failed = got < want && source.ReadFailed();
    if (format == ExportFormat::kBin) {
      WriteAll(out, in.data(), static_cast<size_t>(got));
    } else {
      char* p = text.data();
      for (int32_t i = 0; i < got; ++i) {
        std::memcpy(p, entries[in[i]].data(), 8);
        p += entry_size;
        if (--until_break == 0) {
          *p++ = '\r';
          *p++ = '\n';
          until_break = 16;
        }
      }
      WriteAll(out, text.data(), static_cast<size_t>(p - text.data()));
    }
    // The bytes read before a failure are written first: what was exported stays.
    if (read_failed) throw EReadError(source.FileName());
    if (got < want) return;  // the file ended early
    remaining -= got;
  }
}

}  // namespace tarvil
