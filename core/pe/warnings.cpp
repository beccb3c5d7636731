#include "pe/warnings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>

#include "pe/layout/directories.h"
#include "pe/layout/extras.h"
#include "pe/layout/headers.h"
#include "pe/structure.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::pe {

namespace L = layout;

namespace {

// Flags the rules read.
constexpr uint16_t kFileDll = 0x2000;             // IMAGE_FILE_DLL
constexpr uint32_t kSectionExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
constexpr uint32_t kSectionWrite = 0x80000000;    // IMAGE_SCN_MEM_WRITE
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kFileAlignmentMin = 0x200;
constexpr uint32_t kFileAlignmentMax = 0x10000;

// The ids of the top nodes the rules mark, as their parts set them (Node::id):
// a title may be reworded or translated, an id stays.
constexpr const char* kDosNode = "dos";
constexpr const char* kFileNode = "file_header";
constexpr const char* kOptionalNode = "optional_header";
constexpr const char* kDirectoriesNode = "directories";
constexpr const char* kSectionsNode = "sections";
constexpr const char* kRichNode = "rich";
constexpr const char* kImportsNode = "imports";
constexpr const char* kDelayImportsNode = "delay_imports";
constexpr const char* kExportsNode = "exports";
constexpr const char* kTlsNode = "tls";
constexpr const char* kCertificatesNode = "certificates";
constexpr const char* kResourcesNode = "resources";
constexpr const char* kRelocationsNode = "relocations";
constexpr const char* kDebugNode = "debug";
constexpr const char* kExceptionsNode = "exceptions";
constexpr const char* kClrNode = "clr";
constexpr const char* kLoadConfigNode = "load_config";
constexpr const char* kSignatureNode = "signature";
constexpr const char* kCoffSymbolsNode = "coff_symbols";
constexpr const char* kArchiveNode = "archive";

// A node's rows are made to place a mark only where it lists no more entries
// than this; a larger node's warnings mark the node itself.
constexpr uint64_t kRowsMadeToPlace = 4096;

// A step of the way to a node: a top node by its id, then children by their
// index.
struct Step {
  const char* id = nullptr;
  size_t index = 0;
};

// What a rule marks: a node, and in it the row of a name or of a file offset.
struct Where {
  // kNode marks the node as a whole, kName looks for a row by its name cell, and kOffset by its
  // offset cell, with the name as a further condition if one is given.
  enum class By : uint8_t { kNode, kName, kOffset };
  std::vector<Step> path;
  By by = By::kNode;
  std::string name;
  uint64_t offset = 0;
};

Where WholeNode(std::vector<Step> path) {
  return {std::move(path), Where::By::kNode, {}, 0};
}
Where Named(std::vector<Step> path, std::string name) {
  return {std::move(path), Where::By::kName, std::move(name), 0};
}
// The row at a file offset; where several rows start there, the one of that name.
Where AtOffset(std::vector<Step> path, uint64_t offset, std::string name = {}) {
  return {std::move(path), Where::By::kOffset, std::move(name), offset};
}
Where Optional(const char* field) {
  return Named({{kOptionalNode}}, field);
}
Where FileHeader(const char* field) {
  return Named({{kFileNode}}, field);
}
// The index counts from 0 in image.sections() and is used as the child's index under the section
// table, so that node must list its sections in the same order.
Where SectionRow(size_t index, const char* field) {
  return Named({{kSectionsNode}, {nullptr, index}}, field);
}

// The rule is an index into kRules; the detail, if not empty, is joined to the rule's text after a
// colon.
struct Finding {
  size_t rule = 0;
  Where where;
  std::string detail;
};

// What a rule's check sees, and where it puts what it finds.
class Check {
 public:
  // Holds references only, so the structure and the vector must outlive it; both do within Find.
  Check(const Structure& structure, int64_t now, std::vector<Finding>& out)
      : s(structure), image(structure.image()), now(now), out_(out) {}

  const Structure& s;
  const Image& image;
  const int64_t now;

  void Add(Where where, std::string detail) {
    // Stamps the finding with the rule set last, so SetRule has to come before each check is
    // called.
    out_.push_back({rule_, std::move(where), std::move(detail)});
  }
  void SetRule(size_t rule) { rule_ = rule; }

