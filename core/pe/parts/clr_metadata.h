// The metadata tables of a .NET assembly: the "#~" (or unoptimised "#-")
// stream's header, the row count of every table, and the rows of the tables a
// reader of an assembly looks for first (Module, TypeRef, TypeDef, Field,
// MethodDef, MemberRef, ModuleRef, ImplMap, Assembly, AssemblyRef,
// ManifestResource), their names read from "#Strings". Long tables are read
// when asked for, row by row, never kept.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/image.h"
#include "pe/problem.h"

namespace tarvil::pe {

struct MetadataStream;

// The tables by the numbers the metadata gives them.
namespace clr_table {
inline constexpr uint8_t kModule = 0x00;
inline constexpr uint8_t kTypeRef = 0x01;
inline constexpr uint8_t kTypeDef = 0x02;
inline constexpr uint8_t kFieldPtr = 0x03;
inline constexpr uint8_t kField = 0x04;
inline constexpr uint8_t kMethodPtr = 0x05;
inline constexpr uint8_t kMethodDef = 0x06;
inline constexpr uint8_t kParam = 0x08;
inline constexpr uint8_t kMemberRef = 0x0A;
inline constexpr uint8_t kModuleRef = 0x1A;
inline constexpr uint8_t kTypeSpec = 0x1B;
inline constexpr uint8_t kImplMap = 0x1C;
inline constexpr uint8_t kAssembly = 0x20;
inline constexpr uint8_t kAssemblyRef = 0x23;
inline constexpr uint8_t kFile = 0x26;
inline constexpr uint8_t kExportedType = 0x27;
inline constexpr uint8_t kManifestResource = 0x28;
inline constexpr uint8_t kNestedClass = 0x29;
// The tables whose rows this reader knows the layout of: 00h to 2Ch.
inline constexpr uint8_t kKnown = 0x2D;
// The Valid mask's bits.
inline constexpr uint8_t kBits = 64;
}  // namespace clr_table

// The table's name as the metadata's tables are named ("TypeDef"), or null
// for a number no table has.
const char* ClrTableName(uint8_t table);

// A row of a table a coded index names: its table, and its row from 1 (0 for none).
struct ClrRef {
  uint8_t table = 0xFF;  // 0xFF: the tag names no table
  uint32_t row = 0;
};

// A name of "#Strings" as its bytes (UTF-8), or nothing where its index lies
// past the heap.
using ClrName = std::optional<std::string>;

// Where a row lies and its number from 1.
struct ClrRowPlace {
  uint32_t row = 0;
  uint32_t rva = 0;
  std::optional<uint64_t> offset;
};

struct ClrModule {
  ClrRowPlace at;
  uint16_t generation = 0;
  ClrName name;
  std::optional<std::array<uint8_t, 16>> mvid;  // nothing for index 0 or one past the heap
};

struct ClrTypeRef {
  ClrRowPlace at;
  ClrRef scope;  // ResolutionScope
  ClrName name, name_space;
};

struct ClrTypeDef {
  ClrRowPlace at;
  uint32_t flags = 0;
  ClrName name, name_space;
  ClrRef extends;  // TypeDefOrRef; row 0 for none
  uint32_t field_list = 0, method_list = 0;
  uint32_t enclosing = 0;  // the TypeDef row NestedClass puts it in, 0 for none
};

// A Field or MethodDef row, with the TypeDef whose list holds it.
struct ClrMember {
  ClrRowPlace at;
  uint32_t owner = 0;  // the TypeDef row, 0 where no type's list holds it
  ClrName name;
  uint32_t flags = 0;
  uint32_t impl_flags = 0;  // MethodDef only
  uint32_t rva = 0;         // MethodDef only
};

struct ClrMemberRef {
  ClrRowPlace at;
  ClrRef parent;  // MemberRefParent
  ClrName name;
};

struct ClrModuleRef {
  ClrRowPlace at;
  ClrName name;
};

struct ClrImplMap {
  ClrRowPlace at;
  uint32_t flags = 0;
  ClrRef member;  // MemberForwarded: the Field or MethodDef imported
  ClrName entry;  // ImportName
  uint32_t scope = 0;
  ClrName dll;  // the ModuleRef's name
};

// An Assembly or AssemblyRef row.
struct ClrAssembly {
  ClrRowPlace at;
  uint32_t hash_algorithm = 0;  // Assembly only
  std::array<uint16_t, 4> version{};
  uint32_t flags = 0;
  ClrName name, culture;
  uint32_t public_key_size = 0;  // bytes of PublicKey (or PublicKeyOrToken)
  // The public key token: the last 8 bytes of the SHA-1 of a full key,
  // reversed, or the token an AssemblyRef holds; nothing without either.
  std::optional<std::array<uint8_t, 8>> token;
};

struct ClrResource {
  ClrRowPlace at;
  uint32_t offset = 0;
  uint32_t flags = 0;
  ClrName name;
  ClrRef implementation;  // row 0: the resource lies in this file
};

// A heap stream: where it lies and the bytes the image maps of it.
struct ClrHeap {
  bool present = false;
  uint32_t rva = 0;
  uint32_t size = 0;    // as its stream header says
  uint32_t mapped = 0;  // of those, the bytes the image holds
};

class ClrMetadata {
 public:
  // Reads the tables stream of the metadata whose root lies at root_rva,
  // with the streams its root lists.
  void Read(const Image& image, uint32_t root_rva, const std::vector<MetadataStream>& streams);

