/*
 * Explains fields of PE file records in short Russian sentences with the published constant names,
 * and finds a stored explanation by its row number. The functions in namespace explain take a
 * record's context and a field's offset, read the bytes through Word or Dword, and return a
 * Meaning, or nothing when there is no more to say than the number itself. Fields are read at PE32
 * offsets, so the optional header functions that PE32+ affects test IsPe32Plus and then describe
 * what those bytes hold there. The section header functions ask OffTable first, which answers when
 * the record does not line up with the real section table.
 */
#include "pe/meanings.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "text/hex.h"

namespace tarvil {

// A binary search, so it depends on rows having been added in increasing order; a row added out of
// order could be missed.
const Meaning* Meanings::Find(size_t row) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const auto& entry, size_t r) { return entry.first < r; });
  // lower_bound gives the first entry whose row is not less than the one asked for. That may be
  // the end or a later row, so both tests are needed before the row counts as found.
  return it != rows_.end() && it->first == row ? &it->second : nullptr;
}

// The cursor stops at the first entry not below row and stays there on a match, so asking for the
// same row twice finds it twice. Going back to a smaller row does not work: with the cursor
// already past it, the answer is null even if the row has a meaning. A new walk needs a cursor
// reset to 0.
const Meaning* Meanings::FindFrom(size_t row, size_t& cursor) const {
  while (cursor < rows_.size() && rows_[cursor].first < row) ++cursor;
  return cursor < rows_.size() && rows_[cursor].first == row ? &rows_[cursor].second : nullptr;
}

namespace {

// A published constant and its short meaning.
struct Named {
  // For flag tables this must be a single bit, since AddFlags compares it with one bit at a time;
  // for OneOf it is the whole field value.
  uint32_t value;
  // Goes into Meaning::names, apart from the sentence.
  const char* name;
  // The Russian words that become part of Meaning::text.
  const char* text;
};

// The Russian word for n things: one, few (2-4) or many.
const char* Plural(uint64_t n, const char* one, const char* few, const char* many) {
  // The teens are an exception decided by the last two digits, so they are tested before the last
  // digit. 21 ends in 1 and takes one, 22 takes few, but 12 and 112 both leave 12 here and take
  // many.
  const uint64_t tens = n % 100;
  const uint64_t units = n % 10;
  if (tens >= 11 && tens <= 14) return many;
  if (units == 1) return one;
  if (units >= 2 && units <= 4) return few;
  return many;
}

// The number followed by the right word form: 1, 2 and 5 with the forms for bytes give "1 байт",
// "2 байта" and "5 байт".
std::string Counted(uint64_t n, const char* one, const char* few, const char* many) {
  return std::to_string(n) + " " + Plural(n, one, few, many);
}

// Hexadecimal with the assembler's h suffix, the notation used for numbers throughout these texts.
std::string HexH(uint32_t value) {
  return HexStr(value) + "h";
}

// A size in decimal bytes, and in KiB, MiB or GiB from 1 KiB on ("12,5 КиБ").
std::string SizeText(uint64_t bytes) {
  // The exact count comes first, because the scaled figure added below is rounded to one decimal.
  std::string text = Counted(bytes, "байт", "байта", "байт");
  if (bytes >= 1024) {
    static const char* const kUnits[] = {"КиБ", "МиБ", "ГиБ", "ТиБ"};
    double scaled = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // Stops at the last entry of kUnits, so a huge 64-bit value is shown as a large number of TiB
    // and does not index past the array.
    while (scaled >= 1024 && unit < 3) {
      scaled /= 1024;
      ++unit;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.1f", scaled);
    std::string shown = number;
    // Whole numbers lose their decimal: 2048 bytes print as "2.0" and become "2 КиБ", while 12800
    // bytes keep "12.5". This must come before the point is turned into a comma, because it looks
    // for ".0".
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) {
      shown.resize(shown.size() - 2);
    }
    // Russian writes the decimal sign as a comma.
    std::replace(shown.begin(), shown.end(), '.', ',');
    text += " (" + shown + " " + kUnits[unit] + ")";
  }
  return text;
}

// A meaning without constant names; is_date stays false and utc stays empty.
Meaning Text(std::string text) {
  Meaning m;
  m.text = std::move(text);
  return m;
}

// As above, with one constant name, which must not be null because it is turned into a
// std::string.
Meaning Text(std::string text, const char* name) {
  Meaning m = Text(std::move(text));
  m.names.emplace_back(name);
  return m;
}

// Reads a little-endian field at an offset from the start of the record. There is no length check
// here, so the context must point at a record that reaches at least offset + 2 bytes, or offset +
// 4 for Dword.
uint16_t Word(const MeaningContext& c, uint32_t offset) {
  return Le16(c.record + offset);
}
uint32_t Dword(const MeaningContext& c, uint32_t offset) {
  return Le32(c.record + offset);
}

// Whether an offset lies at or past the end of the file, said as a clause.
std::string PastEnd(int64_t offset, int64_t file_size) {
  // An offset equal to the file size already counts as past the end, since no byte lies there. The
  // clause starts with its own comma, so callers append the result as it is, and the empty string
  // leaves their sentence unchanged.
  if (offset < file_size) return "";
  return ", за концом файла (" + SizeText(static_cast<uint64_t>(file_size)) + ")";
}

// The meaning of a value from a table of named values, or "unknown".
template <size_t N>
Meaning OneOf(const Named (&table)[N], uint32_t value, const std::string& what) {
  // The first matching entry wins. A value that is not in the table keeps its number in the text
  // and gets no constant name.
  for (const Named& n : table) {
    if (n.value == value) return Text(what + ": " + n.text, n.name);
  }
  return Text(what + ": неизвестное значение " + HexH(value));
}

// The meaning of a set of flags: one name per set bit, in bit order, and bits
// without a name said as such.
template <size_t N>
void AddFlags(const Named (&table)[N], uint32_t value, uint32_t mask, Meaning& m,
              std::vector<std::string>& words) {
  // Walks the bits and not the table, so the output is in bit order whatever the table's order,
  // and a set bit that the table lacks is still reported. The unsigned 1u keeps the shift to bit
  // 31 well defined.
  for (int bit = 0; bit < 32; ++bit) {
    const uint32_t flag = 1u << bit;
    // Bits outside mask are skipped silently, which lets SectionFlags take a multi-bit number out
    // of the middle of the value.
    if (!(mask & flag) || !(value & flag)) continue;
    const Named* named = nullptr;
    for (const Named& n : table) {
      if (n.value == flag) {
        named = &n;
        break;
      }
    }
    // Both lists are appended to, never cleared, so a caller can run several passes over different
    // masks and collect one result. An unnamed bit adds only words, which means names can be
    // shorter than words.
    if (named != nullptr) {
      m.names.emplace_back(named->name);
      words.emplace_back(named->text);
    } else {
      words.push_back("бит " + std::to_string(bit) + " (" + HexH(flag) + ") без имени");
    }
  }
}

// An empty list gives an empty string, with no stray separator.
std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text += ", ";
    text += w;
  }
  return text;
}

