#include "pe/parts/clr_metadata.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>

#include "pe/parts/clr.h"

namespace tarvil::pe {

namespace T = clr_table;

namespace {

// A column's kind: a plain number, a heap index, an index into one table
// (a list's first row where kList is added), or a coded index.
constexpr uint8_t kList = 0x80;
constexpr uint8_t kCoded = 0xC0;
constexpr uint8_t kU8 = 0xF0;
constexpr uint8_t kU16 = 0xF1;
constexpr uint8_t kU32 = 0xF2;
constexpr uint8_t kStr = 0xF3;
constexpr uint8_t kGuid = 0xF4;
constexpr uint8_t kBlob = 0xF5;

bool IsIndex(uint8_t kind) {
  return kind < kCoded;
}
uint8_t IndexTable(uint8_t kind) {
  return kind & 0x7F;
}
bool IsCoded(uint8_t kind) {
  return kind >= kCoded && kind < kU8;
}

// The coded indexes: the tables their tags name, in tag order (0xFF for a tag
// no table has), and the bits the tag takes.
struct CodedKind {
  uint8_t bits;
  uint8_t count;
  uint8_t tables[22];
};
constexpr uint8_t kNone = 0xFF;
enum : uint8_t {
  kTypeDefOrRef = kCoded,
  kHasConstant,
  kHasCustomAttribute,
  kHasFieldMarshal,
  kHasDeclSecurity,
  kMemberRefParent,
  kHasSemantics,
  kMethodDefOrRef,
  kMemberForwarded,
  kImplementation,
  kCustomAttributeType,
  kResolutionScope,
  kTypeOrMethodDef,
};
constexpr CodedKind kCodedKinds[] = {
    {2, 3, {0x02, 0x01, 0x1B}},
    {2, 3, {0x04, 0x08, 0x17}},
    {5, 22, {0x06, 0x04, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x00, 0x0E, 0x17, 0x14,
             0x11, 0x1A, 0x1B, 0x20, 0x23, 0x26, 0x27, 0x28, 0x2A, 0x2C, 0x2B}},
    {1, 2, {0x04, 0x08}},
    {2, 3, {0x02, 0x06, 0x20}},
    {3, 5, {0x02, 0x01, 0x1A, 0x06, 0x1B}},
    {1, 2, {0x14, 0x17}},
    {1, 2, {0x06, 0x0A}},
    {1, 2, {0x04, 0x06}},
    {2, 3, {0x26, 0x23, 0x27}},
    {3, 5, {kNone, kNone, 0x06, 0x0A, kNone}},
    {2, 4, {0x00, 0x1A, 0x23, 0x01}},
    {1, 2, {0x02, 0x06}},
};

const CodedKind& CodedOf(uint8_t kind) {
  return kCodedKinds[kind - kCoded];
}

struct ColumnDef {
  uint8_t kind;
  const char* name;
};
struct TableDef {
  const char* name;
  std::vector<ColumnDef> columns;
};

// The layout of every table, numbered 00h to 2Ch.
const std::array<TableDef, T::kKnown>& Tables() {
  static const std::array<TableDef, T::kKnown> kTables = {{
      {"Module",
       {{kU16, "Generation"},
        {kStr, "Name"},
        {kGuid, "Mvid"},
        {kGuid, "EncId"},
        {kGuid, "EncBaseId"}}},
      {"TypeRef",
       {{kResolutionScope, "ResolutionScope"}, {kStr, "TypeName"}, {kStr, "TypeNamespace"}}},
      {"TypeDef",
       {{kU32, "Flags"},
        {kStr, "TypeName"},
        {kStr, "TypeNamespace"},
        {kTypeDefOrRef, "Extends"},
        {kList | 0x04, "FieldList"},
        {kList | 0x06, "MethodList"}}},
      {"FieldPtr", {{0x04, "Field"}}},
      {"Field", {{kU16, "Flags"}, {kStr, "Name"}, {kBlob, "Signature"}}},
      {"MethodPtr", {{0x06, "Method"}}},
      {"MethodDef",
       {{kU32, "RVA"},
        {kU16, "ImplFlags"},
        {kU16, "Flags"},
        {kStr, "Name"},
        {kBlob, "Signature"},
        {kList | 0x08, "ParamList"}}},
      {"ParamPtr", {{0x08, "Param"}}},
      {"Param", {{kU16, "Flags"}, {kU16, "Sequence"}, {kStr, "Name"}}},
      {"InterfaceImpl", {{0x02, "Class"}, {kTypeDefOrRef, "Interface"}}},
      {"MemberRef", {{kMemberRefParent, "Class"}, {kStr, "Name"}, {kBlob, "Signature"}}},
      {"Constant", {{kU8, "Type"}, {kU8, "Padding"}, {kHasConstant, "Parent"}, {kBlob, "Value"}}},
      {"CustomAttribute",
       {{kHasCustomAttribute, "Parent"}, {kCustomAttributeType, "Type"}, {kBlob, "Value"}}},
      {"FieldMarshal", {{kHasFieldMarshal, "Parent"}, {kBlob, "NativeType"}}},
      {"DeclSecurity", {{kU16, "Action"}, {kHasDeclSecurity, "Parent"}, {kBlob, "PermissionSet"}}},
      {"ClassLayout", {{kU16, "PackingSize"}, {kU32, "ClassSize"}, {0x02, "Parent"}}},
      {"FieldLayout", {{kU32, "Offset"}, {0x04, "Field"}}},
      {"StandAloneSig", {{kBlob, "Signature"}}},
      {"EventMap", {{0x02, "Parent"}, {kList | 0x14, "EventList"}}},
      {"EventPtr", {{0x14, "Event"}}},
      {"Event", {{kU16, "EventFlags"}, {kStr, "Name"}, {kTypeDefOrRef, "EventType"}}},
      {"PropertyMap", {{0x02, "Parent"}, {kList | 0x17, "PropertyList"}}},
      {"PropertyPtr", {{0x17, "Property"}}},
      {"Property", {{kU16, "Flags"}, {kStr, "Name"}, {kBlob, "Type"}}},
      {"MethodSemantics", {{kU16, "Semantics"}, {0x06, "Method"}, {kHasSemantics, "Association"}}},
      {"MethodImpl",
       {{0x02, "Class"}, {kMethodDefOrRef, "MethodBody"}, {kMethodDefOrRef, "MethodDeclaration"}}},
      {"ModuleRef", {{kStr, "Name"}}},
      {"TypeSpec", {{kBlob, "Signature"}}},
      {"ImplMap",
       {{kU16, "MappingFlags"},
        {kMemberForwarded, "MemberForwarded"},
        {kStr, "ImportName"},
        {0x1A, "ImportScope"}}},
      {"FieldRVA", {{kU32, "RVA"}, {0x04, "Field"}}},
      {"ENCLog", {{kU32, "Token"}, {kU32, "FuncCode"}}},
      {"ENCMap", {{kU32, "Token"}}},
      {"Assembly",
       {{kU32, "HashAlgId"},
        {kU16, "MajorVersion"},
        {kU16, "MinorVersion"},
        {kU16, "BuildNumber"},
        {kU16, "RevisionNumber"},
        {kU32, "Flags"},
        {kBlob, "PublicKey"},
        {kStr, "Name"},
        {kStr, "Culture"}}},
      {"AssemblyProcessor", {{kU32, "Processor"}}},
      {"AssemblyOS", {{kU32, "OSPlatformID"}, {kU32, "OSMajorVersion"}, {kU32, "OSMinorVersion"}}},
      {"AssemblyRef",
       {{kU16, "MajorVersion"},
        {kU16, "MinorVersion"},
        {kU16, "BuildNumber"},
        {kU16, "RevisionNumber"},
        {kU32, "Flags"},
        {kBlob, "PublicKeyOrToken"},
        {kStr, "Name"},
        {kStr, "Culture"},
        {kBlob, "HashValue"}}},
      {"AssemblyRefProcessor", {{kU32, "Processor"}, {0x23, "AssemblyRef"}}},
      {"AssemblyRefOS",
       {{kU32, "OSPlatformId"},
        {kU32, "OSMajorVersion"},
        {kU32, "OSMinorVersion"},
        {0x23, "AssemblyRef"}}},
      {"File", {{kU32, "Flags"}, {kStr, "Name"}, {kBlob, "HashValue"}}},
      {"ExportedType",
       {{kU32, "Flags"},
        {kU32, "TypeDefId"},
        {kStr, "TypeName"},
        {kStr, "TypeNamespace"},
        {kImplementation, "Implementation"}}},
      {"ManifestResource",
       {{kU32, "Offset"}, {kU32, "Flags"}, {kStr, "Name"}, {kImplementation, "Implementation"}}},
      {"NestedClass", {{0x02, "NestedClass"}, {0x02, "EnclosingClass"}}},
      {"GenericParam",
       {{kU16, "Number"}, {kU16, "Flags"}, {kTypeOrMethodDef, "Owner"}, {kStr, "Name"}}},
      {"MethodSpec", {{kMethodDefOrRef, "Method"}, {kBlob, "Instantiation"}}},
      {"GenericParamConstraint", {{0x2A, "Owner"}, {kTypeDefOrRef, "Constraint"}}},
  }};
  return kTables;
}

// The tables of Portable PDB metadata, which a PE file does not hold but
// which have their numbers.
constexpr const char* kPdbTables[] = {
    "Document",           "MethodDebugInformation", "LocalScope",
    "LocalVariable",      "LocalConstant",          "ImportScope",
    "StateMachineMethod", "CustomDebugInformation",
};

// The columns of the tables read here, by their place in the layout.
namespace col {
constexpr size_t kTypeDefFieldList = 4;
constexpr size_t kTypeDefMethodList = 5;
}  // namespace col

uint32_t Le(const uint8_t* p, uint32_t width) {
  return static_cast<uint32_t>(LeValue(p, width));
}

constexpr uint32_t kHeaderSize = 24;  // Reserved to Sorted
constexpr uint8_t kExtraData = 0x40;  // HeapSizes: 4 bytes follow the counts of rows
constexpr uint32_t kPublicKeyFlag = 0x0001;
constexpr size_t kKeyBytesMax = 16 << 10;  // the longest public key whose token is worked out
constexpr int kNestingMax = 16;            // enclosing types named in a type's name

}  // namespace

const char* ClrTableName(uint8_t table) {
  if (table < T::kKnown) return Tables()[table].name;
  if (table >= 0x30 && table < 0x30 + std::size(kPdbTables)) return kPdbTables[table - 0x30];
  return nullptr;
}

void ClrMetadata::Read(const Image& image, uint32_t root_rva,
                       const std::vector<MetadataStream>& streams) {
  image_ = &image;
  list_cap_ = image.limits().metadata_rows;
  FindStreams(streams, root_rva);
  if (stream_name_.empty()) {
    problems_.push_back({ProblemCode::kClrTablesMissing, {}});
    return;
  }
  ReadHeader();
  if (present_) CheckRows();
}

// Each stream by its name; where a name comes twice the last one is read, as
// the runtime reads them.
void ClrMetadata::FindStreams(const std::vector<MetadataStream>& streams, uint32_t root_rva) {
  struct Wanted {
    const char* name;
    ClrHeap* heap;
    uint32_t seen = 0;
  };
  ClrHeap tables;
  Wanted wanted[] = {{"#~", &tables}, {"#-", &tables},   {"#Strings", &strings_},
                     {"#US", &us_},   {"#GUID", &guid_}, {"#Blob", &blob_}};
  uint32_t tables_seen = 0;
  for (const MetadataStream& s : streams) {
    for (Wanted& w : wanted) {
      if (s.name != w.name) continue;
      ++w.seen;
      if (w.heap == &tables) {
        ++tables_seen;
        stream_name_ = s.name;
      }
      ClrHeap& h = *w.heap;
      h = ClrHeap{};
      const uint64_t rva = uint64_t{root_rva} + s.offset;
      if (rva > UINT32_MAX) break;
      h.present = true;
      h.rva = static_cast<uint32_t>(rva);
      h.size = s.size;
      const std::optional<Place> place = image_->Locate(h.rva);
      const uint64_t mapped = place ? place->in_file + place->zeros : 0;
      h.mapped = static_cast<uint32_t>(std::min<uint64_t>(mapped, s.size));
    }
  }
  for (const Wanted& w : wanted) {
    if (w.heap != &tables && w.seen > 1) {
      problems_.push_back({ProblemCode::kClrStreamDuplicate, {std::string(w.name), w.seen}});
    }
  }
  if (tables_seen > 1) {
    problems_.push_back({ProblemCode::kClrStreamDuplicate, {stream_name_, tables_seen}});
  }
  for (const auto& [name, heap] :
       {std::pair<std::string_view, const ClrHeap*>{stream_name_, &tables},
        {"#Strings", &strings_},
        {"#US", &us_},
        {"#GUID", &guid_},
        {"#Blob", &blob_}}) {
    if (heap->present && heap->mapped < heap->size) {
      problems_.push_back({ProblemCode::kClrStreamUnmapped, {name, heap->mapped, heap->size}});
    }
  }
  stream_rva_ = tables.rva;
  stream_size_ = tables.mapped;
}

void ClrMetadata::ReadHeader() {
  if (unoptimised()) problems_.push_back({ProblemCode::kClrTablesUnoptimised, {}});
  uint8_t h[kHeaderSize];
  if (stream_size_ < kHeaderSize) {
    problems_.push_back({ProblemCode::kClrTablesHeaderCut, {stream_size_, kHeaderSize}});
    return;
  }
  image_->ReadRva(stream_rva_, h, sizeof h);
  major_ = h[4];
  minor_ = h[5];
  heap_sizes_ = h[6];
  valid_ = LeValue(h + 8, 8);
  sorted_ = LeValue(h + 16, 8);
  const auto count = static_cast<uint32_t>(std::popcount(valid_));
  const uint32_t header_size = kHeaderSize + 4 * count + ((heap_sizes_ & kExtraData) != 0 ? 4 : 0);
  if (stream_size_ < header_size) {
    problems_.push_back({ProblemCode::kClrTablesHeaderCut, {stream_size_, header_size}});
    return;
  }
  uint8_t counts[4 * T::kBits];
  image_->ReadRva(stream_rva_ + kHeaderSize, counts, 4 * count);
  uint32_t at = 0;
  for (uint8_t t = 0; t < T::kBits; ++t) {
    if ((valid_ >> t & 1) == 0) continue;
    rows_[t] = Le(counts + 4 * at++, 4);
  }
  present_ = true;
  LayTables(header_size);
}

uint32_t ClrMetadata::ColumnWidth(uint8_t kind) const {
  switch (kind) {
    case kU8:
      return 1;
    case kU16:
      return 2;
    case kU32:
      return 4;
    case kStr:
      return string_width();
    case kGuid:
      return guid_width();
    case kBlob:
      return blob_width();
    default:
      break;
  }
  if (IsIndex(kind)) return rows_[IndexTable(kind)] < (1u << 16) ? 2 : 4;
  const CodedKind& c = CodedOf(kind);
  uint32_t most = 0;
  for (uint8_t i = 0; i < c.count; ++i) {
    if (c.tables[i] != kNone) most = std::max(most, rows_[c.tables[i]]);
  }
  return most < (1u << (16 - c.bits)) ? 2 : 4;
}

// The tables lie back to back after the header, in the order of their
// numbers; a table of a layout this reader does not know ends what it can lay.
void ClrMetadata::LayTables(uint32_t header_size) {
  uint64_t at = header_size;
  bool cut = false;
  for (uint8_t t = 0; t < T::kBits; ++t) {
    if ((valid_ >> t & 1) == 0) continue;
    if (t >= T::kKnown) {
      problems_.push_back({ProblemCode::kClrTablesUnknown, {t}});
      return;
    }
    Table& table = tables_[t];
    uint32_t offset = 0;
    for (const ColumnDef& c : Tables()[t].columns) {
      const uint32_t width = ColumnWidth(c.kind);
      table.columns.push_back({c.kind, static_cast<uint8_t>(width), static_cast<uint8_t>(offset)});
      offset += width;
    }
    table.row_size = offset;
    table.offset = at;
    const uint64_t bytes = uint64_t{rows_[t]} * table.row_size;
    const uint64_t room = at < stream_size_ ? stream_size_ - at : 0;
    table.readable = static_cast<uint32_t>(std::min<uint64_t>(rows_[t], room / table.row_size));
    if (table.readable < rows_[t] && !cut) {
      cut = true;
      problems_.push_back(
          {ProblemCode::kClrTablesPastStream,
           {std::string_view(Tables()[t].name), rows_[t], table.row_size, table.readable}});
    }
    at += bytes;
  }
}

// Every row listed is checked once, as it is read: heap indexes within their
// heaps, indexes and coded indexes naming rows that exist. Each fault of a
// column gives one problem, naming its first row and the count of rows with it.
void ClrMetadata::CheckRows() {
  struct Fault {
    uint8_t table;
    uint8_t column;
    ProblemCode code;
    uint32_t row;
    uint32_t value;
    uint32_t count;
  };
  std::vector<Fault> faults;
  auto fault = [&faults](uint8_t t, uint8_t c, ProblemCode code, uint32_t row, uint32_t value) {
    for (Fault& f : faults) {
      if (f.table == t && f.column == c && f.code == code) {
        ++f.count;
        return;
      }
    }
    faults.push_back({t, c, code, row, value, 1});
  };
  for (uint8_t t = 0; t < T::kKnown; ++t) {
    const Table& table = tables_[t];
    const uint32_t count = listed(t);
    if (count == 0) continue;
    ForEachRow(t, 1, count, [&](uint32_t row, const uint8_t* bytes) {
      for (size_t c = 0; c < table.columns.size(); ++c) {
        const uint8_t kind = table.columns[c].kind;
        const uint32_t v = Value(t, c, bytes);
        const auto column = static_cast<uint8_t>(c);
        if (kind == kStr || kind == kBlob) {
          const ClrHeap& heap = kind == kStr ? strings_ : blob_;
          if (v != 0 && v >= heap.size) fault(t, column, ProblemCode::kClrHeapIndexPast, row, v);
        } else if (kind == kGuid) {
          if (v > guid_.size / 16) fault(t, column, ProblemCode::kClrHeapIndexPast, row, v);
        } else if (IsIndex(kind)) {
          // A list's first row may be one past the last: the list is empty.
          const uint32_t last = rows_[IndexTable(kind)] + ((kind & kList) != 0 ? 1 : 0);
          if (v > last) fault(t, column, ProblemCode::kClrIndexOutOfRange, row, v);
        } else if (IsCoded(kind)) {
          const ClrRef ref = Coded(t, c, bytes);
          if (ref.table == kNone) {
            fault(t, column, ProblemCode::kClrCodedIndexTag, row, v);
          } else if (ref.row > rows_[ref.table]) {
            fault(t, column, ProblemCode::kClrIndexOutOfRange, row, v);
          }
        }
      }
    });
  }
  for (const Fault& f : faults) {
    const TableDef& def = Tables()[f.table];
    const std::string_view table_name = def.name;
    const std::string_view column = def.columns[f.column].name;
    const uint8_t kind = def.columns[f.column].kind;
    switch (f.code) {
      case ProblemCode::kClrHeapIndexPast: {
        const char* heap = kind == kStr ? "#Strings" : (kind == kBlob ? "#Blob" : "#GUID");
        const ClrHeap& h = kind == kStr ? strings_ : (kind == kBlob ? blob_ : guid_);
        problems_.push_back(
            {f.code,
             {table_name, f.row, column, f.value, std::string_view(heap), h.size, f.count}});
        break;
      }
      case ProblemCode::kClrIndexOutOfRange: {
        uint8_t target = 0;
        uint32_t row = f.value;
        if (IsIndex(kind)) {
          target = IndexTable(kind);
        } else {
          const CodedKind& c = CodedOf(kind);
          target = c.tables[f.value & ((1u << c.bits) - 1)];
          row = f.value >> c.bits;
        }
        problems_.push_back({f.code,
                             {table_name, f.row, column, f.value, row,
                              std::string_view(Tables()[target].name), rows_[target], f.count}});
        break;
      }
      default: {
        const CodedKind& c = CodedOf(kind);
        problems_.push_back(
            {f.code,
             {table_name, f.row, column, f.value, f.value & ((1u << c.bits) - 1), f.count}});
        break;
      }
    }
  }
  for (uint8_t t = 0; t < T::kKnown; ++t) {
    if (left_out(t) > 0) {
      problems_.push_back({ProblemCode::kClrRowsCapped,
                           {std::string_view(Tables()[t].name), listed(t), readable(t)}});
    }
  }
}

uint32_t ClrMetadata::listed(uint8_t table) const {
  return std::min(readable(table), list_cap_);
}

uint32_t ClrMetadata::Value(uint8_t table, size_t column, const uint8_t* row) const {
  const Column& c = tables_[table].columns[column];
  return Le(row + c.offset, c.width);
}

ClrRef ClrMetadata::Coded(uint8_t table, size_t column, const uint8_t* row) const {
  const uint32_t v = Value(table, column, row);
  const CodedKind& c = CodedOf(tables_[table].columns[column].kind);
  const uint32_t tag = v & ((1u << c.bits) - 1);
  ClrRef ref;
  ref.row = v >> c.bits;
  ref.table = tag < c.count ? c.tables[tag] : kNone;
  return ref;
}

void ClrMetadata::ForEachRow(uint8_t table, uint32_t first, uint32_t count,
                             const std::function<void(uint32_t, const uint8_t*)>& take) const {
  const Table& t = tables_[table];
  if (first == 0 || first > t.readable) return;
  count = std::min(count, t.readable - first + 1);
  constexpr uint32_t kChunk = 512;
  std::vector<uint8_t> bytes(size_t{kChunk} * t.row_size);
  for (uint32_t done = 0; done < count; done += kChunk) {
    const uint32_t n = std::min(kChunk, count - done);
    const uint64_t at = t.offset + uint64_t{first - 1 + done} * t.row_size;
    image_->ReadRva(static_cast<uint32_t>(stream_rva_ + at), bytes.data(), size_t{n} * t.row_size);
    for (uint32_t i = 0; i < n; ++i) take(first + done + i, bytes.data() + size_t{i} * t.row_size);
  }
}

bool ClrMetadata::ReadRow(uint8_t table, uint32_t row, uint8_t* out) const {
  if (table >= T::kKnown) return false;
  const Table& t = tables_[table];
  if (row == 0 || row > t.readable) return false;
  const uint64_t at = t.offset + uint64_t{row - 1} * t.row_size;
  image_->ReadRva(static_cast<uint32_t>(stream_rva_ + at), out, t.row_size);
  return true;
}

ClrRowPlace ClrMetadata::PlaceOf(uint8_t table, uint32_t row) const {
  ClrRowPlace p;
  p.row = row;
  if (row == 0 || row > readable(table)) return p;
  p.rva = static_cast<uint32_t>(stream_rva_ + tables_[table].offset +
                                uint64_t{row - 1} * tables_[table].row_size);
  p.offset = image_->OffsetOf(p.rva);
  return p;
}

ClrName ClrMetadata::String(uint32_t index) const {
  if (!strings_.present || index >= strings_.mapped) return std::nullopt;
  std::string out;
  const size_t room = strings_.mapped - index;
  image_->ReadString(strings_.rva + index, out,
                     std::min<size_t>(room, image_->limits().name_bytes));
  return out;
}

std::optional<std::array<uint8_t, 16>> ClrMetadata::Guid(uint32_t index) const {
  if (index == 0 || uint64_t{index} * 16 > guid_.mapped) return std::nullopt;
  std::array<uint8_t, 16> g{};
  image_->ReadRva(guid_.rva + (index - 1) * 16, g.data(), g.size());
  return g;
}

// A blob: its length compressed into 1, 2 or 4 bytes, then its bytes.
std::optional<std::string> ClrMetadata::Blob(uint32_t index, size_t max) const {
  if (!blob_.present || index >= blob_.mapped) return std::nullopt;
  uint8_t head[4] = {};
  const uint32_t room = blob_.mapped - index;
  image_->ReadRva(blob_.rva + index, head, std::min<uint32_t>(room, 4));
  uint32_t length = 0;
  uint32_t skip = 0;
  if ((head[0] & 0x80) == 0) {
    length = head[0];
    skip = 1;
  } else if ((head[0] & 0xC0) == 0x80) {
    length = (uint32_t{head[0] & 0x3Fu} << 8) | head[1];
    skip = 2;
  } else if ((head[0] & 0xE0) == 0xC0) {
    length = (uint32_t{head[0] & 0x1Fu} << 24) | (uint32_t{head[1]} << 16) |
             (uint32_t{head[2]} << 8) | head[3];
    skip = 4;
  } else {
    return std::nullopt;
  }
  if (uint64_t{skip} + length > room) return std::nullopt;
  std::string out(std::min<size_t>(length, max), '\0');
  image_->ReadRva(blob_.rva + index + skip, out.data(), out.size());
  if (length > max) out.clear();
  return out;
}

std::optional<ClrModule> ClrMetadata::module() const {
  uint8_t row[64];
  if (!ReadRow(T::kModule, 1, row)) return std::nullopt;
  ClrModule m;
  m.at = PlaceOf(T::kModule, 1);
  m.generation = static_cast<uint16_t>(Value(T::kModule, 0, row));
  m.name = String(Value(T::kModule, 1, row));
  m.mvid = Guid(Value(T::kModule, 2, row));
  return m;
}

ClrAssembly ClrMetadata::AssemblyRow(uint8_t table, uint32_t row, const uint8_t* bytes) const {
  ClrAssembly a;
  a.at = PlaceOf(table, row);
  // Assembly starts with HashAlgId; after it both tables hold the same
  // columns up to Culture.
  const size_t first = table == T::kAssembly ? 1 : 0;
  if (table == T::kAssembly) a.hash_algorithm = Value(table, 0, bytes);
  for (size_t i = 0; i < 4; ++i)
    a.version[i] = static_cast<uint16_t>(Value(table, first + i, bytes));
  a.flags = Value(table, first + 4, bytes);
  const std::optional<std::string> key = Blob(Value(table, first + 5, bytes), kKeyBytesMax);
  a.name = String(Value(table, first + 6, bytes));
  a.culture = String(Value(table, first + 7, bytes));
  if (!key || key->empty()) return a;
  a.public_key_size = static_cast<uint32_t>(key->size());
  const bool full = table == T::kAssembly || (a.flags & kPublicKeyFlag) != 0;
  std::array<uint8_t, 8> token{};
  if (!full) {
    if (key->size() != token.size()) return a;
    std::copy(key->begin(), key->end(), token.begin());
    a.token = token;
    return a;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(key->data(), key->size(), digest, &size, EVP_sha1(), nullptr) != 1 ||
      size < token.size()) {
    return a;
  }
  for (size_t i = 0; i < token.size(); ++i) token[i] = digest[size - 1 - i];
  a.token = token;
  return a;
}

std::optional<ClrAssembly> ClrMetadata::assembly() const {
  uint8_t row[64];
  if (!ReadRow(T::kAssembly, 1, row)) return std::nullopt;
  return AssemblyRow(T::kAssembly, 1, row);
}

void ClrMetadata::ForEachTypeRef(const std::function<void(const ClrTypeRef&)>& take) const {
  ClrTypeRef r;
  ForEachRow(T::kTypeRef, 1, listed(T::kTypeRef), [&](uint32_t row, const uint8_t* bytes) {
    r.at = PlaceOf(T::kTypeRef, row);
    r.scope = Coded(T::kTypeRef, 0, bytes);
    r.name = String(Value(T::kTypeRef, 1, bytes));
    r.name_space = String(Value(T::kTypeRef, 2, bytes));
    take(r);
  });
}

// NestedClass is sorted by its nested type: a walk along it beside the types
// finds each one's enclosing type.
void ClrMetadata::ForEachTypeDef(const std::function<void(const ClrTypeDef&)>& take) const {
  ClrTypeDef d;
  const uint32_t pairs = readable(T::kNestedClass);
  uint32_t pair = 1;
  uint8_t nested_row[16];
  uint32_t nested = 0;
  auto next_pair = [&] {
    nested = pair <= pairs && ReadRow(T::kNestedClass, pair, nested_row)
                 ? Value(T::kNestedClass, 0, nested_row)
                 : UINT32_MAX;
  };
  next_pair();
  ForEachRow(T::kTypeDef, 1, listed(T::kTypeDef), [&](uint32_t row, const uint8_t* bytes) {
    while (nested < row) {
      ++pair;
      next_pair();
    }
    d.enclosing = nested == row ? Value(T::kNestedClass, 1, nested_row) : 0;
    d.at = PlaceOf(T::kTypeDef, row);
    d.flags = Value(T::kTypeDef, 0, bytes);
    d.name = String(Value(T::kTypeDef, 1, bytes));
    d.name_space = String(Value(T::kTypeDef, 2, bytes));
    d.extends = Coded(T::kTypeDef, 3, bytes);
    d.field_list = Value(T::kTypeDef, col::kTypeDefFieldList, bytes);
    d.method_list = Value(T::kTypeDef, col::kTypeDefMethodList, bytes);
    take(d);
  });
}

// The members in the order of the types' lists: the list of TypeDef row t
// runs from its first row to the next type's first row. Through a Ptr table,
// where the stream has one, each place of the list names the member's row.
void ClrMetadata::ForEachMember(uint8_t table, uint8_t ptr_table, size_t list_column,
                                const std::function<void(const ClrMember&)>& take) const {
  const bool through = rows_[ptr_table] > 0;
  const uint8_t walked = through ? ptr_table : table;
  const uint32_t types = readable(T::kTypeDef);
  uint8_t type_row[64];
  auto list_of = [&](uint32_t t) {
    return ReadRow(T::kTypeDef, t, type_row) ? Value(T::kTypeDef, list_column, type_row)
                                             : UINT32_MAX;
  };
  uint32_t owner = 0;
  uint32_t next_type = 1;
  uint32_t next_start = types >= 1 ? list_of(1) : UINT32_MAX;
  const bool method = table == T::kMethodDef;
  ClrMember m;
  uint8_t member_row[64];
  ForEachRow(walked, 1, listed(walked), [&](uint32_t place, const uint8_t* bytes) {
    while (next_type <= types && next_start <= place) {
      owner = next_type++;
      next_start = next_type <= types ? list_of(next_type) : UINT32_MAX;
    }
    const uint32_t row = through ? Value(ptr_table, 0, bytes) : place;
    const uint8_t* r = through ? (ReadRow(table, row, member_row) ? member_row : nullptr) : bytes;
    m = ClrMember{};
    m.at = PlaceOf(table, row);
    m.owner = owner;
    if (r != nullptr) {
      if (method) {
        m.rva = Value(table, 0, r);
        m.impl_flags = Value(table, 1, r);
        m.flags = Value(table, 2, r);
        m.name = String(Value(table, 3, r));
      } else {
        m.flags = Value(table, 0, r);
        m.name = String(Value(table, 1, r));
      }
    }
    take(m);
  });
}

void ClrMetadata::ForEachField(const std::function<void(const ClrMember&)>& take) const {
  ForEachMember(T::kField, T::kFieldPtr, col::kTypeDefFieldList, take);
}

void ClrMetadata::ForEachMethod(const std::function<void(const ClrMember&)>& take) const {
  ForEachMember(T::kMethodDef, T::kMethodPtr, col::kTypeDefMethodList, take);
}

void ClrMetadata::ForEachMemberRef(const std::function<void(const ClrMemberRef&)>& take) const {
  ClrMemberRef m;
  ForEachRow(T::kMemberRef, 1, listed(T::kMemberRef), [&](uint32_t row, const uint8_t* bytes) {
    m.at = PlaceOf(T::kMemberRef, row);
    m.parent = Coded(T::kMemberRef, 0, bytes);
    m.name = String(Value(T::kMemberRef, 1, bytes));
    take(m);
  });
}

void ClrMetadata::ForEachModuleRef(const std::function<void(const ClrModuleRef&)>& take) const {
  ClrModuleRef m;
  ForEachRow(T::kModuleRef, 1, listed(T::kModuleRef), [&](uint32_t row, const uint8_t* bytes) {
    m.at = PlaceOf(T::kModuleRef, row);
    m.name = String(Value(T::kModuleRef, 0, bytes));
    take(m);
  });
}

void ClrMetadata::ForEachImplMap(const std::function<void(const ClrImplMap&)>& take) const {
  ClrImplMap m;
  ForEachRow(T::kImplMap, 1, listed(T::kImplMap), [&](uint32_t row, const uint8_t* bytes) {
    m.at = PlaceOf(T::kImplMap, row);
    m.flags = Value(T::kImplMap, 0, bytes);
    m.member = Coded(T::kImplMap, 1, bytes);
    m.entry = String(Value(T::kImplMap, 2, bytes));
    m.scope = Value(T::kImplMap, 3, bytes);
    m.dll = NameOf({T::kModuleRef, m.scope});
    take(m);
  });
}

void ClrMetadata::ForEachAssemblyRef(const std::function<void(const ClrAssembly&)>& take) const {
  ForEachRow(T::kAssemblyRef, 1, listed(T::kAssemblyRef), [&](uint32_t row, const uint8_t* bytes) {
    take(AssemblyRow(T::kAssemblyRef, row, bytes));
  });
}

void ClrMetadata::ForEachResource(const std::function<void(const ClrResource&)>& take) const {
  ClrResource r;
  ForEachRow(T::kManifestResource, 1, listed(T::kManifestResource),
             [&](uint32_t row, const uint8_t* bytes) {
               r.at = PlaceOf(T::kManifestResource, row);
               r.offset = Value(T::kManifestResource, 0, bytes);
               r.flags = Value(T::kManifestResource, 1, bytes);
               r.name = String(Value(T::kManifestResource, 2, bytes));
               r.implementation = Coded(T::kManifestResource, 3, bytes);
               take(r);
             });
}

std::optional<std::string> ClrMetadata::TypeName(ClrRef type) const {
  std::string full;
  // A chain of enclosing types stops at this depth (a loop of them too).
  for (int depth = 0; depth < kNestingMax; ++depth) {
    uint8_t row[64];
    if (type.table != T::kTypeDef && type.table != T::kTypeRef) return std::nullopt;
    if (!ReadRow(type.table, type.row, row)) return std::nullopt;
    // TypeName and TypeNamespace are the second and third columns of both.
    const ClrName n = String(Value(type.table, 1, row));
    const ClrName ns = String(Value(type.table, 2, row));
    if (!n || !ns) return std::nullopt;
    std::string part = ns->empty() ? *n : *ns + "." + *n;
    full = full.empty() ? std::move(part) : part + "/" + full;
    // The enclosing type: by NestedClass for a TypeDef, by the
    // ResolutionScope of a TypeRef that names another TypeRef.
    if (type.table == T::kTypeDef) {
      type.row = EnclosingOf(type.row);
    } else {
      const ClrRef scope = Coded(T::kTypeRef, 0, row);
      type.row = scope.table == T::kTypeRef ? scope.row : 0;
    }
    if (type.row == 0) break;
  }
  return full;
}

ClrRef ClrMetadata::OuterScope(ClrRef scope) const {
  for (int depth = 0; depth < kNestingMax && scope.table == T::kTypeRef; ++depth) {
    uint8_t row[64];
    if (!ReadRow(T::kTypeRef, scope.row, row)) return {};
    scope = Coded(T::kTypeRef, 0, row);
  }
  return scope.table == T::kTypeRef ? ClrRef{} : scope;
}

uint32_t ClrMetadata::EnclosingOf(uint32_t type_row) const {
  uint32_t low = 1;
  uint32_t high = readable(T::kNestedClass);
  uint8_t row[16];
  while (low <= high) {
    const uint32_t mid = low + (high - low) / 2;
    ReadRow(T::kNestedClass, mid, row);
    const uint32_t nested = Value(T::kNestedClass, 0, row);
    if (nested == type_row) return Value(T::kNestedClass, 1, row);
    if (nested < type_row) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return 0;
}

ClrName ClrMetadata::NameOf(ClrRef ref) const {
  size_t column = 0;
  if (ref.table == T::kMethodDef) {
    column = 3;
  } else if (ref.table == T::kField || ref.table == T::kFile || ref.table == T::kModule) {
    column = 1;
  } else if (ref.table == T::kAssemblyRef) {
    column = 6;
  } else if (ref.table != T::kModuleRef) {
    return std::nullopt;
  }
  uint8_t row[64];
  if (!ReadRow(ref.table, ref.row, row)) return std::nullopt;
  return String(Value(ref.table, column, row));
}

}  // namespace tarvil::pe
