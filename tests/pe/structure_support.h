// Reading built images with the reader of the whole file, for the tests: the
// JSON object as nlohmann-json parses it, and a node's rows by its title.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "file/stream.h"
#include "pe/structure.h"

namespace tarvil::testing {

// A structure read from bytes, with the stream it reads; with the fingerprints
// unless told otherwise, as most cases look at what they say.
struct ReadImage {
  explicit ReadImage(std::vector<uint8_t> bytes, const pe::Limits& limits = pe::Limits{},
                     pe::Fingerprints fingerprints = pe::Fingerprints::kRead);
  std::unique_ptr<MemoryStream> stream;
  std::unique_ptr<pe::Structure> structure;

  // The JSON object, with its nodes unless told otherwise, parsed (a test
  // fails where it does not parse).
  nlohmann::json Json(const std::string& name = "test.exe", bool nodes = true) const;
  // The node reached by titles from the top ("Таблица секций", "1: .text"); a
  // title matches a node's title or its start. Null where there is none.
  const pe::Node* Find(const std::vector<std::string>& path) const;
  // The rows of that node (empty where there is none), each its four cells.
  std::vector<std::array<std::string, 4>> Rows(const std::vector<std::string>& path) const;
  // The value cell of the first row named name in that node, or nothing.
  std::optional<std::string> Value(const std::vector<std::string>& path,
                                   const std::string& name) const;

 private:
  std::vector<pe::Node> nodes_;
};

// Each problem the node at path records gives the warning of its id and text
// on the row that shows it where the problem warns by itself, and none where
// it does not (a rule of the warnings' table warns of that fault instead).
// Gives the ids of the problems that gave none, for the caller to check the
// rule's warning.
std::vector<std::string> ExpectProblemsWarn(const ReadImage& r,
                                            const std::vector<std::string>& path);

// An entry of a Rich header: the product and build of comp.id, and its count.
struct RichRecord {
  uint16_t product;
  uint16_t build;
  uint32_t count;
};

// 40h bytes of a DOS program, as a linker puts before the Rich header.
std::vector<uint8_t> DosProgram();

// A DOS stub with a Rich header as a linker writes it: 40h bytes of a DOS
// program, then "DanS", padding and entries XORed with key, "Rich" and the
// key, padded to 16 bytes. Its key is the checksum only where the caller
// worked it out so.
std::vector<uint8_t> RichStub(const std::vector<RichRecord>& entries, uint32_t key);

}  // namespace tarvil::testing
