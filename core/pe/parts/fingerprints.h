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

// The bytes of a section whose entropy is worked out.
struct EntropySection {
  std::string name;                      // the 8-byte name up to its first NUL, as bytes
  std::optional<std::string> long_name;  // "/4" resolved in the COFF string table
  uint32_t rva = 0;                      // VirtualAddress
  uint64_t offset = 0;                   // where its data start in the file, as pefile reads them
  uint64_t size = 0;                     // how many bytes of it the file holds
};

class FingerprintsPart : public Part {
 public:
  void Read(const Image& image) override;

  // Whether the part was read (only with --fingerprints).
  bool read() const { return read_; }
  // Whether the file is PE: only then has it an import hash and a checksum.
  bool pe() const { return pe_; }
  // Lower-case hex of the whole file's hashes; empty where it could not be read.
  const std::string& md5() const { return md5_; }
  const std::string& sha1() const { return sha1_; }
  const std::string& sha256() const { return sha256_; }
  // Nothing where the file has no import pefile would take.
  const std::optional<std::string>& imphash() const { return imphash_; }
  // The CheckSum field: its value and its file offset.
  uint32_t stored_checksum() const { return stored_checksum_; }
  uint64_t checksum_offset() const { return checksum_offset_; }
  // The checksum of the file as the loader computes it, where the file could be read.
  std::optional<uint32_t> computed_checksum() const { return computed_checksum_; }
  // The entropy of each section's raw data, in the order of the image's
  // sections (empty where the file could not be read).
  const std::vector<double>& section_entropy() const { return section_entropy_; }
  // The data of the sections whose entropy section_entropy holds, in its order.
  const std::vector<EntropySection>& entropy_sections() const { return entropy_sections_; }
  // The image's sections, of which those past section_entropy have no entropy.
  uint64_t section_count() const { return section_count_; }
  // Where the overlay starts and its entropy, where the file has one.
  const std::optional<uint64_t>& overlay_offset() const { return overlay_offset_; }
  const std::optional<double>& overlay_entropy() const { return overlay_entropy_; }
  // What stopped the reading, where the file could not be read whole.
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  bool read_ = false;
  bool pe_ = false;
  std::string md5_, sha1_, sha256_;
  std::optional<std::string> imphash_;
  uint32_t stored_checksum_ = 0;
  uint64_t checksum_offset_ = 0;
  std::optional<uint32_t> computed_checksum_;
  std::vector<double> section_entropy_;
  std::vector<EntropySection> entropy_sections_;
  uint64_t section_count_ = 0;
  std::optional<uint64_t> overlay_offset_;
  std::optional<double> overlay_entropy_;
  std::vector<Problem> problems_;
};

}  // namespace tarvil::pe
