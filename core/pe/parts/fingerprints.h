// Fingerprints of the whole file: its hashes, the import hash, the entropy of
// its sections and overlay, and the PE checksum computed as the loader does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/parts/part.h"

namespace tarvil::pe {

// The title of the fingerprints' node.
inline constexpr const char* kFingerprintsTitle = "Отпечатки";

// The Shannon entropy in bits per byte of bytes counted in a histogram
// (0 for none).
double Entropy(const std::array<uint64_t, 256>& counts);

// The import hash of image as python3-pefile's get_imphash() computes it: the
// MD5 of "dll.function" of every import, lower-cased, joined by commas, the
// DLL's .dll, .ocx or .sys cut, ordinal-only imports named from pefile's tables
// or "ord<N>". pefile's own limits on what it takes from an import table are
// followed, so that the two agree on hostile tables too. Nothing where pefile
// finds no import.
std::optional<std::string> ImportHash(const Image& image);

class FingerprintsPart : public Part {
 public:
  void Read(const Image& image) override;
  void AddNodes(std::vector<Node>& top) const;
  void WriteJson(JsonWriter& json) const;

  // The checksum of the file as the loader computes it, where the file could be read.
  std::optional<uint32_t> computed_checksum() const { return computed_checksum_; }
  // The entropy of each section's raw data, in the order of the image's
  // sections (empty where the file could not be read).
  const std::vector<double>& section_entropy() const { return section_entropy_; }

 private:
  const Image* image_ = nullptr;
  // Lower-case hex of the whole file's hashes; empty where it could not be read.
  std::string md5_, sha1_, sha256_;
  std::optional<std::string> imphash_;
  std::optional<uint32_t> computed_checksum_;
  std::vector<double> section_entropy_;
  std::optional<uint64_t> overlay_offset_;
  std::optional<double> overlay_entropy_;
  std::string problem_;
};

}  // namespace tarvil::pe