 private:
  std::vector<Finding>& out_;
  size_t rule_ = 0;
};

struct Rule {
  const char* id;
  MarkLevel level;
  const char* text;
  // A plain function pointer, so the checks in the table can capture nothing and take all they
  // need from Check.
  void (*check)(Check&);
};

bool PowerOfTwo(uint64_t v) {
  // Clearing the lowest set bit leaves 0 only for a power of two: 200h & 1FFh is 0, while 300h &
  // 2FFh is 200h. Zero would pass that test too, so it is ruled out first.
  return v != 0 && (v & (v - 1)) == 0;
}

std::string Hex(uint64_t value) {
  return HexNumber(value, 1, 'h');
}

// A section named in a detail's pattern (a text through Tr): its number from
// 1 in place {0}, its name in place {1}.
std::string SectionName(const Image& image, size_t i, const char* pattern) {
  return Format(pattern, {std::to_string(i + 1), NameCell(image.sections()[i].name)});
}

// The span the loader gives a section: VirtualSize, or SizeOfRawData where it is 0.
uint64_t Span(const Section& s) {
  return s.virtual_size != 0 ? s.virtual_size : s.raw_size;
}

uint32_t SizeOfOptionalHeader(const Image& image) {
  // Reads the raw header bytes, so the caller must first know that the file header was read.
  return static_cast<uint32_t>(
      LeValue(&image.file_header()[L::file_header::SizeOfOptionalHeader], 2));
}

bool HasRepro(const Structure& s) {
  return std::any_of(
      s.debug().entries().begin(), s.debug().entries().end(),
      [](const DebugPart::Entry& e) { return e.type() == L::debug_directory::kRepro; });
}

// The size a DER element gives itself, its tag and length included, from its
// first bytes; nothing where they are no DER SEQUENCE.
std::optional<uint64_t> DerSequenceSize(const uint8_t* b, size_t n) {
  // 30h is the tag of a SEQUENCE. At least the tag and the first length byte are needed.
  if (n < 2 || b[0] != 0x30) return std::nullopt;
  // Short form: the byte is the length itself, so 30 05 gives 2 + 5 = 7.
  if (b[1] < 0x80) return 2 + uint64_t{b[1]};
  const size_t bytes = b[1] & 0x7F;
  // In the long form the low seven bits count the length bytes that follow. A count of 0 is the
  // indefinite form, which DER does not allow; more than 4 is refused, and so is a length that the
  // buffer does not hold in full.
  if (bytes == 0 || bytes > 4 || n < 2 + bytes) return std::nullopt;
  uint64_t length = 0;
  // The length bytes run from high to low: 30 82 01 0A has two of them, giving 10Ah = 266, and the
  // element takes 2 + 2 + 266 = 270 bytes.
  for (size_t i = 0; i < bytes; ++i) length = (length << 8) | b[2 + i];
  return 2 + bytes + length;
}

constexpr size_t kNoRange = SIZE_MAX;

// For each range [first, second), the first earlier one it overlaps, or
// kNoRange; an empty range overlaps none. Of all the ranges that overlap
// range j, the one of the smallest index is found in O(log n): among those
// that hold j's start (a sweep in the order of the starts keeps the ranges
// that hold the current start in a set) and those that start inside j (a run
// of the ranges sorted by start, whose smallest index a sparse table gives).
// Where that index is below j, it is the first earlier range overlapping j.
// A table of 65,535 sections takes O(n log n), not n * n / 2 comparisons.
std::vector<size_t> FirstEarlierOverlaps(const std::vector<std::pair<uint64_t, uint64_t>>& r) {
  std::vector<size_t> out(r.size(), kNoRange);
  std::vector<size_t> by_start;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].first < r[i].second) by_start.push_back(i);
  }
  const size_t n = by_start.size();
  if (n < 2) return out;
  std::sort(by_start.begin(), by_start.end(),
            [&r](size_t a, size_t b) { return r[a].first < r[b].first; });
  std::vector<size_t> by_end = by_start;
  std::sort(by_end.begin(), by_end.end(),
            [&r](size_t a, size_t b) { return r[a].second < r[b].second; });
  // table[k][i]: the smallest index of by_start[i .. i + 2^k).
  std::vector<std::vector<size_t>> table{by_start};
  for (size_t width = 1; 2 * width <= n; width *= 2) {
    const std::vector<size_t>& last = table.back();
    std::vector<size_t> next(n - 2 * width + 1);
    for (size_t i = 0; i < next.size(); ++i) next[i] = std::min(last[i], last[i + width]);
    table.push_back(std::move(next));
  }
  auto smallest = [&table](size_t from, size_t to) {
    size_t k = 0;
    while ((size_t{2} << k) <= to - from) ++k;
    return std::min(table[k][from], table[k][to - (size_t{1} << k)]);
  };
  auto starts_before = [&r](uint64_t at, bool or_at) {
    return [&r, at, or_at](size_t i) { return or_at ? r[i].first <= at : r[i].first < at; };
  };
  std::set<size_t> holding;
  size_t added = 0, removed = 0;
  for (const size_t j : by_start) {
    const auto [start, end] = r[j];
    while (added < n && r[by_start[added]].first <= start) holding.insert(by_start[added++]);
    while (removed < n && r[by_end[removed]].second <= start) holding.erase(by_end[removed++]);
    size_t best = kNoRange;
    for (const size_t i : holding) {
      if (i != j) {
        best = i;
        break;
      }
    }
    const auto from =
        std::partition_point(by_start.begin(), by_start.end(), starts_before(start, true));
    const auto to = std::partition_point(from, by_start.end(), starts_before(end, false));
    if (from < to) {
      best = std::min(best, smallest(static_cast<size_t>(from - by_start.begin()),
                                     static_cast<size_t>(to - by_start.begin())));
    }
    if (best < j) out[j] = best;
  }
  return out;
}

// Counts said as "label: N", those of 0 left out, joined by commas; the
// labels are texts marked for the catalogue (TrMark), read through Tr here.
std::string Counts(std::initializer_list<std::pair<const char*, uint64_t>> counts) {
  const char* const count = Tr("{0}: {1}");
  const char* const more = Tr("{0}, {1}");
  std::string text;
  for (const auto& [label, n] : counts) {
    if (n == 0) continue;
    const std::string said = Format(count, {Tr(label), std::to_string(n)});
    text = text.empty() ? said : Format(more, {text, said});
  }
  return text;
}

// A list the cap cut: its node marked, with how many entries were left out.
void Capped(Check& c, const char* title, const char* label, uint64_t left_out) {
  if (left_out > 0) c.Add(WholeNode({{title}}), Counts({{label, left_out}}));
}

void ImportsCapped(Check& c, const ImportsPart::List& list, const char* title) {
  if (!list.present) return;
  if (list.dlls_left_out > 0) {
    c.Add(WholeNode({{title}}),
          Format(Tr("не прочитано DLL: {0}"), {std::to_string(list.dlls_left_out)}));
  }
  const char* const functions = Tr("{0}, не прочитано функций: {1}");
  for (size_t i = 0; i < list.dlls.size(); ++i) {
    const ImportsPart::Dll& dll = list.dlls[i];
    if (dll.left_out > 0) {
      c.Add(WholeNode({{title}, {nullptr, i}}),
            Format(functions, {NameCell(dll.name), std::to_string(dll.left_out)}));
    }
  }
}

