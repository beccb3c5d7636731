// The certificate table: each entry's length, revision and type.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

struct Certificate {
  uint64_t offset = 0;  // of its WIN_CERTIFICATE header in the file
  uint32_t length = 0;  // dwLength: the header and the certificate's bytes
  uint16_t revision = 0;
  uint16_t type = 0;
};

class CertificatesPart : public Part {
 public:
  void Read(const Image& image) override;

  // Whether the directory gives a table.
  bool present() const { return present_; }
  // Whether the table starts inside the file.
  bool in_file() const { return in_file_; }
  const std::vector<Certificate>& entries() const { return entries_; }
  // Entries the cap left out.
  uint64_t left_out() const { return left_out_; }
  // Where the table lies in the file and its size, as the directory gives them.
  uint64_t table_offset() const { return table_; }
  uint32_t table_size() const { return size_; }
  // The table's bytes after its last entry that make no entry (an entry header
  // of a length below its own 8 bytes, such as zeros, or fewer bytes than a
  // header), from this offset to the table's end; 0 where the entries fill it.
  uint64_t trailing_offset() const { return trailing_offset_; }
  uint64_t trailing_size() const { return trailing_size_; }
  // What stopped the walk of the table, where something did.
  const std::optional<Problem>& problem() const { return problem_; }

 private:
  bool present_ = false;
  uint64_t table_ = 0;  // the directory's "RVA", a file offset
  uint32_t size_ = 0;
  bool in_file_ = false;  // the table starts inside the file
  std::vector<Certificate> entries_;
  uint64_t left_out_ = 0;
  uint64_t trailing_offset_ = 0;
  uint64_t trailing_size_ = 0;
  std::optional<Problem> problem_;
};

}  // namespace tarvil::pe
