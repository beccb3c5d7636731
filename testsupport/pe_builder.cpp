/*
 * Composes a PE32 file in memory from a layout, without checking that the layout is consistent, so
 * malformed images can be built too. The import section is composed first, because its size feeds
 * a section header that counts towards the header size, file size and image size. Those sizes then
 * fix one zero-filled buffer, into which the DOS header, PE headers, section table and import
 * bytes are written in that order. Everything not written stays zero, including the raw data of
 * the caller's own sections.
 */
#include "pe_builder.h"

#include <algorithm>

namespace tarvil::testing {

namespace {

constexpr size_t kPeHeaderSize = 0xF8;  // signature, file header, PE32 optional header
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDescriptorSize = 20;

// Rounds up by division, so the alignment need not be a power of two: 0x201 at 0x200 gives 0x400,
// and 0x200 stays as it is. Zero alignment returns the value unchanged instead of dividing by
// zero.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  if (alignment == 0) return value;
  return (value + alignment - 1) / alignment * alignment;
}

// Only ever grows the buffer, with zeros, so existing bytes and a larger size are kept.
void EnsureSize(std::vector<uint8_t>& bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size, 0);
}

void PutName(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
  EnsureSize(bytes, offset + text.size() + 1);
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  bytes[offset + text.size()] = 0;
}

// The contents of the import section, laid out from its start: the descriptor
// table (ended by a zero descriptor), then per library its lookup array and
// address table (each ended by a zero entry), then the hint/name entries, then
// the library names. RVAs are computed from the section's RVA.
std::vector<uint8_t> BuildIdata(const std::vector<ImportLayout>& imports, uint32_t rva) {
  std::vector<uint8_t> data;
  // The one extra descriptor is the zero terminator, so a single library starts its arrays at
  // offset 40.
  size_t offset = (imports.size() + 1) * kDescriptorSize;

  // Offsets are all assigned before anything is written, since descriptors and array entries point
  // forward to data placed later. One library with two functions gets its lookup array at 40, its
  // address table at 52 and its first hint/name entry at 64.
  std::vector<size_t> lookup_at(imports.size());
  std::vector<size_t> address_at(imports.size());
  for (size_t i = 0; i < imports.size(); ++i) {
    const size_t entries = imports[i].functions.size() + 1;
    lookup_at[i] = offset;
    offset += entries * 4;
    address_at[i] = offset;
    offset += entries * 4;
  }

  std::vector<std::vector<size_t>> hint_name_at(imports.size());
  for (size_t i = 0; i < imports.size(); ++i) {
    for (const auto& function : imports[i].functions) {
      hint_name_at[i].push_back(offset);
      // Two bytes of hint, the name and its NUL: a four-letter name takes 7 bytes, which the next
      // line pads to 8.
      offset += 2 + function.second.size() + 1;
      offset += offset & 1;  // hint/name entries start at even offsets
    }
  }

  std::vector<size_t> library_at(imports.size());
  for (size_t i = 0; i < imports.size(); ++i) {
    library_at[i] = offset;
    offset += imports[i].library.size() + 1;
  }
  // This zero fill also provides the terminating descriptor and the zero entry ending each array;
  // the loops below never write them.
  EnsureSize(data, offset);

  for (size_t i = 0; i < imports.size(); ++i) {
    const size_t descriptor = i * kDescriptorSize;
    Put32(data, descriptor + 0, rva + static_cast<uint32_t>(lookup_at[i]));    // OriginalFirstThunk
    Put32(data, descriptor + 4, 0);                                            // TimeDateStamp
    Put32(data, descriptor + 8, 0);                                            // ForwarderChain
    Put32(data, descriptor + 12, rva + static_cast<uint32_t>(library_at[i]));  // Name
    Put32(data, descriptor + 16, rva + static_cast<uint32_t>(address_at[i]));  // FirstThunk
    const auto& functions = imports[i].functions;
    for (size_t k = 0; k < functions.size(); ++k) {
      const uint32_t entry = rva + static_cast<uint32_t>(hint_name_at[i][k]);
      // Both arrays start out with the same hint/name RVA. A loader overwrites the address table
      // with function addresses, while the lookup array keeps the names.
      Put32(data, lookup_at[i] + 4 * k, entry);
      Put32(data, address_at[i] + 4 * k, entry);
      Put16(data, hint_name_at[i][k], functions[k].first);
      PutName(data, hint_name_at[i][k] + 2, functions[k].second);
    }
    PutName(data, library_at[i], imports[i].library);
  }
  return data;
}

}  // namespace

