#include "pe/parts/rich.h"

#include <algorithm>

#include "pe/decode.h"
#include "pe/layout/extras.h"

namespace tarvil::pe {

namespace L = layout;
namespace R = layout::rich;

namespace {

// Dwords of the file through a window of 64 KiB, so that a scan of a long stub
// forwards or backwards reads each byte about once.
class DwordReader {
 public:
  explicit DwordReader(const Image& image) : image_(image), buffer_(kWindow) {}

  // The dword at offset, which the caller has seen to lie whole in the file.
  uint32_t At(uint64_t offset, bool backward) {
    if (offset < start_ || offset + 4 > start_ + size_) {
      start_ = backward ? (offset + 4 > kWindow ? offset + 4 - kWindow : 0) : offset;
      size_ = image_.ReadFile(start_, buffer_.data(), kWindow);
      if (offset < start_ || offset + 4 > start_ + size_) return 0;
    }
    return static_cast<uint32_t>(LeValue(buffer_.data() + (offset - start_), 4));
  }

 private:
  static constexpr size_t kWindow = 64 * 1024;
  const Image& image_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  uint64_t size_ = 0;
};

uint32_t RotateLeft(uint32_t value, uint32_t by) {
  by &= 31;
  return by == 0 ? value : (value << by) | (value >> (32 - by));
}

// The first part of the linker's checksum: the offset of "DanS", plus every
// byte before it rotated left by its offset, the four bytes of e_lfanew left
// out (the linker does not know them yet when it writes the header).
uint32_t ChecksumOfBytes(const Image& image, uint64_t dans) {
  auto sum = static_cast<uint32_t>(dans);
  uint8_t chunk[4096];
  for (uint64_t at = 0; at < dans;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, dans - at));
    const size_t got = image.ReadFile(at, chunk, want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      const uint64_t offset = at + i;
      if (offset >= L::dos::e_lfanew && offset < L::dos::e_lfanew + 4) continue;
      sum += RotateLeft(chunk[i], static_cast<uint32_t>(offset));
    }
    at += got;
  }
  return sum;
}

Meaning EntryMeaning(uint32_t comp_id, uint32_t count) {
  Meaning m;
  m.text = "comp.id " + HexCell(comp_id, 8) +
           "h: старшие 16 бит — продукт (средство сборки), младшие — его сборка; " +
           std::to_string(count) + " — сколько объектов оно дало";
  return m;
}

}  // namespace

// The Rich header lies in the DOS stub, dword-aligned: the first "Rich" there
// is followed by the key, and the dwords before it, XORed with the key, run
// back to "DanS".
void RichPart::Read(const Image& image) {
  const auto& dos = image.dos_header();
  if (image.file_size() < static_cast<int64_t>(L::dos::kSize) ||
      LeValue(&dos[L::dos::e_magic], 2) != 0x5A4D) {
    return;
  }
  const uint64_t stub = L::dos::kSize;
  const uint64_t end =
      std::min<uint64_t>(image.nt_offset(), static_cast<uint64_t>(image.file_size()));
  if (end <= stub) return;
  DwordReader reader(image);
  for (uint64_t at = stub; at + 4 <= end; at += 4) {
    if (reader.At(at, false) == R::kRich) {
      found_ = true;
      rich_offset_ = at;
      break;
    }
  }
  if (!found_) return;
  if (rich_offset_ + R::kTailSize > end) {
    problem_ = "За меткой «Rich» нет ключа: заглушка кончается в " + OffsetCell(end);
    return;
  }
  has_key_ = true;
  key_ = reader.At(rich_offset_ + 4, false);
  for (uint64_t at = rich_offset_; at >= stub + 4;) {
    at -= 4;
    if ((reader.At(at, true) ^ key_) == R::kDans) {
      has_dans_ = true;
      dans_offset_ = at;
      break;
    }
  }
  if (!has_dans_) {
    problem_ = "Нет метки «DanS»: ни одно слово заглушки перед «Rich» не даёт её с ключом " +
               HexCell(key_, 8);
    return;
  }
  for (uint32_t i = 0; i < R::kPaddingDwords; ++i) {
    const uint64_t at = dans_offset_ + R::kPadding + 4 * i;
    if (at < rich_offset_) padding_[i] = reader.At(at, false) ^ key_;
  }
  uint32_t sum = ChecksumOfBytes(image, dans_offset_);
  const uint64_t first = dans_offset_ + R::kHeadSize;
  if (first > rich_offset_) {
    problem_ = "Между «DanS» и «Rich» нет места для трёх слов заполнения";
  } else {
    const uint64_t dwords = (rich_offset_ - first) / 4;
    if (dwords % 2 != 0) {
      problem_ = "Перед «Rich» лишнее слово без пары: записи состоят из двух слов";
    }
    entries_total_ = dwords / 2;
    for (uint64_t i = 0; i < entries_total_; ++i) {
      const uint64_t at = first + i * R::entry::kSize;
      const uint32_t comp_id = reader.At(at + R::entry::CompId, false) ^ key_;
      const uint32_t count = reader.At(at + R::entry::Count, false) ^ key_;
      sum += RotateLeft(comp_id, count);
      if (i < image.limits().rich_entries) {
        entries_.push_back(
            {static_cast<uint16_t>(comp_id >> 16), static_cast<uint16_t>(comp_id & 0xFFFF), count});
      }
    }
  }
  checksum_ = sum;
}

