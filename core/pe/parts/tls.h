// The TLS directory and its callbacks.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "pe/layout/directories.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

class TlsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  // Whether the directory was read (its record is whole).
  bool present() const { return read_; }
  uint64_t start() const { return Address(start_at_); }
  uint64_t end() const { return Address(end_at_); }
  uint64_t index() const { return Address(index_at_); }
  uint64_t callbacks_va() const { return Address(callbacks_at_); }
  // The callbacks' VAs, up to the array's terminating zero or the cap.
  const std::vector<uint64_t>& callbacks() const { return callbacks_; }
  // Whether the cap stopped the callback array before its zero.
  bool capped() const { return capped_; }

 private:
  uint64_t Address(uint32_t offset) const;
  // The record's size and where its addresses lie, by the layout of the
  // image's width (layout::tls32 or layout::tls64).
  template <class TlsLayout>
  void TakeLayout();
  void ReadCallbacks(const Image& image);
  void FillTop(NodeRows& out) const;
  void FillCallbacks(NodeRows& out) const;

  const Image* image_ = nullptr;
  std::optional<Directory> directory_;
  bool read_ = false;
  std::array<uint8_t, layout::tls64::kSize> record_{};
  uint32_t record_size_ = 0;  // 24 or 40
  uint32_t width_ = 0;        // of an address: 4 or 8
  uint32_t start_at_ = 0, end_at_ = 0, index_at_ = 0, callbacks_at_ = 0;
  std::optional<uint32_t> array_rva_;  // where the callback array lies
  std::vector<uint64_t> callbacks_;
  bool capped_ = false;  // the cap stopped the array before its zero
  std::string problem_;
  std::vector<std::string> callbacks_problems_;
};

}  // namespace tarvil::pe
