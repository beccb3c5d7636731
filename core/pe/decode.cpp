#include "pe/decode.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>

#include "pe/layout/headers.h"
#include "text/format.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil {

namespace {

using decode::Cat;
using decode::Counted;
using decode::HexH;
using decode::Joined;
using decode::SizeText;
using decode::Text;

// A published constant and its short meaning (marked for the catalogue, read
// through Tr where it is shown).
struct Named {
  uint32_t value;
  const char* name;
  const char* text;
};

// The word for n things of its three forms (one, few, many), as the user's
// language counts.
const char* Plural(uint64_t n, const char* one, const char* few, const char* many) {
  switch (CountFormOf(n)) {
    case CountForm::kOne:
      return one;
    case CountForm::kFew:
      return few;
    case CountForm::kMany:
      break;
  }
  return many;
}

// The meaning of a value from a table of named values, or "unknown"; what is
// the field's word, marked for the catalogue.
template <size_t N>
Meaning OneOf(const Named (&table)[N], uint32_t value, const char* what) {
  for (const Named& n : table) {
    if (n.value == value) return Text(Format(Tr("{0}: {1}"), {Tr(what), Tr(n.text)}), n.name);
  }
  return Text(Format(Tr("{0}: неизвестное значение {1}"), {Tr(what), HexH(value)}));
}

// Appends word to the words of a set of flags, text, after ", " when it is not the first.
void AddWord(std::string& text, std::string_view word) {
  if (!text.empty()) text += ", ";
  text += word;
}

// The meaning of a set of flags: one name per set bit, in bit order, and bits
// without a name said as such; their words are appended to text.
template <size_t N>
void AddFlags(const Named (&table)[N], uint32_t value, uint32_t mask, Meaning& m,
              std::string& text) {
  for (int bit = 0; bit < 32; ++bit) {
    const uint32_t flag = 1u << bit;
    if (!(mask & flag) || !(value & flag)) continue;
    const Named* named = nullptr;
    for (const Named& n : table) {
      if (n.value == flag) {
        named = &n;
        break;
      }
    }
    if (named != nullptr) {
      m.names.emplace_back(named->name);
      AddWord(text, Tr(named->text));
    } else {
      AddWord(text, Format(Tr("бит {0} ({1}) без имени"), {std::to_string(bit), HexH(flag)}));
    }
  }
}

// The meaning of a 16-bit set of flags.
template <size_t N>
Meaning WordFlags(const Named (&table)[N], uint16_t value) {
  Meaning m;
  if (value == 0) {
    m.text = Tr("Флагов нет");
    return m;
  }
  m.names.reserve(static_cast<size_t>(std::popcount(value)));
  m.text.reserve(256);
  AddFlags(table, value, 0xFFFF, m, m.text);
  return m;
}

// ---- the named values

constexpr Named kMachines[] = {
    {0x0, "IMAGE_FILE_MACHINE_UNKNOWN", TrMark("не задан")},
    {0x14C, "IMAGE_FILE_MACHINE_I386", TrMark("Intel 386 и совместимые (x86)")},
    {0x162, "IMAGE_FILE_MACHINE_R3000", TrMark("MIPS R3000")},
    {0x166, "IMAGE_FILE_MACHINE_R4000", TrMark("MIPS R4000")},
    {0x168, "IMAGE_FILE_MACHINE_R10000", TrMark("MIPS R10000")},
    {0x169, "IMAGE_FILE_MACHINE_WCEMIPSV2", TrMark("MIPS WCE v2")},
    {0x184, "IMAGE_FILE_MACHINE_ALPHA", TrMark("Alpha AXP")},
    {0x1A2, "IMAGE_FILE_MACHINE_SH3", TrMark("Hitachi SH3")},
    {0x1A3, "IMAGE_FILE_MACHINE_SH3DSP", TrMark("Hitachi SH3 DSP")},
    {0x1A4, "IMAGE_FILE_MACHINE_SH3E", TrMark("Hitachi SH3E")},
    {0x1A6, "IMAGE_FILE_MACHINE_SH4", TrMark("Hitachi SH4")},
    {0x1A8, "IMAGE_FILE_MACHINE_SH5", TrMark("Hitachi SH5")},
    {0x1C0, "IMAGE_FILE_MACHINE_ARM", TrMark("ARM")},
    {0x1C2, "IMAGE_FILE_MACHINE_THUMB", TrMark("ARM Thumb")},
    {0x1C4, "IMAGE_FILE_MACHINE_ARMNT", TrMark("ARM Thumb-2")},
    {0x1D3, "IMAGE_FILE_MACHINE_AM33", TrMark("Matsushita AM33")},
    {0x1F0, "IMAGE_FILE_MACHINE_POWERPC", TrMark("PowerPC")},
    {0x1F1, "IMAGE_FILE_MACHINE_POWERPCFP", TrMark("PowerPC с плавающей точкой")},
    {0x200, "IMAGE_FILE_MACHINE_IA64", TrMark("Intel Itanium")},
    {0x266, "IMAGE_FILE_MACHINE_MIPS16", TrMark("MIPS16")},
    {0x284, "IMAGE_FILE_MACHINE_ALPHA64", TrMark("Alpha AXP 64")},
    {0x366, "IMAGE_FILE_MACHINE_MIPSFPU", TrMark("MIPS с FPU")},
    {0x466, "IMAGE_FILE_MACHINE_MIPSFPU16", TrMark("MIPS16 с FPU")},
    {0x520, "IMAGE_FILE_MACHINE_TRICORE", TrMark("Infineon TriCore")},
    {0xCEF, "IMAGE_FILE_MACHINE_CEF", TrMark("CEF")},
    {0xEBC, "IMAGE_FILE_MACHINE_EBC", TrMark("байт-код EFI")},
    {0x5032, "IMAGE_FILE_MACHINE_RISCV32", TrMark("RISC-V 32")},
    {0x5064, "IMAGE_FILE_MACHINE_RISCV64", TrMark("RISC-V 64")},
    {0x5128, "IMAGE_FILE_MACHINE_RISCV128", TrMark("RISC-V 128")},
    {0x6232, "IMAGE_FILE_MACHINE_LOONGARCH32", TrMark("LoongArch 32")},
    {0x6264, "IMAGE_FILE_MACHINE_LOONGARCH64", TrMark("LoongArch 64")},
    {0x8664, "IMAGE_FILE_MACHINE_AMD64", TrMark("x64 (AMD64)")},
    {0x9041, "IMAGE_FILE_MACHINE_M32R", TrMark("Mitsubishi M32R")},
    {0xAA64, "IMAGE_FILE_MACHINE_ARM64", TrMark("ARM64")},
    {0xC0EE, "IMAGE_FILE_MACHINE_CEE", TrMark("CEE")},
};

constexpr Named kFileFlags[] = {
    {0x0001, "IMAGE_FILE_RELOCS_STRIPPED", TrMark("без перемещений")},
    {0x0002, "IMAGE_FILE_EXECUTABLE_IMAGE", TrMark("исполняемый образ")},
    {0x0004, "IMAGE_FILE_LINE_NUMS_STRIPPED", TrMark("без номеров строк")},
    {0x0008, "IMAGE_FILE_LOCAL_SYMS_STRIPPED", TrMark("без локальных символов")},
    {0x0010, "IMAGE_FILE_AGGRESIVE_WS_TRIM", TrMark("сжимать рабочий набор")},
    {0x0020, "IMAGE_FILE_LARGE_ADDRESS_AWARE", TrMark("адреса выше 2 ГиБ")},
    {0x0040, "IMAGE_FILE_16BIT_MACHINE", TrMark("16-битная машина")},
    {0x0080, "IMAGE_FILE_BYTES_REVERSED_LO", TrMark("байты слова переставлены (младшие)")},
    {0x0100, "IMAGE_FILE_32BIT_MACHINE", TrMark("32-битная машина")},
    {0x0200, "IMAGE_FILE_DEBUG_STRIPPED", TrMark("без отладочных сведений")},
    {0x0400, "IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP", TrMark("со съёмного носителя — через подкачку")},
    {0x0800, "IMAGE_FILE_NET_RUN_FROM_SWAP", TrMark("из сети — через подкачку")},
    {0x1000, "IMAGE_FILE_SYSTEM", TrMark("системный файл")},
    {0x2000, "IMAGE_FILE_DLL", TrMark("DLL")},
    {0x4000, "IMAGE_FILE_UP_SYSTEM_ONLY", TrMark("только для однопроцессорной системы")},
    {0x8000, "IMAGE_FILE_BYTES_REVERSED_HI", TrMark("байты слова переставлены (старшие)")},
};

constexpr Named kOptionalMagics[] = {
    {layout::optional_magic::kPe32, "IMAGE_NT_OPTIONAL_HDR32_MAGIC", TrMark("PE32 (32 бита)")},
    {layout::optional_magic::kPe32Plus, "IMAGE_NT_OPTIONAL_HDR64_MAGIC", TrMark("PE32+ (64 бита)")},
    {layout::optional_magic::kRom, "IMAGE_ROM_OPTIONAL_HDR_MAGIC",
     TrMark("образ ПЗУ; поля дальше устроены иначе")},
};

constexpr Named kSubsystems[] = {
    {0, "IMAGE_SUBSYSTEM_UNKNOWN", TrMark("неизвестна")},
    {1, "IMAGE_SUBSYSTEM_NATIVE", TrMark("драйвер или родной процесс")},
    {2, "IMAGE_SUBSYSTEM_WINDOWS_GUI", TrMark("графическое приложение Windows")},
    {3, "IMAGE_SUBSYSTEM_WINDOWS_CUI", TrMark("консольное приложение Windows")},
    {5, "IMAGE_SUBSYSTEM_OS2_CUI", TrMark("консольное приложение OS/2")},
    {7, "IMAGE_SUBSYSTEM_POSIX_CUI", TrMark("консольное приложение POSIX")},
    {8, "IMAGE_SUBSYSTEM_NATIVE_WINDOWS", TrMark("родной драйвер Windows 9x")},
    {9, "IMAGE_SUBSYSTEM_WINDOWS_CE_GUI", TrMark("приложение Windows CE")},
    {10, "IMAGE_SUBSYSTEM_EFI_APPLICATION", TrMark("приложение EFI")},
    {11, "IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER", TrMark("драйвер служб загрузки EFI")},
    {12, "IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER", TrMark("драйвер времени выполнения EFI")},
    {13, "IMAGE_SUBSYSTEM_EFI_ROM", TrMark("образ ПЗУ EFI")},
    {14, "IMAGE_SUBSYSTEM_XBOX", TrMark("Xbox")},
    {16, "IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION", TrMark("загрузочное приложение Windows")},
};

constexpr Named kDllFlags[] = {
    {0x0001, "IMAGE_LIBRARY_PROCESS_INIT", TrMark("зарезервирован")},
    {0x0002, "IMAGE_LIBRARY_PROCESS_TERM", TrMark("зарезервирован")},
    {0x0004, "IMAGE_LIBRARY_THREAD_INIT", TrMark("зарезервирован")},
    {0x0008, "IMAGE_LIBRARY_THREAD_TERM", TrMark("зарезервирован")},
    {0x0020, "IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA", TrMark("64-битный ASLR")},
    {0x0040, "IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", TrMark("ASLR: перемещаемый образ")},
    {0x0080, "IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY", TrMark("проверять подпись")},
    {0x0100, "IMAGE_DLLCHARACTERISTICS_NX_COMPAT", TrMark("DEP (NX)")},
    {0x0200, "IMAGE_DLLCHARACTERISTICS_NO_ISOLATION", TrMark("без изоляции")},
    {0x0400, "IMAGE_DLLCHARACTERISTICS_NO_SEH", TrMark("без SEH")},
    {0x0800, "IMAGE_DLLCHARACTERISTICS_NO_BIND", TrMark("не привязывать")},
    {0x1000, "IMAGE_DLLCHARACTERISTICS_APPCONTAINER", TrMark("в AppContainer")},
    {0x2000, "IMAGE_DLLCHARACTERISTICS_WDM_DRIVER", TrMark("драйвер WDM")},
    {0x4000, "IMAGE_DLLCHARACTERISTICS_GUARD_CF", TrMark("Control Flow Guard")},
    {0x8000, "IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE", TrMark("для сервера терминалов")},
};

constexpr uint32_t kAlignMask = 0x00F00000;
constexpr Named kSectionFlags[] = {
    {0x00000001, "IMAGE_SCN_TYPE_DSECT", TrMark("зарезервирован")},
    {0x00000002, "IMAGE_SCN_TYPE_NOLOAD", TrMark("зарезервирован")},
    {0x00000004, "IMAGE_SCN_TYPE_GROUP", TrMark("зарезервирован")},
    {0x00000008, "IMAGE_SCN_TYPE_NO_PAD", TrMark("без дополнения")},
    {0x00000010, "IMAGE_SCN_TYPE_COPY", TrMark("зарезервирован")},
    {0x00000020, "IMAGE_SCN_CNT_CODE", TrMark("код")},
    {0x00000040, "IMAGE_SCN_CNT_INITIALIZED_DATA", TrMark("инициализированные данные")},
    {0x00000080, "IMAGE_SCN_CNT_UNINITIALIZED_DATA", TrMark("неинициализированные данные")},
    {0x00000100, "IMAGE_SCN_LNK_OTHER", TrMark("зарезервирован")},
    {0x00000200, "IMAGE_SCN_LNK_INFO", TrMark("сведения для компоновщика")},
    {0x00000400, "IMAGE_SCN_LNK_OVER", TrMark("зарезервирован")},
    {0x00000800, "IMAGE_SCN_LNK_REMOVE", TrMark("не входит в образ")},
    {0x00001000, "IMAGE_SCN_LNK_COMDAT", TrMark("данные COMDAT")},
    {0x00004000, "IMAGE_SCN_NO_DEFER_SPEC_EXC", TrMark("без отложенных спекулятивных исключений")},
    {0x00008000, "IMAGE_SCN_GPREL", TrMark("адресуется от глобального указателя")},
    {0x00010000, "IMAGE_SCN_MEM_SYSHEAP", TrMark("устарел")},
    {0x00020000, "IMAGE_SCN_MEM_PURGEABLE", TrMark("зарезервирован")},
    {0x00040000, "IMAGE_SCN_MEM_LOCKED", TrMark("зарезервирован")},
    {0x00080000, "IMAGE_SCN_MEM_PRELOAD", TrMark("зарезервирован")},
    {0x01000000, "IMAGE_SCN_LNK_NRELOC_OVFL", TrMark("расширенное число перемещений")},
    {0x02000000, "IMAGE_SCN_MEM_DISCARDABLE", TrMark("может быть выгружена")},
    {0x04000000, "IMAGE_SCN_MEM_NOT_CACHED", TrMark("не кэшируется")},
    {0x08000000, "IMAGE_SCN_MEM_NOT_PAGED", TrMark("не выгружается в подкачку")},
    {0x10000000, "IMAGE_SCN_MEM_SHARED", TrMark("общая для процессов")},
    {0x20000000, "IMAGE_SCN_MEM_EXECUTE", TrMark("исполнение")},
    {0x40000000, "IMAGE_SCN_MEM_READ", TrMark("чтение")},
    {0x80000000, "IMAGE_SCN_MEM_WRITE", TrMark("запись")},
};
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

}  // namespace

Meaning DateMeaning(uint32_t stamp) {
  Meaning m;
  m.is_date = true;
  if (stamp == 0 || stamp == 0xFFFFFFFF) {
    m.text = Format(Tr("Нет даты ({0})"), {HexH(stamp)});
    return m;
  }
  using namespace std::chrono;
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
  // "YYYY-MM-DD HH:MM:SS UTC"
  const std::string_view utc = *m.utc;
  m.text = Cat({utc.substr(0, 10), " ", utc.substr(11, 8), " UTC"});
  return m;
}

namespace decode {

std::string Counted(uint64_t n, const char* one, const char* few, const char* many) {
  return Cat({std::to_string(n), " ", Tr(Plural(n, one, few, many))});
}

std::string SizeText(uint64_t bytes) {
  const std::string count = std::to_string(bytes);
  const char* const word = Tr(Plural(bytes, TrMark("байт"), TrMark("байта"), TrMark("байт")));
  if (bytes < 1024) return Cat({count, " ", word});
  static const char* const kUnits[] = {TrMark("КиБ"), TrMark("МиБ"), TrMark("ГиБ"), TrMark("ТиБ")};
  double scaled = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (scaled >= 1024 && unit < 3) {
    scaled /= 1024;
    ++unit;
  }
  char number[32];
  const int length = std::snprintf(number, sizeof number, "%.1f", scaled);
  std::string_view shown(number, static_cast<size_t>(std::max(length, 0)));
  if (shown.size() > 2 && shown.substr(shown.size() - 2) == ".0") shown.remove_suffix(2);
  std::replace(number, number + shown.size(), '.', ',');
  return Cat({count, " ", word, " (", shown, " ", Tr(kUnits[unit]), ")"});
}

std::string HexH(uint64_t value) {
  if (value <= UINT32_MAX) return HexStr(static_cast<uint32_t>(value)) + "h";
  return HexNumber(value, 1, 'h');
}

std::string Hex64(uint64_t value) {
  return HexNumber(value, 16, 'h');
}

std::string Cat(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) text += ", ";
    text += w;
  }
  return text;
}

Meaning Text(std::string text) {
  Meaning m;
  m.text = std::move(text);
  return m;
}

Meaning Text(std::string text, const char* name) {
  Meaning m = Text(std::move(text));
  m.names.emplace_back(name);
  return m;
}

std::optional<Meaning> DosMagic(uint64_t value) {
  if (value == 0x5A4D) return Text(Tr("Сигнатура MZ: программа DOS"), "IMAGE_DOS_SIGNATURE");
  return Text(Tr("Нет сигнатуры MZ (4Dh 5Ah): это не исполняемый файл DOS или PE"));
}

std::optional<Meaning> DosRelocCount(uint64_t value) {
  return Text(Format(Tr("{0} DOS"), {Counted(value, TrMark("перемещение"), TrMark("перемещения"),
                                             TrMark("перемещений"))}));
}

std::optional<Meaning> DosParagraphs(uint64_t value) {
  return Text(Format(Tr("{0} по 16 байт = {1}"),
                     {Counted(value, TrMark("параграф"), TrMark("параграфа"), TrMark("параграфов")),
                      SizeText(value * 16)}));
}

std::optional<Meaning> PeHeaderAddr(uint64_t value) {
  return Text(
      Format(Tr("Заголовок PE со смещения {0} ({1})"), {HexH(value), std::to_string(value)}));
}

std::optional<Meaning> Machine(uint64_t value) {
  return OneOf(kMachines, static_cast<uint32_t>(value), TrMark("Процессор"));
}

std::optional<Meaning> SectionCount(uint64_t value) {
  return Text(Counted(value, TrMark("секция"), TrMark("секции"), TrMark("секций")));
}

std::optional<Meaning> TimeStamp(uint64_t value) {
  return DateMeaning(static_cast<uint32_t>(value));
}

std::optional<Meaning> SymbolTable(uint64_t value) {
  if (value == 0) return Text(Tr("Нет таблицы символов COFF"));
  return Text(Format(Tr("Таблица символов COFF со смещения {0}"), {HexH(value)}));
}

std::optional<Meaning> SymbolCount(uint64_t value) {
  return Text(Format(Tr("{0} COFF"),
                     {Counted(value, TrMark("символ"), TrMark("символа"), TrMark("символов"))}));
}

std::optional<Meaning> OptionalHeaderSize(uint64_t value) {
  const std::string size = SizeText(value);
  if (value == layout::optional32::kSize) return Text(Format(Tr("{0}: размер для PE32"), {size}));
  if (value == layout::optional64::kSize) return Text(Format(Tr("{0}: размер для PE32+"), {size}));
  if (value == 0) return Text(Format(Tr("{0}: необязательного заголовка нет"), {size}));
  return Text(Format(Tr("{0}: ни {1} (PE32), ни {2} (PE32+)"),
                     {size, HexH(layout::optional32::kSize), HexH(layout::optional64::kSize)}));
}

std::optional<Meaning> FileFlags(uint64_t value) {
  return WordFlags(kFileFlags, static_cast<uint16_t>(value));
}

std::optional<Meaning> OptionalMagic(uint64_t value) {
  return OneOf(kOptionalMagics, static_cast<uint32_t>(value), TrMark("Необязательный заголовок"));
}

std::optional<Meaning> Size(uint64_t value) {
  return Text(SizeText(value));
}

std::optional<Meaning> ImageBase(uint64_t value) {
  return Text(Format(Tr("Адрес загрузки образа: {0}"), {HexH(value)}));
}

std::optional<Meaning> CheckSum(uint64_t value) {
  if (value == 0) return Text(Tr("Контрольная сумма не задана"));
  return std::nullopt;
}

std::optional<Meaning> Subsystem(uint64_t value) {
  return OneOf(kSubsystems, static_cast<uint32_t>(value), TrMark("Подсистема"));
}

std::optional<Meaning> DllFlags(uint64_t value) {
  return WordFlags(kDllFlags, static_cast<uint16_t>(value));
}

std::optional<Meaning> LoaderFlags(uint64_t value) {
  if (value == 0) return Text(Tr("0, как положено: поле зарезервировано"));
  return Text(Tr("Не 0, а поле зарезервировано"));
}

std::optional<Meaning> DirectoryCount(uint64_t value) {
  const std::string count =
      Counted(value, TrMark("каталог"), TrMark("каталога"), TrMark("каталогов"));
  if (value <= layout::data_directory::kCount) return Text(Format(Tr("{0} данных"), {count}));
  return Text(Format(Tr("{0} данных; больше {1} не бывает, загрузчик читает {1}"),
                     {count, std::to_string(layout::data_directory::kCount)}));
}

std::optional<Meaning> SectionSize(uint64_t value) {
  return Text(Format(Tr("В памяти {0}"), {SizeText(value)}));
}

std::optional<Meaning> SectionRawSize(uint64_t value) {
  if (value == 0) return Text(Tr("В файле данных нет"));
  return Text(Format(Tr("В файле {0}"), {SizeText(value)}));
}

std::optional<Meaning> SectionRawAddr(uint64_t value) {
  if (value == 0) return Text(Tr("Данных в файле нет"));
  return std::nullopt;
}

std::optional<Meaning> SectionFlags(uint64_t v) {
  const auto value = static_cast<uint32_t>(v);
  Meaning m;
  m.names.reserve(static_cast<size_t>(std::popcount(value)));
  std::string words;
  words.reserve(256);
  AddFlags(kSectionFlags, value, 0x000FFFFF, m, words);
  const uint32_t align = (value & kAlignMask) >> 20;
  if (align != 0) {
    if (kAlignNames[align] != nullptr) {
      m.names.emplace_back(kAlignNames[align]);
      AddWord(words, Format(Tr("выравнивание {0}"), {Counted(1u << (align - 1), TrMark("байт"),
                                                             TrMark("байта"), TrMark("байт"))}));
    } else {
      AddWord(words, Tr("поле выравнивания Fh без имени"));
    }
  }
  AddFlags(kSectionFlags, value, 0xFF000000, m, words);
  const char rwx[] = {(value & 0x40000000) ? 'r' : '-', (value & 0x80000000) ? 'w' : '-',
                      (value & 0x20000000) ? 'x' : '-'};
  m.text = Cat({std::string_view(rwx, 3), words.empty() ? "" : ": ", words});
  return m;
}

}  // namespace decode

}  // namespace tarvil
