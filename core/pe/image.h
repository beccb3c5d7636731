// The file as the loader maps it: its headers read and checked, its sections,
// its data directories, and the mapping from an RVA to the bytes behind it.
// Reads go through Stream::ReadAt, so the read position and the record copies
// of the form's views stay as they were.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file/stream.h"
#include "pe/bytes.h"
#include "pe/layout/headers.h"
#include "pe/problem.h"

namespace tarvil::pe {

// Caps on what the reader lists, so that a hostile file cannot ask for
// billions of rows or loop: each list stops at its cap, and its node's last row
// says how many entries were left out.
struct Limits {
  uint32_t sections = 65'535;             // all NumberOfSections can count, as the loader maps
  uint32_t import_dlls = 10'000;          // descriptors of one import table
  uint32_t import_functions = 2'000'000;  // functions of all import tables together
  uint32_t export_functions = 1'000'000;  // entries of the export address table
  uint32_t export_names = 1'000'000;
  uint32_t resource_entries = 100'000;  // directory entries of the whole resource tree
  uint32_t resource_depth = 8;          // directories below the root on one path

  // The resources' names together, the version resource's strings, a manifest's text.
  uint32_t resource_name_bytes = 4 << 20;  // bytes of all the resource tree's names
  uint32_t version_strings = 10'000;       // strings of all the version resource's tables
  uint32_t manifest_bytes = 65'536;        // the longest manifest shown as text
  uint32_t resource_items = 4096;          // items of one decoded resource (a menu's, a table's)

  uint32_t relocation_entries = 4'000'000;
  uint32_t relocation_blocks = 100'000;  // blocks of the base relocation directory
  // Entries one block's node shows: a 4 KiB page needs 8,192 at most.
  uint32_t relocation_block_entries = 0x10000;
  uint32_t debug_entries = 1'000;
  uint32_t tls_callbacks = 10'000;
  uint32_t exception_entries = 1'000'000;
  uint32_t guard_entries = 1'000'000;  // entries of each guard table and of SEHandlerTable
  // Entries of each table of the CHPE metadata; relocations of the dynamic
  // value relocation table; the fixups of one of its ARM64X relocations.
  uint32_t hybrid_entries = 1'000'000;
  uint32_t dynamic_relocations = 10'000;
  uint32_t arm64x_fixups = 1'000'000;
  uint32_t certificates = 1'000;
  // The signature's DER (the first PKCS#7 entry of the certificate table): a
  // longer one is not decoded, and its node says so; the certificates it carries.
  uint32_t signature_bytes = 4 << 20;
  uint32_t signature_certificates = 100;
  // The signatures of the whole table, nested ones and time stamps each
  // counted, and how deep signatures nest in one another.
  uint32_t signatures = 100;
  uint32_t signature_nesting = 8;
  // (comp.id, count) pairs of the Rich header; stream headers of the .NET metadata root.
  uint32_t rich_entries = 10'000;
  uint32_t metadata_streams = 256;
  // The rows one .NET metadata table lists.
  uint32_t metadata_rows = 1'000'000;
  uint32_t name_bytes = 4'096;  // the longest name read
  // The printable strings of the whole file (--strings).
  uint32_t strings = 1'000'000;
  // COFF symbol tables (of objects, archive members and images), each
  // section's relocations and line numbers, the string table's strings listed,
  // and an archive's members.
  uint32_t coff_symbols = 4'000'000;
  uint32_t coff_relocations = 4'000'000;
  uint32_t coff_strings = 1'000'000;
  uint32_t archive_members = 100'000;
};

// What the file is: a PE image (or a file that is nothing the reader knows,
// read as far as its PE headers go), a COFF object, a big COFF object, or an
// archive of members ("!<arch>").
enum class FileKind : uint8_t { kPe, kCoff, kCoffBigobj, kArchive };

// One section: its header as it lies, and where the loader puts its bytes.
struct Section {
  uint64_t header_offset = 0;  // file offset of the header
  std::array<uint8_t, layout::section::kSize> header{};
  std::string name;                      // the 8-byte name up to its first NUL, as bytes
  std::optional<std::string> long_name;  // "/4" resolved in the COFF string table
  // The name "/4" points at in the string table has no NUL within
  // Limits::name_bytes: it is not read, and long_name is nothing.
  bool long_name_capped = false;
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_pointer = 0;
  uint32_t characteristics = 0;
  // As mapped: the section's RVAs [map_rva, map_rva + map_size) hold the file's
  // bytes from map_offset for file_bytes of them, and zeros after.
  uint32_t map_rva = 0;
  uint64_t map_size = 0;
  uint64_t map_offset = 0;
  uint64_t file_bytes = 0;
};

struct Directory {
  uint64_t entry_offset = 0;  // file offset of its entry in the optional header
  uint32_t rva = 0;
  uint32_t size = 0;
};

// Where an RVA's bytes are: in the file from offset for in_file bytes, then
// zeros (bytes the loader maps but the file does not hold) for zeros bytes.
struct Place {
  uint64_t offset = 0;
  uint64_t in_file = 0;
  uint64_t zeros = 0;
};

// Whether machine is one an object's file header may name (IMAGE_FILE_MACHINE_).
bool IsKnownMachine(uint16_t machine);

class Image {
 public:
  // Reads the headers of file; never throws for a malformed file: error() says
  // what stopped the reading, and what was read before stays.
  Image(Stream& file, const Limits& limits = Limits{});

