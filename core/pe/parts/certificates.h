// The certificate table: each entry's length, revision and type.
#pragma once

#include <cstdint>
#include <string>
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
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;

  const std::vector<Certificate>& entries() const { return entries_; }

 private:
  bool present_ = false;
  uint64_t table_ = 0;  // the directory's "RVA", a file offset
  uint32_t size_ = 0;
  bool in_file_ = false;  // the table starts inside the file
  std::vector<Certificate> entries_;
  uint64_t left_out_ = 0;
  std::string problem_;
};

// What a certificate entry's revision and type are, by their WIN_CERT_ names.
Meaning CertificateRevisionMeaning(uint16_t revision);
Meaning CertificateTypeMeaning(uint16_t type);

}  // namespace tarvil::pe
