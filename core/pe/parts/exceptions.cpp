#include "pe/parts/exceptions.h"

#include <algorithm>

#include "pe/layout/directories.h"

namespace tarvil::pe {

namespace L = layout;
namespace X = layout::runtime_function_x64;
namespace A = layout::runtime_function_arm64;

// The entries lie back to back from the directory's RVA; they are read only
// where the section that holds the directory maps them, and up to the cap.
// Their rows are read when the node is shown.
void ExceptionsPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kException);
  if (!directory_) return;
  const uint16_t machine = image.machine();
  if (machine == L::machine::kAmd64 || machine == L::machine::kIa64) {
    entry_size_ = X::kSize;
  } else if (machine == L::machine::kArm64) {
    entry_size_ = A::kSize;
  } else {
    problems_.push_back("Записи каталога исключений для машины " + HexCell(machine, 4) +
                        "h программа не читает (читает x64, IA-64 и ARM64)");
    return;
  }
  uint64_t count = directory_->size / entry_size_;
  if (directory_->size % entry_size_ != 0) {
    problems_.push_back("Размер каталога " + HexCell(directory_->size) +
                        "h не кратен размеру записи (" + std::to_string(entry_size_) + " байт)");
  }
  const std::optional<Place> place = image.Locate(directory_->rva);
  const uint64_t mapped = place ? (place->in_file + place->zeros) / entry_size_ : 0;
  if (count > mapped) {
    problems_.push_back("Каталог (" + std::to_string(count) + " записей) выходит за конец " +
                        "отображённой секции: в ней записей " + std::to_string(mapped));
    count = mapped;
  }
  count_ = std::min<uint64_t>(count, image.limits().exception_entries);
  left_out_ = count - count_;
}

void ExceptionsPart::FillTop(NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  const std::optional<Place> place = image.Locate(directory_->rva);
  const bool arm64 = entry_size_ == A::kSize;
  constexpr uint64_t kChunk = 1024;
  std::vector<uint8_t> bytes(kChunk * entry_size_);
  for (uint64_t first = 0; first < count_; first += kChunk) {
    const uint64_t n = std::min(kChunk, count_ - first);
    const auto chunk_rva = static_cast<uint32_t>(directory_->rva + first * entry_size_);
    image.ReadRva(chunk_rva, bytes.data(), n * entry_size_);
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t* e = bytes.data() + i * entry_size_;
      const uint64_t into = (first + i) * entry_size_;
      std::optional<uint64_t> offset;
      if (place && into < place->in_file) offset = place->offset + into;
      const auto rva = static_cast<uint32_t>(directory_->rva + into);
      const std::string name = std::to_string(first + i + 1);
      if (!arm64) {
        const auto begin = static_cast<uint32_t>(LeValue(e + X::BeginAddress, 4));
        const auto end = static_cast<uint32_t>(LeValue(e + X::EndAddress, 4));
        const auto unwind = static_cast<uint32_t>(LeValue(e + X::UnwindInfoAddress, 4));
        std::string value =
            HexCell(begin, 8) + "-" + HexCell(end, 8) + ", раскрутка " + HexCell(unwind, 8);
        std::optional<Meaning> m;
        if ((unwind & 1) != 0) {
          m.emplace();
          m->text =
              "Бит 0 UnwindInfoAddress: продолжение записи по RVA " + HexCell(unwind & ~1u, 8);
        }
        w.Add(offset, rva, name, value, std::move(m));
        continue;
      }
      const auto begin = static_cast<uint32_t>(LeValue(e + A::BeginAddress, 4));
      const auto data = static_cast<uint32_t>(LeValue(e + A::UnwindData, 4));
      const uint32_t flag = data & A::kFlagMask;
      uint64_t length = 0;
      std::string unwind;
      if (flag == 0) {
        // The length is in the .xdata record's first word.
        length = (image.ValueAt(data, 4) & A::kXdataLengthMask) * A::kInstructionSize;
        unwind = "раскрутка " + HexCell(data, 8);
      } else {
        length = ((data >> A::kPackedLengthShift) & A::kPackedLengthMask) * A::kInstructionSize;
        unwind = "упакованная раскрутка " + HexCell(data, 8);
      }
      w.Add(offset, rva, name,
            HexCell(begin, 8) + "-" + HexCell(uint64_t{begin} + length, 8) + ", " + unwind);
    }
  }
  if (left_out_ > 0) w.AddLeftOut(left_out_);
  for (const std::string& p : problems_) w.AddProblem(p);
}

void ExceptionsPart::AddNodes(std::vector<Node>& top) const {
  if (!directory_) return;
  std::string title = "Исключения";
  if (entry_size_ == X::kSize)
    title += image_->machine() == L::machine::kIa64 ? " (IA-64)" : " (x64)";
  if (entry_size_ == A::kSize) title += " (ARM64)";
  top.push_back({title, readable() ? std::optional<uint64_t>(count_) : std::nullopt,
                 [this](NodeRows& out) { FillTop(out); }});
  top.back().id = "exceptions";
}

void ExceptionsPart::WriteJson(JsonWriter& json) const {
  json.Key("exceptions");
  if (!directory_ || !readable()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("entries", count_);
  json.EndObject();
}

}  // namespace tarvil::pe