// The meaning of a 16-bit set of flags.
template <size_t N>
Meaning WordFlags(const Named (&table)[N], uint16_t value) {
  // A zero value sets no bits and would leave the text empty, so it gets a sentence of its own.
  // Table gaps show up as unnamed bits: 0010h in kDllFlags is described as bit 4 without a name.
  Meaning m;
  std::vector<std::string> words;
  AddFlags(table, value, 0xFFFF, m, words);
  m.text = value == 0 ? "Флагов нет" : Joined(words);
  return m;
}

// ---- what a PE32+ optional header holds where the PE32 offsets are read

constexpr uint16_t kPe32Magic = 0x10B;
// The value of the Magic field that IsPe32Plus tests; it decides how the rows that differ between
// the two formats are explained.
constexpr uint16_t kPe32PlusMagic = 0x20B;
// Known by name only: OptionalHeaderSize does not suggest a usual size for it.
constexpr uint16_t kRomMagic = 0x107;

// Indexed by directory number and parallel to kDirectoryTexts. An entry added or moved in one must
// be added or moved in the other, or a directory gets the wrong constant name.
constexpr const char* kDirectoryNames[] = {
    "IMAGE_DIRECTORY_ENTRY_EXPORT",
    "IMAGE_DIRECTORY_ENTRY_IMPORT",
    "IMAGE_DIRECTORY_ENTRY_RESOURCE",
    "IMAGE_DIRECTORY_ENTRY_EXCEPTION",
    "IMAGE_DIRECTORY_ENTRY_SECURITY",
    "IMAGE_DIRECTORY_ENTRY_BASERELOC",
    "IMAGE_DIRECTORY_ENTRY_DEBUG",
    "IMAGE_DIRECTORY_ENTRY_COPYRIGHT",
    "IMAGE_DIRECTORY_ENTRY_GLOBALPTR",
    "IMAGE_DIRECTORY_ENTRY_TLS",
    "IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG",
    "IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT",
    "IMAGE_DIRECTORY_ENTRY_IAT",
    "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT",
    "IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR",
    "IMAGE_DIRECTORY_ENTRY_RESERVED",
};
// The order is that of kDirectoryNames: index 1 is the import directory in both, index 4 the
// certificates.
constexpr const char* kDirectoryTexts[] = {
    "экспорт",
    "импорт",
    "ресурсы",
    "исключения",
    "сертификаты",
    "поправки",
    "отладка",
    "архитектура",
    "глобальный указатель",
    "TLS",
    "настройка загрузки",
    "привязанный импорт",
    "таблица адресов импорта",
    "отложенный импорт",
    "заголовок CLR (.NET)",
    "зарезервирован",
};

// The PE32+ fields of 64 bits that the PE32 offsets read as two halves.
struct Wide {
  // Counted from the PE signature, as the offsets of the PE header rows are; the upper half is 4
  // bytes further on.
  uint32_t offset;  // of the lower half
  const char* name;
  // Chooses how WideValue prints the number: through SizeText when true, as 16 hex digits when
  // false.
  bool size;  // a size in bytes, else an address
};
// Between 60h and 7Fh the four sizes lie without gaps. PE32 keeps four 32-bit sizes, LoaderFlags,
// NumberOfRvaAndSizes and the first directory there, which is why those rows need this table in a
// PE32+ file.
constexpr Wide kWideFields[] = {
    {0x30, "ImageBase", false},        {0x60, "SizeOfStackReserve", true},
    {0x68, "SizeOfStackCommit", true}, {0x70, "SizeOfHeapReserve", true},
    {0x78, "SizeOfHeapCommit", true},
};

// Padded to 16 digits so both halves are visible; with the h and the terminating NUL that takes 18
// of the 20 bytes.
std::string Hex64(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llXh", static_cast<unsigned long long>(value));
  return text;
}

// The PE32+ field of 64 bits whose lower or upper half lies at offset, or null.
const Wide* WideAt(uint32_t offset) {
  // Offset 64h, for example, matches the entry at 60h as its upper half. Only the exact start of a
  // half matches; 62h gives null.
  for (const Wide& w : kWideFields) {
    if (offset == w.offset || offset == w.offset + 4) return &w;
  }
  return nullptr;
}

// "Name; Name = value" for a PE32+ field of 64 bits.
std::string WideValue(const MeaningContext& c, const Wide& w) {
  // The upper half must be widened before the shift, because shifting a 32-bit value by 32 is
  // undefined. Halves 40000000h and 1h join to 0000000140000000h.
  const uint64_t value = Dword(c, w.offset) | (static_cast<uint64_t>(Dword(c, w.offset + 4)) << 32);
  return std::string(w.name) + "; " + w.name + " = " + (w.size ? SizeText(value) : Hex64(value));
}

// In a PE32+ file, what the 4 bytes at offset of the PE header hold when they
// are half of a 64-bit field; nothing for other offsets.
std::optional<Meaning> WideHalf(const MeaningContext& c, uint32_t offset) {
  // The text names the half that the row shows but gives the value of the whole field, so the two
  // rows of one field explain the same number.
  const Wide* w = WideAt(offset);
  if (w == nullptr) return std::nullopt;
  return Text(std::string("PE32+: здесь ") + (offset == w->offset ? "младшая" : "старшая") +
              " половина " + WideValue(c, *w));
}

// The meaning of data directory k read as its pair (address, size).
Meaning DirectoryMeaning(const MeaningContext& c, uint32_t offset, int k) {
  // Reads 8 bytes, so offset must be that of the directory's address, not of its size. k indexes
  // both name tables and must be from 0 to 15.
  const uint32_t address = Dword(c, offset);
  const uint32_t size = Dword(c, offset + 4);
  std::string text = std::string("Каталог «") + kDirectoryTexts[k] + "»: ";
  // Both must be zero to count as empty; an address with size 0, or a size without an address, is
  // shown as it stands.
  if (address == 0 && size == 0) {
    text += "пуст";
  } else if (k == 4) {
    // The certificate table's address is a file offset, not an RVA.
    text += "смещение в файле " + HexH(address) + " (не RVA), " + SizeText(size) +
            PastEnd(address, c.file_size);
  } else {
    text += "RVA " + HexH(address) + ", " + SizeText(size);
  }
  return Text(text, kDirectoryNames[k]);
}

// ---- section headers read where the read position happened to be

