#include "pe/parts/imports.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "pe/layout/headers.h"
#include "pe/layout/imports.h"

namespace tarvil::pe {

namespace L = layout;

NameReader::NameReader(const Image& image)
    : window_(image), budget_(2 * static_cast<uint64_t>(image.file_size()) + (1u << 20)) {}

NameReader::Got NameReader::Read(uint32_t rva, std::string& out) {
  std::string_view view;
  const Got got = Read(rva, view);
  out.assign(view);
  return got;
}

NameReader::Got NameReader::Read(uint32_t rva, std::string_view& out) {
  out = {};
  if (!window_.Maps(rva)) return Got::kOutside;
  if (budget_ == 0) return Got::kSkipped;
  const Image& image = window_.image();
  const size_t max = static_cast<size_t>(std::min<uint64_t>(image.limits().name_bytes, budget_));
  const bool whole = window_.ReadString(rva, max, out, scratch_);
  budget_ -= std::min<uint64_t>(budget_, out.size() + 1);
  return whole ? Got::kWhole : Got::kCut;
}

// Returns the next entry, or nullptr where no whole entry can be read. The pointer leads into
// buffer_, which a later call may refill, so a caller must copy what it wants to keep.
const uint8_t* EntryCursor::Next() {
  if (pos_ == have_) {
    // The buffer is filled with whole entries only, so none is split between two fills.
    const size_t want = sizeof buffer_ / width_ * width_;
    // A partial entry at the end is dropped: with entries of 20 bytes, 50 bytes read count as 40,
    // and next_ moves on by 40. The next fill then starts at the partial entry, gets 10 bytes,
    // rounds them to 0 and ends the walk.
    have_ = ReadMapped(image_, next_, buffer_, want) / width_ * width_;
    pos_ = 0;
    next_ += have_;
    if (have_ == 0) return nullptr;
  }
  const uint8_t* entry = buffer_ + pos_;
  pos_ += width_;
  return entry;
}

namespace {

// Serves as the end test of the descriptor tables: a descriptor with a single byte other than zero
// is still an entry.
bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// The problem of a DLL's name that was not read whole; none where it was.
std::optional<Problem> GotProblem(NameReader::Got got, uint32_t rva) {
  switch (got) {
    case NameReader::Got::kWhole:
      return std::nullopt;
    case NameReader::Got::kCut:
      return Problem{ProblemCode::kImportsDllNameCut, {rva}};
    case NameReader::Got::kOutside:
      return Problem{ProblemCode::kImportsDllNameOutside, {rva}};
    case NameReader::Got::kSkipped:
      return Problem{ProblemCode::kImportsDllNameSkipped, {rva}};
  }
  return std::nullopt;
}

// Where the loader stops reading import descriptors: at the first whose Name
// or FirstThunk is 0, whatever its other fields hold. The delay-load helper
// has no such rule: its table ends at a descriptor of zeros.
bool EndsImports(const uint8_t* d) {
  namespace I = L::import_descriptor;
  return LeValue(d + I::Name, 4) == 0 || LeValue(d + I::FirstThunk, 4) == 0;
}

}  // namespace

// Resets the three lists before filling them, so reading another image leaves nothing of the last
// one. thunk_size_ is set first because ReadFunctions steps by it: 8 bytes for PE32+, otherwise 4.
void ImportsPart::Read(const Image& image) {
  image_ = &image;
  thunk_size_ = image.pe32plus() ? L::thunk64::kSize : L::thunk32::kSize;
  // One reader and one count are handed from table to table, so their limits hold for the sum and
  // not for each table alone.
  NameReader names(image);
  uint64_t functions_read = 0;
  imports_ = {};
  delay_ = {};
  // Has to follow the reset, which clears the flag; ReadList chooses the descriptor layout by it.
  delay_.delay = true;
  bound_ = {};
  if (auto d = image.directory(L::data_directory::kImport)) {
    ReadList(imports_, d->rva, d->size, names, functions_read);
  }
  if (auto d = image.directory(L::data_directory::kDelayImport)) {
    ReadList(delay_, d->rva, d->size, names, functions_read);
  }
  if (auto d = image.directory(L::data_directory::kBoundImport)) ReadBound(d->rva, d->size, names);
}

// The descriptors up to the one of zeros, as the loader walks them (it does
// not stop at the directory's size).
void ImportsPart::ReadList(List& list, uint32_t rva, uint32_t size, NameReader& names,
                           uint64_t& functions_read) {
  const Image& image = *image_;
  list.present = true;
  list.rva = rva;
  list.size = size;
  const uint32_t width = list.delay ? L::delay_descriptor::kSize : L::import_descriptor::kSize;
  EntryCursor cursor(image, rva, width);
  auto ends = [&list, width](const uint8_t* d) {
    return list.delay ? AllZero(d, width) : EndsImports(d);
  };
  for (;;) {
    const uint64_t at = cursor.rva();
    const uint8_t* d = cursor.Next();
    if (d == nullptr) {
      list.problems.push_back({ProblemCode::kImportsDescriptorsNotEnded, {at}});
      break;
    }
    if (ends(d)) {
      if (!AllZero(d, width)) {
        list.end_rva = static_cast<uint32_t>(at);
        list.end = LeValue(d + L::import_descriptor::Name, 4) == 0 ? End::kNoName : End::kNoThunk;
      }
      break;
    }
    if (list.dlls.size() >= image.limits().import_dlls) {
      // Counts the rest, up to the descriptor that ends the table or the image's end.
      uint64_t rest = 1;
      while ((d = cursor.Next()) != nullptr && !ends(d)) ++rest;
      list.dlls_left_out = rest;
      break;
    }
    Dll dll;
    dll.descriptor_rva = static_cast<uint32_t>(at);
    std::memcpy(dll.descriptor.data(), d, width);
    uint32_t name_rva;
    if (list.delay) {
      namespace D = L::delay_descriptor;
      dll.old_style = (LeValue(d + D::Attributes, 4) & D::kRvaBased) == 0;
      // Where the addresses are VAs, each becomes an RVA; 0 stays "none".
      auto address = [&](uint32_t field, const char* name) -> uint32_t {
        const uint32_t value = static_cast<uint32_t>(LeValue(d + field, 4));
        if (!dll.old_style || value == 0) return value;
        if (auto r = image.VaToRva(value)) return *r;
        dll.problems.push_back({ProblemCode::kImportsDelayAddressNotVa,
                                {std::string_view(name), value, image.image_base()}});
        return 0;
      };
      name_rva = address(D::DllNameRVA, "DllNameRVA");
      dll.iat_rva = address(D::ImportAddressTableRVA, "ImportAddressTableRVA");
      dll.table_rva = address(D::ImportNameTableRVA, "ImportNameTableRVA");
    } else {
      namespace I = L::import_descriptor;
      name_rva = static_cast<uint32_t>(LeValue(d + I::Name, 4));
      dll.iat_rva = static_cast<uint32_t>(LeValue(d + I::FirstThunk, 4));
      dll.table_rva = static_cast<uint32_t>(LeValue(d + I::OriginalFirstThunk, 4));
      // Without a lookup table the loader reads the names from the IAT itself.
      if (dll.table_rva == 0) {
        dll.table_rva = dll.iat_rva;
        dll.from_iat = true;
      }
    }
    dll.name_rva = name_rva;
    if (name_rva == 0) {
      dll.name_got = NameReader::Got::kOutside;
      dll.problems.push_back({ProblemCode::kImportsDllNameZero, {}});
    } else {
      dll.name_got = names.Read(name_rva, dll.name);
    }
    if (name_rva != 0) {
      if (auto problem = GotProblem(dll.name_got, name_rva)) dll.problems.push_back(*problem);
    }
    dll.first = list.functions.size();
    if (dll.table_rva == 0) {
      dll.problems.push_back(
          {list.delay ? ProblemCode::kImportsNoNameTable : ProblemCode::kImportsNoThunks, {}});
    } else {
      ReadFunctions(list, dll, names, functions_read);
    }
    list.dlls.push_back(std::move(dll));
  }
}

void ImportsPart::ReadFunctions(List& list, Dll& dll, NameReader& names, uint64_t& functions_read) {
  const Image& image = *image_;
  const uint64_t flag = image.pe32plus() ? L::thunk64::kOrdinalFlag : L::thunk32::kOrdinalFlag;
  const uint64_t cap = image.limits().import_functions;
  if (functions_read >= cap) {
    // Counting what is left of every later table could read one long table
    // once a descriptor: the count is given for the table the cap cut only.
    dll.problems.push_back({ProblemCode::kImportsFunctionsNotRead, {cap}});
    return;
  }
  EntryCursor cursor(image, dll.table_rva, thunk_size_);
  ImageWindow& bytes = names.window();  // the hints lie beside the names
  std::string_view name;
  uint64_t cut = 0, outside = 0, skipped = 0, kept_cut = 0;
  for (;;) {
    const uint64_t at = cursor.rva();
    const uint8_t* p = cursor.Next();
    if (p == nullptr) {
      dll.problems.push_back({ProblemCode::kImportsFunctionsNotEnded, {at}});
      break;
    }
    const uint64_t value = LeValue(p, thunk_size_);
    if (value == 0) break;
    if (functions_read >= cap) {
      uint64_t rest = 1;
      while ((p = cursor.Next()) != nullptr && LeValue(p, thunk_size_) != 0) ++rest;
      dll.left_out = rest;
      break;
    }
    ++functions_read;
    Function f;
    if ((value & flag) != 0) {
      f.kind = static_cast<uint16_t>(Kind::kByOrdinal);
      f.number = static_cast<uint16_t>(value & L::thunk::kOrdinalMask);
    } else {
      std::optional<uint32_t> entry;
      if (dll.old_style) {
        entry = image.VaToRva(value);
      } else if (value <= L::thunk::kNameRvaMask) {
        entry = static_cast<uint32_t>(value);
      }
      NameReader::Got got = NameReader::Got::kOutside;
      if (entry && *entry <= UINT32_MAX - L::import_by_name::Name && bytes.Maps(*entry)) {
        f.number = static_cast<uint16_t>(bytes.ValueAt(*entry + L::import_by_name::Hint, 2));
        f.name_rva = *entry + L::import_by_name::Name;
        got = names.Read(f.name_rva, name);
        f.name_size = static_cast<uint16_t>(std::min(name.size(), kMaxNameSize));
        if (name.size() > kMaxNameSize) ++kept_cut;
      }
      Kind kind = Kind::kByName;
      switch (got) {
        case NameReader::Got::kWhole:
          break;
        case NameReader::Got::kCut:
          kind = Kind::kNameCut;
          ++cut;
          break;
        case NameReader::Got::kOutside:
          kind = Kind::kNameOutside;
          ++outside;
          break;
        case NameReader::Got::kSkipped:
          kind = Kind::kNameSkipped;
          ++skipped;
          break;
      }
      f.kind = static_cast<uint16_t>(kind);
    }
    list.functions.push_back(f);
    ++dll.count;
  }
  if (cut > 0) {
    dll.problems.push_back({ProblemCode::kImportsNamesCut, {image.limits().name_bytes, cut}});
  }
  // Names the limit lets be longer than a Function keeps are shown cut.
  if (kept_cut > 0) {
    dll.problems.push_back({ProblemCode::kImportsNamesKeptCut, {kMaxNameSize, kept_cut}});
  }
  if (outside > 0) dll.problems.push_back({ProblemCode::kImportsHintNamesOutside, {outside}});
  if (skipped > 0) dll.problems.push_back({ProblemCode::kImportsNamesSkipped, {skipped}});
}

// The bound import directory: descriptors, each followed by its forwarder
// references, up to the descriptor of zeros. The names lie at offsets from the
// directory's start. The directory usually lies in the header region, where an
// RVA is also the file offset.
void ImportsPart::ReadBound(uint32_t rva, uint32_t size, NameReader& names) {
  namespace B = L::bound_descriptor;
  namespace F = L::bound_forwarder;
  const Image& image = *image_;
  bound_.present = true;
  bound_.rva = rva;
  bound_.size = size;
  EntryCursor cursor(image, rva, B::kSize);
  uint64_t entries = 0;  // descriptors and references, under the cap on DLLs
  const uint64_t cap = image.limits().import_dlls;
  for (;;) {
    const uint64_t at = cursor.rva();
    const uint8_t* d = cursor.Next();
    if (d == nullptr) {
      bound_.problems.push_back({ProblemCode::kImportsBoundNotEnded, {at}});
      break;
    }
    if (AllZero(d, B::kSize)) break;
    if (entries >= cap) {
      uint64_t rest = 1;
      while ((d = cursor.Next()) != nullptr && !AllZero(d, B::kSize)) ++rest;
      bound_.left_out = rest;
      bound_.problems.push_back({ProblemCode::kImportsBoundCapped, {cap}});
      break;
    }
    ++entries;
    Bound b;
    b.rva = static_cast<uint32_t>(at);
    std::memcpy(b.bytes.data(), d, B::kSize);
    const uint64_t name_rva = uint64_t{rva} + LeValue(d + B::OffsetModuleName, 2);
    b.name_rva = static_cast<uint32_t>(name_rva);
    b.name_got = name_rva > UINT32_MAX ? NameReader::Got::kOutside
                                       : names.Read(static_cast<uint32_t>(name_rva), b.name);
    if (auto problem = GotProblem(b.name_got, b.name_rva)) b.problems.push_back(*problem);
    const uint32_t refs = static_cast<uint32_t>(LeValue(d + B::NumberOfModuleForwarderRefs, 2));
    bool stop = false;
    for (uint32_t i = 0; i < refs; ++i) {
      const uint64_t ref_at = cursor.rva();
      const uint8_t* r = entries < cap ? cursor.Next() : nullptr;
      if (r == nullptr) {
        // The cap or the image's end: what follows is not read as descriptors.
        b.refs_left_out = refs - i;
        bound_.problems.push_back(entries < cap
                                      ? Problem{ProblemCode::kImportsBoundRefsPastImage, {}}
                                      : Problem{ProblemCode::kImportsBoundCapped, {cap}});
        stop = true;
        break;
      }
      ++entries;
      BoundRef ref;
      ref.rva = static_cast<uint32_t>(ref_at);
      std::memcpy(ref.bytes.data(), r, F::kSize);
      const uint64_t ref_name = uint64_t{rva} + LeValue(r + F::OffsetModuleName, 2);
      ref.name_got = ref_name > UINT32_MAX ? NameReader::Got::kOutside
                                           : names.Read(static_cast<uint32_t>(ref_name), ref.name);
      // Its row shows the name cut, and says nothing of it: its problem does.
      if (ref.name_got == NameReader::Got::kCut) {
        b.problems.push_back({ProblemCode::kImportsBoundRefNameCut, {ref_name}});
      }
      b.refs.push_back(std::move(ref));
    }
    if (b.refs_left_out > 0) {
      b.problems.push_back({ProblemCode::kImportsBoundRefsUnread, {b.refs_left_out}});
    }
    bound_.dlls.push_back(std::move(b));
    if (stop) break;
  }
}

uint64_t ImportsPart::ThunkValue(uint64_t rva) const {
  const uint64_t flag =
      thunk_size_ == L::thunk64::kSize ? L::thunk64::kOrdinalFlag : L::thunk32::kOrdinalFlag;
  return image_->ValueAt(static_cast<uint32_t>(rva), thunk_size_) & ~flag;
}

}  // namespace tarvil::pe