// The rules, each with its stable id, level and text, and the check that finds
// where it holds and names the row it marks.
const Rule kRules[] = {
    {"pe-header-past-end", MarkLevel::kWarning, TrMark("Заголовок PE лежит за концом файла"),
     [](Check& c) {
       const Image& image = c.image;
       if (!image.has_dos_header() || image.has_file_header() ||
           image.file_size() < static_cast<int64_t>(L::dos::kSize) ||
           LeValue(&image.dos_header()[L::dos::e_magic], 2) != 0x5A4D) {
         return;
       }
       const uint64_t end = uint64_t{image.nt_offset()} + L::nt::kOptionalHeader;
       if (end <= static_cast<uint64_t>(image.file_size())) return;
       c.Add(Named({{kDosNode}}, "e_lfanew"),
             Format(Tr("e_lfanew = {0}, подпись и заголовок файла кончаются в {1}, а файл в {2}"),
                    {Hex(image.nt_offset()), Hex(end),
                     Hex(static_cast<uint64_t>(image.file_size()))}));
     }},
    // The optional header must hold the fixed fields of the form its Magic
    // names (60h bytes for PE32, 70h for PE32+) and the directories
    // NumberOfRvaAndSizes announces (8 bytes each, at most 16): E0h and F0h
    // with all 16. A larger size only moves the section table.
    {"optional-header-size", MarkLevel::kWarning,
     TrMark("SizeOfOptionalHeader не вмещает необязательный заголовок ни PE32, ни PE32+"),
     [](Check& c) {
       const Image& image = c.image;
       if (!image.is_pe()) return;
       const uint32_t size = SizeOfOptionalHeader(image);
       const uint32_t count = std::min(image.number_of_rva_and_sizes(), L::data_directory::kCount);
       const uint32_t need =
           (image.pe32plus() ? L::optional64::DataDirectory : L::optional32::DataDirectory) +
           count * L::data_directory::kSize;
       if (size >= need) return;
       c.Add(FileHeader("SizeOfOptionalHeader"),
             Format(Tr("{0}, для {1} с каталогами ({2}) нужно {3}"),
                    {Hex(size), image.pe32plus() ? "PE32+" : "PE32", std::to_string(count),
                     Hex(need)}));
     }},
    // FileAlignment: a power of two from 200h to 10000h; where SectionAlignment
    // is below the page (1000h), equal to it.
    {"file-alignment", MarkLevel::kWarning,
     TrMark("FileAlignment не степень двойки или вне пределов загрузчика"),
     [](Check& c) {
       const Image& image = c.image;
       if (!image.is_pe()) return;
       const uint32_t fa = image.file_alignment();
       const uint32_t sa = image.section_alignment();
       if (!PowerOfTwo(fa)) {
         c.Add(Optional("FileAlignment"), Format(Tr("{0} не степень двойки"), {Hex(fa)}));
       } else if (sa < kPageSize) {
         if (fa != sa) {
           c.Add(Optional("FileAlignment"),
                 Format(Tr("{0}, а при SectionAlignment {1} меньше страницы (1000h) должно "
                           "равняться ему"),
                        {Hex(fa), Hex(sa)}));
         }
       } else if (fa < kFileAlignmentMin || fa > kFileAlignmentMax) {
         c.Add(Optional("FileAlignment"), Format(Tr("{0} вне 200h..10000h"), {Hex(fa)}));
       }
     }},
    // SectionAlignment: a power of two, no smaller than FileAlignment.
    {"section-alignment", MarkLevel::kWarning,
     TrMark("SectionAlignment не степень двойки или меньше FileAlignment"),
     [](Check& c) {
       const Image& image = c.image;
       if (!image.is_pe()) return;
       const uint32_t sa = image.section_alignment();
       if (!PowerOfTwo(sa)) {
         c.Add(Optional("SectionAlignment"), Format(Tr("{0} не степень двойки"), {Hex(sa)}));
       } else if (sa < image.file_alignment()) {
         c.Add(Optional("SectionAlignment"),
               Format(Tr("{0} меньше FileAlignment {1}"), {Hex(sa), Hex(image.file_alignment())}));
       }
     }},
    // SizeOfImage: the end of the last section (VirtualAddress plus its span)
    // rounded up to SectionAlignment; without sections, SizeOfHeaders rounded so.
    {"size-of-image", MarkLevel::kWarning,
     TrMark("SizeOfImage не тот, что дают секции и выравнивание"),
     [](Check& c) {
       const Image& image = c.image;
       const uint32_t sa = image.section_alignment();
       if (!image.is_pe() || !PowerOfTwo(sa) || image.sections_left_out() > 0) return;
       uint64_t end = image.size_of_headers();
       for (const Section& s : image.sections()) {
         end = std::max(end, uint64_t{s.virtual_address} + Span(s));
       }
       const uint64_t want = AlignUp(end, sa);
       if (image.size_of_image() == want) return;
       c.Add(Optional("SizeOfImage"),
             Format(Tr("{0}, по секциям {1}"), {Hex(image.size_of_image()), Hex(want)}));
     }},
    // SizeOfHeaders: a multiple of FileAlignment, at least the end of the
    // section table, and no further than the first section's raw data.
    {"size-of-headers", MarkLevel::kWarning,
     TrMark("SizeOfHeaders не тот, что дают таблица секций и выравнивание"),
     [](Check& c) {
       const Image& image = c.image;
       if (!image.is_pe()) return;
       const uint64_t size = image.size_of_headers();
       const uint64_t table_end =
           image.section_table_offset() +
           (image.sections().size() + image.sections_left_out()) * L::section::kSize;
       uint64_t first_raw = UINT64_MAX;
       for (const Section& s : image.sections()) {
         if (s.raw_size != 0 && s.raw_pointer != 0) {
           first_raw = std::min<uint64_t>(first_raw, s.raw_pointer);
         }
       }
       const uint32_t fa = image.file_alignment();
       if (size < table_end) {
         c.Add(Optional("SizeOfHeaders"),
               Format(Tr("{0} меньше конца таблицы секций {1}"), {Hex(size), Hex(table_end)}));
       } else if (PowerOfTwo(fa) && size % fa != 0) {
         c.Add(Optional("SizeOfHeaders"),
               Format(Tr("{0} не кратно FileAlignment {1}"), {Hex(size), Hex(fa)}));
       } else if (size > first_raw) {
         c.Add(Optional("SizeOfHeaders"), Format(Tr("{0} заходит на данные первой секции с {1}"),
                                                 {Hex(size), Hex(first_raw)}));
       }
     }},
    // The entry point lies in a section's mapped range. A DLL may have none (0).
    {"entry-outside-sections", MarkLevel::kWarning, TrMark("Точка входа вне всех секций"),
     [](Check& c) {
       const Image& image = c.image;
       if (!image.is_pe()) return;
       const uint32_t entry = image.entry_rva();
       if (entry == 0 && (image.characteristics() & kFileDll) != 0) return;
       if (image.SectionIndexOf(entry) >= 0) return;
       c.Add(Optional("AddressOfEntryPoint"),
             Format(entry < image.size_of_headers() ? Tr("RVA {0} в заголовках") : Tr("RVA {0}"),
                    {Hex(entry)}));
     }},
    {"entry-not-executable", MarkLevel::kWarning,
     TrMark("Точка входа в секции без права исполнения (IMAGE_SCN_MEM_EXECUTE)"),
     [](Check& c) {
       const Image& image = c.image;
       if (!image.is_pe()) return;
       const int i = image.SectionIndexOf(image.entry_rva());
       if (i < 0) return;
       const Section& s = image.sections()[static_cast<size_t>(i)];
       if ((s.characteristics & kSectionExecute) != 0) return;
       c.Add(Optional("AddressOfEntryPoint"),
             Format(Tr("секция {0} {1}, Characteristics {2}"),
                    {std::to_string(i + 1), NameCell(s.name), Hex(s.characteristics)}));
     }},
    // Two sections overlap in the image: each spans its VirtualSize (or
    // SizeOfRawData) from its VirtualAddress. Each section is named once, with
    // the first earlier one it overlaps.
    {"sections-overlap-virtual", MarkLevel::kWarning, TrMark("Секции перекрываются в образе"),
     [](Check& c) {
       std::vector<std::pair<uint64_t, uint64_t>> ranges;
       for (const Section& s : c.image.sections()) {
         ranges.emplace_back(s.virtual_address, uint64_t{s.virtual_address} + Span(s));
       }
       const std::vector<size_t> first = FirstEarlierOverlaps(ranges);
       const char* const with = Tr("с секцией {0} {1}");
       for (size_t j = 0; j < first.size(); ++j) {
         if (first[j] == kNoRange) continue;
         c.Add(SectionRow(j, "VirtualAddress"), SectionName(c.image, first[j], with));
       }
     }},
    {"sections-overlap-raw", MarkLevel::kWarning, TrMark("Данные секций в файле перекрываются"),
     [](Check& c) {
       std::vector<std::pair<uint64_t, uint64_t>> ranges;
       for (const Section& s : c.image.sections()) {
         const bool none = s.raw_size == 0 || s.raw_pointer == 0;
         ranges.emplace_back(s.raw_pointer,
                             none ? s.raw_pointer : uint64_t{s.raw_pointer} + s.raw_size);
       }
       const std::vector<size_t> first = FirstEarlierOverlaps(ranges);
       const char* const with = Tr("с секцией {0} {1}");
       for (size_t j = 0; j < first.size(); ++j) {
         if (first[j] == kNoRange) continue;
         c.Add(SectionRow(j, "PointerToRawData"), SectionName(c.image, first[j], with));
       }
     }},
    {"section-raw-past-end", MarkLevel::kWarning, TrMark("Данные секции выходят за конец файла"),
     [](Check& c) {
       const Image& image = c.image;
       const auto file_size = static_cast<uint64_t>(image.file_size());
       const char* const past = Tr("конец в {0}, файл кончается в {1}");
       for (size_t i = 0; i < image.sections().size(); ++i) {
         const Section& s = image.sections()[i];
         if (s.raw_size == 0) continue;
         const uint64_t end = uint64_t{s.raw_pointer} + s.raw_size;
         if (end > file_size) {
           c.Add(SectionRow(i, "SizeOfRawData"), Format(past, {Hex(end), Hex(file_size)}));
         }
       }
     }},
    // The headers NumberOfSections counts lie past the file's end, or past
    // the cap on sections the reader lists: two causes, told apart.
    {"section-table-past-end", MarkLevel::kWarning, TrMark("Таблица секций выходит за конец файла"),
     [](Check& c) {
       const Image& image = c.image;
       if (image.sections_past_end() == 0) return;
       const uint64_t end =
           image.section_table_offset() +
           uint64_t{image.sections().size() + image.sections_left_out()} * L::section::kSize;
       c.Add(Named({{kSectionsNode}}, Tr(kProblemName.c_str())),
             Format(Tr("не прочитано заголовков: {0}, таблица кончается в {1}, файл в {2}"),
                    {std::to_string(image.sections_past_end()), Hex(end),
                     Hex(static_cast<uint64_t>(image.file_size()))}));
     }},
    {"sections-capped", MarkLevel::kWarning,
     TrMark("Таблица секций прочитана не вся: список достиг предела чтения"),
     [](Check& c) {
       if (c.image.sections_capped() == 0) return;
       c.Add(WholeNode({{kSectionsNode}}),
             Format(Tr("не прочитано секций: {0}"), {std::to_string(c.image.sections_capped())}));
     }},
    {"section-writable-executable", MarkLevel::kWarning,
     TrMark("Секция доступна и для записи, и для исполнения"),
     [](Check& c) {
       const char* const both = Tr("IMAGE_SCN_MEM_WRITE и IMAGE_SCN_MEM_EXECUTE");
       for (size_t i = 0; i < c.image.sections().size(); ++i) {
         const uint32_t flags = c.image.sections()[i].characteristics;
         if ((flags & kSectionWrite) != 0 && (flags & kSectionExecute) != 0) {
           c.Add(SectionRow(i, "Characteristics"), both);
         }
       }
     }},
    {"checksum-mismatch", MarkLevel::kWarning, TrMark("CheckSum не совпадает с вычисленной суммой"),
     [](Check& c) {
       const Image& image = c.image;
       const std::optional<uint32_t> computed = c.s.fingerprints().computed_checksum();
       if (!image.is_pe() || image.checksum() == 0 || !computed) return;
       if (*computed == image.checksum()) return;
       c.Add(Optional("CheckSum"),
             Format(Tr("{0}, вычислено {1}"), {Hex(image.checksum()), Hex(*computed)}));
     }},
    {"timestamp-reproducible", MarkLevel::kNote,
     TrMark("TimeDateStamp — хэш воспроизводимой сборки, а не дата (есть запись отладки REPRO)"),
     [](Check& c) {
       if (c.image.has_file_header() && c.image.is_pe() && HasRepro(c.s)) {
         c.Add(FileHeader("TimeDateStamp"), {});
       }
     }},
    {"timestamp-future", MarkLevel::kWarning, TrMark("TimeDateStamp в будущем"),
     [](Check& c) {
       if (!c.image.has_file_header() || HasRepro(c.s)) return;
       if (int64_t{c.image.timestamp()} <= c.now) return;
       c.Add(FileHeader("TimeDateStamp"), Hex(c.image.timestamp()));
     }},
    // A directory's range lies inside SizeOfImage and its first byte in the
    // file; the certificate table's range (a file offset) inside the file.
    {"directory-outside", MarkLevel::kWarning, TrMark("Каталог данных вне образа или файла"),
     [](Check& c) {
       const Image& image = c.image;
       const auto file_size = static_cast<uint64_t>(image.file_size());
       const char* const past_file = Tr("конец {0} за концом файла {1}");
       const char* const past_image = Tr("конец RVA {0} за SizeOfImage {1}");
       const char* const not_in_file = Tr("байт по RVA {0} в файле нет");
       for (uint32_t i = 0; i < image.directories().size(); ++i) {
         const std::optional<Directory> d = image.directory(i);
         if (!d) continue;
         const uint64_t end = uint64_t{d->rva} + d->size;
         const Where where = Named({{kDirectoriesNode}}, DirectoryName(i));
         if (i == L::data_directory::kSecurity) {
           if (end > file_size) c.Add(where, Format(past_file, {Hex(end), Hex(file_size)}));
         } else if (end > image.size_of_image()) {
           c.Add(where, Format(past_image, {Hex(end), Hex(image.size_of_image())}));
         } else if (!image.OffsetOf(d->rva)) {
           c.Add(where, Format(not_in_file, {Hex(d->rva)}));
         }
       }
     }},
    // The import, resource and TLS directories are read by their address
    // alone: a size of 0 does not leave them out.
    {"directory-size-zero", MarkLevel::kWarning,
     TrMark("Размер каталога равен 0, но загрузчик читает его по адресу"),
     [](Check& c) {
       const Image& image = c.image;
       const char* const at = Tr("RVA {0}");
       for (uint32_t i = 0; i < image.directories().size(); ++i) {
         const Directory& d = image.directories()[i];
         if (d.rva == 0 || d.size != 0 || !Image::ReadByAddress(i)) continue;
         c.Add(Named({{kDirectoriesNode}}, DirectoryName(i)), Format(at, {Hex(d.rva)}));
       }
     }},
    {"directory-count-large", MarkLevel::kWarning,
     TrMark("NumberOfRvaAndSizes больше 16: загрузчик читает только 16 каталогов"),
     [](Check& c) {
       if (!c.image.is_pe() || c.image.number_of_rva_and_sizes() <= L::data_directory::kCount) {
         return;
       }
       c.Add(Optional("NumberOfRvaAndSizes"), std::to_string(c.image.number_of_rva_and_sizes()));
     }},
    {"directory-count-small", MarkLevel::kNote,
     TrMark("NumberOfRvaAndSizes меньше 16: остальных каталогов у файла нет"),
     [](Check& c) {
       if (!c.image.is_pe() || c.image.number_of_rva_and_sizes() >= L::data_directory::kCount) {
         return;
       }
       c.Add(Optional("NumberOfRvaAndSizes"), std::to_string(c.image.number_of_rva_and_sizes()));
     }},
    {"imports-capped", MarkLevel::kWarning,
     TrMark("Импорт прочитан не весь: список достиг предела чтения"),
     [](Check& c) {
       ImportsCapped(c, c.s.imports().imports(), kImportsNode);
       ImportsCapped(c, c.s.imports().delay_imports(), kDelayImportsNode);
     }},
    {"exports-capped", MarkLevel::kWarning,
     TrMark("Экспорт прочитан не весь: список достиг предела чтения"),
     [](Check& c) {
       const ExportsPart& e = c.s.exports();
       if (!e.present() || (e.functions_left_out() == 0 && e.names_left_out() == 0)) return;
       c.Add(WholeNode({{kExportsNode}}),
             Format(Tr("не прочитано функций: {0}, имён: {1}"),
                    {std::to_string(e.functions_left_out()), std::to_string(e.names_left_out())}));
     }},
    // The tree's entries past the cap on them, directories past the depth
    // limit, and the version resource's strings past theirs.
    {"resources-capped", MarkLevel::kWarning,
     TrMark("Ресурсы прочитаны не все: список достиг предела чтения"),
     [](Check& c) {
       const ResourcesPart& r = c.s.resources();
       const auto deep = static_cast<uint64_t>(std::count_if(
           r.entries().begin(), r.entries().end(),
           [](const auto& e) { return e.problem == ResourcesPart::EntryProblem::kTooDeep; }));
       const uint64_t strings = r.version() ? r.version()->strings_left_out : 0;
       const std::string text = Counts({{TrMark("не прочитано записей"), r.left_out()},
                                        {TrMark("каталогов глубже предела"), deep},
                                        {TrMark("строк версии"), strings}});
       if (!text.empty()) c.Add(WholeNode({{kResourcesNode}}), text);
     }},
    {"relocations-capped", MarkLevel::kWarning,
     TrMark("Перемещения прочитаны не все: список достиг предела чтения"),
     [](Check& c) {
       const RelocationsPart& r = c.s.relocations();
       const uint32_t shown = c.image.limits().relocation_block_entries;
       const auto blocks = static_cast<uint64_t>(
           std::count_if(r.blocks().begin(), r.blocks().end(),
                         [shown](const RelocationsPart::Block& b) { return b.entries > shown; }));
       const std::string text = Counts({{TrMark("не прочитано записей"), r.entries_left_out()},
                                        {TrMark("байт каталога"), r.bytes_left()},
                                        {TrMark("блоков показано не целиком"), blocks}});
       if (!text.empty()) c.Add(WholeNode({{kRelocationsNode}}), text);
     }},
    {"debug-capped", MarkLevel::kWarning,
     TrMark("Отладочная информация прочитана не вся: список достиг предела чтения"),
     [](Check& c) {
       Capped(c, kDebugNode, TrMark("не прочитано записей"), c.s.debug().left_out());
     }},
    {"tls-callbacks-capped", MarkLevel::kWarning,
     TrMark("Массив обратных вызовов TLS прочитан не весь: список достиг предела чтения"),
     [](Check& c) {
       const TlsPart& tls = c.s.tls();
       if (!tls.present() || !tls.capped()) return;
       c.Add(Named({{kTlsNode}}, "AddressOfCallBacks"),
             Format(Tr("прочитано функций: {0}"), {std::to_string(tls.callbacks().size())}));
     }},
    {"exceptions-capped", MarkLevel::kWarning,
     TrMark("Исключения прочитаны не все: список достиг предела чтения"),
     [](Check& c) {
       Capped(c, kExceptionsNode, TrMark("не прочитано записей"), c.s.exceptions().left_out());
     }},
    {"certificates-capped", MarkLevel::kWarning,
     TrMark("Таблица сертификатов прочитана не вся: список достиг предела чтения"),
     [](Check& c) {
       Capped(c, kCertificatesNode, TrMark("не прочитано записей"), c.s.certificates().left_out());
     }},
    {"signature-certificates-capped", MarkLevel::kWarning,
     TrMark("Сертификаты подписи прочитаны не все: список достиг предела чтения"),
     [](Check& c) {
       Capped(c, kSignatureNode, TrMark("не прочитано сертификатов"),
              c.s.signature().certificates_left_out());
     }},
    {"rich-capped", MarkLevel::kWarning,
     TrMark("Заголовок Rich прочитан не весь: список достиг предела чтения"),
     [](Check& c) {
       const RichPart& rich = c.s.rich();
       Capped(c, kRichNode, TrMark("не прочитано записей"),
              rich.entries_total() - rich.entries().size());
     }},
    {"clr-streams-capped", MarkLevel::kWarning,
     TrMark("Потоки метаданных прочитаны не все: список достиг предела чтения"),
     [](Check& c) {
       const uint32_t left_out = c.s.clr().streams_left_out();
       if (left_out == 0) return;
       c.Add(WholeNode({{kClrNode}, {nullptr, 0}}),
             Counts({{TrMark("не прочитано заголовков потоков"), left_out}}));
     }},
    {"coff-symbols-capped", MarkLevel::kWarning,
     TrMark("Символы COFF прочитаны не все: список достиг предела чтения"),
     [](Check& c) {
       Capped(c, kCoffSymbolsNode, TrMark("не прочитано записей"),
              c.s.coff().object().symbols_left_out());
     }},
    {"archive-members-capped", MarkLevel::kWarning,
     TrMark("Члены архива прочитаны не все: список достиг предела чтения"),
     [](Check& c) {
       Capped(c, kArchiveNode, TrMark("не прочитано членов"), c.s.archive().left_out());
     }},
    // A stream lies within the metadata that MetaData.Size of the CLR header
    // gives, from the metadata root.
    {"clr-stream-outside", MarkLevel::kWarning,
     TrMark("Поток метаданных выходит за MetaData.Size заголовка CLR"),
     [](Check& c) {
       const ClrPart& clr = c.s.clr();
       const char* const past = Tr("конец {0}, MetaData.Size {1}");
       for (const MetadataStream& st : clr.streams()) {
         const uint64_t end = uint64_t{st.offset} + st.size;
         if (end <= clr.metadata_size()) continue;
         c.Add(Named({{kClrNode}, {nullptr, 0}}, NameCell(st.name)),
               Format(past, {Hex(end), Hex(clr.metadata_size())}));
       }
     }},
    {"load-config-size-past-directory", MarkLevel::kWarning,
     TrMark("Size конфигурации загрузки больше размера её каталога"),
     [](Check& c) {
       const LoadConfigPart& lc = c.s.load_config();
       const std::optional<Directory> d = c.image.directory(L::data_directory::kLoadConfig);
       if (!lc.size_past_directory() || !d) return;
       c.Add(Named({{kLoadConfigNode}}, "Size"),
             Format(Tr("{0}, каталог {1}"), {Hex(lc.size_field()), Hex(d->size)}));
     }},
    {"tls-callbacks", MarkLevel::kNote,
     TrMark("Есть обратные вызовы TLS: их код исполняется до точки входа"),
     [](Check& c) {
       const TlsPart& tls = c.s.tls();
       if (!tls.present() || tls.callbacks().empty()) return;
       c.Add(Named({{kTlsNode}}, "AddressOfCallBacks"),
             Format(Tr("функций: {0}"), {std::to_string(tls.callbacks().size())}));
     }},
    {"rich-checksum", MarkLevel::kWarning,
     TrMark("Контрольная сумма заголовка Rich не совпадает с его ключом"),
     [](Check& c) {
       const RichPart& rich = c.s.rich();
       if (!rich.whole() || rich.checksum() == rich.key()) return;
       c.Add(Named({{kRichNode}}, Tr("Контрольная сумма")),
             Format(Tr("вычислено {0}, ключ {1}"), {Hex(rich.checksum()), Hex(rich.key())}));
     }},
    // The Authenticode digest leaves the whole certificate table out, so bytes
    // in it that belong to no signature can change without breaking one:
    // bytes after the last entry, and bytes of a PKCS#7 entry after its DER
    // object and the padding to 8.
    {"certificate-extra-bytes", MarkLevel::kWarning,
     TrMark("В таблице сертификатов байты вне записей: подпись их не охватывает"),
     [](Check& c) {
       const CertificatesPart& certs = c.s.certificates();
       const char* const after_signature = Tr("после подписи PKCS#7 в записи {0} байт");
       for (const Certificate& e : certs.entries()) {
         if (e.type != L::certificate::kTypePkcsSignedData) continue;
         uint8_t head[6] = {};
         const size_t got = c.image.ReadFile(e.offset + L::certificate::kSize, head, sizeof head);
         const std::optional<uint64_t> der = DerSequenceSize(head, got);
         if (!der) continue;
         const uint64_t used = AlignUp(L::certificate::kSize + *der, L::certificate::kAlignment);
         if (e.length > used) {
           c.Add(AtOffset({{kCertificatesNode}}, e.offset, "dwLength"),
                 Format(after_signature, {std::to_string(e.length - used)}));
         }
       }
       if (certs.trailing_size() > 0) {
         const bool entry_there =
             std::any_of(certs.entries().begin(), certs.entries().end(),
                         [&](const Certificate& e) { return e.offset == certs.trailing_offset(); });
         c.Add(entry_there ? AtOffset({{kCertificatesNode}}, certs.trailing_offset(), "dwLength")
                           : Named({{kCertificatesNode}}, Tr("Таблица")),
               Format(Tr("после записей {0} байт с {1}"),
                      {std::to_string(certs.trailing_size()), Hex(certs.trailing_offset())}));
       }
     }},
    // Bytes after the certificate table: no digest covers them, and
    // Windows and osslsigncode take no signature whose table is not the
    // file's end (the table's own trailing bytes are certificate-extra-bytes).
    {"signature-bytes-after-table", MarkLevel::kWarning,
     TrMark(
         "После таблицы сертификатов есть байты: подпись их не охватывает и к файлу не подходит"),
     [](Check& c) {
       const SignaturePart& sig = c.s.signature();
       if (!sig.present() || sig.bytes_after_table() == 0) return;
       const CertificatesPart& certs = c.s.certificates();
       c.Add(Named({{kCertificatesNode}}, Tr("Таблица")),
             Format(Tr("{0} байт с {1}"), {std::to_string(sig.bytes_after_table()),
                                           Hex(certs.table_offset() + certs.table_size())}));
     }},
    {"signature-digest-mismatch", MarkLevel::kWarning,
     TrMark("Подписанный хэш не совпадает с хэшем файла: файл изменён после подписи"),
     [](Check& c) {
       if (c.s.signature().digest_matches() != false) return;
       for (const Certificate& e : c.s.certificates().entries()) {
         if (e.type == L::certificate::kTypePkcsSignedData) {
           c.Add(AtOffset({{kCertificatesNode}}, e.offset, "dwLength"), {});
           return;
         }
       }
       c.Add(WholeNode({{kCertificatesNode}}), {});
     }},
};