constexpr uint32_t kSectionFieldOffsets[] = {0, 8, 12, 16, 20, 24, 28, 32, 34, 36};
constexpr const char* kSectionFieldNames[] = {
    "Name",
    "VirtualSize",
    "VirtualAddress",
    "SizeOfRawData",
    "PointerToRawData",
    "PointerToRelocations",
    "PointerToLinenumbers",
    "NumberOfRelocations",
    "NumberOfLinenumbers",
    "Characteristics",
};

// Where the section table starts: behind the optional header.
int64_t SectionTableStart(const Records& rec) {
  // 18h is the 4-byte signature plus the 20-byte COFF file header. The optional header's length is
  // taken from SizeOfOptionalHeader, not assumed, because that field is what places the section
  // table.
  return static_cast<int64_t>(LfaNew(rec)) + 0x18 +
         Le16(&rec.pe_header[pe_header::kOptionalHeaderSize]);
}

// Where a section header was read, relative to the real section table.
struct SectionPlace {
  // Signed 64-bit values, so a record that lies before the table gives a negative delta and not a
  // huge unsigned one.
  int64_t table;  // the file offset of the section table
  int64_t delta;  // the record's offset from the table's start
  uint32_t count;
  // A section header is 40 bytes. Aligned says only that the record starts where a header would;
  // it may still lie behind the last section, which index() >= count tells.
  bool aligned() const { return delta >= 0 && delta % 40 == 0; }
  // Meaningless unless aligned() holds, since the division drops the remainder.
  int64_t index() const { return delta / 40; }  // 0-based, when aligned
};

// The context's base is the file offset at which this record was read.
SectionPlace PlaceOf(const MeaningContext& c) {
  const int64_t table = SectionTableStart(c.rec);
  return {table, static_cast<int64_t>(c.base) - table,
          Le16(&c.rec.pe_header[pe_header::kSectionCount])};
}

// For a section header read off the table, what a row's bytes really hold.
std::optional<Meaning> OffTable(const MeaningContext& c, uint32_t offset, const char* row_name) {
  // No result means that the record lines up with the table, so the caller goes on with its normal
  // explanation.
  const SectionPlace place = PlaceOf(c);
  if (place.aligned()) return std::nullopt;
  // Where this row's bytes lie relative to the real table. With delta -16 the row at offset 8
  // gives -8, still before the table, and the row at offset 20 gives 4, inside the first header.
  const int64_t at = place.delta + offset;
  std::string text;
  // Only the first row of the header explains the shift; the others say just what their own bytes
  // are.
  if (offset == 0) {
    if (place.delta < 0) {
      text = "Таблица секций начинается на " + Counted(-place.delta, "байт", "байта", "байт") +
             " дальше, с " + HexH(static_cast<uint32_t>(place.table));
      // E0h is the size of a PE32 optional header. Another size moves the section table from where
      // a PE32 layout puts it, so it is offered as the cause: F0h puts the table 16 bytes later.
      const uint16_t optional = Le16(&c.rec.pe_header[pe_header::kOptionalHeaderSize]);
      if (optional != 0xE0) {
        text += ": необязательный заголовок занимает " + HexH(optional) + " байт, а не E0h";
      }
    } else {
      // For a delta of 50 the record starts 10 bytes into the header of section 2: 50 % 40 is 10
      // and 50 / 40 + 1 is 2.
      text = "Чтение на " + Counted(place.delta % 40, "байт", "байта", "байт") +
             " дальше начала заголовка секции " + std::to_string(place.delta / 40 + 1) +
             " (таблица секций с " + HexH(static_cast<uint32_t>(place.table)) + ")";
    }
    text += ". ";
  }
  text += std::string("Не поле ") + row_name + ": ";
  if (at < 0) {
    text += "здесь байты перед таблицей секций";
  } else {
    // Position inside the real 40-byte header, then the 0-based number of that header. Both are
    // valid only because the negative case was handled above.
    const int64_t within = at % 40;
    const int64_t k = at / 40;
    // upper_bound finds the first field that starts after the position, so the one before it
    // contains the position. The table begins with 0 and within is never negative, so stepping
    // back stays inside the array. Position 10 finds the entry 12 and steps back to 8,
    // VirtualSize, whose third byte it is.
    const uint32_t* field =
        std::upper_bound(std::begin(kSectionFieldOffsets), std::end(kSectionFieldOffsets), within) -
        1;
    text += std::string("здесь ") + kSectionFieldNames[field - kSectionFieldOffsets];
    // Added when the row starts in the middle of a field; the byte number counts from 0.
    if (*field != within) text += " (с его " + std::to_string(within - *field) + "-го байта)";
    text += " секции " + std::to_string(k + 1);
    // The arithmetic goes on past the last header, so the reader is told when the section does not
    // exist.
    if (k >= place.count) text += " (за таблицей: секций " + std::to_string(place.count) + ")";
  }
  return Text(text);
}

// ---- the named values

constexpr Named kMachines[] = {
    {0x0, "IMAGE_FILE_MACHINE_UNKNOWN", "не задан"},
    {0x14C, "IMAGE_FILE_MACHINE_I386", "Intel 386 и совместимые (x86)"},
    {0x162, "IMAGE_FILE_MACHINE_R3000", "MIPS R3000"},
    {0x166, "IMAGE_FILE_MACHINE_R4000", "MIPS R4000"},
    {0x168, "IMAGE_FILE_MACHINE_R10000", "MIPS R10000"},
    {0x169, "IMAGE_FILE_MACHINE_WCEMIPSV2", "MIPS WCE v2"},
    {0x184, "IMAGE_FILE_MACHINE_ALPHA", "Alpha AXP"},
    {0x1A2, "IMAGE_FILE_MACHINE_SH3", "Hitachi SH3"},
    {0x1A3, "IMAGE_FILE_MACHINE_SH3DSP", "Hitachi SH3 DSP"},
    {0x1A4, "IMAGE_FILE_MACHINE_SH3E", "Hitachi SH3E"},
    {0x1A6, "IMAGE_FILE_MACHINE_SH4", "Hitachi SH4"},
    {0x1A8, "IMAGE_FILE_MACHINE_SH5", "Hitachi SH5"},
    {0x1C0, "IMAGE_FILE_MACHINE_ARM", "ARM"},
    {0x1C2, "IMAGE_FILE_MACHINE_THUMB", "ARM Thumb"},
    {0x1C4, "IMAGE_FILE_MACHINE_ARMNT", "ARM Thumb-2"},
    {0x1D3, "IMAGE_FILE_MACHINE_AM33", "Matsushita AM33"},
    {0x1F0, "IMAGE_FILE_MACHINE_POWERPC", "PowerPC"},
    {0x1F1, "IMAGE_FILE_MACHINE_POWERPCFP", "PowerPC с плавающей точкой"},
    {0x200, "IMAGE_FILE_MACHINE_IA64", "Intel Itanium"},
    {0x266, "IMAGE_FILE_MACHINE_MIPS16", "MIPS16"},
    {0x284, "IMAGE_FILE_MACHINE_ALPHA64", "Alpha AXP 64"},
    {0x366, "IMAGE_FILE_MACHINE_MIPSFPU", "MIPS с FPU"},
    {0x466, "IMAGE_FILE_MACHINE_MIPSFPU16", "MIPS16 с FPU"},
    {0x520, "IMAGE_FILE_MACHINE_TRICORE", "Infineon TriCore"},
    {0xCEF, "IMAGE_FILE_MACHINE_CEF", "CEF"},
    {0xEBC, "IMAGE_FILE_MACHINE_EBC", "байт-код EFI"},
    {0x5032, "IMAGE_FILE_MACHINE_RISCV32", "RISC-V 32"},
    {0x5064, "IMAGE_FILE_MACHINE_RISCV64", "RISC-V 64"},
    {0x5128, "IMAGE_FILE_MACHINE_RISCV128", "RISC-V 128"},
    {0x6232, "IMAGE_FILE_MACHINE_LOONGARCH32", "LoongArch 32"},
    {0x6264, "IMAGE_FILE_MACHINE_LOONGARCH64", "LoongArch 64"},
    {0x8664, "IMAGE_FILE_MACHINE_AMD64", "x64 (AMD64)"},
    {0x9041, "IMAGE_FILE_MACHINE_M32R", "Mitsubishi M32R"},
    {0xAA64, "IMAGE_FILE_MACHINE_ARM64", "ARM64"},
    {0xC0EE, "IMAGE_FILE_MACHINE_CEE", "CEE"},
};

