#include "image_builder.h"

#include <algorithm>
#include <cstring>

namespace tarvil::testing {

namespace {

uint32_t AlignUp(uint64_t v, uint32_t a) {
  return a == 0 ? static_cast<uint32_t>(v) : static_cast<uint32_t>((v + a - 1) / a * a);
}

void Put(std::vector<uint8_t>& out, size_t at, uint64_t v, int width) {
  if (out.size() < at + static_cast<size_t>(width)) out.resize(at + static_cast<size_t>(width));
  for (int i = 0; i < width; ++i)
    out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t PeOffset(const ImageLayout& l) {
  return AlignUp(64 + l.stub.size(), 8);
}

uint32_t OptionalSize(const ImageLayout& l) {
  return (l.pe32plus ? 0x70u : 0x60u) + 8 * l.number_of_rva_and_sizes;
}

uint32_t HeadersEnd(const ImageLayout& l) {
  return PeOffset(l) + 24 + OptionalSize(l) + 40 * static_cast<uint32_t>(l.sections.size());
}

// The raw pointer and size of each section as BuildImage lays them out.
std::vector<std::pair<uint32_t, uint32_t>> RawPlaces(const ImageLayout& l) {
  std::vector<std::pair<uint32_t, uint32_t>> places;
  uint32_t at = AlignUp(HeadersEnd(l), l.file_alignment);
  for (const ImageSection& s : l.sections) {
    const uint32_t size = s.raw_size >= 0 ? static_cast<uint32_t>(s.raw_size)
                                          : AlignUp(s.data.size(), l.file_alignment);
    const uint32_t pointer = s.raw_pointer != 0 ? s.raw_pointer : (size == 0 ? 0 : at);
    places.emplace_back(pointer, size);
    if (s.raw_pointer == 0) at += AlignUp(size, l.file_alignment);
  }
  return places;
}

}  // namespace

uint32_t SectionBytes::U8(uint8_t v) {
  const uint32_t at = Here();
  bytes_.push_back(v);
  return at;
}
uint32_t SectionBytes::U16(uint16_t v) {
  const uint32_t at = Here();
  Put(bytes_, bytes_.size(), v, 2);
  return at;
}
uint32_t SectionBytes::U32(uint32_t v) {
  const uint32_t at = Here();
  Put(bytes_, bytes_.size(), v, 4);
  return at;
}
uint32_t SectionBytes::U64(uint64_t v) {
  const uint32_t at = Here();
  Put(bytes_, bytes_.size(), v, 8);
  return at;
}
uint32_t SectionBytes::Bytes(const std::vector<uint8_t>& v) {
  const uint32_t at = Here();
  bytes_.insert(bytes_.end(), v.begin(), v.end());
  return at;
}
uint32_t SectionBytes::Zeros(size_t count) {
  const uint32_t at = Here();
  bytes_.resize(bytes_.size() + count);
  return at;
}
uint32_t SectionBytes::String(std::string_view text) {
  const uint32_t at = Here();
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return at;
}
uint32_t SectionBytes::Utf16(std::string_view ascii, bool terminated) {
  const uint32_t at = Here();
  for (char c : ascii) U16(static_cast<uint8_t>(c));
  if (terminated) U16(0);
  return at;
}
void SectionBytes::Align(uint32_t alignment) {
  while (bytes_.size() % alignment != 0) bytes_.push_back(0);
}
void SectionBytes::Set16(uint32_t at, uint16_t v) {
  Put(bytes_, at - rva_, v, 2);
}
void SectionBytes::Set32(uint32_t at, uint32_t v) {
  Put(bytes_, at - rva_, v, 4);
}
void SectionBytes::Set64(uint32_t at, uint64_t v) {
  Put(bytes_, at - rva_, v, 8);
}

size_t OverlayOffset(const ImageLayout& l) {
  size_t end = AlignUp(HeadersEnd(l), l.file_alignment);
  for (const auto& [pointer, size] : RawPlaces(l)) {
    if (size != 0) end = std::max<size_t>(end, size_t{pointer} + size);
  }
  return end;
}

std::vector<uint8_t> BuildImage(const ImageLayout& l) {
  std::vector<uint8_t> out(64);
  out[0] = 'M';
  out[1] = 'Z';
  const uint32_t pe = PeOffset(l);
  Put(out, 0x3C, pe, 4);
  out.insert(out.end(), l.stub.begin(), l.stub.end());
  out.resize(pe);
  Put(out, pe, 0x00004550, 4);
  const uint32_t fh = pe + 4;
  Put(out, fh + 0, l.machine != 0 ? l.machine : (l.pe32plus ? 0x8664 : 0x14C), 2);
  Put(out, fh + 2,
      l.number_of_sections >= 0 ? static_cast<uint32_t>(l.number_of_sections) : l.sections.size(),
      2);
  Put(out, fh + 4, l.timestamp, 4);
  Put(out, fh + 8, l.pointer_to_symbol_table, 4);
  Put(out, fh + 12, l.number_of_symbols, 4);
  Put(out, fh + 16, OptionalSize(l), 2);
  Put(out, fh + 18, l.characteristics, 2);
  const uint32_t opt = pe + 24;
  uint32_t image_end = AlignUp(HeadersEnd(l), l.section_alignment);
  for (const ImageSection& s : l.sections) {
    const uint32_t vsize =
        s.virtual_size != 0 ? s.virtual_size : static_cast<uint32_t>(s.data.size());
    image_end = std::max(image_end, AlignUp(uint64_t{s.rva} + vsize, l.section_alignment));
  }
  Put(out, opt + 0, l.pe32plus ? 0x20B : 0x10B, 2);
  out[opt + 2] = 14;
  Put(out, opt + 0x10, l.entry_rva, 4);
  if (l.pe32plus) {
    Put(out, opt + 0x18, l.image_base, 8);
  } else {
    Put(out, opt + 0x1C, l.image_base, 4);
  }
  Put(out, opt + 0x20, l.section_alignment, 4);
  Put(out, opt + 0x24, l.file_alignment, 4);
  Put(out, opt + 0x28, 6, 2);
  Put(out, opt + 0x30, 6, 2);
  Put(out, opt + 0x38, image_end, 4);
  Put(out, opt + 0x3C, AlignUp(HeadersEnd(l), l.file_alignment), 4);
  Put(out, opt + 0x40, l.checksum, 4);
  Put(out, opt + 0x44, l.subsystem, 2);
  Put(out, opt + 0x46, l.dll_characteristics, 2);
  const uint32_t count_at = l.pe32plus ? 0x6C : 0x5C;
  Put(out, opt + count_at, l.number_of_rva_and_sizes, 4);
  for (uint32_t i = 0; i < l.number_of_rva_and_sizes && i < 16; ++i) {
    Put(out, opt + count_at + 4 + 8 * i, l.directories[i].first, 4);
    Put(out, opt + count_at + 8 + 8 * i, l.directories[i].second, 4);
  }
  out.resize(opt + OptionalSize(l));
  const auto places = RawPlaces(l);
  for (size_t i = 0; i < l.sections.size(); ++i) {
    const ImageSection& s = l.sections[i];
    const size_t h = out.size();
    out.resize(h + 40);
    std::memcpy(out.data() + h, s.name.data(), std::min<size_t>(8, s.name.size()));
    Put(out, h + 8, s.virtual_size != 0 ? s.virtual_size : s.data.size(), 4);
    Put(out, h + 12, s.rva, 4);
    Put(out, h + 16, places[i].second, 4);
    Put(out, h + 20, places[i].first, 4);
    Put(out, h + 36, s.characteristics, 4);
  }
  out.resize(std::max<size_t>(out.size(), AlignUp(HeadersEnd(l), l.file_alignment)));
  for (size_t i = 0; i < l.sections.size(); ++i) {
    const auto [pointer, size] = places[i];
    if (size == 0 || pointer == 0) continue;
    if (out.size() < size_t{pointer} + size) out.resize(size_t{pointer} + size);
    // A section of no bytes (raw size given alone) leaves zeros; memcpy takes no null source.
    if (l.sections[i].data.empty()) continue;
    std::memcpy(out.data() + pointer, l.sections[i].data.data(),
                std::min<size_t>(size, l.sections[i].data.size()));
  }
  out.resize(OverlayOffset(l));
  out.insert(out.end(), l.overlay.begin(), l.overlay.end());
  return out;
}

}  // namespace tarvil::testing
