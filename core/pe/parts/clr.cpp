#include "pe/parts/clr.h"

#include <algorithm>
#include <cstring>

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::clr;
namespace M = layout::metadata_root;
namespace T = layout::metadata_tail;
namespace S = layout::stream_header;

namespace {

uint32_t Value(const uint8_t* record, uint32_t offset, uint32_t width) {
  return static_cast<uint32_t>(LeValue(record + offset, width));
}

}  // namespace

uint32_t ClrPart::flags() const {
  return Value(header_.data(), C::Flags, 4);
}

uint32_t ClrPart::runtime_major() const {
  return Value(header_.data(), C::MajorRuntimeVersion, 2);
}

uint32_t ClrPart::runtime_minor() const {
  return Value(header_.data(), C::MinorRuntimeVersion, 2);
}

uint32_t ClrPart::metadata_size() const {
  return Value(header_.data(), C::MetaDataSize, 4);
}

std::optional<uint32_t> ClrPart::streams_declared() const {
  if (!has_tail_) return std::nullopt;
  return Value(tail_.data(), T::Streams, 2);
}

std::optional<uint64_t> ClrPart::OffsetOf(uint32_t rva) const {
  return image_->OffsetOf(rva);
}

void ClrPart::Read(const Image& image) {
  image_ = &image;
  const std::optional<Directory> dir = image.directory(L::data_directory::kComDescriptor);
  if (!dir) return;
  present_ = true;
  rva_ = dir->rva;
  header_read_ = image.ReadRva(rva_, header_.data(), header_.size());
  if (header_read_ == 0) {
    problem_ = Problem{ProblemCode::kClrHeaderUnmapped, {rva_}};
    return;
  }
  if (header_read_ < header_.size()) {
    problem_ = Problem{ProblemCode::kClrHeaderCut, {header_read_, C::kSize}};
    return;
  }
  ReadMetadata(image);
}

// The metadata root: "BSJB", the versions, the version string of Length bytes,
// then the flags and the stream headers, each 8 bytes and a name padded to 4.
void ClrPart::ReadMetadata(const Image& image) {
  std::vector<Problem>& problems = metadata_problems_;
  root_rva_ = Value(header_.data(), C::MetaData, 4);
  if (root_rva_ == 0) {
    problems.push_back({ProblemCode::kClrNoMetadata, {}});
    return;
  }
  if (!image.OffsetOf(root_rva_)) {
    problems.push_back({ProblemCode::kClrMetadataOutsideFile, {root_rva_}});
    return;
  }
  if (image.ReadRva(root_rva_, root_.data(), root_.size()) < root_.size()) {
    problems.push_back({ProblemCode::kClrRootCut, {}});
    return;
  }
  has_root_ = true;
  if (Value(root_.data(), M::Signature, 4) != M::kSignatureValue) {
    problems.push_back({ProblemCode::kClrNoSignature, {}});
    return;
  }
  const uint32_t length = Value(root_.data(), M::Length, 4);
  const size_t cap = image.limits().name_bytes;
  const auto shown = std::min<size_t>(length, cap);
  std::string version(shown, '\0');
  const size_t got = image.ReadRva(root_rva_ + M::kSize, version.data(), shown);
  const size_t nul = version.find('\0');
  version.resize(std::min(got, nul));
  version_ = std::move(version);
  if (got < shown) {
    problems.push_back({ProblemCode::kClrVersionCut, {}});
    return;
  }
  // The string goes on past the bytes the cap let be read.
  if (length > cap && nul == std::string::npos) {
    problems.push_back({ProblemCode::kClrVersionCapped, {cap}});
  }
  const uint64_t tail = uint64_t{root_rva_} + M::kSize + length;
  if (tail + T::kSize > UINT32_MAX) {
    problems.push_back({ProblemCode::kClrLengthPastAddresses, {length}});
    return;
  }
  tail_rva_ = static_cast<uint32_t>(tail);
  if (image.ReadRva(tail_rva_, tail_.data(), tail_.size()) < tail_.size()) {
    problems.push_back({ProblemCode::kClrTailUnmapped, {}});
    return;
  }
  has_tail_ = true;
  const uint32_t count = Value(tail_.data(), T::Streams, 2);
  uint64_t at = uint64_t{tail_rva_} + T::kSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (i >= image.limits().metadata_streams) {
      streams_left_out_ = count - i;
      break;
    }
    uint8_t h[S::kSize + S::kNameMax];
    const size_t read =
        at <= UINT32_MAX ? image.ReadRva(static_cast<uint32_t>(at), h, sizeof h) : 0;
    if (read < S::kSize) {
      problems.push_back({ProblemCode::kClrStreamHeaderUnmapped, {i + 1}});
      break;
    }
    const size_t name_room = std::min<size_t>(read - S::kSize, S::kNameMax);
    const auto* name = h + S::Name;
    const auto* end = static_cast<const uint8_t*>(std::memchr(name, 0, name_room));
    if (end == nullptr) {
      problems.push_back({ProblemCode::kClrStreamNameNoNul, {i + 1, S::kNameMax}});
      break;
    }
    MetadataStream s;
    s.header_rva = static_cast<uint32_t>(at);
    s.offset = Value(h, S::Offset, 4);
    s.size = Value(h, S::Size, 4);
    s.name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(end - name));
    at += S::kSize + AlignUp(s.name.size() + 1, 4);
    streams_.push_back(std::move(s));
  }
  tables_.Read(image, root_rva_, streams_);
}

}  // namespace tarvil::pe
