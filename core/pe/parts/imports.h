// The import tables: the imports, the delay-load imports and the bound imports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/image_window.h"
#include "pe/parts/part.h"
#include "pe/problem.h"

namespace tarvil::pe {

// Reads the names of a part's tables (functions, DLLs, forwarders) with a
// budget: all the names a part reads together take at most twice the file's
// size (and 1 MiB more). Each byte of an honest file's names is read once; a
// hostile table whose entries all point at one long string would otherwise
// read it again for each entry, in time the file's size does not bound.
class NameReader {
 public:
  enum class Got : uint8_t {
    kWhole,    // the name and its NUL
    kCut,      // no NUL within the longest name or before the image's end: what was read
    kOutside,  // the RVA lies outside the image
    kSkipped,  // the budget was spent: not read
  };
  explicit NameReader(const Image& image);
  Got Read(uint32_t rva, std::string& out);
  // The same, out viewing the reader's window (or its scratch) until its next read.
  Got Read(uint32_t rva, std::string_view& out);
  // The window the names are read through, for the values that lie beside them.
  ImageWindow& window() { return window_; }

 private:
  ImageWindow window_;
  std::string scratch_;
  uint64_t budget_;
};

// Walks a table of entries of a fixed width (at most 64 bytes) from an RVA,
// reading it in pieces.
class EntryCursor {
 public:
  EntryCursor(const Image& image, uint64_t rva, uint32_t width)
      : image_(image), next_(rva), width_(width) {}
  // The RVA of the entry Next gives next.
  uint64_t rva() const { return next_ + pos_ - have_; }
  // The next entry's bytes, or null where the image ends before it.
  const uint8_t* Next();

 private:
  const Image& image_;
  uint64_t next_;  // the RVA after the bytes in the buffer
  uint32_t width_;
  uint8_t buffer_[4096];
  size_t have_ = 0;
  size_t pos_ = 0;
};

class ImportsPart : public Part {
 public:
  void Read(const Image& image) override;

  // How a function is imported, or why its name is missing.
  enum class Kind : uint8_t {
    kByName,
    kByOrdinal,
    kNameCut,      // by name, the name without its NUL
    kNameOutside,  // by name, the hint/name entry outside the image
    kNameSkipped,  // by name, not read: the budget of names was spent
  };
  // One imported function in 8 bytes: a file of a million imports keeps a
  // million of these and nothing more. Its name is read again from the file
  // where it is shown (ForEachFunction). Its thunk lies at the DLL's table +
  // index * thunk size, its IAT slot likewise.
  struct Function {
    uint32_t name_rva = 0;  // by name: where the name's bytes lie
    uint16_t name_size : 13 = 0;
    uint16_t kind : 3 = 0;  // a Kind
    uint16_t number = 0;    // the hint, or the ordinal
  };
  static constexpr size_t kMaxNameSize = 8191;  // the longest name a Function keeps
  struct Dll {
    uint32_t descriptor_rva = 0;
    std::array<uint8_t, 32> descriptor{};  // as it lies (20 bytes, 32 for delay-load)
    std::string name;
    uint32_t name_rva = 0;
    NameReader::Got name_got = NameReader::Got::kWhole;
    uint32_t table_rva = 0;  // the table the functions were read from
    uint32_t iat_rva = 0;
    bool from_iat = false;   // OriginalFirstThunk was 0: read from FirstThunk
    bool old_style = false;  // delay-load with virtual addresses
    size_t first = 0;        // its functions in the list's functions
    size_t count = 0;
    uint64_t left_out = 0;  // functions the cap left out
    std::vector<Problem> problems;
  };
  // Why the import table ended at a descriptor that is not all zeros.
  enum class End : uint8_t {
    kZeros,   // at the descriptor of zeros, the image's end or the cap
    kNoName,  // Name = 0
    kNoThunk  // FirstThunk = 0
  };
  struct List {
    bool present = false;  // the directory is given
    bool delay = false;
    uint32_t rva = 0;
    uint32_t size = 0;
    std::vector<Dll> dlls;
    std::vector<Function> functions;
    uint64_t dlls_left_out = 0;
    // The descriptor that ended the table where it is not all zeros (its Name
    // or FirstThunk 0, said by end).
    uint32_t end_rva = 0;
    End end = End::kZeros;
    std::vector<Problem> problems;
  };
  struct BoundRef {
    uint32_t rva = 0;
    std::array<uint8_t, 8> bytes{};
    std::string name;
    NameReader::Got name_got = NameReader::Got::kWhole;
  };
  struct Bound {
    uint32_t rva = 0;
    std::array<uint8_t, 8> bytes{};
    std::string name;
    uint32_t name_rva = 0;  // the directory's RVA + OffsetModuleName, in 32 bits
    NameReader::Got name_got = NameReader::Got::kWhole;
    std::vector<BoundRef> refs;
    uint64_t refs_left_out = 0;
    // Its name's problem first, where the name was not read whole; then
    // those of its references.
    std::vector<Problem> problems;
  };
  struct BoundList {
    bool present = false;
    uint32_t rva = 0;
    uint32_t size = 0;
    std::vector<Bound> dlls;
    uint64_t left_out = 0;
    std::vector<Problem> problems;
  };

  // One function of a DLL as ForEachFunction reads it.
  struct Entry {
    uint64_t thunk_rva = 0;  // its thunk in the table its name was read from
    uint64_t iat_rva = 0;    // its slot of the IAT
    Kind kind = Kind::kByName;
    uint16_t number = 0;    // the hint (by name) or the ordinal
    std::string_view name;  // by name (kByName, kNameCut): its bytes, until the next entry
  };

  // The image read; null before Read.
  const Image* image() const { return image_; }
  const List& imports() const { return imports_; }
  const List& delay_imports() const { return delay_; }
  const BoundList& bound_imports() const { return bound_; }
  // The width of a thunk: 4 (PE32) or 8 (PE32+).
  uint32_t thunk_size() const { return thunk_size_; }

  // Reads the functions of dll, one of list's DLLs, in order, each handed to
  // take: their names are read again from the image through bytes (one window
  // may serve every DLL of the image), not kept.
  template <typename Take>
  void ForEachFunction(const List& list, const Dll& dll, ImageWindow& bytes, Take&& take) const {
    Entry e;
    e.thunk_rva = dll.table_rva;
    e.iat_rva = dll.iat_rva;
    std::string buffer;
    const Function* f = list.functions.data() + dll.first;
    for (const Function* end = f + dll.count; f != end; ++f) {
      e.kind = static_cast<Kind>(f->kind);
      e.number = f->number;
      e.name = e.kind == Kind::kByName || e.kind == Kind::kNameCut
                   ? bytes.Read(f->name_rva, f->name_size, buffer)
                   : std::string_view();
      take(static_cast<const Entry&>(e));
      e.thunk_rva += thunk_size_;
      e.iat_rva += thunk_size_;
    }
  }
  // The value of the thunk at rva without the ordinal flag: the RVA (or VA)
  // where a function's hint/name entry was looked for.
  uint64_t ThunkValue(uint64_t rva) const;

 private:
  void ReadList(List& list, uint32_t rva, uint32_t size, NameReader& names,
                uint64_t& functions_read);
  void ReadFunctions(List& list, Dll& dll, NameReader& names, uint64_t& functions_read);
  void ReadBound(uint32_t rva, uint32_t size, NameReader& names);

  const Image* image_ = nullptr;
  uint32_t thunk_size_ = 4;
  List imports_;
  List delay_;
  BoundList bound_;
};

}  // namespace tarvil::pe