void RichPart::AddNodes(std::vector<Node>& top) const {
  if (!found_) return;
  top.push_back(
      {"Заголовок Rich", has_dans_ ? std::optional<uint64_t>(entries_total_) : std::nullopt,
       [this](NodeRows& out) {
         RowWriter w(out);
         if (has_dans_) {
           w.Add(dans_offset_, std::nullopt, "DanS", HexCell(R::kDans, 8),
                 decode::Text("Начало заголовка Rich; в файле слово XOR ключ"));
           std::string padding;
           for (uint32_t p : padding_) {
             if (!padding.empty()) padding += ' ';
             padding += HexCell(p, 8);
           }
           w.Add(dans_offset_ + R::kPadding, std::nullopt, "Заполнение", padding,
                 decode::Text("Три слова, нули после XOR с ключом"));
           for (size_t i = 0; i < entries_.size(); ++i) {
             const RichEntry& e = entries_[i];
             const uint32_t comp_id = (uint32_t{e.product} << 16) | e.build;
             w.Add(dans_offset_ + R::kHeadSize + i * R::entry::kSize, std::nullopt,
                   "Запись " + std::to_string(i + 1),
                   "продукт " + std::to_string(e.product) + " (" + HexCell(e.product, 4) +
                       "h), сборка " + std::to_string(e.build) + ", объектов " +
                       std::to_string(e.count),
                   EntryMeaning(comp_id, e.count));
           }
           if (entries_total_ > entries_.size()) {
             w.AddLeftOut(entries_total_ - entries_.size());
           }
         }
         w.Add(rich_offset_, std::nullopt, "Rich", HexCell(R::kRich, 8),
               decode::Text("Конец заголовка Rich; за ним ключ"));
         if (has_key_) {
           w.Add(rich_offset_ + 4, std::nullopt, "Ключ", HexCell(key_, 8),
                 decode::Text("Слова заголовка записаны XOR с ним; он же контрольная сумма"));
         }
         if (has_dans_) {
           const bool ok = checksum_ == key_;
           w.Add(std::nullopt, std::nullopt, "Контрольная сумма", HexCell(checksum_, 8),
                 decode::Text(ok ? "Совпадает с ключом"
                                 : "Не совпадает с ключом: заголовок DOS, заглушка или "
                                   "записи изменены после сборки"));
           for (uint32_t p : padding_) {
             if (p != 0) {
               w.AddProblem("Заполнение после «DanS» не нулевое");
               break;
             }
           }
         }
         if (!problem_.empty()) w.AddProblem(problem_);
       }});
  top.back().id = "rich";
}

void RichPart::WriteJson(JsonWriter& json) const {
  json.Key("rich");
  if (!whole()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("key", key_);
  json.Key("checksum_ok");
  json.Bool(checksum_ == key_);
  json.Key("entries");
  json.BeginArray();
  for (const RichEntry& e : entries_) {
    json.BeginObject();
    json.Member("product", e.product);
    json.Member("build", e.build);
    json.Member("count", e.count);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

}  // namespace tarvil::pe