  // Whether a tables stream was found and its header read.
  bool present() const { return present_; }
  // "#~", or "#-" for the unoptimised stream.
  const std::string& stream_name() const { return stream_name_; }
  bool unoptimised() const { return stream_name_ == "#-"; }
  uint32_t stream_rva() const { return stream_rva_; }
  uint32_t stream_size() const { return stream_size_; }
  uint8_t major() const { return major_; }
  uint8_t minor() const { return minor_; }
  uint8_t heap_sizes() const { return heap_sizes_; }
  uint64_t valid() const { return valid_; }
  uint64_t sorted() const { return sorted_; }
  // The row count the header gives a table (0 for one Valid leaves out), and
  // the rows whose bytes the stream holds and this reader can read.
  uint32_t rows(uint8_t table) const { return table < clr_table::kBits ? rows_[table] : 0; }
  uint32_t readable(uint8_t table) const {
    return table < clr_table::kKnown ? tables_[table].readable : 0;
  }
  // The bytes of one row of a table (0 for a table of unknown layout), and
  // where the table starts.
  uint32_t row_size(uint8_t table) const {
    return table < clr_table::kKnown ? tables_[table].row_size : 0;
  }
  // Where a column lies in its table's rows, from the row's start (0 for a
  // column the table does not have).
  uint32_t column_offset(uint8_t table, size_t column) const {
    return table < clr_table::kKnown && column < tables_[table].columns.size()
               ? tables_[table].columns[column].offset
               : 0;
  }
  uint32_t table_rva(uint8_t table) const {
    return table < clr_table::kKnown ? stream_rva_ + tables_[table].offset : 0;
  }
  // Where the counts of rows lie: a 4-byte count for each bit of Valid.
  uint32_t counts_rva() const { return stream_rva_ + 24; }
  // The width of a #Strings, #GUID and #Blob index: 2 or 4 bytes.
  uint32_t string_width() const { return (heap_sizes_ & 0x01) != 0 ? 4 : 2; }
  uint32_t guid_width() const { return (heap_sizes_ & 0x02) != 0 ? 4 : 2; }
  uint32_t blob_width() const { return (heap_sizes_ & 0x04) != 0 ? 4 : 2; }

  const ClrHeap& strings() const { return strings_; }
  const ClrHeap& user_strings() const { return us_; }
  const ClrHeap& guids() const { return guid_; }
  const ClrHeap& blobs() const { return blob_; }

  // The rows a list of a table shows (the cap may cut the readable ones), and
  // those it leaves out.
  uint32_t listed(uint8_t table) const;
  uint32_t left_out(uint8_t table) const { return readable(table) - listed(table); }

  // The module (Module's first row) and the assembly (Assembly's first row).
  std::optional<ClrModule> module() const;
  std::optional<ClrAssembly> assembly() const;