std::vector<uint8_t> BuildPe(const PeLayout& layout) {
  // A copy, so that the import section can be appended without touching the caller's layout.
  std::vector<SectionLayout> sections = layout.sections;
  std::vector<uint8_t> idata;
  if (!layout.imports.empty()) {
    idata = BuildIdata(layout.imports, layout.idata_rva);
    SectionLayout section;
    section.name = ".idata";
    section.virtual_size = static_cast<uint32_t>(idata.size());
    section.virtual_address = layout.idata_rva;
    // The virtual size stays exact while the raw size is padded: 0x64 bytes of imports take 0x200
    // in the file at the default alignment.
    section.size_of_raw_data = AlignUp(static_cast<uint32_t>(idata.size()), layout.file_alignment);
    section.pointer_to_raw_data = layout.idata_file_offset;
    section.characteristics = 0xC0000040;  // initialized data, readable, writable
    sections.push_back(section);
  }

  const size_t pe = layout.e_lfanew;
  // The table's place depends on e_lfanew alone; a different size_of_optional_header changes only
  // the stored field. With the defaults it starts at 0x178, and two sections end the headers at
  // 0x1C8, which rounds up to 0x200.
  const size_t table = pe + kPeHeaderSize;
  const size_t headers_end = table + sections.size() * kSectionHeaderSize;
  const uint32_t size_of_headers =
      AlignUp(static_cast<uint32_t>(headers_end), layout.file_alignment);

  size_t file_size = std::max<size_t>(headers_end, 0x40);
  uint32_t size_of_image = AlignUp(size_of_headers, layout.section_alignment);
  for (const auto& section : sections) {
    file_size = std::max<size_t>(
        file_size, size_t{section.pointer_to_raw_data} + size_t{section.size_of_raw_data});
    // The larger of the two sizes counts, so a section with no virtual size still takes up room in
    // the image. An address of 0x3000 with 0x64 virtual and 0x200 raw bytes ends at 0x3200, giving
    // an image size of 0x4000.
    const uint32_t virtual_size = std::max(section.virtual_size, section.size_of_raw_data);
    size_of_image = std::max(
        size_of_image, AlignUp(section.virtual_address + virtual_size, layout.section_alignment));
  }
  std::vector<uint8_t> bytes(file_size, 0);

  // DOS header: only the signature and e_lfanew matter to a loader.
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put16(bytes, 0x02, 0x90);    // e_cblp
  Put16(bytes, 0x04, 3);       // e_cp
  Put16(bytes, 0x08, 4);       // e_cparhdr
  Put16(bytes, 0x0C, 0xFFFF);  // e_maxalloc
  Put16(bytes, 0x10, 0xB8);    // e_sp
  Put16(bytes, 0x18, 0x40);    // e_lfarlc
  Put32(bytes, 0x3C, layout.e_lfanew);

  // Signature and file header.
  EnsureSize(bytes, table);
  // Written after the DOS header, so with an e_lfanew below 0x40 the PE headers overlay the DOS
  // fields they meet.
  bytes[pe + 0] = 'P';
  bytes[pe + 1] = 'E';
  bytes[pe + 2] = 0;
  bytes[pe + 3] = 0;
  const size_t file_header = pe + 4;
  // An override changes only the count stored in the file header; the table still receives every
  // section, and the sizes still include them all.
  const uint16_t number_of_sections = layout.number_of_sections >= 0
                                          ? static_cast<uint16_t>(layout.number_of_sections)
                                          : static_cast<uint16_t>(sections.size());
  Put16(bytes, file_header + 0, layout.machine);
  Put16(bytes, file_header + 2, number_of_sections);
  Put32(bytes, file_header + 4, layout.time_date_stamp);
  Put32(bytes, file_header + 8, 0);   // PointerToSymbolTable
  Put32(bytes, file_header + 12, 0);  // NumberOfSymbols
  Put16(bytes, file_header + 16, layout.size_of_optional_header);
  Put16(bytes, file_header + 18, layout.characteristics);

  // PE32 optional header.
  const size_t optional = file_header + 20;
  uint32_t size_of_code = 0;
  uint32_t size_of_initialized_data = 0;
  uint32_t base_of_code = 0;
  uint32_t base_of_data = 0;
  for (const auto& section : sections) {
    // 0x20 marks code and 0x40 initialized data; a section with both flags counts in both sums.
    // Each base comes from the first matching section, and stays 0 when there is none.
    if (section.characteristics & 0x20) {
      size_of_code += section.size_of_raw_data;
      if (base_of_code == 0) base_of_code = section.virtual_address;
    }
    if (section.characteristics & 0x40) {
      size_of_initialized_data += section.size_of_raw_data;
      if (base_of_data == 0) base_of_data = section.virtual_address;
    }
  }
  // Another magic changes this field only; the fields after it keep their PE32 offsets and widths.
  Put16(bytes, optional + 0, layout.optional_magic);
  bytes[optional + 2] = 2;  // MajorLinkerVersion
  bytes[optional + 3] = 38;
  Put32(bytes, optional + 4, size_of_code);
  Put32(bytes, optional + 8, size_of_initialized_data);
  Put32(bytes, optional + 12, 0);             // SizeOfUninitializedData
  // Execution would start at the first byte of the first code section, as the layout has no entry
  // point of its own.
  Put32(bytes, optional + 16, base_of_code);  // AddressOfEntryPoint
  Put32(bytes, optional + 20, base_of_code);
  Put32(bytes, optional + 24, base_of_data);
  Put32(bytes, optional + 28, layout.image_base);
  Put32(bytes, optional + 32, layout.section_alignment);
  Put32(bytes, optional + 36, layout.file_alignment);
  Put16(bytes, optional + 40, 4);  // MajorOperatingSystemVersion
  Put16(bytes, optional + 42, 0);
  Put16(bytes, optional + 44, 0);  // MajorImageVersion
  Put16(bytes, optional + 46, 0);
  Put16(bytes, optional + 48, 4);  // MajorSubsystemVersion
  Put16(bytes, optional + 50, 0);
  Put32(bytes, optional + 52, 0);  // Win32VersionValue
  Put32(bytes, optional + 56, size_of_image);
  Put32(bytes, optional + 60, size_of_headers);
  Put32(bytes, optional + 64, 0);         // CheckSum
  Put16(bytes, optional + 68, 3);         // Subsystem: console
  Put16(bytes, optional + 70, 0);         // DllCharacteristics
  Put32(bytes, optional + 72, 0x200000);  // SizeOfStackReserve
  Put32(bytes, optional + 76, 0x1000);    // SizeOfStackCommit
  Put32(bytes, optional + 80, 0x100000);  // SizeOfHeapReserve
  Put32(bytes, optional + 84, 0x1000);    // SizeOfHeapCommit
  Put32(bytes, optional + 88, 0);         // LoaderFlags
  Put32(bytes, optional + 92, 16);        // NumberOfRvaAndSizes
  const size_t directories = optional + 96;
  // Entry 1 of the directories, at 8 bytes each, is the import table. Its size covers the
  // descriptors and their terminator only, not the whole section: two libraries give 60. The other
  // entries stay zero.
  if (!layout.imports.empty()) {
    Put32(bytes, directories + 8, layout.idata_rva);
    Put32(bytes, directories + 12,
          static_cast<uint32_t>((layout.imports.size() + 1) * kDescriptorSize));
  }

  // Section table.
  for (size_t i = 0; i < sections.size(); ++i) {
    const auto& section = sections[i];
    const size_t header = table + i * kSectionHeaderSize;
    // Longer names are cut at 8 bytes, and a name of exactly 8 has no NUL, as the format allows.
    for (size_t k = 0; k < 8 && k < section.name.size(); ++k) {
      bytes[header + k] = static_cast<uint8_t>(section.name[k]);
    }
    Put32(bytes, header + 8, section.virtual_size);
    Put32(bytes, header + 12, section.virtual_address);
    Put32(bytes, header + 16, section.size_of_raw_data);
    Put32(bytes, header + 20, section.pointer_to_raw_data);
    // Bytes 24 to 35 of the header, for relocations and line numbers, are left zero.
    Put32(bytes, header + 36, section.characteristics);
  }

  // Copied last, so the import bytes win wherever their file range overlaps something written
  // earlier.
  if (!idata.empty()) {
    EnsureSize(bytes, layout.idata_file_offset + idata.size());
    std::copy(idata.begin(), idata.end(), bytes.begin() + layout.idata_file_offset);
  }
  return bytes;
}

// Grows the buffer when the value would end past it, so patching beyond the end extends the image
// with zeros. 0x014C is stored as 4C 01.
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  EnsureSize(bytes, offset + 2);
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  EnsureSize(bytes, offset + 4);
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace tarvil::testing
