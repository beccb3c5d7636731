#include "structure_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace tarvil::testing {

ReadImage::ReadImage(std::vector<uint8_t> bytes, const pe::Limits& limits,
                     pe::Fingerprints fingerprints)
    : stream(std::make_unique<MemoryStream>(std::move(bytes))),
      structure(
          std::make_unique<pe::Structure>(*stream, limits, pe::Reading::kWhole, fingerprints)),
      nodes_(structure->Nodes()) {}

nlohmann::json ReadImage::Json(const std::string& name, bool nodes) const {
  std::string text;
  {
    JsonWriter writer([&text](std::string_view piece) { text += piece; });
    structure->WriteJson(writer, name, nodes);
  }
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << text.substr(0, 2000);
  return parsed;
}

const pe::Node* ReadImage::Find(const std::vector<std::string>& path) const {
  const std::vector<pe::Node>* level = &nodes_;
  const pe::Node* found = nullptr;
  for (const std::string& title : path) {
    found = nullptr;
    for (const pe::Node& n : *level) {
      if (n.title.rfind(title, 0) == 0) {
        found = &n;
        break;
      }
    }
    if (found == nullptr) return nullptr;
    level = &found->children;
  }
  return found;
}

std::vector<std::array<std::string, 4>> ReadImage::Rows(
    const std::vector<std::string>& path) const {
  std::vector<std::array<std::string, 4>> rows;
  const pe::Node* node = Find(path);
  if (node == nullptr) return rows;
  pe::NodeRows r = node->Rows();
  for (size_t i = 0; i < r.rows.size(); ++i) {
    std::array<std::string, 4> row;
    for (int c = 0; c < 4; ++c) row[static_cast<size_t>(c)] = std::string(r.rows.Cell(i, c));
    rows.push_back(row);
  }
  return rows;
}

std::optional<std::string> ReadImage::Value(const std::vector<std::string>& path,
                                            const std::string& name) const {
  for (const auto& row : Rows(path)) {
    if (row[2] == name) return row[3];
  }
  return std::nullopt;
}

std::vector<std::string> ExpectProblemsWarn(const ReadImage& r,
                                            const std::vector<std::string>& path) {
  std::vector<std::string> silent;
  const pe::Node* node = r.Find(path);
  EXPECT_NE(node, nullptr);
  if (node == nullptr) return silent;
  const auto rows = r.Rows(path);
  const nlohmann::json j = r.Json("test.exe", false);
  for (const pe::Problem* problem : node->problems) {
    const std::string text = pe::ProblemText(*problem);
    const std::string id(pe::ProblemId(problem->code));
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& cells) {
      return cells[2] == pe::kProblemName && cells[3] == text;
    });
    EXPECT_NE(row, rows.end()) << "no row of " << text;
    if (row == rows.end()) continue;
    const auto index = static_cast<size_t>(row - rows.begin());
    const bool own =
        std::any_of(j["warnings"].begin(), j["warnings"].end(), [&](const nlohmann::json& w) {
          return w["id"] == id && w["text"] == text && w["row"] == index;
        });
    EXPECT_EQ(own, pe::ProblemWarns(problem->code)) << id << ": " << text << "\n" << j["warnings"];
    if (!pe::ProblemWarns(problem->code)) silent.push_back(id);
  }
  return silent;
}

std::vector<uint8_t> DosProgram() {
  static const char kProgram[] =
      "\x0E\x1F\xBA\x0E\x00\xB4\x09\xCD\x21\xB8\x01\x4C\xCD\x21"
      "This program cannot be run in DOS mode.\r\r\n$";
  std::vector<uint8_t> code(0x40);
  std::memcpy(code.data(), kProgram, sizeof kProgram - 1);
  return code;
}

namespace {

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> RichStub(const std::vector<RichRecord>& entries, uint32_t key) {
  std::vector<uint8_t> stub = DosProgram();
  Append32(stub, 0x536E6144 ^ key);
  for (int i = 0; i < 3; ++i) Append32(stub, key);
  for (const RichRecord& e : entries) {
    Append32(stub, ((uint32_t{e.product} << 16) | e.build) ^ key);
    Append32(stub, e.count ^ key);
  }
  Append32(stub, 0x68636952);
  Append32(stub, key);
  stub.resize((stub.size() + 15) / 16 * 16);
  return stub;
}

}  // namespace tarvil::testing
