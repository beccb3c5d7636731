// What the signature in the certificate table says: its signer, the
// certificates it carries, and whether its digest fits the file.
#pragma once

#include <optional>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

class SignaturePart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const override;
  void WriteJson(JsonWriter& json) const override;

  // Whether the signed digest equals the file's; nothing where the file has no
  // signature or it cannot be read.
  std::optional<bool> digest_ok() const { return digest_ok_; }

 private:
  std::optional<bool> digest_ok_;
};

}  // namespace tarvil::pe