// Null stands for the system clock. It is atomic because it is shared by the whole process and may
// be set while another thread is in Find.
std::atomic<Warnings::Clock> clock_for_tests{nullptr};

int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A node found for a mark: where it is, its titles, and its rows once made.
struct Placed {
  // Points into the tree that was searched, so it is valid only while that tree lives and is not
  // changed.
  const pe::Node* node = nullptr;
  std::vector<size_t> place;
  std::vector<std::string> titles;
};

Placed FindNode(const std::vector<pe::Node>& top, const std::vector<Step>& path) {
  Placed p;
  const std::vector<pe::Node>* level = &top;
  for (const Step& step : path) {
    const pe::Node* found = nullptr;
    size_t index = 0;
    if (step.id != nullptr) {
      for (size_t i = 0; i < level->size(); ++i) {
        if ((*level)[i].id == step.id) {
          found = &(*level)[i];
          index = i;
          break;
        }
      }
    } else if (step.index < level->size()) {
      index = step.index;
      found = &(*level)[index];
    }
    if (found == nullptr) return Placed{};
    p.node = found;
    p.place.push_back(index);
    p.titles.push_back(found->title);
    level = &found->children;
  }
  return p;
}

std::optional<size_t> FindRow(const NodeRows& rows, const Where& where) {
  // Rows hold text, so the offset is put in the same form as the offset cell and compared as a
  // string.
  const std::string offset = where.by == Where::By::kOffset ? OffsetCell(where.offset) : "";
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    // Column 2 is compared with the name; an empty name fits any row.
    const bool named = where.name.empty() || rows.rows.Cell(r, 2) == where.name;
    // A search by name ignores the offset, while a search by offset needs both cells to fit. The
    // first such row is returned.
    if (named && (where.by == Where::By::kName || rows.rows.Cell(r, 0) == offset)) return r;
  }
  return std::nullopt;
}

