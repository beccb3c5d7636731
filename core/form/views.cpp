#include "form/views.h"

#include <algorithm>
#include <cstring>

#include "form/fields.h"
#include "text/hex.h"

namespace tarvil {

namespace {

using fields::kImportFields;
using fields::Kind;
using fields::ViewRow;

// Fixed offset text: at least two uppercase digits and "h" ("00h", "3Ch").
// Writes it to out (room for 9 characters) and returns its length.
size_t FixedOffset(char* out, uint32_t offset) {
  size_t n;
  if (offset < 0x100) {
    WriteByteHex(out, static_cast<uint8_t>(offset));
    n = 2;
  } else {
    n = WriteHex(out, offset);
  }
  out[n] = 'h';
  return n + 1;
}

// Computed offset text: HexStr and "h", written to out (room for 9 characters).
size_t OffsetText(char* out, uint32_t offset) {
  const size_t n = WriteHex(out, offset);
  out[n] = 'h';
  return n + 1;
}

// Seek to a position a view noted earlier; beyond the signed 32-bit range the
// seek is refused like any other.
void SeekNoted(Stream& file, int64_t position) {
  if (position <= INT32_MAX) file.Seek(static_cast<int32_t>(position));
}

// Appends HexStr(value) to out.
void AppendHex(std::string& out, uint32_t value) {
  char text[8];
  out.append(text, WriteHex(text, value));
}

// Appends the value of a field of record, one of rec's records, to out
// (kNameRva is not handled here).
void AppendFieldValue(std::string& out, const Records& rec, const uint8_t* record,
                      const ViewRow& f) {
  const uint8_t* p = record + f.offset;
  switch (f.kind) {
    case Kind::kTwoChars:
      out += TwoCharText(p);
      break;
    case Kind::k8:
      AppendHex(out, p[0]);
      break;
    case Kind::k16:
      AppendHex(out, Le16(p));
      break;
    case Kind::k32:
      AppendHex(out, Le32(p));
      break;
    case Kind::kDirectory:
      AppendHex(out, Le32(p));
      out += ", ";
      AppendHex(out, Le32(p + 4));
      break;
    case Kind::kText8:
      AppendCp1251Text(out, p, 8);
      break;
    case Kind::kRvaAndOffset:
      AppendHex(out, Le32(p));
      out += ' ';
      AppendHex(out, RvaToOffset(rec, Le32(p)));
      break;
    case Kind::kSeparator:
    case Kind::kNameRva:
      break;
  }
}

// How the first column ("Физ") writes base + offset: as a computed offset, or,
// for the DOS header that always lies at 0, like the fixed offsets.
using PhysicalText = size_t (*)(char*, uint32_t);

// Appends the rows of a record that lies at base: the physical offset, the
// offset in the record ("Вирт"), the name and the value, which
// value(field, cell) puts into the empty cell. Separators become separator
// rows. Stops and returns false when value returns false. With meanings, notes
// the meaning of each row whose field has one, as context gives it.
template <class Value>
bool AddFieldRows(Table& rows, std::span<const ViewRow> fields, uint32_t base,
                  PhysicalText physical, Meanings* meanings, const MeaningContext& context,
                  Value&& value) {
  std::string cell;
  for (const ViewRow& f : fields) {
    if (f.kind == Kind::kSeparator) {
      AddSeparatorRow(rows, f.name);
      continue;
    }
    cell.clear();
    if (!value(f, cell)) return false;
    char physical_text[9], offset_text[9];
    rows.Add({physical_text, physical(physical_text, base + f.offset)},
             {offset_text, FixedOffset(offset_text, f.offset)}, f.name, cell);
    if (meanings != nullptr) {
      if (std::optional<Meaning> meaning =
              RowMeaning(context, f.offset, FieldWidth(f.kind), f.explain)) {
        meanings->Add(rows.size() - 1, std::move(*meaning));
      }
    }
  }
  return true;
}

}  // namespace

void ShowHeaderView(const HeaderView& view, Stream& file, Records& rec, Table& rows,
                    std::string& size_label, Meanings* meanings) {
  const std::span<uint8_t> record = view.record(rec);
  const auto size = static_cast<int32_t>(record.size());
  // The rows give the offsets at which the record actually lies: for a record
  // read at the read position, where that position stood before the read.
  uint32_t base = 0;
  switch (view.place) {
    case RecordPlace::kFileStart:
      file.Seek(0);
      break;
    case RecordPlace::kPeHeader:
      base = LfaNew(rec);
      file.Seek(static_cast<int32_t>(base));
      break;
    case RecordPlace::kReadPosition:
      base = static_cast<uint32_t>(file.Position());
      break;
  }
  const ReadNow read{file.Position(), static_cast<uint32_t>(file.Read(record.data(), size))};
  if (view.read != nullptr) rec.*view.read = read;
  size_label = SizeLabelText(static_cast<uint32_t>(size));
  rows.clear();
  if (meanings != nullptr) meanings->clear();
  // The file's size is asked only when meanings are kept.
  const MeaningContext context{rec, record.data(), meanings != nullptr ? file.Size() : 0, base,
                               read};
  AddFieldRows(rows, view.fields, base, view.fixed_physical ? FixedOffset : OffsetText, meanings,
               context, [&](const ViewRow& f, std::string& cell) {
                 AppendFieldValue(cell, rec, record.data(), f);
                 return true;
               });
}

namespace {

// Reads the import listing of one click within its limits.
class ImportLister {
 public:
  ImportLister(Stream& file, Records& rec, Table& rows, const ImportLimits& limits,
               Meanings* meanings)
      : file_(file),
        rec_(rec),
        rows_(rows),
        limits_(limits),
        meanings_(meanings),
        size_(file.Size()),
        wrong_directory_(IsPe32Plus(rec) && rec.pe_read.Holds(pe_header::kOptionalMagic, 2)),
        say_wrong_directory_(meanings != nullptr && wrong_directory_) {}