  Stream& file() const { return file_; }
  const Limits& limits() const { return limits_; }
  int64_t file_size() const { return size_; }
  // Why the file is not read as a PE file, or "" when it is.
  const std::string& error() const { return error_; }
  // The same as a problem (ProblemText gives error()), or nothing.
  const std::optional<Problem>& error_problem() const { return error_problem_; }
  bool is_pe() const { return is_pe_; }
  // kPe for every file that is no object or archive: those have no DOS header
  // and no error; their machine, time stamp and (but for a big object)
  // characteristics are read from their own header.
  FileKind kind() const { return kind_; }
  bool pe32plus() const { return pe32plus_; }

  const std::array<uint8_t, layout::dos::kSize>& dos_header() const { return dos_; }
  bool has_dos_header() const { return has_dos_; }
  uint32_t nt_offset() const { return nt_offset_; }  // e_lfanew
  // The file header's copy and whether it was read whole.
  const std::array<uint8_t, layout::file_header::kSize>& file_header() const {
    return file_header_;
  }
  bool has_file_header() const { return has_file_header_; }
  uint64_t file_header_offset() const { return uint64_t{nt_offset_} + layout::nt::kFileHeader; }
  // The optional header's bytes as far as SizeOfOptionalHeader and the file give them.
  const std::vector<uint8_t>& optional_header() const { return optional_; }
  uint64_t optional_header_offset() const {
    return uint64_t{nt_offset_} + layout::nt::kOptionalHeader;
  }
  uint16_t optional_magic() const { return optional_magic_; }

  uint16_t machine() const { return machine_; }
  uint32_t timestamp() const { return timestamp_; }
  uint16_t characteristics() const { return characteristics_; }
  uint64_t image_base() const { return image_base_; }
  uint32_t entry_rva() const { return entry_rva_; }
  uint16_t subsystem() const { return subsystem_; }
  uint16_t dll_characteristics() const { return dll_characteristics_; }
  uint32_t checksum() const { return checksum_; }
  uint32_t size_of_image() const { return size_of_image_; }
  uint32_t size_of_headers() const { return size_of_headers_; }
  uint32_t section_alignment() const { return section_alignment_; }
  uint32_t file_alignment() const { return file_alignment_; }
  uint32_t number_of_rva_and_sizes() const { return rva_and_sizes_; }

  // As many as NumberOfRvaAndSizes says and the optional header holds, at most 16.
  const std::vector<Directory>& directories() const { return directories_; }
  // The directory at index as the loader takes it, or nothing where it is
  // missing or empty: RVA 0 or size 0, but for the directories the loader
  // reads by their address alone (ReadByAddress), which only RVA 0 empties.
  std::optional<Directory> directory(uint32_t index) const;
  // The import, resource and TLS directories: the loader reads them from
  // their RVA whatever their Size says.
  static bool ReadByAddress(uint32_t index);
  const std::vector<Section>& sections() const { return sections_; }
  // Sections the header counted that the cap or the file's end left out.
  uint32_t sections_left_out() const { return sections_capped_ + sections_past_end_; }
  // Of those, the ones past the cap on sections, and the ones whose headers
  // lie (wholly or in part) past the file's end.
  uint32_t sections_capped() const { return sections_capped_; }
  uint32_t sections_past_end() const { return sections_past_end_; }
  uint64_t section_table_offset() const { return section_table_; }