// The warnings of the problems the parts recorded, node by node in the
// tree's order: each on its problem's row, where the node's rows are made to
// place it, else on the node.
void FindProblems(const std::vector<Node>& nodes, std::vector<size_t>& place,
                  std::vector<const std::string*>& titles, std::vector<Warning>& out) {
  const std::string_view problem_name = Tr(kProblemName.c_str());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    place.push_back(i);
    titles.push_back(&node.title);
    std::optional<NodeRows> rows;
    for (const Problem* problem : node.problems) {
      if (!ProblemWarns(problem->code)) continue;
      Warning w;
      w.id = ProblemId(problem->code).data();
      w.level = MarkLevel::kWarning;
      for (const std::string* title : titles) w.node.push_back(*title);
      w.place = place;
      w.text = ProblemText(*problem);
      if (node.entries.value_or(0) <= kRowsMadeToPlace) {
        if (!rows) rows = node.Rows();
        for (size_t r = 0; r < rows->rows.size(); ++r) {
          if (rows->rows.Cell(r, 2) == problem_name && rows->rows.Cell(r, 3) == w.text) {
            w.row = r;
            break;
          }
        }
      }
      out.push_back(std::move(w));
    }
    FindProblems(node.children, place, titles, out);
    place.pop_back();
    titles.pop_back();
  }
}

}  // namespace

