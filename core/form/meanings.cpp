#include "form/meanings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "pe/layout/headers.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil {

size_t Meanings::Add(size_t row, Meaning meaning) {
  kept_.push_back(std::move(meaning));
  rows_.emplace_back(row, kept_.size() - 1);
  return kept_.size() - 1;
}

const Meaning* Meanings::Find(size_t row) const {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                             [](const auto& entry, size_t r) { return entry.first < r; });
  return it != rows_.end() && it->first == row ? &kept_[it->second] : nullptr;
}

const Meaning* Meanings::FindFrom(size_t row, size_t& cursor) const {
  while (cursor < rows_.size() && rows_[cursor].first < row) ++cursor;
  return cursor < rows_.size() && rows_[cursor].first == row ? &kept_[rows_[cursor].second]
                                                             : nullptr;
}

namespace {

using decode::Cat;
using decode::Counted;
using decode::Hex64;
using decode::HexH;
using decode::Joined;
using decode::SizeText;
using decode::Text;

namespace nt = layout::nt;
using opt32 = layout::optional32;
using opt64 = layout::optional64;
namespace dir = layout::data_directory;
namespace sect = layout::section;

// Where a field of the PE32+ optional header lies in the form's PE header copy.
constexpr uint32_t Pe32PlusAt(uint32_t field) {
  return nt::kOptionalHeader + field;
}

// Notes in c when a meaning looks at bytes [offset, offset + width) of a copy
// that the last read into it, read, did not deliver from the open file now.
void Need(const MeaningContext& c, const ReadNow& read, uint32_t offset, uint32_t width) {
  if (!read.Holds(offset, width)) c.stale = true;
}

// The fields of the record the row shows.
uint8_t Byte(const MeaningContext& c, uint32_t offset) {
  Need(c, c.read, offset, 1);
  return c.record[offset];
}
uint16_t Word(const MeaningContext& c, uint32_t offset) {
  Need(c, c.read, offset, 2);
  return Le16(c.record + offset);
}
uint32_t Dword(const MeaningContext& c, uint32_t offset) {
  Need(c, c.read, offset, 4);
  return Le32(c.record + offset);
}

// Fields of the other copies.
uint16_t PeWord(const MeaningContext& c, uint32_t offset) {
  Need(c, c.rec.pe_read, offset, 2);
  return Le16(&c.rec.pe_header[offset]);
}
bool Pe32Plus(const MeaningContext& c) {
  return PeWord(c, pe_header::kOptionalMagic) == layout::optional_magic::kPe32Plus;
}
uint32_t LfaNewOf(const MeaningContext& c) {
  Need(c, c.rec.dos_read, dos_header::kPEHeaderAddr, 4);
  return LfaNew(c.rec);
}
// The file offset of an RVA as the import view maps it, by its section header copy.
uint32_t OffsetOfRva(const MeaningContext& c, uint32_t rva) {
  Need(c, c.rec.section_read, sect_header::kVirtualAddr, 4);
  Need(c, c.rec.section_read, sect_header::kPhysicalAddr, 4);
  return RvaToOffset(c.rec, rva);
}
// A 64-bit field: its lower half at offset, its upper half behind it.
uint64_t Qword(const MeaningContext& c, uint32_t offset) {
  return Dword(c, offset) | (static_cast<uint64_t>(Dword(c, offset + sizeof(uint32_t))) << 32);
}

// Whether an offset lies at or past the end of the file, said as a clause.
std::string PastEnd(int64_t offset, int64_t file_size) {
  if (offset < file_size) return "";
  return Format(Tr(", за концом файла ({0})"), {SizeText(static_cast<uint64_t>(file_size))});
}

// ---- what a PE32+ optional header holds where the PE32 offsets are read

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
constexpr const char* kDirectoryTexts[] = {
    TrMark("экспорт"),
    TrMark("импорт"),
    TrMark("ресурсы"),
    TrMark("исключения"),
    TrMark("сертификаты"),
    TrMark("перемещения"),
    TrMark("отладка"),
    TrMark("архитектура"),
    TrMark("глобальный указатель"),
    "TLS",
    TrMark("настройка загрузки"),
    TrMark("привязанный импорт"),
    TrMark("таблица адресов импорта"),
    TrMark("отложенный импорт"),
    TrMark("заголовок CLR (.NET)"),
    TrMark("зарезервирован"),
};
static_assert(std::size(kDirectoryNames) == dir::kCount &&
              std::size(kDirectoryTexts) == dir::kCount);

// The PE32+ fields of 64 bits that the PE32 offsets read as two halves.
struct Wide {
  uint32_t offset;  // of the lower half, in the PE header copy
  const char* name;
  bool size;  // a size in bytes, else an address
};
constexpr Wide kWideFields[] = {
    {Pe32PlusAt(opt64::ImageBase), "ImageBase", false},
    {Pe32PlusAt(opt64::SizeOfStackReserve), "SizeOfStackReserve", true},
    {Pe32PlusAt(opt64::SizeOfStackCommit), "SizeOfStackCommit", true},
    {Pe32PlusAt(opt64::SizeOfHeapReserve), "SizeOfHeapReserve", true},
    {Pe32PlusAt(opt64::SizeOfHeapCommit), "SizeOfHeapCommit", true},
};

// The PE32+ field of 64 bits whose lower or upper half lies at offset, or null.
const Wide* WideAt(uint32_t offset) {
  for (const Wide& w : kWideFields) {
    if (offset == w.offset || offset == w.offset + sizeof(uint32_t)) return &w;
  }
  return nullptr;
}

// "Name; Name = value" for a PE32+ field of 64 bits.
std::string WideValue(const MeaningContext& c, const Wide& w) {
  const uint64_t value = Qword(c, w.offset);
  return std::string(w.name) + "; " + w.name + " = " + (w.size ? SizeText(value) : Hex64(value));
}

// In a PE32+ file, what the 4 bytes at offset of the PE header hold when they
// are half of a 64-bit field; nothing for other offsets.
std::optional<Meaning> WideHalf(const MeaningContext& c, uint32_t offset) {
  const Wide* w = WideAt(offset);
  if (w == nullptr) return std::nullopt;
  return Text(Format(offset == w->offset ? Tr("PE32+: здесь младшая половина {0}")
                                         : Tr("PE32+: здесь старшая половина {0}"),
                     {WideValue(c, *w)}));
}

// The meaning of data directory k read as its pair (address, size) at offset.
Meaning DirectoryMeaning(const MeaningContext& c, uint32_t offset, uint32_t k) {
  const uint32_t address = Dword(c, offset + dir::VirtualAddress);
  const uint32_t size = Dword(c, offset + dir::Size);
  const char* const what = Tr(kDirectoryTexts[k]);
  std::string text;
  if (address == 0 && size == 0) {
    text = Format(Tr("Каталог «{0}»: пуст"), {what});
  } else if (k == dir::kSecurity) {
    // The certificate table's address is a file offset, not an RVA.
    text = Format(Tr("Каталог «{0}»: смещение в файле {1} (не RVA), {2}"),
                  {what, HexH(address), SizeText(size)}) +
           PastEnd(address, c.file_size);
  } else {
    text = Format(Tr("Каталог «{0}»: RVA {1}, {2}"), {what, HexH(address), SizeText(size)});
  }
  return Text(std::move(text), kDirectoryNames[k]);
}

// ---- section headers read where the read position happened to be

// Where the section table starts: behind the optional header.
int64_t SectionTableStart(const MeaningContext& c) {
  return static_cast<int64_t>(LfaNewOf(c)) + nt::kOptionalHeader +
         PeWord(c, pe_header::kOptionalHeaderSize);
}

// Where a section header was read, relative to the real section table.
struct SectionPlace {
  int64_t table;  // the file offset of the section table
  int64_t delta;  // the record's offset from the table's start
  uint32_t count;
  bool aligned() const { return delta >= 0 && delta % sect::kSize == 0; }
  int64_t index() const { return delta / sect::kSize; }  // 0-based, when aligned
};

SectionPlace PlaceOf(const MeaningContext& c) {
  const int64_t table = SectionTableStart(c);
  return {table, static_cast<int64_t>(c.base) - table, PeWord(c, pe_header::kSectionCount)};
}

// The field of the section header that holds the byte at within, 0 <= within < its size.
const layout::Field& SectionFieldAt(int64_t within) {
  const layout::Field* field = std::begin(sect::kFields);
  for (const layout::Field& f : sect::kFields) {
    if (f.offset <= within) field = &f;
  }
  return *field;
}

// For a section header read off the table, what a row's bytes really hold.
std::optional<Meaning> OffTable(const MeaningContext& c, uint32_t offset, const char* row_name) {
  const SectionPlace place = PlaceOf(c);
  if (place.aligned()) return std::nullopt;
  const int64_t at = place.delta + offset;
  std::string text;
  if (offset == 0) {
    if (place.delta < 0) {
      text = Format(Tr("Таблица секций начинается на {0} дальше, с {1}"),
                    {Counted(-place.delta, TrMark("байт"), TrMark("байта"), TrMark("байт")),
                     HexH(static_cast<uint32_t>(place.table))});
      const uint16_t optional = PeWord(c, pe_header::kOptionalHeaderSize);
      if (optional != opt32::kSize) {
        text += Format(Tr(": необязательный заголовок занимает {0} байт, а не {1}"),
                       {HexH(optional), HexH(opt32::kSize)});
      }
    } else {
      text = Format(
          Tr("Чтение на {0} дальше начала заголовка секции {1} (таблица секций с {2})"),
          {Counted(place.delta % sect::kSize, TrMark("байт"), TrMark("байта"), TrMark("байт")),
           std::to_string(place.delta / sect::kSize + 1),
           HexH(static_cast<uint32_t>(place.table))});
    }
    text += ". ";
  }
  std::string here;
  if (at < 0) {
    here = Tr("здесь байты перед таблицей секций");
  } else {
    const int64_t within = at % sect::kSize;
    const int64_t k = at / sect::kSize;
    const layout::Field& field = SectionFieldAt(within);
    const std::string section = std::to_string(k + 1);
    if (field.offset != within) {
      here = Format(Tr("здесь {0} (с его {1}-го байта) секции {2}"),
                    {field.name, std::to_string(within - field.offset), section});
    } else {
      here = Format(Tr("здесь {0} секции {1}"), {field.name, section});
    }
    if (k >= place.count) {
      here += Format(Tr(" (за таблицей: секций {0})"), {std::to_string(place.count)});
    }
  }
  text += Format(Tr("Не поле {0}: {1}"), {row_name, here});
  return Text(text);
}

// ---- the form's versions: two fields read as "major.minor"

struct VersionPair {
  uint32_t major;
  uint32_t minor;
  const char* what;
};
constexpr VersionPair kVersions[] = {
    {pe_header::kMajorLinkVer, pe_header::kMinorLinkVer, TrMark("Версия компоновщика")},
    {pe_header::kMajorOSVer, pe_header::kMinorOSVer, TrMark("Версия ОС")},
    {pe_header::kMajorImageVer, pe_header::kMinorImageVer, TrMark("Версия образа")},
    {pe_header::kMajorSubSysVer, pe_header::kMinorSubSysVer, TrMark("Версия подсистемы")},
};

// The version whose major or minor field lies at offset.
const VersionPair& VersionAt(uint32_t offset) {
  for (const VersionPair& v : kVersions) {
    if (offset == v.major || offset == v.minor) return v;
  }
  return kVersions[std::size(kVersions) - 1];
}

// A "major.minor" version from two fields of the record.
template <class Read>
Meaning VersionMeaning(const VersionPair& v, Read read) {
  return Text(
      Cat({Tr(v.what), " ", std::to_string(read(v.major)), ".", std::to_string(read(v.minor))}));
}

// What a PE32+ file's import listing was read from.
std::string WrongDirectoryText() {
  return Format(Tr("список прочитан не из каталога импорта. По смещению {0} заголовка PE лежат "
                   "LoaderFlags и NumberOfRvaAndSizes, а каталог импорта — по {1}"),
                {HexH(pe_header::kImportDir),
                 HexH(Pe32PlusAt(opt64::DataDirectory) + dir::kImport * dir::kSize)});
}

// The meaning of a row whose bytes the last read did not deliver.
Meaning NotReadMeaning(const ReadNow& read) {
  return Text(Format(Tr("Байты не прочитаны из этого файла: чтение кончилось на {0}; в строке "
                        "остались прежние значения"),
                     {HexH(static_cast<uint64_t>(read.at) + read.count)}));
}

}  // namespace