  // Where the bytes of rva lie, or nothing where the image maps nothing there.
  std::optional<Place> Locate(uint32_t rva) const;
  // The RVAs around rva that Locate maps as it maps rva, by the same section
  // (or the header region) at the same distance: [start, end). Nothing where
  // the image maps nothing at rva.
  struct Run {
    uint64_t start = 0;
    uint64_t end = 0;
  };
  std::optional<Run> RunOf(uint32_t rva) const;
  // The file offset of rva's byte, when the file holds it.
  std::optional<uint64_t> OffsetOf(uint32_t rva) const;
  // The section whose mapped range holds rva, or null (the header region is no section).
  const Section* SectionOf(uint32_t rva) const;
  // Index of that section, or -1.
  int SectionIndexOf(uint32_t rva) const;

  // Reads up to count bytes of the file at offset; bytes past its end are not
  // delivered. Returns the count read.
  size_t ReadFile(uint64_t offset, void* out, size_t count) const;
  // Reads count bytes of the image at rva as mapped: file bytes, then zeros.
  // Returns the count the image holds there (less where the mapping ends;
  // the rest of out is zeroed).
  size_t ReadRva(uint32_t rva, void* out, size_t count) const;
  // Reads a NUL-terminated string at rva, at most max bytes; false when the
  // mapping ends before its NUL or max bytes (what was read is in out).
  bool ReadString(uint32_t rva, std::string& out, size_t max) const;
  // The same at a file offset.
  bool ReadFileString(uint64_t offset, std::string& out, size_t max) const;
  // A value of width 1, 2, 4 or 8 at rva (missing bytes read as 0).
  uint64_t ValueAt(uint32_t rva, uint32_t width) const;
  // A virtual address (image base + RVA) as an RVA, when it lies at or above the base.
  std::optional<uint32_t> VaToRva(uint64_t va) const;

 private:
  void ReadHeaders();
  // Whether the file is an object or an archive, by its first bytes.
  bool ReadObjectHeader();
  // Records what stopped the reading of the headers.
  void Fail(Problem problem);
  // The fields of the optional header the image keeps, read by the layout of
  // its width (layout::optional32 or layout::optional64); gives where the data
  // directories start in it.
  template <class OptionalLayout>
  uint32_t ReadOptionalFields();
  void ReadSections();
  void ReadLongNames();
  void IndexSections();

  Stream& file_;
  Limits limits_;
  int64_t size_ = 0;
  std::string error_;
  std::optional<Problem> error_problem_;
  bool is_pe_ = false;
  FileKind kind_ = FileKind::kPe;
  bool pe32plus_ = false;
  bool has_dos_ = false;
  bool has_file_header_ = false;
  std::array<uint8_t, layout::dos::kSize> dos_{};
  uint32_t nt_offset_ = 0;
  std::array<uint8_t, layout::file_header::kSize> file_header_{};
  std::vector<uint8_t> optional_;
  uint16_t optional_magic_ = 0;
  uint16_t machine_ = 0;
  uint32_t timestamp_ = 0;
  uint16_t characteristics_ = 0;
  uint64_t image_base_ = 0;
  uint32_t entry_rva_ = 0;
  uint16_t subsystem_ = 0;
  uint16_t dll_characteristics_ = 0;
  uint32_t checksum_ = 0;
  uint32_t size_of_image_ = 0;
  uint32_t size_of_headers_ = 0;
  uint32_t section_alignment_ = 0;
  uint32_t file_alignment_ = 0;
  uint32_t rva_and_sizes_ = 0;
  std::vector<Directory> directories_;
  std::vector<Section> sections_;
  uint32_t sections_capped_ = 0;
  uint32_t sections_past_end_ = 0;
  // The RVAs the sections map, cut into pieces back to back, each with the
  // section SectionIndexOf gives there (the first in table order whose
  // mapped range holds the RVA), sorted by start: a lookup is a binary search.
  struct Piece {
    uint64_t start = 0;
    uint64_t end = 0;
    int index = 0;
  };
  std::vector<Piece> pieces_;
  // The piece the last lookup found: the RVAs a part reads one after another
  // (names, tables) mostly lie in one, so it is tried before the search.
  // Relaxed: any index below pieces_.size() gives the same answer, only slower.
  mutable std::atomic<size_t> last_piece_{0};
  uint64_t section_table_ = 0;
  uint64_t header_map_size_ = 0;  // RVAs below this map to the same file offsets
};

}  // namespace tarvil::pe