const char* LevelName(MarkLevel level) {
  return level == MarkLevel::kNote ? "note" : "warning";
}

void Warnings::SetClock(Clock clock) {
  // Null brings the system clock back. The change takes effect at the next Find, and warnings
  // already found are not revised.
  clock_for_tests.store(clock);
}

std::vector<WarningRule> Warnings::Rules() {
  std::vector<WarningRule> rules;
  for (const Rule& r : kRules) rules.push_back({r.id, r.level, Tr(r.text)});
  return rules;
}

void Warnings::Find(const Structure& structure, const std::vector<Node>& top) {
  list_.clear();
  const Clock clock = clock_for_tests.load();
  const int64_t now = clock != nullptr ? clock() : SystemNow();
  std::vector<Finding> found;
  Check check(structure, now, found);
  for (size_t i = 0; i < std::size(kRules); ++i) {
    check.SetRule(i);
    kRules[i].check(check);
  }
  // Each node's rows are made at most once.
  std::map<std::vector<size_t>, NodeRows> made;
  std::vector<Warning> placed;
  // A rule's text and what its check found.
  const char* const detailed = Tr("{0}: {1}");
  for (const Finding& f : found) {
    const Rule& rule = kRules[f.rule];
    Warning w;
    w.id = rule.id;
    w.level = rule.level;
    w.text = Tr(rule.text);
    if (!f.detail.empty()) w.text = Format(detailed, {w.text, f.detail});
    const Placed p = FindNode(top, f.where.path);
    w.node = p.titles;
    w.place = p.place;
    if (p.node != nullptr && f.where.by != Where::By::kNode &&
        p.node->entries.value_or(0) <= kRowsMadeToPlace) {
      auto it = made.find(p.place);
      if (it == made.end()) it = made.emplace(p.place, p.node->Rows()).first;
      w.row = FindRow(it->second, f.where);
    }
    placed.push_back(std::move(w));
  }
  std::vector<size_t> place;
  std::vector<const std::string*> titles;
  FindProblems(top, place, titles, placed);
  list_ = std::move(placed);
}

