#include "pe/parts/tls.h"

#include <algorithm>

namespace tarvil::pe {

namespace L = layout;

uint64_t TlsPart::Address(uint32_t offset) const {
  return read_ ? LeValue(record_.data() + offset, width_) : 0;
}

template <class TlsLayout>
void TlsPart::TakeLayout() {
  using T = TlsLayout;
  record_size_ = T::kSize;
  width_ = T::kAddressWidth;
  start_at_ = T::StartAddressOfRawData;
  end_at_ = T::EndAddressOfRawData;
  index_at_ = T::AddressOfIndex;
  callbacks_at_ = T::AddressOfCallBacks;
}

void TlsPart::Read(const Image& image) {
  image_ = &image;
  directory_ = image.directory(L::data_directory::kTls);
  if (!directory_) return;
  if (image.pe32plus()) {
    TakeLayout<L::tls64>();
  } else {
    TakeLayout<L::tls32>();
  }
  const size_t got = image.ReadRva(directory_->rva, record_.data(), record_size_);
  if (got < record_size_) {
    if (got == 0) {
      problems_.push_back({ProblemCode::kTlsOutside, {}});
    } else {
      problems_.push_back({ProblemCode::kTlsCut, {got, record_size_}});
    }
    return;
  }
  read_ = true;
  record_offset_ = image.OffsetOf(directory_->rva);
  if (directory_->size < record_size_) {
    problems_.push_back({ProblemCode::kTlsSizeSmall, {directory_->size, record_size_}});
  }
  ReadCallbacks(image);
}

// The callbacks are a zero-terminated array of VAs. It is read in order, so a
// VA pointing back into the array cannot make the reading loop; an array with
// no zero ends at the cap or where the image's mapping ends.
void TlsPart::ReadCallbacks(const Image& image) {
  const uint64_t va = callbacks_va();
  if (va == 0) return;
  array_rva_ = image.VaToRva(va);
  if (!array_rva_) {
    callbacks_problems_.push_back({ProblemCode::kTlsCallbacksBelowBase, {va, image.image_base()}});
    return;
  }
  cap_ = image.limits().tls_callbacks;
  const uint32_t cap = cap_;
  constexpr uint32_t kChunk = 256;
  uint8_t bytes[kChunk * 8];
  bool ended = false;
  bool cut = false;  // the mapping ended first
  while (!ended && !cut && callbacks_.size() < cap) {
    const uint64_t at = uint64_t{*array_rva_} + callbacks_.size() * width_;
    const uint32_t want =
        std::min<uint32_t>(kChunk, cap - static_cast<uint32_t>(callbacks_.size()));
    const size_t got = at > UINT32_MAX
                           ? 0
                           : image.ReadRva(static_cast<uint32_t>(at), bytes, size_t{want} * width_);
    const size_t whole = got / width_;
    for (size_t i = 0; i < whole; ++i) {
      const uint64_t callback = LeValue(bytes + i * width_, width_);
      if (callback == 0) {
        ended = true;
        break;
      }
      callbacks_.push_back(callback);
    }
    if (!ended && whole < want) {
      if (callbacks_.empty() && at == *array_rva_) {
        callbacks_problems_.push_back({ProblemCode::kTlsCallbacksOutside, {*array_rva_}});
      } else {
        callbacks_problems_.push_back({ProblemCode::kTlsCallbacksCut, {}});
      }
      cut = true;
    }
  }
  if (!ended && !cut) {
    capped_ = true;
    callbacks_problems_.push_back({ProblemCode::kTlsCallbacksUnended, {cap}});
  }
  // A callback that is an address inside the array itself is no function.
  const uint64_t array_end = va + (callbacks_.size() + (ended ? 1 : 0)) * width_;
  for (size_t i = 0; i < callbacks_.size(); ++i) {
    if (callbacks_[i] >= va && callbacks_[i] < array_end) {
      callbacks_problems_.push_back({ProblemCode::kTlsCallbackInArray, {i + 1, callbacks_[i]}});
      break;
    }
  }
}

TlsAddress TlsPart::Resolve(uint64_t va) const {
  TlsAddress a;
  a.va = va;
  const std::optional<uint32_t> rva = image_->VaToRva(va);
  if (!rva || !image_->Locate(*rva)) return a;
  a.rva = rva;
  a.offset = image_->OffsetOf(*rva);
  return a;
}

void TlsPart::ForEachCallback(const std::function<void(const TlsCallback&)>& take) const {
  TlsCallback c;
  for (size_t i = 0; i < callbacks_.size(); ++i) {
    c.index = i;
    c.slot_rva = *array_rva_ + static_cast<uint32_t>(i * width_);
    c.slot_offset = image_->OffsetOf(c.slot_rva);
    c.target = Resolve(callbacks_[i]);
    take(c);
  }
}

}  // namespace tarvil::pe
