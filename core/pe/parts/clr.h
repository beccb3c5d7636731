// The CLR header of a .NET assembly and its metadata's version and streams.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/layout/extras.h"
#include "pe/parts/clr_metadata.h"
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

  // Whether the image has a CLR header's directory.
  bool present() const { return present_; }
  // Where the header lies (the directory's RVA), its bytes as far as they
  // were read, and whether the whole header was read.
  uint32_t rva() const { return rva_; }
  const std::array<uint8_t, layout::clr::kSize>& header() const { return header_; }
  size_t header_read() const { return header_read_; }
  bool has_header() const { return header_read_ == header_.size(); }
  uint32_t flags() const;
  uint32_t runtime_major() const;
  uint32_t runtime_minor() const;
  // Where the header's reading stopped.
  const std::optional<Problem>& problem() const { return problem_; }

  // The metadata root: where it lies and its fixed fields, where they were read.
  uint32_t root_rva() const { return root_rva_; }
  bool has_root() const { return has_root_; }
  const std::array<uint8_t, layout::metadata_root::kSize>& root() const { return root_; }
  // The metadata's version string as bytes, where the metadata root was read.
  const std::optional<std::string>& metadata_version() const { return version_; }
  // The flags and the count of streams after the version string, where they were read.
  uint32_t tail_rva() const { return tail_rva_; }
  bool has_tail() const { return has_tail_; }
  const std::array<uint8_t, layout::metadata_tail::kSize>& tail() const { return tail_; }
  // The count of streams the metadata root gives, where it was read.
  std::optional<uint32_t> streams_declared() const;
  const std::vector<MetadataStream>& streams() const { return streams_; }
  // Stream headers the cap left out.
  uint32_t streams_left_out() const { return streams_left_out_; }
  // MetaData.Size of the header, which the streams should lie within.
  uint32_t metadata_size() const;
  // What was wrong in the metadata, in the order met.
  const std::vector<Problem>& metadata_problems() const { return metadata_problems_; }

  // The metadata tables, where the stream headers were read.
  const ClrMetadata& tables() const { return tables_; }

  // Where an RVA of these structures lies in the file, where it does.
  std::optional<uint64_t> OffsetOf(uint32_t rva) const;

 private:
  void ReadMetadata(const Image& image);

  const Image* image_ = nullptr;
  bool present_ = false;
  uint32_t rva_ = 0;
  std::array<uint8_t, layout::clr::kSize> header_{};
  size_t header_read_ = 0;
  std::optional<Problem> problem_;

  uint32_t root_rva_ = 0;
  std::array<uint8_t, layout::metadata_root::kSize> root_{};
  bool has_root_ = false;
  std::optional<std::string> version_;
  uint32_t tail_rva_ = 0;
  std::array<uint8_t, layout::metadata_tail::kSize> tail_{};
  bool has_tail_ = false;
  std::vector<MetadataStream> streams_;
  uint32_t streams_left_out_ = 0;
  std::vector<Problem> metadata_problems_;
  ClrMetadata tables_;
};

}  // namespace tarvil::pe
