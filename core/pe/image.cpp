#include "pe/image.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "pe/layout/coff.h"

namespace tarvil::pe {

namespace L = layout;

namespace {

constexpr uint64_t AlignDown(uint64_t value, uint64_t alignment) {
  return alignment == 0 ? value : value / alignment * alignment;
}

// A field of the optional header, or 0 where the header ends before it.
uint64_t OptionalWide(const std::vector<uint8_t>& opt, uint32_t offset, uint32_t width) {
  if (offset + width > opt.size()) return 0;
  return LeValue(opt.data() + offset, width);
}

uint32_t Optional(const std::vector<uint8_t>& opt, uint32_t offset, uint32_t width) {
  return static_cast<uint32_t>(OptionalWide(opt, offset, width));
}

}  // namespace

Image::Image(Stream& file, const Limits& limits) : file_(file), limits_(limits) {
  size_ = file_.Size();
  ReadHeaders();
  if (is_pe_) {
    ReadSections();
    ReadLongNames();
  }
}

size_t Image::ReadFile(uint64_t offset, void* out, size_t count) const {
  if (offset >= static_cast<uint64_t>(size_)) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(size_) - offset));
  size_t done = 0;
  auto* bytes = static_cast<uint8_t*>(out);
  while (done < count) {
    const auto want = static_cast<int32_t>(std::min<size_t>(count - done, 1 << 30));
    bool failed = false;
    const int32_t got =
        file_.ReadAt(static_cast<int64_t>(offset + done), bytes + done, want, failed);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void Image::Fail(Problem problem) {
  error_ = ProblemText(problem);
  error_problem_ = std::move(problem);
}

bool IsKnownMachine(uint16_t machine) {
  static constexpr uint16_t kMachines[] = {
      0x14C,  0x162,  0x166,  0x168,  0x169,  0x184,  0x1A2,  0x1A3,  0x1A6,  0x1A8,  0x1C0,
      0x1C2,  0x1C4,  0x1D3,  0x1F0,  0x1F1,  0x200,  0x266,  0x284,  0x366,  0x466,  0x5032,
      0x5064, 0x5128, 0x6232, 0x6264, 0x8664, 0x9041, 0xA641, 0xA64E, 0xAA64, 0xC0EE, 0xEBC,
  };
  return std::find(std::begin(kMachines), std::end(kMachines), machine) != std::end(kMachines);
}

bool Image::ReadObjectHeader() {
  namespace fh = L::file_header;
  namespace big = L::bigobj;
  uint8_t head[big::kSize] = {};
  const size_t got = ReadFile(0, head, sizeof head);
  if (got >= L::archive::kMagicSize &&
      std::memcmp(head, L::archive::kMagic, L::archive::kMagicSize) == 0) {
    kind_ = FileKind::kArchive;
    return true;
  }
  if (got == big::kSize && LeValue(head + big::Sig1, 2) == 0 &&
      LeValue(head + big::Sig2, 2) == 0xFFFF && LeValue(head + big::Version, 2) >= 2 &&
      std::memcmp(head + big::ClassID, big::kClassId, sizeof big::kClassId) == 0) {
    kind_ = FileKind::kCoffBigobj;
    machine_ = static_cast<uint16_t>(LeValue(head + big::Machine, 2));
    timestamp_ = static_cast<uint32_t>(LeValue(head + big::TimeDateStamp, 4));
    return true;
  }
  // An object: a known machine and no optional header (a linker writes
  // none into an object), its section table within the file.
  if (got < fh::kSize) return false;
  const auto machine = static_cast<uint16_t>(LeValue(head + fh::Machine, 2));
  const uint64_t sections = LeValue(head + fh::NumberOfSections, 2);
  if (!IsKnownMachine(machine) || LeValue(head + fh::SizeOfOptionalHeader, 2) != 0 ||
      fh::kSize + sections * L::section::kSize > static_cast<uint64_t>(size_)) {
    return false;
  }
  kind_ = FileKind::kCoff;
  machine_ = machine;
  timestamp_ = static_cast<uint32_t>(LeValue(head + fh::TimeDateStamp, 4));
  characteristics_ = static_cast<uint16_t>(LeValue(head + fh::Characteristics, 2));
  return true;
}

void Image::ReadHeaders() {
  // An object or an archive has no DOS header; neither starts with "MZ".
  uint8_t magic[2] = {};
  if (ReadFile(0, magic, 2) < 2 || LeValue(magic, 2) != 0x5A4D) {
    if (ReadObjectHeader()) return;
  }
  if (ReadFile(0, dos_.data(), dos_.size()) < dos_.size()) {
    Fail({ProblemCode::kHeadersDosHeaderCut, {}});
    has_dos_ = size_ > 0;
    return;
  }
  has_dos_ = true;
  if (LeValue(&dos_[L::dos::e_magic], 2) != 0x5A4D) {
    Fail({ProblemCode::kHeadersNoMz, {}});
    return;
  }
  nt_offset_ = static_cast<uint32_t>(LeValue(&dos_[L::dos::e_lfanew], 4));
  uint8_t signature[4] = {};
  if (ReadFile(nt_offset_, signature, 4) < 4) {
    Fail({ProblemCode::kHeadersPeHeaderPastEnd, {}});
    return;
  }
  if (LeValue(signature, 4) != L::nt::kSignatureValue) {
    Fail({ProblemCode::kHeadersNoPeSignature, {}});
    return;
  }
  if (ReadFile(file_header_offset(), file_header_.data(), file_header_.size()) <
      file_header_.size()) {
    Fail({ProblemCode::kHeadersFileHeaderCut, {}});
    return;
  }
  has_file_header_ = true;
  namespace fh = L::file_header;
  machine_ = static_cast<uint16_t>(LeValue(&file_header_[fh::Machine], 2));
  timestamp_ = static_cast<uint32_t>(LeValue(&file_header_[fh::TimeDateStamp], 4));
  characteristics_ = static_cast<uint16_t>(LeValue(&file_header_[fh::Characteristics], 2));
  const auto optional_size =
      static_cast<uint32_t>(LeValue(&file_header_[fh::SizeOfOptionalHeader], 2));
  section_table_ = optional_header_offset() + optional_size;

  optional_.resize(optional_size);
  optional_.resize(ReadFile(optional_header_offset(), optional_.data(), optional_size));
  optional_magic_ = static_cast<uint16_t>(Optional(optional_, 0, 2));
  if (optional_.size() < 2) {
    Fail({ProblemCode::kHeadersNoOptionalHeader, {}});
    return;
  }
  if (optional_magic_ != L::optional_magic::kPe32 &&
      optional_magic_ != L::optional_magic::kPe32Plus) {
    Fail({ProblemCode::kHeadersOptionalMagic, {optional_magic_}});
    return;
  }
  pe32plus_ = optional_magic_ == L::optional_magic::kPe32Plus;
  is_pe_ = true;
  const uint32_t directories_at =
      pe32plus_ ? ReadOptionalFields<L::optional64>() : ReadOptionalFields<L::optional32>();
  // As many directories as NumberOfRvaAndSizes says, at most 16, and only
  // those that lie inside the optional header.
  const uint32_t count = std::min(rva_and_sizes_, L::data_directory::kCount);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = directories_at + i * L::data_directory::kSize;
    if (at + L::data_directory::kSize > optional_.size()) break;
    Directory d;
    d.entry_offset = optional_header_offset() + at;
    d.rva = Optional(optional_, at + L::data_directory::VirtualAddress, 4);
    d.size = Optional(optional_, at + L::data_directory::Size, 4);
    directories_.push_back(d);
  }
}