std::string MeaningLine(const Meaning& meaning) {
  std::string line = meaning.text;
  if (!meaning.names.empty()) line += " (" + Joined(meaning.names) + ")";
  return line;
}

bool IsPe32Plus(const Records& rec) {
  return Le16(&rec.pe_header[pe_header::kOptionalMagic]) == layout::optional_magic::kPe32Plus;
}

Meaning WrongDirectoryMeaning() {
  return Text("PE32+: " + WrongDirectoryText());
}

std::optional<Meaning> RowMeaning(const MeaningContext& c, uint32_t offset, uint32_t width,
                                  Explain explain) {
  std::optional<Meaning> m;
  if (!c.read.Holds(offset, width)) {
    m = NotReadMeaning(c.read);
  } else if (explain != nullptr) {
    c.stale = false;
    m = explain(c, offset);
    if (c.stale) {
      m = Text(
          Tr("Смысл не определить: он зависит от байтов, не прочитанных из этого файла сейчас (в "
             "копиях записей остались прежние значения)"));
    }
  }
  if (!c.wrong_directory) return m;
  if (!m) return WrongDirectoryMeaning();
  m->text = Format(Tr("PE32+: строка прочитана не из каталога импорта. {0}"), {m->text});
  return m;
}

Meaning ImportDescriptorMeaning(const MeaningContext& c) {
  namespace desc = layout::import_descriptor;
  std::string text;
  if (c.wrong_directory) text = "PE32+: " + WrongDirectoryText() + ". ";
  if (!c.read.Holds(desc::TimeDateStamp, desc::Name - desc::TimeDateStamp)) {
    Meaning m = NotReadMeaning(c.read);
    m.text = text + m.text;
    return m;
  }
  const uint32_t stamp = Dword(c, desc::TimeDateStamp);
  const uint32_t chain = Dword(c, desc::ForwarderChain);
  Meaning m = DateMeaning(stamp);
  if (stamp == 0) {
    text += Tr("TimeDateStamp 0: импорт не привязан");
  } else if (stamp == 0xFFFFFFFF) {
    text += Tr("TimeDateStamp FFFFFFFFh: привязан по-новому, адреса в каталоге BOUND_IMPORT");
  } else {
    text +=
        Format(Tr("TimeDateStamp {0}: привязан по-старому, дата DLL {1}"), {HexH(stamp), m.text});
  }
  if (chain == 0xFFFFFFFF) {
    text += Format(Tr("; ForwarderChain {0}: перенаправлений нет"), {HexH(chain)});
  } else if (stamp == 0) {
    text += Format(Tr("; ForwarderChain {0}: без привязки не используется"), {HexH(chain)});
  } else {
    text += Format(Tr("; ForwarderChain {0}: первое перенаправление — элемент {1}"),
                   {HexH(chain), std::to_string(chain)});
  }
  m.text = text;
  return m;
}