// All 16 bits have an entry, so WordFlags never reports an unnamed bit for this field.
constexpr Named kFileFlags[] = {
    {0x0001, "IMAGE_FILE_RELOCS_STRIPPED", "без поправок"},
    {0x0002, "IMAGE_FILE_EXECUTABLE_IMAGE", "исполняемый образ"},
    {0x0004, "IMAGE_FILE_LINE_NUMS_STRIPPED", "без номеров строк"},
    {0x0008, "IMAGE_FILE_LOCAL_SYMS_STRIPPED", "без локальных символов"},
    {0x0010, "IMAGE_FILE_AGGRESIVE_WS_TRIM", "сжимать рабочий набор"},
    {0x0020, "IMAGE_FILE_LARGE_ADDRESS_AWARE", "адреса выше 2 ГиБ"},
    {0x0040, "IMAGE_FILE_16BIT_MACHINE", "16-битная машина"},
    {0x0080, "IMAGE_FILE_BYTES_REVERSED_LO", "байты слова переставлены (младшие)"},
    {0x0100, "IMAGE_FILE_32BIT_MACHINE", "32-битная машина"},
    {0x0200, "IMAGE_FILE_DEBUG_STRIPPED", "без отладочных сведений"},
    {0x0400, "IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP", "со съёмного носителя — через подкачку"},
    {0x0800, "IMAGE_FILE_NET_RUN_FROM_SWAP", "из сети — через подкачку"},
    {0x1000, "IMAGE_FILE_SYSTEM", "системный файл"},
    {0x2000, "IMAGE_FILE_DLL", "DLL"},
    {0x4000, "IMAGE_FILE_UP_SYSTEM_ONLY", "только для однопроцессорной системы"},
    {0x8000, "IMAGE_FILE_BYTES_REVERSED_HI", "байты слова переставлены (старшие)"},
};

// The text for PE32+ warns that the rows below were read at PE32 offsets, which the later
// functions then explain row by row.
constexpr Named kOptionalMagics[] = {
    {kPe32Magic, "IMAGE_NT_OPTIONAL_HDR32_MAGIC", "PE32 (32 бита)"},
    {kPe32PlusMagic, "IMAGE_NT_OPTIONAL_HDR64_MAGIC",
     "PE32+ (64 бита); строки ниже прочитаны по смещениям PE32, и не каждая держит своё поле"},
    {kRomMagic, "IMAGE_ROM_OPTIONAL_HDR_MAGIC", "образ ПЗУ; поля дальше устроены иначе"},
};

// The numbering has gaps, such as 4, 6 and 15; those values come out of OneOf as unknown.
constexpr Named kSubsystems[] = {
    {0, "IMAGE_SUBSYSTEM_UNKNOWN", "неизвестна"},
    {1, "IMAGE_SUBSYSTEM_NATIVE", "драйвер или родной процесс"},
    {2, "IMAGE_SUBSYSTEM_WINDOWS_GUI", "графическое приложение Windows"},
    {3, "IMAGE_SUBSYSTEM_WINDOWS_CUI", "консольное приложение Windows"},
    {5, "IMAGE_SUBSYSTEM_OS2_CUI", "консольное приложение OS/2"},
    {7, "IMAGE_SUBSYSTEM_POSIX_CUI", "консольное приложение POSIX"},
    {8, "IMAGE_SUBSYSTEM_NATIVE_WINDOWS", "родной драйвер Windows 9x"},
    {9, "IMAGE_SUBSYSTEM_WINDOWS_CE_GUI", "приложение Windows CE"},
    {10, "IMAGE_SUBSYSTEM_EFI_APPLICATION", "приложение EFI"},
    {11, "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER", "драйвер служб загрузки EFI"},
    {12, "IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER", "драйвер времени выполнения EFI"},
    {13, "IMAGE_SUBSYSTEM_EFI_ROM", "образ ПЗУ EFI"},
    {14, "IMAGE_SUBSYSTEM_XBOX", "Xbox"},
    {16, "IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION", "загрузочное приложение Windows"},
};