template <class OptionalLayout>
uint32_t Image::ReadOptionalFields() {
  using o = OptionalLayout;
  // ImageBase is as wide as an address: 4 bytes in PE32, 8 in PE32+.
  constexpr uint32_t kImageBaseWidth = L::FieldNamed(o::kFields, "ImageBase").width;
  entry_rva_ = Optional(optional_, o::AddressOfEntryPoint, 4);
  image_base_ = OptionalWide(optional_, o::ImageBase, kImageBaseWidth);
  section_alignment_ = Optional(optional_, o::SectionAlignment, 4);
  file_alignment_ = Optional(optional_, o::FileAlignment, 4);
  size_of_image_ = Optional(optional_, o::SizeOfImage, 4);
  size_of_headers_ = Optional(optional_, o::SizeOfHeaders, 4);
  checksum_ = Optional(optional_, o::CheckSum, 4);
  subsystem_ = static_cast<uint16_t>(Optional(optional_, o::Subsystem, 2));
  dll_characteristics_ = static_cast<uint16_t>(Optional(optional_, o::DllCharacteristics, 2));
  rva_and_sizes_ = Optional(optional_, o::NumberOfRvaAndSizes, 4);
  return o::DataDirectory;
}

// The loader's mapping, as the reader follows it:
// - The header region: RVAs below SizeOfHeaders (rounded up to FileAlignment,
//   and not reaching into the first section) are the file's bytes at the same
//   offsets.
// - A section starts at its VirtualAddress rounded down to SectionAlignment
//   (FileAlignment stands for a SectionAlignment below the 4 KiB page), and
//   spans VirtualSize (SizeOfRawData where VirtualSize is 0) rounded up to
//   SectionAlignment, cut where the next section starts.
// - Its file bytes start at PointerToRawData rounded down to 512 (when
//   FileAlignment is 512 or more; the loader ignores the low bits), for
//   SizeOfRawData rounded up to FileAlignment, no more than the section spans
//   and no further than the file's end. The rest of the section reads as zeros.
void Image::ReadSections() {
  namespace S = L::section;
  const uint32_t counted =
      static_cast<uint32_t>(LeValue(&file_header_[L::file_header::NumberOfSections], 2));
  const uint32_t count = std::min(counted, limits_.sections);
  sections_capped_ = counted - count;
  uint64_t section_alignment = section_alignment_;
  if (section_alignment < 0x1000) section_alignment = file_alignment_;
  const bool align_raw = file_alignment_ >= 0x200;
  for (uint32_t i = 0; i < count; ++i) {
    Section s;
    s.header_offset = section_table_ + uint64_t{i} * S::kSize;
    if (ReadFile(s.header_offset, s.header.data(), S::kSize) < S::kSize) {
      sections_past_end_ = count - i;
      break;
    }
    const uint8_t* h = s.header.data();
    const uint8_t* name_end = std::find(h + S::Name, h + S::Name + 8, 0);
    s.name.assign(reinterpret_cast<const char*>(h + S::Name), name_end - (h + S::Name));
    s.virtual_size = static_cast<uint32_t>(LeValue(h + S::VirtualSize, 4));
    s.virtual_address = static_cast<uint32_t>(LeValue(h + S::VirtualAddress, 4));
    s.raw_size = static_cast<uint32_t>(LeValue(h + S::SizeOfRawData, 4));
    s.raw_pointer = static_cast<uint32_t>(LeValue(h + S::PointerToRawData, 4));
    s.characteristics = static_cast<uint32_t>(LeValue(h + S::Characteristics, 4));
    s.map_rva = static_cast<uint32_t>(AlignDown(s.virtual_address, section_alignment));
    const uint64_t span = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
    s.map_size = AlignUp(span + (s.virtual_address - s.map_rva), section_alignment);
    s.map_offset = align_raw ? AlignDown(s.raw_pointer, 0x200) : s.raw_pointer;
    if (s.raw_size != 0) {
      uint64_t bytes = AlignUp(s.raw_size, std::max<uint64_t>(file_alignment_, 1));
      bytes = std::min(bytes, s.map_size);
      const auto file_size = static_cast<uint64_t>(size_);
      bytes = s.map_offset >= file_size ? 0 : std::min(bytes, file_size - s.map_offset);
      s.file_bytes = bytes;
    }
    sections_.push_back(std::move(s));
  }
  // A section's span ends where the next one (by address) starts.
  std::vector<Section*> by_rva;
  for (Section& s : sections_) by_rva.push_back(&s);
  std::stable_sort(by_rva.begin(), by_rva.end(),
                   [](const Section* a, const Section* b) { return a->map_rva < b->map_rva; });
  for (size_t i = 0; i + 1 < by_rva.size(); ++i) {
    Section& s = *by_rva[i];
    const uint64_t next = by_rva[i + 1]->map_rva;
    if (next > s.map_rva && s.map_rva + s.map_size > next) {
      s.map_size = next - s.map_rva;
      s.file_bytes = std::min(s.file_bytes, s.map_size);
    }
  }
  uint64_t headers = AlignUp(size_of_headers_, std::max<uint64_t>(file_alignment_, 1));
  for (const Section& s : sections_) {
    if (s.map_size != 0) headers = std::min<uint64_t>(headers, s.map_rva);
  }
  header_map_size_ = std::min<uint64_t>(headers, static_cast<uint64_t>(size_));
  IndexSections();
}