namespace explain {

std::optional<Meaning> DosMagic(const MeaningContext& c, uint32_t offset) {
  return decode::DosMagic(Word(c, offset));
}

std::optional<Meaning> DosPageCount(const MeaningContext& c, uint32_t offset) {
  const uint32_t pages = Word(c, offset);
  const uint32_t last = Word(c, dos_header::kLastByteCount);
  const uint64_t size = pages == 0 ? 0 : (pages - 1) * 512ull + (last == 0 ? 512 : last);
  return Text(Format(
      Tr("{0} по 512 байт: программа DOS занимает {1}"),
      {Counted(pages, TrMark("страница"), TrMark("страницы"), TrMark("страниц")), SizeText(size)}));
}

std::optional<Meaning> DosRelocCount(const MeaningContext& c, uint32_t offset) {
  return decode::DosRelocCount(Word(c, offset));
}

std::optional<Meaning> DosParagraphs(const MeaningContext& c, uint32_t offset) {
  return decode::DosParagraphs(Word(c, offset));
}

std::optional<Meaning> PeHeaderAddr(const MeaningContext& c, uint32_t offset) {
  const uint32_t at = Dword(c, offset);
  Meaning m = *decode::PeHeaderAddr(at);
  if (at >= c.file_size) {
    m.text += PastEnd(at, c.file_size);
  } else if (at + static_cast<int64_t>(kPeHeaderSize) > c.file_size) {
    m.text += Format(Tr("; до конца файла {0}, заголовок PE ({1} байт) не умещается"),
                     {SizeText(static_cast<uint64_t>(c.file_size - at)), HexH(kPeHeaderSize)});
  }
  return m;
}

std::optional<Meaning> PeSignature(const MeaningContext& c, uint32_t offset) {
  const uint8_t* p = c.record + offset;
  if (p[0] == 'P' && p[1] == 'E') {
    if (p[2] == 0 && p[3] == 0) {
      return Text(Tr("Сигнатура PE: файл PE/COFF"), "IMAGE_NT_SIGNATURE");
    }
    return Text(Tr("«PE», но за ним не два нулевых байта: сигнатуры PE нет"));
  }
  if (p[0] == 'N' && p[1] == 'E') {
    return Text(Tr("Сигнатура NE: 16-битная программа Windows или OS/2, не PE"),
                "IMAGE_OS2_SIGNATURE");
  }
  if (p[0] == 'L' && p[1] == 'E') {
    return Text(Tr("Сигнатура LE: драйвер VxD или программа OS/2, не PE"),
                "IMAGE_OS2_SIGNATURE_LE");
  }
  return Text(Tr("Нет сигнатуры PE (50h 45h 00h 00h): строки ниже — не заголовок PE"));
}

std::optional<Meaning> Machine(const MeaningContext& c, uint32_t offset) {
  return decode::Machine(Word(c, offset));
}

std::optional<Meaning> SectionCount(const MeaningContext& c, uint32_t offset) {
  return decode::SectionCount(Word(c, offset));
}

std::optional<Meaning> TimeStamp(const MeaningContext& c, uint32_t offset) {
  return decode::TimeStamp(Dword(c, offset));
}

std::optional<Meaning> SymbolTable(const MeaningContext& c, uint32_t offset) {
  const uint32_t at = Dword(c, offset);
  Meaning m = *decode::SymbolTable(at);
  if (at != 0) m.text += PastEnd(at, c.file_size);
  return m;
}

std::optional<Meaning> SymbolCount(const MeaningContext& c, uint32_t offset) {
  return decode::SymbolCount(Dword(c, offset));
}

std::optional<Meaning> OptionalHeaderSize(const MeaningContext& c, uint32_t offset) {
  namespace magic = layout::optional_magic;
  const uint16_t size = Word(c, offset);
  const uint16_t value = Word(c, pe_header::kOptionalMagic);
  Meaning m = *decode::OptionalHeaderSize(size);
  if ((value == magic::kPe32 && size != opt32::kSize) ||
      (value == magic::kPe32Plus && size != opt64::kSize)) {
    m.text += Format(Tr("; для Magic {0} обычно {1}"),
                     {HexH(value), HexH(value == magic::kPe32 ? opt32::kSize : opt64::kSize)});
  }
  m.text += Format(Tr("; таблица секций со смещения {0}"),
                   {HexH(static_cast<uint32_t>(SectionTableStart(c)))});
  return m;
}

std::optional<Meaning> FileFlags(const MeaningContext& c, uint32_t offset) {
  return decode::FileFlags(Word(c, offset));
}

std::optional<Meaning> OptionalMagic(const MeaningContext& c, uint32_t offset) {
  const uint16_t value = Word(c, offset);
  Meaning m = *decode::OptionalMagic(value);
  if (value == layout::optional_magic::kPe32Plus) {
    m.text += Tr("; строки ниже прочитаны по смещениям PE32, и не каждая держит своё поле");
  }
  return m;
}

std::optional<Meaning> LinkerVersion(const MeaningContext& c, uint32_t offset) {
  return VersionMeaning(VersionAt(offset), [&](uint32_t at) { return Byte(c, at); });
}

std::optional<Meaning> Size(const MeaningContext& c, uint32_t offset) {
  return decode::Size(Dword(c, offset));
}

std::optional<Meaning> EntryPoint(const MeaningContext& c, uint32_t offset) {
  const uint32_t rva = Dword(c, offset);
  if (rva == 0) return Text(Tr("Точки входа нет (RVA 0)"));
  const char* const pattern = Tr("RVA точки входа; в памяти по адресу {0}");
  if (Pe32Plus(c)) {
    const uint64_t base = Qword(c, Pe32PlusAt(opt64::ImageBase));
    return Text(Format(pattern, {Hex64(base + rva)}));
  }
  const uint32_t address = Dword(c, pe_header::kImageBase) + rva;  // modulo 2^32
  return Text(Format(pattern, {HexH(address)}));
}

std::optional<Meaning> DataBase(const MeaningContext& c, uint32_t offset) {
  if (Pe32Plus(c)) {
    Meaning m = *WideHalf(c, offset);
    m.text += Tr(" (поля BaseOfData в PE32+ нет)");
    return m;
  }
  return std::nullopt;
}

std::optional<Meaning> ImageBase(const MeaningContext& c, uint32_t offset) {
  if (Pe32Plus(c)) return WideHalf(c, offset);
  return decode::ImageBase(Dword(c, offset));
}

std::optional<Meaning> Version16(const MeaningContext& c, uint32_t offset) {
  return VersionMeaning(VersionAt(offset), [&](uint32_t at) { return Word(c, at); });
}

std::optional<Meaning> CheckSum(const MeaningContext& c, uint32_t offset) {
  return decode::CheckSum(Dword(c, offset));
}

std::optional<Meaning> Subsystem(const MeaningContext& c, uint32_t offset) {
  return decode::Subsystem(Word(c, offset));
}

std::optional<Meaning> DllFlags(const MeaningContext& c, uint32_t offset) {
  return decode::DllFlags(Word(c, offset));
}

std::optional<Meaning> StackOrHeapSize(const MeaningContext& c, uint32_t offset) {
  if (Pe32Plus(c)) return WideHalf(c, offset);
  return Size(c, offset);
}

std::optional<Meaning> LoaderFlags(const MeaningContext& c, uint32_t offset) {
  if (Pe32Plus(c)) return WideHalf(c, offset);
  return decode::LoaderFlags(Dword(c, offset));
}

std::optional<Meaning> DirectoryCount(const MeaningContext& c, uint32_t offset) {
  if (Pe32Plus(c)) return WideHalf(c, offset);
  return decode::DirectoryCount(Dword(c, offset));
}

std::optional<Meaning> Directory(const MeaningContext& c, uint32_t offset) {
  if (Pe32Plus(c)) {
    // The PE32 directories start 16 bytes before the PE32+ ones, where the
    // PE32+ header keeps SizeOfHeapCommit, LoaderFlags and NumberOfRvaAndSizes.
    const uint32_t directories = Pe32PlusAt(opt64::DataDirectory);
    if (offset >= directories) {
      const uint32_t k = (offset - directories) / dir::kSize;
      Meaning m = DirectoryMeaning(c, offset, k);
      m.text = Format(Tr("PE32+: здесь каталог {0}. {1}"), {std::to_string(k), m.text});
      return m;
    }
    if (offset == Pe32PlusAt(opt64::LoaderFlags)) {
      const uint32_t count = Dword(c, Pe32PlusAt(opt64::NumberOfRvaAndSizes));
      return Text(Format(Tr("PE32+: здесь не каталог, а LoaderFlags ({0}) и NumberOfRvaAndSizes "
                            "({1})"),
                         {HexH(Dword(c, offset)), std::to_string(count)}));
    }
    if (const Wide* w = WideAt(offset)) {
      return Text(Format(Tr("PE32+: здесь не каталог, а обе половины {0}"), {WideValue(c, *w)}));
    }
    return std::nullopt;
  }
  const uint32_t k = (offset - pe_header::kExportDir) / dir::kSize;
  Meaning m = DirectoryMeaning(c, offset, k);
  const uint32_t count = Dword(c, pe_header::kDataDirSize);
  if (k >= count) {
    m.text += Format(Tr("; за пределами NumberOfRvaAndSizes ({0}): загрузчик его не читает"),
                     {std::to_string(count)});
  }
  return m;
}

std::optional<Meaning> SectionName(const MeaningContext& c, uint32_t offset) {
  constexpr uint32_t kNameSize = layout::FieldNamed(sect::kFields, "Name").width;
  if (auto off = OffTable(c, offset, "SectName")) return off;
  const SectionPlace place = PlaceOf(c);
  std::string text;
  if (place.index() >= place.count) {
    text = Format(Tr("Заголовок секции {0}: за таблицей секций, в файле {1}"),
                  {std::to_string(place.index() + 1),
                   Counted(place.count, TrMark("секция"), TrMark("секции"), TrMark("секций"))});
  } else {
    text = Format(Tr("Заголовок секции {0} из {1}"),
                  {std::to_string(place.index() + 1), std::to_string(place.count)});
  }
  const uint8_t* name = c.record + offset;
  const uint8_t* end = std::find(name, name + kNameSize, 0);
  const bool plain = std::all_of(name, end, [](uint8_t b) { return b >= 0x20 && b < 0x7F; }) &&
                     std::all_of(end, name + kNameSize, [](uint8_t b) { return b == 0; });
  if (!plain) {
    text += Tr("; имя не простой текст, его байты:");
    for (uint32_t i = 0; i < kNameSize; ++i) {
      text += ' ';
      text += ByteHex(name[i]);
    }
  } else if (end - name > 1 && name[0] == '/' &&
             std::all_of(name + 1, end, [](uint8_t b) { return b >= '0' && b <= '9'; })) {
    text += Format(Tr("; длинное имя в таблице строк COFF со смещения {0}"),
                   {std::string_view(reinterpret_cast<const char*>(name + 1),
                                     static_cast<size_t>(end - name - 1))});
  }
  return Text(text);
}

std::optional<Meaning> SectionSize(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "VirtualSize")) return off;
  return decode::SectionSize(Dword(c, offset));
}

