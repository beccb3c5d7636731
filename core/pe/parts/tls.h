// The TLS directory and its callbacks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pe/layout/directories.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

// Where a VA of the directory lies: its RVA where the image maps it, and its
// file offset where the file holds its bytes.
struct TlsAddress {
  uint64_t va = 0;
  std::optional<uint32_t> rva;     // none where the VA lies outside the image
  std::optional<uint64_t> offset;  // none where the file holds no bytes for it
};

// One entry of the callback array.
struct TlsCallback {
  size_t index = 0;       // from 0, in the array's order
  uint32_t slot_rva = 0;  // where the entry lies
  std::optional<uint64_t> slot_offset;
  TlsAddress target;  // the function it names
};

class TlsPart : public Part {
 public:
  void Read(const Image& image) override;

  // Whether the directory is given.
  bool given() const { return directory_.has_value(); }
  // Whether the directory was read (its record is whole).
  bool present() const { return read_; }
  uint64_t start() const { return Address(start_at_); }
  uint64_t end() const { return Address(end_at_); }
  uint64_t index() const { return Address(index_at_); }
  uint64_t callbacks_va() const { return Address(callbacks_at_); }
  // The width of an address: 4 (PE32) or 8 (PE32+).
  uint32_t address_width() const { return width_; }
  // The record's bytes as read, and where they lie.
  std::span<const uint8_t> record() const { return {record_.data(), read_ ? record_size_ : 0}; }
  uint32_t record_rva() const { return directory_ ? directory_->rva : 0; }
  std::optional<uint64_t> record_offset() const { return record_offset_; }
  // Where a VA lies in the image and the file.
  TlsAddress Resolve(uint64_t va) const;

  // The callbacks' VAs, up to the array's terminating zero or the cap.
  const std::vector<uint64_t>& callbacks() const { return callbacks_; }
  // Each callback read, in order, with where it and its function lie.
  void ForEachCallback(const std::function<void(const TlsCallback&)>& take) const;
  // Whether the cap stopped the callback array before its zero.
  bool capped() const { return capped_; }
  // The cap on the callbacks read.
  uint32_t callbacks_cap() const { return cap_; }
  // What went wrong with the record, and with the callback array.
  const std::vector<Problem>& problems() const { return problems_; }
  const std::vector<Problem>& callbacks_problems() const { return callbacks_problems_; }

 private:
  uint64_t Address(uint32_t offset) const;
  // The record's size and where its addresses lie, by the layout of the
  // image's width (layout::tls32 or layout::tls64).
  template <class TlsLayout>
  void TakeLayout();
  void ReadCallbacks(const Image& image);

  const Image* image_ = nullptr;
  std::optional<Directory> directory_;
  bool read_ = false;
  std::array<uint8_t, layout::tls64::kSize> record_{};
  std::optional<uint64_t> record_offset_;
  uint32_t record_size_ = 0;  // 24 or 40
  uint32_t width_ = 0;        // of an address: 4 or 8
  uint32_t start_at_ = 0, end_at_ = 0, index_at_ = 0, callbacks_at_ = 0;
  std::optional<uint32_t> array_rva_;  // where the callback array lies
  std::vector<uint64_t> callbacks_;
  bool capped_ = false;  // the cap stopped the array before its zero
  uint32_t cap_ = 0;
  std::vector<Problem> problems_;
  std::vector<Problem> callbacks_problems_;
};

}  // namespace tarvil::pe
