#include "pe/parts/debug.h"

#include <algorithm>
#include <cstring>

namespace tarvil::pe {

namespace L = layout;
namespace D = layout::debug_directory;

uint32_t DebugPart::Entry::Value(uint32_t offset, uint32_t width) const {
  return static_cast<uint32_t>(LeValue(record.data() + offset, width));
}

void DebugPart::Read(const Image& image) {
  directory_ = image.directory(L::data_directory::kDebug);
  if (!directory_) return;
  const uint64_t count = directory_->size / D::kSize;
  if (directory_->size % D::kSize != 0) {
    problem_ = Problem{ProblemCode::kDebugSizeNotMultiple,
                       {directory_->size, directory_->size % D::kSize}};
  }
  const uint64_t take = std::min<uint64_t>(count, image.limits().debug_entries);
  left_out_ = count - take;
  for (uint64_t i = 0; i < take; ++i) {
    const uint64_t rva = uint64_t{directory_->rva} + i * D::kSize;
    Entry e;
    if (rva > UINT32_MAX ||
        image.ReadRva(static_cast<uint32_t>(rva), e.record.data(), D::kSize) < D::kSize) {
      problem_ = Problem{ProblemCode::kDebugEntryOutsideImage, {i + 1, rva}};
      left_out_ = 0;
      break;
    }
    e.rva = static_cast<uint32_t>(rva);
    e.offset = image.OffsetOf(e.rva);
    ReadData(image, e);
    entries_.push_back(std::move(e));
  }
}

// The data of an entry is read where the file holds it (PointerToRawData), as
// debuggers read it; an entry that gives only AddressOfRawData is read at that
// RVA. Only CodeView and REPRO data are decoded.
void DebugPart::ReadData(const Image& image, Entry& e) const {
  const uint32_t type = e.type();
  if (type != D::kCodeView && type != D::kRepro) return;
  const uint32_t size = e.Value(D::SizeOfData, 4);
  const uint32_t pointer = e.Value(D::PointerToRawData, 4);
  const uint32_t address = e.Value(D::AddressOfRawData, 4);
  if (size == 0) {
    if (type == D::kCodeView) e.problem = Problem{ProblemCode::kDebugNoData, {}};
    return;
  }
  const size_t want = std::min<size_t>(
      size, L::codeview_rsds::kSize + std::max<size_t>(image.limits().name_bytes, kHashShown));
  std::vector<uint8_t> bytes(want);
  size_t got = 0;
  if (pointer != 0) {
    got = image.ReadFile(pointer, bytes.data(), want);
    e.data_offset = pointer;
    if (address != 0) e.data_rva = address;
  } else if (address != 0) {
    got = image.ReadRva(address, bytes.data(), want);
    e.data_rva = address;
    e.data_offset = image.OffsetOf(address);
  } else {
    e.problem = Problem{ProblemCode::kDebugDataNowhere, {}};
    return;
  }
  if (got < want) e.problem = Problem{ProblemCode::kDebugDataCut, {got, want}};
  bytes.resize(got);
  if (type == D::kRepro) {
    namespace P = L::repro;
    if (bytes.size() < P::kSize) {
      if (!e.problem) e.problem = Problem{ProblemCode::kDebugReproShort, {}};
      return;
    }
    e.data = Data::kRepro;
    e.hash_length = static_cast<uint32_t>(LeValue(bytes.data() + P::Length, 4));
    const size_t held = bytes.size() - P::kSize;
    e.hash.assign(bytes.begin() + P::Hash,
                  bytes.begin() + P::Hash + std::min<size_t>({held, e.hash_length, kHashShown}));
    if (uint64_t{e.hash_length} + P::kSize > size) {
      e.problem = Problem{ProblemCode::kDebugReproHashPastData, {e.hash_length, size}};
    }
    return;
  }
  if (bytes.size() < 4) {
    if (!e.problem) e.problem = Problem{ProblemCode::kDebugCodeViewShort, {}};
    return;
  }
  const uint32_t magic = static_cast<uint32_t>(LeValue(bytes.data(), 4));
  size_t head = 0;
  if (magic == L::codeview_rsds::kMagic) {
    head = L::codeview_rsds::kSize;
    e.data = Data::kRsds;
  } else if (magic == L::codeview_nb10::kMagic) {
    head = L::codeview_nb10::kSize;
    e.data = Data::kNb10;
  } else {
    if (!e.problem) e.problem = Problem{ProblemCode::kDebugCodeViewSignature, {}};
    return;
  }
  if (bytes.size() < head) {
    e.data = Data::kNone;
    if (!e.problem) {
      e.problem = Problem{ProblemCode::kDebugCodeViewHeadShort,
                          {std::string(head == L::codeview_rsds::kSize ? "RSDS" : "NB10"), head}};
    }
    return;
  }
  std::memcpy(e.head.data(), bytes.data(), head);
  const auto* path = reinterpret_cast<const char*>(bytes.data() + head);
  const size_t cap = image.limits().name_bytes;
  const size_t room = std::min<size_t>(bytes.size() - head, cap);
  const auto* nul = static_cast<const char*>(std::memchr(path, 0, room));
  e.pdb.assign(path, nul != nullptr ? static_cast<size_t>(nul - path) : room);
  if (nul != nullptr || e.problem) return;
  // The data go on past the bytes the cap let be read: the path may end
  // there, but is not shown to its end.
  const bool capped = room == cap && uint64_t{size} > head + room;
  e.problem = Problem{capped ? ProblemCode::kDebugPdbCapped : ProblemCode::kDebugPdbNoNul, {cap}};
}

}  // namespace tarvil::pe