std::optional<Meaning> SectionRva(const MeaningContext& c, uint32_t offset) {
  return OffTable(c, offset, "VirtualAddr");
}

std::optional<Meaning> SectionRawSize(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "PhysicalSize")) return off;
  const uint32_t size = Dword(c, offset);
  Meaning m = *decode::SectionRawSize(size);
  const int64_t start = Dword(c, sect_header::kPhysicalAddr);
  if (size != 0 && start < c.file_size && start + size > c.file_size) {
    m.text += Format(Tr("; выходит за конец файла на {0}"), {SizeText(start + size - c.file_size)});
  }
  return m;
}

std::optional<Meaning> SectionRawAddr(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "PhysicalAddr")) return off;
  const uint32_t at = Dword(c, offset);
  if (at != 0 && at >= c.file_size) return Text(Tr("Данные секции") + PastEnd(at, c.file_size));
  return decode::SectionRawAddr(at);
}

std::optional<Meaning> SectionFlags(const MeaningContext& c, uint32_t offset) {
  if (auto off = OffTable(c, offset, "SectFlags")) return off;
  return decode::SectionFlags(Dword(c, offset));
}

std::optional<Meaning> ImportLookupTable(const MeaningContext& c, uint32_t offset) {
  const uint32_t at = OffsetOfRva(c, Dword(c, offset));
  return Text(
      Format(Tr("Таблица имён функций (OriginalFirstThunk), в файле со смещения {0}"), {HexH(at)}) +
      PastEnd(at, c.file_size));
}

std::optional<Meaning> ImportAddressTable(const MeaningContext& c, uint32_t offset) {
  const uint32_t at = OffsetOfRva(c, Dword(c, offset));
  return Text(
      Format(Tr("Таблица адресов импорта (FirstThunk), в файле со смещения {0}"), {HexH(at)}) +
      PastEnd(at, c.file_size));
}

}  // namespace explain

}  // namespace tarvil
