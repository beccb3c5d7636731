#include "pe/parts/archive.h"

#include <algorithm>
#include <cstring>

#include "pe/layout/coff.h"
#include "pe/layout/headers.h"

namespace tarvil::pe {

namespace L = layout;
namespace A = layout::archive;

namespace {

// A decimal field of the header, space padded; nothing where it is no number.
std::optional<uint64_t> Decimal(const uint8_t* field, size_t width) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) {
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + (field[i] - '0');
  }
  if (i == 0) return std::nullopt;
  for (; i < width; ++i) {
    if (field[i] != ' ') return std::nullopt;
  }
  return value;
}

}  // namespace

void ArchivePart::Read(const Image& image) {
  if (image.kind() != FileKind::kArchive) return;
  image_ = &image;
  const auto size = static_cast<uint64_t>(image.file_size());
  uint64_t offset = A::kMagicSize;
  ArchiveMember m;
  while (offset < size) {
    if (!ReadMember(offset, m, false)) {
      problems_.push_back({ProblemCode::kArchiveMemberHeaderBad, {offset}});
      break;
    }
    if (count_ < image.limits().archive_members) {
      ++count_;
    } else {
      ++left_out_;
    }
    if (m.name == "//" && long_names_size_ == 0) {
      long_names_offset_ = m.data_offset;
      long_names_size_ = m.held;
    }
    if (m.held < m.size) {
      problems_.push_back({ProblemCode::kArchiveMemberPastEnd, {offset, m.size, m.held}});
      break;
    }
    offset = m.data_offset + m.size + (m.size & 1);
  }
}

bool ArchivePart::ReadMember(uint64_t offset, ArchiveMember& out, bool decode) const {
  const Image& image = *image_;
  out.header.resize(A::kHeaderSize);
  if (image.ReadFile(offset, out.header.data(), A::kHeaderSize) < A::kHeaderSize) return false;
  const uint8_t* h = out.header.data();
  if (h[A::EndOfHeader] != '`' || h[A::EndOfHeader + 1] != '\n') return false;
  const std::optional<uint64_t> size = Decimal(h + A::Size, 10);
  if (!size) return false;
  out.header_offset = offset;
  out.data_offset = offset + A::kHeaderSize;
  out.size = *size;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  out.held = std::min(*size, file_size - std::min(file_size, out.data_offset));
  // The name: "/" and "//" as they are, "name/" (GNU) without its slash,
  // "/123" at that offset of the long names, up to "/\n" (GNU) or a NUL.
  size_t end = 16;
  while (end > 0 && h[A::Name + end - 1] == ' ') --end;
  out.name.assign(reinterpret_cast<const char*>(h + A::Name), end);
  if (out.name.size() > 1 && out.name[0] == '/' &&
      std::all_of(out.name.begin() + 1, out.name.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    const uint64_t at = std::stoull(out.name.substr(1));
    if (at < long_names_size_) {
      std::string name;
      const auto max =
          static_cast<size_t>(std::min<uint64_t>(long_names_size_ - at, image.limits().name_bytes));
      image.ReadFileString(long_names_offset_ + at, name, max);
      const size_t cut = name.find("/\n");
      if (cut != std::string::npos) name.resize(cut);
      if (name.find('\n') != std::string::npos) name.resize(name.find('\n'));
      out.name = std::move(name);
    }
  } else if (out.name.size() > 1 && out.name != "//" && out.name.back() == '/') {
    out.name.pop_back();
  }
  if (!decode) return true;
  out.import.reset();
  if (out.name == "/" || out.name == "/<ECSYMBOLS>/") {
    out.kind = ArchiveMember::Kind::kLinker;
    return true;
  }
  if (out.name == "//") {
    out.kind = ArchiveMember::Kind::kLongNames;
    return true;
  }
  namespace I = L::import_object;
  uint8_t first[L::bigobj::kSize] = {};
  const size_t got = image.ReadFile(
      out.data_offset, first, static_cast<size_t>(std::min<uint64_t>(sizeof first, out.held)));
  out.kind = ArchiveMember::Kind::kOther;
  if (got >= I::kSize && LeValue(first + I::Sig1, 2) == 0 &&
      LeValue(first + I::Sig2, 2) == 0xFFFF) {
    if (got == L::bigobj::kSize && LeValue(first + I::Version, 2) >= 2 &&
        std::memcmp(first + L::bigobj::ClassID, L::bigobj::kClassId, 16) == 0) {
      out.kind = ArchiveMember::Kind::kBigobj;
      return true;
    }
    if (LeValue(first + I::Version, 2) != 0) return true;
    out.kind = ArchiveMember::Kind::kImport;
    ImportObject im;
    im.version = static_cast<uint16_t>(LeValue(first + I::Version, 2));
    im.machine = static_cast<uint16_t>(LeValue(first + I::Machine, 2));
    im.timestamp = static_cast<uint32_t>(LeValue(first + I::TimeDateStamp, 4));
    im.data_size = static_cast<uint32_t>(LeValue(first + I::SizeOfData, 4));
    im.ordinal_or_hint = static_cast<uint16_t>(LeValue(first + I::OrdinalOrHint, 2));
    const auto info = static_cast<uint16_t>(LeValue(first + I::TypeInfo, 2));
    im.type = static_cast<uint8_t>(info & 3);
    im.name_type = static_cast<uint8_t>((info >> 2) & 7);
    // The two names lie in the member's data after the header.
    const uint64_t data_end =
        out.data_offset + std::min<uint64_t>(out.held, I::kSize + uint64_t{im.data_size});
    const uint64_t names = out.data_offset + I::kSize;
    if (names < data_end) {
      const auto room =
          static_cast<size_t>(std::min<uint64_t>(data_end - names, image.limits().name_bytes));
      image.ReadFileString(names, im.symbol, room);
      const uint64_t dll = names + im.symbol.size() + 1;
      if (dll < data_end) {
        image.ReadFileString(
            dll, im.dll,
            static_cast<size_t>(std::min<uint64_t>(data_end - dll, image.limits().name_bytes)));
      }
    }
    out.import = std::move(im);
    return true;
  }
  if (got >= L::file_header::kSize && IsKnownMachine(static_cast<uint16_t>(LeValue(first, 2)))) {
    out.kind = ArchiveMember::Kind::kObject;
  }
  return true;
}

void ArchivePart::ForEachMember(const std::function<void(const ArchiveMember&)>& take) const {
  if (image_ == nullptr) return;
  uint64_t offset = A::kMagicSize;
  ArchiveMember m;
  for (uint64_t i = 0; i < count_; ++i) {
    if (!ReadMember(offset, m, true)) return;
    m.index = i;
    take(m);
    if (m.held < m.size) return;
    offset = m.data_offset + m.size + (m.size & 1);
  }
}

}  // namespace tarvil::pe