  // Lists the descriptors from the read position; false when a limit stopped it.
  bool List(uint32_t table) {
    for (uint32_t n = 0;; ++n) {
      const int64_t at = file_.Position();
      const int32_t got = file_.Read(rec_.import_descriptor.data(), kImportDescSize);
      rec_.import_read = {at, static_cast<uint32_t>(got)};
      if (got == 0) return true;
      int64_t noted = file_.Position();
      const uint8_t* d = rec_.import_descriptor.data();
      uint32_t lookup_rva = Le32(d + import_desc::kFuncNameList);
      if (lookup_rva == 0) return true;
      uint32_t base = table + static_cast<uint32_t>(kImportDescSize) * n;

      if (!Room()) return false;
      rows_.AddCaption(std::to_string(n));
      const MeaningContext context{rec_, d, size_, base, rec_.import_read, wrong_directory_};
      if (meanings_ != nullptr) meanings_->Add(rows_.size() - 1, ImportDescriptorMeaning(context));
      const bool listed = AddFieldRows(rows_, kImportFields, base, OffsetText, meanings_, context,
                                       [&](const ViewRow& f, std::string& cell) {
                                         if (f.kind == Kind::kNameRva) {
                                           LibraryName(Le32(d + f.offset), cell);
                                         } else {
                                           AppendFieldValue(cell, rec_, d, f);
                                         }
                                         return Room();
                                       });
      if (!listed || !Room()) return false;
      rows_.AddCaption("--func--");
      SayWrongDirectory();

      uint32_t lookup = RvaToOffset(rec_, lookup_rva);
      for (int64_t k = 1;; ++k) {
        file_.Seek(static_cast<int32_t>(lookup));
        if (ReadEntry(k) == 0) break;
        uint32_t entry = Le32(entry_);
        if (entry == 0) break;
        uint32_t offset = RvaToOffset(rec_, entry);
        file_.Seek(static_cast<int32_t>(offset));
        file_.Read(hint_, 2);
        cell_.assign("  ");
        ReadName(cell_);
        if (!Room()) return false;
        cell_ += "()";
        // The other cells are built in place: the offset with "h", the entry and the hint.
        char offset_text[9], entry_text[8], hint_text[8];
        size_t offset_length = WriteHex(offset_text, offset);
        offset_text[offset_length++] = 'h';
        rows_.AddNoNul({offset_text, offset_length}, {entry_text, WriteHex(entry_text, entry)},
                       cell_, {hint_text, WriteHex(hint_text, Le16(hint_))});
        SayWrongDirectory();
      }
      SeekNoted(file_, noted);
    }
  }

 private:
  // The LibName cell: the name at the RVA, then the RVA in brackets.
  void LibraryName(uint32_t name_rva, std::string& cell) {
    file_.Seek(static_cast<int32_t>(RvaToOffset(rec_, name_rva)));
    ReadName(cell);
    cell += " (";
    AppendHex(cell, name_rva);
    cell += ')';
  }

  // On a PE32+ file, gives the last row the meaning that says the listing was
  // read from elsewhere, kept once for all rows.
  void SayWrongDirectory() {
    if (say_wrong_directory_) KeepWrongDirectoryMeaning();
  }
  void KeepWrongDirectoryMeaning() {
    if (wrong_directory_meaning_) {
      meanings_->AddAgain(rows_.size() - 1, *wrong_directory_meaning_);
    } else {
      wrong_directory_meaning_ = meanings_->Add(rows_.size() - 1, WrongDirectoryMeaning());
    }
  }