// A sweep over the ends of the sections' ranges: between two ends the same
// sections hold every RVA, and the first of them in table order is the one
// SectionIndexOf gives. O(n log n) for n sections, instead of a scan of the
// whole table for each RVA read.
void Image::IndexSections() {
  struct End {
    uint64_t at;
    int index;
    bool start;
  };
  std::vector<End> ends;
  ends.reserve(2 * sections_.size());
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (s.map_size == 0) continue;
    ends.push_back({s.map_rva, static_cast<int>(i), true});
    ends.push_back({s.map_rva + s.map_size, static_cast<int>(i), false});
  }
  std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.at < b.at; });
  std::set<int> holding;
  for (size_t k = 0; k < ends.size();) {
    const uint64_t at = ends[k].at;
    for (; k < ends.size() && ends[k].at == at; ++k) {
      if (ends[k].start) {
        holding.insert(ends[k].index);
      } else {
        holding.erase(ends[k].index);
      }
    }
    if (holding.empty() || k == ends.size()) continue;
    const int first = *holding.begin();
    if (!pieces_.empty() && pieces_.back().end == at && pieces_.back().index == first) {
      pieces_.back().end = ends[k].at;
    } else {
      pieces_.push_back({at, ends[k].at, first});
    }
  }
}

// Names "/123" of object files: the name is at that decimal offset in the COFF
// string table, which follows the symbol table (18 bytes a symbol).
void Image::ReadLongNames() {
  namespace fh = L::file_header;
  const uint64_t symbols = LeValue(&file_header_[fh::PointerToSymbolTable], 4);
  const uint64_t symbol_count = LeValue(&file_header_[fh::NumberOfSymbols], 4);
  if (symbols == 0) return;
  const uint64_t strings = symbols + symbol_count * 18;
  for (Section& s : sections_) {
    if (s.name.size() < 2 || s.name[0] != '/') continue;
    uint64_t at = 0;
    bool digits = true;
    for (size_t i = 1; i < s.name.size(); ++i) {
      if (s.name[i] < '0' || s.name[i] > '9') digits = false;
      at = at * 10 + static_cast<uint64_t>(s.name[i] - '0');
    }
    if (!digits) continue;
    std::string name;
    if (ReadFileString(strings + at, name, limits_.name_bytes)) {
      s.long_name = std::move(name);
    } else {
      s.long_name_capped = name.size() >= limits_.name_bytes;
    }
  }
}

std::optional<Directory> Image::directory(uint32_t index) const {
  if (index >= directories_.size()) return std::nullopt;
  const Directory& d = directories_[index];
  if (d.rva == 0 || (d.size == 0 && !ReadByAddress(index))) return std::nullopt;
  return d;
}

bool Image::ReadByAddress(uint32_t index) {
  return index == L::data_directory::kImport || index == L::data_directory::kResource ||
         index == L::data_directory::kTls;
}

const Section* Image::SectionOf(uint32_t rva) const {
  const int i = SectionIndexOf(rva);
  return i < 0 ? nullptr : &sections_[static_cast<size_t>(i)];
}

int Image::SectionIndexOf(uint32_t rva) const {
  const size_t last = last_piece_.load(std::memory_order_relaxed);
  if (last < pieces_.size()) {
    const Piece& p = pieces_[last];
    if (rva >= p.start && rva < p.end) return p.index;
  }
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), uint64_t{rva},
                                      [](uint64_t at, const Piece& p) { return at < p.start; });
  if (after == pieces_.begin()) return -1;
  const Piece& p = *(after - 1);
  if (rva >= p.end) return -1;
  last_piece_.store(static_cast<size_t>(after - 1 - pieces_.begin()), std::memory_order_relaxed);
  return p.index;
}

std::optional<Place> Image::Locate(uint32_t rva) const {
  if (const Section* s = SectionOf(rva)) {
    const uint64_t into = rva - s->map_rva;
    Place p;
    p.offset = s->map_offset + into;
    p.in_file = into < s->file_bytes ? s->file_bytes - into : 0;
    p.zeros = s->map_size - into - p.in_file;
    return p;
  }
  if (rva < header_map_size_) return Place{rva, header_map_size_ - rva, 0};
  return std::nullopt;
}

std::optional<Image::Run> Image::RunOf(uint32_t rva) const {
  // The pieces hold the sections' RVAs, each piece one section's; the header
  // region lies below every section.
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), uint64_t{rva},
                                      [](uint64_t at, const Piece& p) { return at < p.start; });
  if (after != pieces_.begin() && rva < (after - 1)->end) {
    return Run{(after - 1)->start, (after - 1)->end};
  }
  if (rva < header_map_size_) return Run{0, header_map_size_};
  return std::nullopt;
}

std::optional<uint64_t> Image::OffsetOf(uint32_t rva) const {
  const std::optional<Place> p = Locate(rva);
  if (!p || p->in_file == 0) return std::nullopt;
  return p->offset;
}

size_t Image::ReadRva(uint32_t rva, void* out, size_t count) const {
  if (count == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(out);
  const std::optional<Place> p = Locate(rva);
  if (!p) {
    std::memset(bytes, 0, count);
    return 0;
  }
  const size_t from_file = static_cast<size_t>(std::min<uint64_t>(count, p->in_file));
  const size_t got = ReadFile(p->offset, bytes, from_file);
  // Only what the file did not give is zeroed.
  std::memset(bytes + got, 0, count - got);
  if (got < from_file) return got;
  return static_cast<size_t>(std::min<uint64_t>(count, p->in_file + p->zeros));
}

bool Image::ReadString(uint32_t rva, std::string& out, size_t max) const {
  out.clear();
  const std::optional<Place> p = Locate(rva);
  if (!p) return false;
  if (p->in_file == 0) return p->zeros > 0;  // a zero byte: the empty string
  const size_t limit = static_cast<size_t>(std::min<uint64_t>(max, p->in_file));
  if (ReadFileString(p->offset, out, limit)) return true;
  // The file's bytes ended without a NUL: the zeros the loader maps after them end the string.
  return out.size() == p->in_file && p->zeros > 0 && out.size() < max;
}

bool Image::ReadFileString(uint64_t offset, std::string& out, size_t max) const {
  out.clear();
  char chunk[256];
  while (out.size() < max) {
    const size_t want = std::min(sizeof chunk, max - out.size());
    const size_t got = ReadFile(offset + out.size(), chunk, want);
    if (got == 0) return false;
    const char* nul = static_cast<const char*>(std::memchr(chunk, 0, got));
    if (nul != nullptr) {
      out.append(chunk, static_cast<size_t>(nul - chunk));
      return true;
    }
    out.append(chunk, got);
    if (got < want) return false;
  }
  return false;
}

uint64_t Image::ValueAt(uint32_t rva, uint32_t width) const {
  uint8_t bytes[8] = {};
  ReadRva(rva, bytes, width);
  return LeValue(bytes, width);
}

std::optional<uint32_t> Image::VaToRva(uint64_t va) const {
  if (va < image_base_ || va - image_base_ > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(va - image_base_);
}

}  // namespace tarvil::pe