  // The rows of each table, in order, each handed to take; read when asked
  // for, up to listed(table).
  void ForEachTypeRef(const std::function<void(const ClrTypeRef&)>& take) const;
  void ForEachTypeDef(const std::function<void(const ClrTypeDef&)>& take) const;
  // The fields and methods in the order of the types' lists (through
  // FieldPtr and MethodPtr where the stream has them).
  void ForEachField(const std::function<void(const ClrMember&)>& take) const;
  void ForEachMethod(const std::function<void(const ClrMember&)>& take) const;
  void ForEachMemberRef(const std::function<void(const ClrMemberRef&)>& take) const;
  void ForEachModuleRef(const std::function<void(const ClrModuleRef&)>& take) const;
  void ForEachImplMap(const std::function<void(const ClrImplMap&)>& take) const;
  void ForEachAssemblyRef(const std::function<void(const ClrAssembly&)>& take) const;
  void ForEachResource(const std::function<void(const ClrResource&)>& take) const;

  // The full name ("Namespace.Name", or "Name" without a namespace) of a
  // TypeDef or TypeRef row, a nested type's after its enclosing types' and
  // "/" ("Outer/Inner"), or nothing where the row or its names cannot be read.
  std::optional<std::string> TypeName(ClrRef type) const;
  // The row of Module, ModuleRef or AssemblyRef a TypeRef resolves in: its
  // ResolutionScope, or that of the outermost TypeRef it is nested in.
  ClrRef OuterScope(ClrRef scope) const;
  // The TypeDef row that NestedClass gives as the enclosing type of a TypeDef
  // row, or 0; NestedClass is sorted by its NestedClass column.
  uint32_t EnclosingOf(uint32_t type_row) const;
  // The name of a row of Module, MethodDef, Field, ModuleRef, File or AssemblyRef, likewise.
  ClrName NameOf(ClrRef row) const;

  // Where an RVA of the tables lies in the file, where it does.
  std::optional<uint64_t> OffsetOf(uint32_t rva) const { return image_->OffsetOf(rva); }

  // What was wrong in the tables, in the order met.
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  struct Column {
    uint8_t kind = 0;
    uint8_t width = 0;
    uint8_t offset = 0;
  };
  struct Table {
    uint64_t offset = 0;  // from the stream's start
    uint32_t row_size = 0;
    uint32_t readable = 0;
    std::vector<Column> columns;
  };

  void FindStreams(const std::vector<MetadataStream>& streams, uint32_t root_rva);
  void ReadHeader();
  void LayTables(uint32_t header_size);
  void CheckRows();
  uint32_t ColumnWidth(uint8_t kind) const;
  // A column's value in a row's bytes.
  uint32_t Value(uint8_t table, size_t column, const uint8_t* row) const;
  ClrRef Coded(uint8_t table, size_t column, const uint8_t* row) const;
  // Reads rows [first, first + count) (from 1) of a table, handing each to take.
  void ForEachRow(uint8_t table, uint32_t first, uint32_t count,
                  const std::function<void(uint32_t, const uint8_t*)>& take) const;
  // One row's bytes; false where the row cannot be read.
  bool ReadRow(uint8_t table, uint32_t row, uint8_t* out) const;
  ClrRowPlace PlaceOf(uint8_t table, uint32_t row) const;
  ClrName String(uint32_t index) const;
  std::optional<std::array<uint8_t, 16>> Guid(uint32_t index) const;
  // A blob's bytes, up to max of them; nothing where it lies past the heap.
  std::optional<std::string> Blob(uint32_t index, size_t max) const;
  ClrAssembly AssemblyRow(uint8_t table, uint32_t row, const uint8_t* bytes) const;
  void ForEachMember(uint8_t table, uint8_t ptr_table, size_t list_column,
                     const std::function<void(const ClrMember&)>& take) const;

  const Image* image_ = nullptr;
  bool present_ = false;
  std::string stream_name_;
  uint32_t stream_rva_ = 0;
  uint32_t stream_size_ = 0;  // the bytes of the stream the image maps
  uint8_t major_ = 0, minor_ = 0, heap_sizes_ = 0;
  uint64_t valid_ = 0, sorted_ = 0;
  std::array<uint32_t, clr_table::kBits> rows_{};
  std::array<Table, clr_table::kKnown> tables_{};
  ClrHeap strings_, us_, guid_, blob_;
  uint32_t list_cap_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
