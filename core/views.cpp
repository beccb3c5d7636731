#include "views.h"

#include <algorithm>

#include "hex.h"

namespace tarvil {

namespace {

// Fixed offset text: at least two uppercase digits and "h" ("00h", "3Ch").
std::string FixedOffset(uint32_t offset) {
  return (offset < 0x100 ? ByteHex(static_cast<uint8_t>(offset)) : HexStr(offset)) + "h";
}

// Computed offset text: HexStr and "h".
std::string OffsetText(uint32_t offset) {
  return HexStr(offset) + "h";
}

// Seek to a position a view noted earlier; beyond the signed 32-bit range the
// seek is refused like any other.
void SeekNoted(Stream& file, int64_t position) {
  if (position <= INT32_MAX) file.Seek(static_cast<int32_t>(position));
}

enum class Kind { kSeparator, kTwoChars, k8, k16, k32, kDirectory };

struct FieldSpec {
  uint32_t offset;
  const char* name;
  Kind kind;
};

std::string FieldValue(const uint8_t* record, const FieldSpec& f) {
  const uint8_t* p = record + f.offset;
  switch (f.kind) {
    case Kind::kTwoChars:
      return TwoCharText(p);
    case Kind::k8:
      return HexStr(p[0]);
    case Kind::k16:
      return HexStr(Le16(p));
    case Kind::k32:
      return HexStr(Le32(p));
    case Kind::kDirectory:
      return HexStr(Le32(p)) + ", " + HexStr(Le32(p + 4));
    case Kind::kSeparator:
      break;
  }
  return {};
}

constexpr FieldSpec kDosFields[] = {
    {0x00, "Magic", Kind::kTwoChars},   {0x02, "LastByteCount", Kind::k16},
    {0x04, "PageCount", Kind::k16},     {0x06, "RelocCount", Kind::k16},
    {0x08, "HeaderSize", Kind::k16},    {0x0A, "MinAlloc", Kind::k16},
    {0x0C, "MaxAlloc", Kind::k16},      {0x0E, "InitSS", Kind::k16},
    {0x10, "InitSP", Kind::k16},        {0x12, "CheckSum", Kind::k16},
    {0x14, "InitIP", Kind::k16},        {0x16, "InitCS", Kind::k16},
    {0x18, "RelocAddr", Kind::k16},     {0x1A, "OverlayCount", Kind::k16},
    {0x24, "OEMIdentifier", Kind::k16}, {0x26, "OEMInfo", Kind::k16},
    {0x3C, "PEHeaderAddr", Kind::k32},
};

constexpr FieldSpec kPeFields[] = {
    {0, "--Main--", Kind::kSeparator},
    {0x00, "Magic", Kind::kTwoChars},
    {0x04, "CPUType", Kind::k16},
    {0x06, "SectionCount", Kind::k16},
    {0x08, "DateTime", Kind::k32},
    {0x0C, "SymbolTableAddr", Kind::k32},
    {0x10, "SymbolTableSize", Kind::k32},
    {0x14, "OptionalHeaderSize", Kind::k16},
    {0x16, "Flags", Kind::k16},
    {0, "--Optional--", Kind::kSeparator},
    {0x18, "Magic", Kind::k16},
    {0x1A, "MajorLinkVer", Kind::k8},
    {0x1B, "MinorLinkVer", Kind::k8},
    {0x1C, "CodeSize", Kind::k32},
    {0x20, "InitDataSize", Kind::k32},
    {0x24, "UnInitDataSize", Kind::k32},
    {0x28, "EntryPointAddr", Kind::k32},
    {0x2C, "CodeBase", Kind::k32},
    {0x30, "DataBase", Kind::k32},
    {0x34, "ImageBase", Kind::k32},
    {0x38, "SectionAlign", Kind::k32},
    {0x3C, "FileAlign", Kind::k32},
    {0x40, "MajorOSVer", Kind::k16},
    {0x42, "MinorOSVer", Kind::k16},
    {0x44, "MajorImageVer", Kind::k16},
    {0x46, "MinorImageVer", Kind::k16},
    {0x48, "MajorSubSysVer", Kind::k16},
    {0x4A, "MinorSubSysVer", Kind::k16},
    {0x50, "ImageSize", Kind::k32},
    {0x54, "HeaderSize", Kind::k32},
    {0x58, "CheckSum", Kind::k32},
    {0x5C, "SubSystem", Kind::k16},
    {0x5E, "DllFlags", Kind::k16},
    {0x60, "StackReserveSize", Kind::k32},
    {0x64, "StackCommitSize", Kind::k32},
    {0x68, "HeapReserveSize", Kind::k32},
    {0x6C, "HeapComitSize", Kind::k32},
    {0x70, "LoaderFlags", Kind::k32},
    {0x74, "DataDirSize", Kind::k32},
    {0, "--DataDir--", Kind::kSeparator},
    {0x78, "ExportDir (Addr, Size)", Kind::kDirectory},
    {0x80, "ImportDir (Addr, Size)", Kind::kDirectory},
    {0x88, "ResourceDir (Addr, Size)", Kind::kDirectory},
    {0x90, "ExceptionDir (Addr, Size)", Kind::kDirectory},
    {0x98, "SecurityDir (Addr, Size)", Kind::kDirectory},
    {0xA0, "BaseRelocDir (Addr, Size)", Kind::kDirectory},
    {0xA8, "DebugDir (Addr, Size)", Kind::kDirectory},
    {0xB0, "CopyrightDir (Addr, Size)", Kind::kDirectory},
    {0xB8, "CpuSpecDir (Addr, Size)", Kind::kDirectory},
    {0xC0, "TLSDir (Addr, Size)", Kind::kDirectory},
    {0xC8, "ConfigDir (Addr, Size)", Kind::kDirectory},
};

// The fields after the name, which is built apart.
constexpr FieldSpec kSectFields[] = {
    {0x08, "VirtualSize", Kind::k32},  {0x0C, "VirtualAddr", Kind::k32},
    {0x10, "PhysicalSize", Kind::k32}, {0x14, "PhysicalAddr", Kind::k32},
    {0x24, "SectFlags", Kind::k32},
};

// Rows of fields at base + offset ("Физ"), offset ("Вирт"), name, value.
template <size_t N>
void AddFieldRows(Table& rows, const FieldSpec (&fields)[N], const uint8_t* record, uint32_t base) {
  for (const FieldSpec& f : fields) {
    if (f.kind == Kind::kSeparator) {
      AddSeparatorRow(rows, f.name);
    } else {
      rows.Add(OffsetText(base + f.offset), FixedOffset(f.offset), f.name, FieldValue(record, f));
    }
  }
}

}  // namespace

uint32_t RvaToOffset(const Records& rec, uint32_t rva) {
  return rva - Le32(&rec.SectHeader[0x0C]) + Le32(&rec.SectHeader[0x14]);
}

void DosHeaderView(Stream& file, Records& rec, Table& rows, std::string& size_label) {
  file.Seek(0);
  file.Read(rec.DosHeader.data(), kDosHeaderSize);
  size_label = SizeLabel(kDosHeaderSize);
  rows.clear();
  for (const FieldSpec& f : kDosFields) {
    rows.Add(FixedOffset(f.offset), FixedOffset(f.offset), f.name,
             FieldValue(rec.DosHeader.data(), f));
  }
}

void PeHeaderView(Stream& file, Records& rec, Table& rows, std::string& size_label) {
  uint32_t lfanew = LfaNew(rec);
  file.Seek(static_cast<int32_t>(lfanew));
  file.Read(rec.PEHeader.data(), kPeHeaderSize);
  size_label = SizeLabel(kPeHeaderSize);
  rows.clear();
  AddFieldRows(rows, kPeFields, rec.PEHeader.data(), lfanew);
}

void SectionHeaderView(Stream& file, Records& rec, Table& rows, std::string& size_label) {
  // The rows give the offsets at which this header actually lies: the read
  // position before the read (e_lfanew + F8h + 28h * k for the k-th click after
  // "PE Header").
  uint32_t base = static_cast<uint32_t>(file.Position());
  file.Read(rec.SectHeader.data(), kSectHeaderSize);
  size_label = SizeLabel(kSectHeaderSize);
  rows.clear();
  char name[9] = {};
  std::copy_n(rec.SectHeader.begin(), 8, name);
  rows.Add(OffsetText(base), FixedOffset(0), "SectName",
           Cp1251ToUtf8(reinterpret_cast<const uint8_t*>(name), 8));
  AddFieldRows(rows, kSectFields, rec.SectHeader.data(), base);
}

namespace {

// Reads the import listing of one click within its limits.
class ImportLister {
 public:
  ImportLister(Stream& file, Records& rec, Table& rows, const ImportLimits& limits)
      : file_(file), rec_(rec), rows_(rows), limits_(limits), size_(file.Size()) {}

  // Lists the descriptors from the read position; false when a limit stopped it.
  bool List(uint32_t table) {
    for (uint32_t n = 0;; ++n) {
      if (file_.Read(rec_.ImportDesc.data(), kImportDescSize) == 0) return true;
      int64_t noted = file_.Position();
      const uint8_t* d = rec_.ImportDesc.data();
      uint32_t lookup_rva = Le32(d + 0x00);
      if (lookup_rva == 0) return true;
      uint32_t name_rva = Le32(d + 0x0C);
      uint32_t address_rva = Le32(d + 0x10);
      uint32_t base = table + 20 * n;

      if (!Room()) return false;
      rows_.AddCaption(std::to_string(n));
      if (!Room()) return false;
      rows_.Add(OffsetText(base), "00h", "FuncNameList",
                HexStr(lookup_rva) + " " + HexStr(RvaToOffset(rec_, lookup_rva)));
      file_.Seek(static_cast<int32_t>(RvaToOffset(rec_, name_rva)));
      cell_.clear();
      ReadName(cell_);
      if (!Room()) return false;
      cell_ += " (";
      cell_ += HexStr(name_rva);
      cell_ += ')';
      rows_.Add(OffsetText(base + 0x0C), "0Ch", "LibName", cell_);
      if (!Room()) return false;
      rows_.Add(OffsetText(base + 0x10), "10h", "FuncAddrList",
                HexStr(address_rva) + " " + HexStr(RvaToOffset(rec_, address_rva)));
      if (!Room()) return false;
      rows_.AddCaption("--func--");

      uint32_t lookup = RvaToOffset(rec_, lookup_rva);
      for (int64_t k = 1;; ++k) {
        file_.Seek(static_cast<int32_t>(lookup));
        if (ReadEntry(k) == 0) break;
        uint32_t entry = Le32(entry_);
        if (entry == 0) break;
        uint32_t offset = RvaToOffset(rec_, entry);
        file_.Seek(static_cast<int32_t>(offset));
        file_.Read(hint_, 2);
        cell_ = "  ";
        ReadName(cell_);
        if (!Room()) return false;
        cell_ += "()";
        rows_.Add(OffsetText(offset), HexStr(entry), cell_, HexStr(Le16(hint_)));
      }
      SeekNoted(file_, noted);
    }
  }

 private:
  // Whether one more row may be added.
  bool Room() const {
    return static_cast<int64_t>(rows_.size()) < limits_.max_rows &&
           names_total_ < limits_.max_name_total;
  }

  // Appends the name at the read position to out: its bytes up to a NUL, the
  // end of the file or the length limit. The position ends behind the NUL, or
  // behind the last byte read.
  void ReadName(std::string& out) {
    std::string& raw = raw_;
    raw.clear();
    uint8_t chunk[256];
    int32_t want = 64;
    while (static_cast<int32_t>(raw.size()) < limits_.max_name) {
      want = std::min<int32_t>(want, limits_.max_name - static_cast<int32_t>(raw.size()));
      int32_t got = file_.Peek(chunk, want);
      if (got == 0) break;
      const uint8_t* nul = std::find(chunk, chunk + got, 0);
      int32_t used = static_cast<int32_t>(nul - chunk);
      raw.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(used));
      file_.MoveTo(file_.Position() + used + (nul != chunk + got ? 1 : 0));
      if (nul != chunk + got) break;
      want = sizeof chunk;
    }
    names_total_ += static_cast<int64_t>(raw.size());
    for (char c : raw) {
      if (static_cast<uint8_t>(c) < 0x80) {
        out.push_back(c);
      } else {
        AppendCp1251(out, static_cast<uint8_t>(c));
      }
    }
  }

  // Lookup entry k is reached by k reads of 4 bytes from the read position.
  // Each read that delivers anything overwrites the entry, and only the last of
  // them can be short, so replaying the last two gives the same entry and
  // position. Returns the count the k-th read delivered.
  int32_t ReadEntry(int64_t k) {
    int64_t start = file_.Position();
    if (start >= size_) return 0;
    int64_t delivering = std::min<int64_t>(k, (size_ - start + 3) / 4);
    int64_t first = std::max<int64_t>(1, delivering - 1);
    file_.MoveTo(start + 4 * (first - 1));
    int32_t got = 0;
    for (int64_t j = first; j <= delivering; ++j) got = file_.Read(entry_, 4);
    return delivering == k ? got : 0;
  }

  Stream& file_;
  Records& rec_;
  Table& rows_;
  const ImportLimits& limits_;
  int64_t size_;
  int64_t names_total_ = 0;
  // The lookup entry and hint buffers of the click; bytes a short read does not
  // deliver keep their earlier values.
  uint8_t entry_[4] = {};
  uint8_t hint_[2] = {};
  // Scratch texts, reused from row to row.
  std::string raw_;
  std::string cell_;
};

}  // namespace

ImportResult ImportDirView(Stream& file, Records& rec, Table& rows, const ImportLimits& limits) {
  file.Seek(static_cast<int32_t>(LfaNew(rec)));
  file.Read(rec.PEHeader.data(), kPeHeaderSize);
  uint16_t sections = Le16(&rec.PEHeader[0x06]);
  uint32_t import_rva = Le32(&rec.PEHeader[0x80]);
  for (uint32_t i = 0;; ++i) {
    if (i == sections) return ImportResult::kNotFound;
    file.Read(rec.SectHeader.data(), kSectHeaderSize);
    uint32_t va = Le32(&rec.SectHeader[0x0C]);
    uint32_t raw = Le32(&rec.SectHeader[0x10]);
    if (va <= import_rva && import_rva <= va + raw) break;
  }
  uint32_t table = RvaToOffset(rec, import_rva);
  file.Seek(static_cast<int32_t>(table));
  rows.clear();
  ImportLister lister(file, rec, rows, limits);
  return lister.List(table) ? ImportResult::kListed : ImportResult::kTruncated;
}

}  // namespace tarvil