// Bit 0010h has no entry and is reported as unnamed when set.
constexpr Named kDllFlags[] = {
    {0x0001, "IMAGE_LIBRARY_PROCESS_INIT", "зарезервирован"},
    {0x0002, "IMAGE_LIBRARY_PROCESS_TERM", "зарезервирован"},
    {0x0004, "IMAGE_LIBRARY_THREAD_INIT", "зарезервирован"},
    {0x0008, "IMAGE_LIBRARY_THREAD_TERM", "зарезервирован"},
    {0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", "64-битный ASLR"},
    {0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "ASLR: перемещаемый образ"},
    {0x0080, "IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY", "проверять подпись"},
    {0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT", "DEP (NX)"},
    {0x0200, "IMAGE_DLLCHARACTERISTICS_NO_ISOLATION", "без изоляции"},
    {0x0400, "IMAGE_DLLCHARACTERISTICS_NO_SEH", "без SEH"},
    {0x0800, "IMAGE_DLLCHARACTERISTICS_NO_BIND", "не привязывать"},
    {0x1000, "IMAGE_DLLCHARACTERISTICS_APPCONTAINER", "в AppContainer"},
    {0x2000, "IMAGE_DLLCHARACTERISTICS_WDM_DRIVER", "драйвер WDM"},
    {0x4000, "IMAGE_DLLCHARACTERISTICS_GUARD_CF", "Control Flow Guard"},
    {0x8000, "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE", "для сервера терминалов"},
};

// Bits 20 to 23 hold one number, the alignment, and not four flags. They are therefore left out of
// kSectionFlags and decoded by SectionFlags through kAlignNames.
constexpr uint32_t kAlignMask = 0x00F00000;
constexpr Named kSectionFlags[] = {
    {0x00000001, "IMAGE_SCN_TYPE_DSECT", "зарезервирован"},
    {0x00000002, "IMAGE_SCN_TYPE_NOLOAD", "зарезервирован"},
    {0x00000004, "IMAGE_SCN_TYPE_GROUP", "зарезервирован"},
    {0x00000008, "IMAGE_SCN_TYPE_NO_PAD", "без дополнения"},
    {0x00000010, "IMAGE_SCN_TYPE_COPY", "зарезервирован"},
    {0x00000020, "IMAGE_SCN_CNT_CODE", "код"},
    {0x00000040, "IMAGE_SCN_CNT_INITIALIZED_DATA", "инициализированные данные"},
    {0x00000080, "IMAGE_SCN_CNT_UNINITIALIZED_DATA", "неинициализированные данные"},
    {0x00000100, "IMAGE_SCN_LNK_OTHER", "зарезервирован"},
    {0x00000200, "IMAGE_SCN_LNK_INFO", "сведения для компоновщика"},
    {0x00000400, "IMAGE_SCN_LNK_OVER", "зарезервирован"},
    {0x00000800, "IMAGE_SCN_LNK_REMOVE", "не входит в образ"},
    {0x00001000, "IMAGE_SCN_LNK_COMDAT", "данные COMDAT"},
    {0x00004000, "IMAGE_SCN_NO_DEFER_SPEC_EXC", "без отложенных спекулятивных исключений"},
    {0x00008000, "IMAGE_SCN_GPREL", "адресуется от глобального указателя"},
    {0x00010000, "IMAGE_SCN_MEM_SYSHEAP", "устарел"},
    {0x00020000, "IMAGE_SCN_MEM_PURGEABLE", "зарезервирован"},
    {0x00040000, "IMAGE_SCN_MEM_LOCKED", "зарезервирован"},
    {0x00080000, "IMAGE_SCN_MEM_PRELOAD", "зарезервирован"},
    {0x01000000, "IMAGE_SCN_LNK_NRELOC_OVFL", "расширенное число поправок"},
    {0x02000000, "IMAGE_SCN_MEM_DISCARDABLE", "может быть выгружена"},
    {0x04000000, "IMAGE_SCN_MEM_NOT_CACHED", "не кэшируется"},
    {0x08000000, "IMAGE_SCN_MEM_NOT_PAGED", "не выгружается в подкачку"},
    {0x10000000, "IMAGE_SCN_MEM_SHARED", "общая для процессов"},
    {0x20000000, "IMAGE_SCN_MEM_EXECUTE", "исполнение"},
    {0x40000000, "IMAGE_SCN_MEM_READ", "чтение"},
    {0x80000000, "IMAGE_SCN_MEM_WRITE", "запись"},
};
// Indexed by the 4-bit alignment number; index n stands for 2 to the power n - 1 bytes. 0 means no
// alignment given and 15 has no constant, so both are null and must be tested before use.
constexpr const char* kAlignNames[] = {
    nullptr,
    "IMAGE_SCN_ALIGN_1BYTES",
    "IMAGE_SCN_ALIGN_2BYTES",
    "IMAGE_SCN_ALIGN_4BYTES",
    "IMAGE_SCN_ALIGN_8BYTES",
    "IMAGE_SCN_ALIGN_16BYTES",
    "IMAGE_SCN_ALIGN_32BYTES",
    "IMAGE_SCN_ALIGN_64BYTES",
    "IMAGE_SCN_ALIGN_128BYTES",
    "IMAGE_SCN_ALIGN_256BYTES",
    "IMAGE_SCN_ALIGN_512BYTES",
    "IMAGE_SCN_ALIGN_1024BYTES",
    "IMAGE_SCN_ALIGN_2048BYTES",
    "IMAGE_SCN_ALIGN_4096BYTES",
    "IMAGE_SCN_ALIGN_8192BYTES",
    nullptr,
};

// A "major.minor" version from two fields of the record.
template <class Read>
Meaning VersionMeaning(const char* what, Read read, uint32_t major, uint32_t minor) {
  // read decides the width of the parts: bytes for the linker version, words for the others.
  // to_string prints a byte as a number, where appending it to the string directly would add a
  // character.
  return Text(std::string(what) + " " + std::to_string(read(major)) + "." +
              std::to_string(read(minor)));
}

}  // namespace

// One line for display: the text, then the constant names in brackets if there are some.
std::string MeaningLine(const Meaning& meaning) {
  std::string line = meaning.text;
  if (!meaning.names.empty()) line += " (" + Joined(meaning.names) + ")";
  return line;
}

// Decides by Magic alone; the Machine field and the size of the optional header play no part.
bool IsPe32Plus(const Records& rec) {
  return Le16(&rec.pe_header[pe_header::kOptionalMagic]) == kPe32PlusMagic;
}

// Marks the row as a date even when the stamp holds none, so a caller can tell "no date" (is_date
// with an empty utc) from a row that is not a date.
Meaning DateMeaning(uint32_t stamp) {
  Meaning m;
  m.is_date = true;
  // Both values are treated as unset and not converted to 1970 or 2106; ImportDescriptorMeaning
  // gives them binding meanings of its own.
  if (stamp == 0 || stamp == 0xFFFFFFFF) {
    m.text = "Нет даты (" + HexH(stamp) + ")";
    return m;
  }
  using namespace std::chrono;
  // Seconds since 1970-01-01 UTC, split into whole days and the time within the day. 86400 gives
  // 1970-01-02T00:00:00Z. An unsigned 32-bit stamp ends in 2106, so the year always has four
  // digits.
  const sys_seconds time{seconds{stamp}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  m.utc = text;
  std::string shown = text;
  // Index 10 is the T between date and time. The final Z also becomes a space, which separates the
  // time from the UTC appended next.
  shown[10] = ' ';
  shown.back() = ' ';
  m.text = shown + "UTC";
  return m;
}

// Describes the whole import descriptor in one text: its stamp at offset 4 and its forwarder chain
// at offset 8 have to be read together, since the first decides whether the second is used.
Meaning ImportDescriptorMeaning(const MeaningContext& c) {
  const uint32_t stamp = Dword(c, 4);
  const uint32_t chain = Dword(c, 8);
  // Kept for is_date and utc; its text is used only as the date of an old-style binding and is
  // replaced at the end.
  Meaning m = DateMeaning(stamp);
  std::string text;
  // In PE32+ the directories start 16 bytes later, so the position of the PE32 import directory
  // holds two unrelated fields, and this explains why the descriptor shown makes no sense.
  if (IsPe32Plus(c.rec)) {
    text =
        "PE32+: список прочитан не из каталога импорта. По смещению 80h заголовка PE лежат "
        "LoaderFlags и NumberOfRvaAndSizes, а каталог импорта — по 90h. ";
  }
  text += "TimeDateStamp ";
  if (stamp == 0) {
    text += "0: импорт не привязан";
  } else if (stamp == 0xFFFFFFFF) {
    // This stamp is a marker, not a date: the real stamps are in the bound import directory.
    text += "FFFFFFFFh: привязан по-новому, адреса в каталоге BOUND_IMPORT";
  } else {
    text += HexH(stamp) + ": привязан по-старому, дата DLL " + m.text;
  }
  text += "; ForwarderChain " + HexH(chain);
  // Tested before the stamp, because FFFFFFFFh ends the chain whether or not the import is bound.
  if (chain == 0xFFFFFFFF) {
    text += ": перенаправлений нет";
  } else if (stamp == 0) {
    text += ": без привязки не используется";
  } else {
    text += ": первое перенаправление — элемент " + std::to_string(chain);
  }
  m.text = text;
  return m;
}

namespace explain {

// The bytes 4Dh 5Ah, read as a little-endian word, give 5A4Dh.
std::optional<Meaning> DosMagic(const MeaningContext& c, uint32_t offset) {
  if (Word(c, offset) == 0x5A4D) return Text("Сигнатура MZ: программа DOS", "IMAGE_DOS_SIGNATURE");
  return Text("Нет сигнатуры MZ (4Dh 5Ah): это не исполняемый файл DOS или PE");
}

std::optional<Meaning> DosPageCount(const MeaningContext& c, uint32_t offset) {
  const uint32_t pages = Word(c, offset);
  const uint32_t last = Word(c, dos_header::kLastByteCount);
  // The last page may be partly used, and a last count of 0 means that it is full. 3 pages with
  // 144 bytes in the last give 2 * 512 + 144 = 1168 bytes. Zero pages are handled apart because
  // pages - 1 would wrap round.
  const uint64_t size = pages == 0 ? 0 : (pages - 1) * 512ull + (last == 0 ? 512 : last);
  return Text(Counted(pages, "страница", "страницы", "страниц") +
              " по 512 байт: программа DOS занимает " + SizeText(size));
}

std::optional<Meaning> DosRelocCount(const MeaningContext& c, uint32_t offset) {
  return Text(Counted(Word(c, offset), "поправка", "поправки", "поправок") + " DOS");
}

std::optional<Meaning> DosParagraphs(const MeaningContext& c, uint32_t offset) {
  const uint32_t paragraphs = Word(c, offset);
  // 4 paragraphs come to 64 bytes; the 64-bit factor matches what SizeText takes.
  return Text(Counted(paragraphs, "параграф", "параграфа", "параграфов") +
              " по 16 байт = " + SizeText(paragraphs * 16ull));
}

std::optional<Meaning> PeHeaderAddr(const MeaningContext& c, uint32_t offset) {
  const uint32_t at = Dword(c, offset);
  std::string text = "Заголовок PE со смещения " + HexH(at) + " (" + std::to_string(at) + ")";
  // Two separate cases: the header starts at or past the end of the file, or it starts inside but
  // its fixed size runs over. The sum is done in 64 bits, so an offset near FFFFFFFFh does not
  // wrap and seem to fit.
  if (at >= c.file_size) {
    text += PastEnd(at, c.file_size);
  } else if (at + static_cast<int64_t>(kPeHeaderSize) > c.file_size) {
    text += "; до конца файла " + SizeText(static_cast<uint64_t>(c.file_size - at)) +
            ", заголовок PE (F8h байт) не умещается";
  }
  return Text(text);
}

std::optional<Meaning> PeSignature(const MeaningContext& c, uint32_t offset) {
  // Compared byte by byte because the signatures differ in length: PE needs two zero bytes after
  // its letters, while NE and LE are recognised by two letters alone.
  const uint8_t* p = c.record + offset;
  if (p[0] == 'P' && p[1] == 'E') {
    if (p[2] == 0 && p[3] == 0) return Text("Сигнатура PE: файл PE/COFF", "IMAGE_NT_SIGNATURE");
    return Text("«PE», но за ним не два нулевых байта: сигнатуры PE нет");
  }
  if (p[0] == 'N' && p[1] == 'E') {
    return Text("Сигнатура NE: 16-битная программа Windows или OS/2, не PE", "IMAGE_OS2_SIGNATURE");
  }
  if (p[0] == 'L' && p[1] == 'E') {
    return Text("Сигнатура LE: драйвер VxD или программа OS/2, не PE", "IMAGE_OS2_SIGNATURE_LE");
  }
  return Text("Нет сигнатуры PE (50h 45h 00h 00h): строки ниже — не заголовок PE");
}

std::optional<Meaning> Machine(const MeaningContext& c, uint32_t offset) {
  return OneOf(kMachines, Word(c, offset), "Процессор");
}

std::optional<Meaning> SectionCount(const MeaningContext& c, uint32_t offset) {
  return Text(Counted(Word(c, offset), "секция", "секции", "секций"));
}

std::optional<Meaning> TimeStamp(const MeaningContext& c, uint32_t offset) {
  return DateMeaning(Dword(c, offset));
}

std::optional<Meaning> SymbolTable(const MeaningContext& c, uint32_t offset) {
  // 0 means that there is no table and must be tested first, or it would be shown as a table at
  // the start of the file.
  const uint32_t at = Dword(c, offset);
  if (at == 0) return Text("Нет таблицы символов COFF");
  return Text("Таблица символов COFF со смещения " + HexH(at) + PastEnd(at, c.file_size));
}

std::optional<Meaning> SymbolCount(const MeaningContext& c, uint32_t offset) {
  return Text(Counted(Dword(c, offset), "символ", "символа", "символов") + " COFF");
}

std::optional<Meaning> OptionalHeaderSize(const MeaningContext& c, uint32_t offset) {
  const uint16_t size = Word(c, offset);
  // Read from the same record so that the size can be checked against the format the header claims
  // to be.
  const uint16_t magic = Word(c, pe_header::kOptionalMagic);
  std::string text = SizeText(size);
  if (size == 0xE0) {
    text += ": размер для PE32";
  } else if (size == 0xF0) {
    text += ": размер для PE32+";
  } else if (size == 0) {
    text += ": необязательного заголовка нет";
  } else {
    text += ": ни E0h (PE32), ни F0h (PE32+)";
  }
  // Says what size is usual only for the two formats with a known one. A size of F0h with Magic
  // 10Bh is first described as the PE32+ size and then said to be usually E0h.
  if ((magic == kPe32Magic && size != 0xE0) || (magic == kPe32PlusMagic && size != 0xF0)) {
    text += "; для Magic " + HexH(magic) + " обычно " + (magic == kPe32Magic ? "E0h" : "F0h");
  }
  // Computed from the size as stored, even an unusual one, because that is where the section
  // headers are looked for.
  text += "; таблица секций со смещения " + HexH(static_cast<uint32_t>(SectionTableStart(c.rec)));
  return Text(text);
}

std::optional<Meaning> FileFlags(const MeaningContext& c, uint32_t offset) {
  return WordFlags(kFileFlags, Word(c, offset));
}

std::optional<Meaning> OptionalMagic(const MeaningContext& c, uint32_t offset) {
  return OneOf(kOptionalMagics, Word(c, offset), "Необязательный заголовок");
}

// The offset is ignored: the rows of the major and the minor number both show the complete
// version.
std::optional<Meaning> LinkerVersion(const MeaningContext& c, uint32_t) {
  return VersionMeaning(
      "Версия компоновщика", [&](uint32_t at) { return c.record[at]; }, pe_header::kMajorLinkVer,
      pe_header::kMinorLinkVer);
}

std::optional<Meaning> Size(const MeaningContext& c, uint32_t offset) {
  return Text(SizeText(Dword(c, offset)));
}

std::optional<Meaning> EntryPoint(const MeaningContext& c, uint32_t offset) {
  const uint32_t rva = Dword(c, offset);
  if (rva == 0) return Text("Точки входа нет (RVA 0)");
  if (IsPe32Plus(c.rec)) {
    // The PE32+ ImageBase covers the PE32 places of BaseOfData, its lower half, and of ImageBase,
    // its upper half, so both rows are joined.
    const uint64_t base = Dword(c, pe_header::kDataBase) |
                          (static_cast<uint64_t>(Dword(c, pe_header::kImageBase)) << 32);
    return Text("RVA точки входа; в памяти по адресу " + Hex64(base + rva));
  }
  // The PE32 sum stays in 32 bits, the width of its addresses: 400000h + 1000h gives 401000h.
  return Text("RVA точки входа; в памяти по адресу " + HexH(Dword(c, pe_header::kImageBase) + rva));
}

std::optional<Meaning> DataBase(const MeaningContext& c, uint32_t offset) {
  if (IsPe32Plus(c.rec)) {
    // Dereferenced without a test, so this row's offset must be one that kWideFields covers; the
    // ImageBase entry at 30h does that.
    Meaning m = *WideHalf(c, offset);
    m.text += " (поля BaseOfData в PE32+ нет)";
    return m;
  }
  return std::nullopt;
}

std::optional<Meaning> ImageBase(const MeaningContext& c, uint32_t offset) {
  if (IsPe32Plus(c.rec)) return WideHalf(c, offset);
  // In PE32 this row is the full 32-bit load address; in PE32+ it is only the upper half of one.
  return Text("Адрес загрузки образа: " + HexH(Dword(c, offset)));
}

std::optional<Meaning> Version16(const MeaningContext& c, uint32_t offset) {
  // Each major number lies on a 4-byte boundary with its minor 2 bytes after it. Clearing the low
  // two bits takes either row to the major: 42h becomes 40h, and both rows show the same version.
  const uint32_t major = offset & ~3u;
  const char* what = major == pe_header::kMajorOSVer      ? "Версия ОС"
                     : major == pe_header::kMajorImageVer ? "Версия образа"
                                                          : "Версия подсистемы";
  return VersionMeaning(
      what, [&](uint32_t at) { return Word(c, at); }, major, major + 2);
}

std::optional<Meaning> CheckSum(const MeaningContext& c, uint32_t offset) {
  // Another value gets no text: it is not recomputed here, so nothing is said about whether it
  // matches the file.
  if (Dword(c, offset) == 0) return Text("Контрольная сумма не задана");
  return std::nullopt;
}

std::optional<Meaning> Subsystem(const MeaningContext& c, uint32_t offset) {
  return OneOf(kSubsystems, Word(c, offset), "Подсистема");
}

std::optional<Meaning> DllFlags(const MeaningContext& c, uint32_t offset) {
  return WordFlags(kDllFlags, Word(c, offset));
}

std::optional<Meaning> StackOrHeapSize(const MeaningContext& c, uint32_t offset) {
  // These rows are four separate 32-bit sizes in PE32, but the halves of only two sizes, stack
  // reserve and stack commit, in PE32+.
  if (IsPe32Plus(c.rec)) return WideHalf(c, offset);
  return Size(c, offset);
}

std::optional<Meaning> LoaderFlags(const MeaningContext& c, uint32_t offset) {
  // In PE32+ this position and the next belong to SizeOfHeapReserve; the real LoaderFlags is
  // explained by Directory.
  if (IsPe32Plus(c.rec)) return WideHalf(c, offset);
  if (Dword(c, offset) == 0) return Text("0, как положено: поле зарезервировано");
  return Text("Не 0, а поле зарезервировано");
}

std::optional<Meaning> DirectoryCount(const MeaningContext& c, uint32_t offset) {
  if (IsPe32Plus(c.rec)) return WideHalf(c, offset);
  const uint32_t count = Dword(c, offset);
  std::string text = Counted(count, "каталог", "каталога", "каталогов") + " данных";
  // The stored count is still shown as it is; the note only adds how many entries are read.
  if (count > 16) text += "; больше 16 не бывает, загрузчик читает 16";
  return Text(text);
}

std::optional<Meaning> Directory(const MeaningContext& c, uint32_t offset) {
  // The number of the 8-byte pair, counted from the first PE32 directory.
  const int k = static_cast<int>((offset - pe_header::kExportDir) / 8);
  if (IsPe32Plus(c.rec)) {
    // Pair 0 covers all 8 bytes of SizeOfHeapCommit. WideAt is dereferenced without a test and
    // needs the entry at 78h in kWideFields.
    if (k == 0) {
      return Text("PE32+: здесь не каталог, а обе половины " + WideValue(c, *WideAt(offset)));
    }
    if (k == 1) {
      const uint32_t count = Dword(c, offset + 4);
      return Text("PE32+: здесь не каталог, а LoaderFlags (" + HexH(Dword(c, offset)) +
                  ") и NumberOfRvaAndSizes (" + std::to_string(count) + ")");
    }
    // PE32+ directories begin 16 bytes, or two pairs, later, so pair 2 is directory 0 and pair 3
    // is the import directory. The two cases above keep k - 2 from going negative.
    Meaning m = DirectoryMeaning(c, offset, k - 2);
    m.text = "PE32+: здесь каталог " + std::to_string(k - 2) + ". " + m.text;
    return m;
  }
  Meaning m = DirectoryMeaning(c, offset, k);
  const uint32_t count = Dword(c, pe_header::kDataDirSize);
  // The entry's bytes are shown even past the stored count, with a note that the loader ignores
  // them. With a count of 2, directories 0 and 1 count and directory 2 gets the note.
  if (static_cast<uint32_t>(k) >= count) {
    m.text += "; за пределами NumberOfRvaAndSizes (" + std::to_string(count) +
              "): загрузчик его не читает";
  }
  return m;
}

std::optional<Meaning> SectionName(const MeaningContext& c, uint32_t offset) {
  // First, because the bytes are a name only when the record lines up with the table. The string
  // is this row's label for the text; the other section functions pass theirs in the same way.
  if (auto off = OffTable(c, offset, "SectName")) return off;
  const SectionPlace place = PlaceOf(c);
  std::string text = "Заголовок секции " + std::to_string(place.index() + 1);
  // A lined-up record can still lie behind the last header. With 3 sections, index 3 is shown as
  // header 4, past the table.
  if (place.index() >= place.count) {
    text += ": за таблицей секций, в файле " + Counted(place.count, "секция", "секции", "секций");
  } else {
    text += " из " + std::to_string(place.count);
  }
  const uint8_t* name = c.record + offset;
  // The name is padded with zeros and has no terminator when it fills all 8 bytes; end is then
  // name + 8 and the check of the padding has nothing to look at.
  const uint8_t* end = std::find(name, name + 8, 0);
  // Also requires zeros after the first zero, so stray bytes behind a short name make the whole
  // field print as hex.
  const bool plain = std::all_of(name, end, [](uint8_t b) { return b >= 0x20 && b < 0x7F; }) &&
                     std::all_of(end, name + 8, [](uint8_t b) { return b == 0; });
  if (!plain) {
    text += "; имя не простой текст, его байты:";
    for (int i = 0; i < 8; ++i) {
      text += ' ';
      text += ByteHex(name[i]);
    }
  } else if (end - name > 1 && name[0] == '/' &&
             std::all_of(name + 1, end, [](uint8_t b) { return b >= '0' && b <= '9'; })) {
    // A slash and decimal digits, such as "/123", give an offset in the COFF string table. A lone
    // "/" stays an ordinary name, hence the length test.
    text += "; длинное имя в таблице строк COFF со смещения " + std::string(name + 1, end);
  }
  return Text(text);
}

std::optional<Meaning> SectionSize(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "VirtualSize")) return off;
  return Text("В памяти " + SizeText(Dword(c, offset)));
}

std::optional<Meaning> SectionRva(const MeaningContext& c, uint32_t offset) {
  // An address in line with the table needs no words, so only the off-table case gives a result.
  return OffTable(c, offset, "VirtualAddr");
}

std::optional<Meaning> SectionRawSize(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "PhysicalSize")) return off;
  const uint32_t size = Dword(c, offset);
  if (size == 0) return Text("В файле данных нет");
  const int64_t start = Dword(c, sect_header::kPhysicalAddr);
  std::string text = "В файле " + SizeText(size);
  // Only for data that starts inside the file; a start past the end is reported by the
  // SectionRawAddr row. With a file of 1000 bytes, a start of 900 and a size of 200, the data runs
  // over by 100 bytes.
  if (start < c.file_size && start + size > c.file_size) {
    text += "; выходит за конец файла на " + SizeText(start + size - c.file_size);
  }
  return Text(text);
}