  // Whether one more row may be added.
  bool Room() const {
    return static_cast<int64_t>(rows_.size()) < limits_.max_rows &&
           names_total_ < limits_.max_name_total;
  }

  // Appends the name at the read position to out: its bytes up to a NUL, the
  // end of the file or the length limit. The position ends behind the NUL, or
  // behind the last byte read.
  void ReadName(std::string& out) {
    uint8_t chunk[256];
    int32_t want = 64;
    int32_t taken = 0;
    while (taken < limits_.max_name) {
      want = std::min<int32_t>(want, limits_.max_name - taken);
      int32_t got = file_.Peek(chunk, want);
      if (got == 0) break;
      const auto* found =
          static_cast<const uint8_t*>(std::memchr(chunk, 0, static_cast<size_t>(got)));
      const uint8_t* nul = found != nullptr ? found : chunk + got;
      int32_t used = static_cast<int32_t>(nul - chunk);
      AppendCp1251Text(out, chunk, static_cast<size_t>(used));
      taken += used;
      file_.MoveTo(file_.Position() + used + (nul != chunk + got ? 1 : 0));
      if (nul != chunk + got) break;
      want = sizeof chunk;
    }
    names_total_ += taken;
  }

  // Lookup entry k is reached by k reads of 4 bytes from the read position.
  // Each read that delivers anything overwrites the entry, and only the last of
  // them can be short, so replaying the last two gives the same entry and
  // position; when the k-th read is whole it alone gives them. Returns the
  // count the k-th read delivered.
  int32_t ReadEntry(int64_t k) {
    int64_t start = file_.Position();
    if (start >= size_) return 0;
    int64_t delivering = std::min<int64_t>(k, (size_ - start + 3) / 4);
    const bool whole = start + 4 * delivering <= size_;
    int64_t first = whole ? delivering : std::max<int64_t>(1, delivering - 1);
    file_.MoveTo(start + 4 * (first - 1));
    int32_t got = 0;
    for (int64_t j = first; j <= delivering; ++j) got = file_.Read(entry_, 4);
    return delivering == k ? got : 0;
  }

  Stream& file_;
  Records& rec_;
  Table& rows_;
  const ImportLimits& limits_;
  Meanings* meanings_;
  int64_t size_;
  bool wrong_directory_;      // a PE32+ file: the listing was not read from the import directory
  bool say_wrong_directory_;  // ... and the rows' meanings are kept
  std::optional<size_t> wrong_directory_meaning_;
  int64_t names_total_ = 0;
  // The lookup entry and hint buffers of the click; bytes a short read does not
  // deliver keep their earlier values.
  uint8_t entry_[4] = {};
  uint8_t hint_[2] = {};
  // The name cell, reused from row to row.
  std::string cell_;
};

}  // namespace

ImportResult ImportDirView(Stream& file, Records& rec, Table& rows, const ImportLimits& limits,
                           Meanings* meanings) {
  file.Seek(static_cast<int32_t>(LfaNew(rec)));
  rec.pe_read.at = file.Position();
  rec.pe_read.count = static_cast<uint32_t>(file.Read(rec.pe_header.data(), kPeHeaderSize));
  uint16_t sections = Le16(&rec.pe_header[pe_header::kSectionCount]);
  uint32_t import_rva = Le32(&rec.pe_header[pe_header::kImportDir]);
  for (uint32_t i = 0;; ++i) {
    if (i == sections) return ImportResult::kNotFound;
    rec.section_read.at = file.Position();
    const int32_t got = file.Read(rec.section_header.data(), kSectHeaderSize);
    rec.section_read.count = static_cast<uint32_t>(got);
    uint32_t va = Le32(&rec.section_header[sect_header::kVirtualAddr]);
    uint32_t raw = Le32(&rec.section_header[sect_header::kPhysicalSize]);
    if (va <= import_rva && import_rva <= va + raw) break;
    // A read that delivered nothing left the header and the position as they
    // were, so every later read and test would do the same: none can match.
    if (got == 0) return ImportResult::kNotFound;
  }
  uint32_t table = RvaToOffset(rec, import_rva);
  file.Seek(static_cast<int32_t>(table));
  rows.clear();
  if (meanings != nullptr) meanings->clear();
  ImportLister lister(file, rec, rows, limits, meanings);
  return lister.List(table) ? ImportResult::kListed : ImportResult::kTruncated;
}

}  // namespace tarvil