void Warnings::Mark(std::vector<pe::Node>& top) const {
  std::vector<Node*> marked;
  for (const Warning& w : list_) {
    if (w.place.empty()) continue;
    std::vector<pe::Node>* level = &top;
    pe::Node* node = nullptr;
    for (size_t index : w.place) {
      if (index >= level->size()) {
        node = nullptr;
        break;
      }
      node = &(*level)[index];
      node->marked = std::max(node->marked, w.level);
      level = &node->children;
    }
    if (node == nullptr) continue;
    if (node->marks.empty()) marked.push_back(node);
    node->marks.push_back({w.row, w.level, w.text});
  }
  // Each node's marks in the order of their rows, those of the node itself
  // first, each sorted once: a hostile file gives thousands to one node.
  for (Node* node : marked) {
    std::stable_sort(
        node->marks.begin(), node->marks.end(), [](const RowMark& a, const RowMark& b) {
          return a.row.has_value() < b.row.has_value() || (a.row && b.row && *a.row < *b.row);
        });
  }
}

void Warnings::WriteJson(JsonWriter& json) const {
  json.Key("warnings");
  json.BeginArray();
  for (const Warning& w : list_) {
    json.BeginObject();
    json.Member("id", w.id);
    json.Member("level", LevelName(w.level));
    json.Key("node");
    json.BeginArray();
    // The node is given by its titles from the top down; the array is empty if none was found.
    for (const std::string& t : w.node) json.String(t);
    json.EndArray();
    json.Member("row", w.row);
    json.Member("text", w.text);
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe
