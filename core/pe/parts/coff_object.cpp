#include "pe/parts/coff_object.h"

#include <algorithm>
#include <cstring>

#include "pe/layout/coff.h"

namespace tarvil::pe {

namespace L = layout;

namespace {

// How many records of size bytes lie in the file from offset up to end.
uint64_t RecordsHeld(uint64_t offset, uint64_t end, uint64_t size) {
  return offset >= end ? 0 : (end - offset) / size;
}

// Hands take each of count records of size bytes from offset in the file,
// with its offset, read a chunk of records at a time.
template <class Take>
void ForEachRecord(const Image& image, uint64_t offset, uint64_t count, uint64_t size, Take take) {
  constexpr uint64_t kChunk = 4096;
  std::vector<uint8_t> bytes(std::min(kChunk, count) * size);
  for (uint64_t first = 0; first < count; first += kChunk) {
    const uint64_t n = std::min(kChunk, count - first);
    const uint64_t at = offset + first * size;
    image.ReadFile(at, bytes.data(), n * size);
    for (uint64_t i = 0; i < n; ++i) take(bytes.data() + i * size, at + i * size);
  }
}

}  // namespace

void CoffObject::Read(const Image& image, uint64_t base, uint64_t size, bool bigobj) {
  image_ = &image;
  bigobj_ = bigobj;
  base_ = base;
  const auto file_size = static_cast<uint64_t>(image.file_size());
  end_ = base >= file_size ? base : std::min(file_size, base + std::min(size, file_size - base));
  header_.resize(bigobj ? L::bigobj::kSize : L::file_header::kSize);
  if (end_ - base < header_.size() ||
      image.ReadFile(base, header_.data(), header_.size()) < header_.size()) {
    problems_.push_back({ProblemCode::kCoffHeaderCut, {base}});
    header_.clear();
    return;
  }
  const uint8_t* h = header_.data();
  uint64_t sections = 0;
  uint64_t table = 0;
  uint64_t pointer = 0;
  uint64_t count = 0;
  if (bigobj) {
    namespace B = L::bigobj;
    machine_ = static_cast<uint16_t>(LeValue(h + B::Machine, 2));
    sections = LeValue(h + B::NumberOfSections, 4);
    pointer = LeValue(h + B::PointerToSymbolTable, 4);
    count = LeValue(h + B::NumberOfSymbols, 4);
    table = base + B::kSize;
    symbol_size_ = L::symbol::kBigSize;
  } else {
    namespace F = L::file_header;
    machine_ = static_cast<uint16_t>(LeValue(h + F::Machine, 2));
    sections = LeValue(h + F::NumberOfSections, 2);
    pointer = LeValue(h + F::PointerToSymbolTable, 4);
    count = LeValue(h + F::NumberOfSymbols, 4);
    table = base + F::kSize + LeValue(h + F::SizeOfOptionalHeader, 2);
  }
  if (pointer != 0) ReadSymbolsAt(base + pointer, count);
  ReadSections(table, sections);
}

void CoffObject::ReadSymbolTable(const Image& image, uint64_t pointer, uint64_t count) {
  image_ = &image;
  base_ = 0;
  end_ = static_cast<uint64_t>(image.file_size());
  ReadSymbolsAt(pointer, count);
}

void CoffObject::ReadSections(uint64_t table, uint64_t count) {
  namespace S = L::section;
  const Limits& limits = image_->limits();
  const uint64_t held = RecordsHeld(table, end_, S::kSize);
  if (count > held) {
    problems_.push_back({ProblemCode::kCoffSectionsPastEnd, {count, held}});
  }
  const uint64_t read = std::min<uint64_t>({count, held, limits.sections});
  sections_left_out_ = std::min(count, held) - read;
  sections_.reserve(read);
  for (uint64_t i = 0; i < read; ++i) {
    CoffSection s;
    s.header_offset = table + i * S::kSize;
    s.header.resize(S::kSize);
    image_->ReadFile(s.header_offset, s.header.data(), S::kSize);
    const uint8_t* h = s.header.data();
    const uint8_t* name_end = std::find(h + S::Name, h + S::Name + 8, 0);
    s.name.assign(reinterpret_cast<const char*>(h + S::Name), name_end - (h + S::Name));
    if (s.name.size() >= 2 && s.name[0] == '/' &&
        std::all_of(s.name.begin() + 1, s.name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      s.long_name = StringAt(std::stoull(s.name.substr(1)));
    }
    s.virtual_size = static_cast<uint32_t>(LeValue(h + S::VirtualSize, 4));
    s.virtual_address = static_cast<uint32_t>(LeValue(h + S::VirtualAddress, 4));
    s.raw_size = static_cast<uint32_t>(LeValue(h + S::SizeOfRawData, 4));
    s.raw_pointer = static_cast<uint32_t>(LeValue(h + S::PointerToRawData, 4));
    s.characteristics = static_cast<uint32_t>(LeValue(h + S::Characteristics, 4));
    const uint64_t relocations_at = LeValue(h + S::PointerToRelocations, 4);
    uint64_t relocations = LeValue(h + S::NumberOfRelocations, 2);
    s.relocations_offset = base_ + relocations_at;
    if (relocations_at != 0 && relocations == 0xFFFF &&
        (s.characteristics & L::relocation::kOverflowFlag) != 0) {
      // The first record holds the count, itself among them.
      uint8_t first[4] = {};
      if (image_->ReadFile(s.relocations_offset, first, 4) == 4) {
        relocations = std::max<uint64_t>(LeValue(first, 4), 1) - 1;
        s.relocations_offset += L::relocation::kSize;
      }
    }
    if (relocations_at == 0) relocations = 0;
    const uint64_t relocations_held = RecordsHeld(s.relocations_offset, end_, L::relocation::kSize);
    if (relocations > relocations_held) {
      problems_.push_back(
          {ProblemCode::kCoffRelocationsPastEnd, {i + 1, relocations, relocations_held}});
      relocations = relocations_held;
    }
    s.relocations = std::min<uint64_t>(relocations, limits.coff_relocations);
    s.relocations_left_out = relocations - s.relocations;
    const uint64_t lines_at = LeValue(h + S::PointerToLinenumbers, 4);
    uint64_t lines = lines_at == 0 ? 0 : LeValue(h + S::NumberOfLinenumbers, 2);
    s.lines_offset = base_ + lines_at;
    const uint64_t lines_held = RecordsHeld(s.lines_offset, end_, L::linenumber::kSize);
    if (lines > lines_held) {
      problems_.push_back({ProblemCode::kCoffLinesPastEnd, {i + 1, lines, lines_held}});
      lines = lines_held;
    }
    s.lines = std::min<uint64_t>(lines, limits.coff_relocations);
    s.lines_left_out = lines - s.lines;
    sections_.push_back(std::move(s));
  }
}

void CoffObject::ReadSymbolsAt(uint64_t offset, uint64_t count) {
  const Limits& limits = image_->limits();
  symbols_offset_ = offset;
  symbols_counted_ = count;
  const uint64_t held = RecordsHeld(offset, end_, symbol_size_);
  if (count > held) problems_.push_back({ProblemCode::kCoffSymbolsPastEnd, {count, held}});
  const uint64_t whole = std::min(count, held);
  symbols_ = std::min<uint64_t>(whole, limits.coff_symbols);
  symbols_left_out_ = whole - symbols_;
  // The string table follows the records the header counts.
  strings_offset_ = offset + count * symbol_size_;
  uint8_t size[4] = {};
  if (strings_offset_ + 4 <= end_ && image_->ReadFile(strings_offset_, size, 4) == 4) {
    has_strings_ = true;
    strings_size_ = static_cast<uint32_t>(LeValue(size, 4));
    strings_held_ = std::min<uint64_t>(strings_size_, end_ - strings_offset_);
    if (strings_size_ > strings_held_) {
      problems_.push_back({ProblemCode::kCoffStringsPastEnd, {strings_size_, strings_held_}});
    }
  }
  // Only the last symbol's auxiliary records can run off the table: the walk
  // finds which record is the last symbol's.
  constexpr uint64_t kChunk = 4096;
  std::vector<uint8_t> bytes(kChunk * symbol_size_);
  const uint32_t aux_at = L::symbol::SectionNumber + (symbol_size_ == L::symbol::kBigSize ? 4 : 2) +
                          L::symbol::kNumberOfAuxSymbols;
  uint64_t next = 0;
  for (uint64_t first = 0; first < symbols_; first += kChunk) {
    const uint64_t n = std::min(kChunk, symbols_ - first);
    image_->ReadFile(offset + first * symbol_size_, bytes.data(), n * symbol_size_);
    for (; next < first + n;) {
      const uint64_t aux = bytes[(next - first) * symbol_size_ + aux_at];
      if (next + 1 + aux > whole) {
        problems_.push_back({ProblemCode::kCoffAuxPastTable, {next, aux, whole - next - 1}});
      }
      next += 1 + aux;
    }
  }
}

std::optional<std::string> CoffObject::StringAt(uint64_t at) const {
  if (!has_strings_ || at < 4 || at >= strings_held_) return std::nullopt;
  const uint64_t room = strings_held_ - at;
  std::string out;
  const size_t max = static_cast<size_t>(std::min<uint64_t>(room, image_->limits().name_bytes));
  if (!image_->ReadFileString(strings_offset_ + at, out, max)) return std::nullopt;
  return out;
}

void CoffObject::FillSymbol(const uint8_t* record, uint64_t index, CoffSymbol& out) const {
  namespace Y = L::symbol;
  out.index = index;
  out.offset = symbols_offset_ + index * symbol_size_;
  if (LeValue(record + Y::Name, 4) == 0) {
    out.name = StringAt(LeValue(record + Y::Name + 4, 4)).value_or(std::string());
  } else {
    const uint8_t* end = std::find(record + Y::Name, record + Y::Name + 8, 0);
    out.name.assign(reinterpret_cast<const char*>(record + Y::Name), end - (record + Y::Name));
  }
  out.value = static_cast<uint32_t>(LeValue(record + Y::Value, 4));
  uint32_t after = Y::SectionNumber;
  if (symbol_size_ == Y::kBigSize) {
    out.section = static_cast<int32_t>(static_cast<uint32_t>(LeValue(record + after, 4)));
    after += 4;
  } else {
    out.section = static_cast<int16_t>(static_cast<uint16_t>(LeValue(record + after, 2)));
    after += 2;
  }
  out.type = static_cast<uint16_t>(LeValue(record + after + Y::kType, 2));
  out.storage_class = record[after + Y::kStorageClass];
  out.aux_count = record[after + Y::kNumberOfAuxSymbols];
}

void CoffObject::ForEachSymbol(const std::function<void(const CoffSymbol&)>& take) const {
  if (symbols_ == 0) return;
  constexpr uint64_t kChunk = 1024;
  std::vector<uint8_t> bytes;
  uint64_t first = 0;  // the first record in bytes
  uint64_t held = 0;   // records in bytes
  CoffSymbol s;
  for (uint64_t i = 0; i < symbols_;) {
    // The symbol's record and its auxiliary records, as many as the table holds.
    const uint64_t want = std::min<uint64_t>(symbols_ - i, 256);
    if (i < first || i + want > first + held) {
      first = i;
      held = std::min(symbols_ - i, std::max(kChunk, want));
      bytes.resize(held * symbol_size_);
      image_->ReadFile(symbols_offset_ + first * symbol_size_, bytes.data(), bytes.size());
    }
    const uint8_t* record = bytes.data() + (i - first) * symbol_size_;
    FillSymbol(record, i, s);
    const uint64_t aux = std::min<uint64_t>(s.aux_count, symbols_ - i - 1);
    s.aux.assign(record + symbol_size_, record + symbol_size_ + aux * symbol_size_);
    take(s);
    i += 1 + aux;
    if (aux < s.aux_count) break;
  }
}

std::optional<CoffSymbol> CoffObject::SymbolAt(uint64_t index) const {
  if (index >= symbols_) return std::nullopt;
  uint8_t record[L::symbol::kBigSize] = {};
  image_->ReadFile(symbols_offset_ + index * symbol_size_, record, symbol_size_);
  CoffSymbol s;
  FillSymbol(record, index, s);
  return s;
}

void CoffObject::ForEachRelocation(size_t section,
                                   const std::function<void(const CoffRelocation&)>& take) const {
  namespace R = L::relocation;
  const CoffSection& s = sections_[section];
  CoffRelocation r;
  ForEachRecord(*image_, s.relocations_offset, s.relocations, R::kSize,
                [&](const uint8_t* e, uint64_t at) {
                  r.offset = at;
                  r.address = static_cast<uint32_t>(LeValue(e + R::VirtualAddress, 4));
                  r.symbol = static_cast<uint32_t>(LeValue(e + R::SymbolTableIndex, 4));
                  r.type = static_cast<uint16_t>(LeValue(e + R::Type, 2));
                  take(r);
                });
}

void CoffObject::ForEachLine(size_t section,
                             const std::function<void(const CoffLine&)>& take) const {
  namespace N = L::linenumber;
  const CoffSection& s = sections_[section];
  CoffLine l;
  ForEachRecord(*image_, s.lines_offset, s.lines, N::kSize, [&](const uint8_t* e, uint64_t at) {
    l.offset = at;
    l.address = static_cast<uint32_t>(LeValue(e + N::Address, 4));
    l.line = static_cast<uint16_t>(LeValue(e + N::Linenumber, 2));
    take(l);
  });
}

uint64_t CoffObject::ForEachString(
    const std::function<void(uint64_t at, const std::string&)>& take) const {
  if (!has_strings_ || strings_held_ <= 4) return 0;
  const uint64_t cap = image_->limits().coff_strings;
  const size_t longest = image_->limits().name_bytes;
  uint64_t listed = 0;
  uint64_t left_out = 0;
  std::string text;
  uint64_t start = 4;
  char chunk[65536];
  for (uint64_t at = 4; at < strings_held_;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, strings_held_ - at));
    const size_t got = image_->ReadFile(strings_offset_ + at, chunk, want);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (chunk[i] != 0) {
        if (text.size() < longest) text += chunk[i];
        continue;
      }
      if (listed < cap) {
        take(start, text);
        ++listed;
      } else {
        ++left_out;
      }
      text.clear();
      start = at + i + 1;
    }
    at += got;
  }
  return left_out;
}

}  // namespace tarvil::pe