std::optional<Meaning> SectionRawAddr(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "PhysicalAddr")) return off;
  const uint32_t at = Dword(c, offset);
  // Tested before the file size, since 0 means no data and not data at the start of the file.
  if (at == 0) return Text("Данных в файле нет");
  if (at >= c.file_size) return Text("Данные секции" + PastEnd(at, c.file_size));
  return std::nullopt;
}

std::optional<Meaning> SectionFlags(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "SectFlags")) return off;
  const uint32_t value = Dword(c, offset);
  Meaning m;
  std::vector<std::string> words;
  // Bits 0 to 19 here and 24 to 31 below, with the alignment between them, so names stay in bit
  // order and the alignment is not taken for single flags.
  AddFlags(kSectionFlags, value, 0x000FFFFF, m, words);
  const uint32_t align = (value & kAlignMask) >> 20;
  if (align != 0) {
    if (kAlignNames[align] != nullptr) {
      m.names.emplace_back(kAlignNames[align]);
      // 00500000h gives align 5, so 1 << 4, 16 bytes, which agrees with kAlignNames[5].
      words.push_back("выравнивание " + Counted(1u << (align - 1), "байт", "байта", "байт"));
    } else {
      words.push_back("поле выравнивания Fh без имени");
    }
  }
  AddFlags(kSectionFlags, value, 0xFF000000, m, words);
  std::string text;
  // A short access mark before the list, always three characters. 60000020h gives "r-x: код,
  // исполнение, чтение", and a value of 0 gives just "---".
  text += (value & 0x40000000) ? 'r' : '-';
  text += (value & 0x80000000) ? 'w' : '-';
  text += (value & 0x20000000) ? 'x' : '-';
  if (!words.empty()) text += ": " + Joined(words);
  m.text = text;
  return m;
}

std::optional<Meaning> ImportLookupTable(const MeaningContext& c, uint32_t offset) {
  // The field holds an RVA, while the text and PastEnd need a file offset, so it is mapped through
  // the file's records first.
  const uint32_t at = RvaToOffset(c.rec, Dword(c, offset));
  return Text("Таблица имён функций (OriginalFirstThunk), в файле со смещения " + HexH(at) +
              PastEnd(at, c.file_size));
}

std::optional<Meaning> ImportAddressTable(const MeaningContext& c, uint32_t offset) {
  // The same mapping as for the name table, applied to the table that the loader fills with
  // addresses.
  const uint32_t at = RvaToOffset(c.rec, Dword(c, offset));
  return Text("Таблица адресов импорта (FirstThunk), в файле со смещения " + HexH(at) +
              PastEnd(at, c.file_size));
}

}  // namespace explain

}  // namespace tarvil
