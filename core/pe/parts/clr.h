// The CLR header of a .NET assembly and its metadata's version and streams.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/layout/extras.h"
#include "pe/parts/part.h"

namespace tarvil::pe {

struct MetadataStream {
  uint32_t header_rva = 0;  // of its stream header
  uint32_t offset = 0;      // from the metadata root
  uint32_t size = 0;
  std::string name;  // as bytes
};

class ClrPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  // Whether the whole CLR header was read.
  bool has_header() const { return header_read_ == header_.size(); }
  uint32_t flags() const;
  // The metadata's version string, where the metadata root was read.
  const std::optional<std::string>& metadata_version() const { return version_; }
  const std::vector<MetadataStream>& streams() const { return streams_; }
  // Stream headers the cap left out.
  uint32_t streams_left_out() const { return streams_left_out_; }
  // MetaData.Size of the header, which the streams should lie within.
  uint32_t metadata_size() const;

 private:
  void ReadMetadata(const Image& image);

  const Image* image_ = nullptr;
  bool present_ = false;
  uint32_t rva_ = 0;
  std::array<uint8_t, layout::clr::kSize> header_{};
  size_t header_read_ = 0;
  std::string problem_;  // where the header's reading stopped

  uint32_t root_rva_ = 0;
  std::array<uint8_t, layout::metadata_root::kSize> root_{};
  bool has_root_ = false;
  std::optional<std::string> version_;
  uint32_t tail_rva_ = 0;
  std::array<uint8_t, layout::metadata_tail::kSize> tail_{};
  bool has_tail_ = false;
  std::vector<MetadataStream> streams_;
  uint32_t streams_left_out_ = 0;
  std::string metadata_problem_;
};

// What the CLR header's Flags say, by their COMIMAGE_FLAGS_ names.
Meaning ClrFlagsMeaning(uint32_t flags);

}  // namespace tarvil::pe
