// The reader of the whole file on any bytes, read as a file with small caps so
// that every list reaches its cap: it must not crash, hang or read outside the
// file, and
//   - every row's file offset ("Физ", hex before 'h') lies in the file;
//   - no node has more rows, and no node more children, than the caps allow;
//   - the JSON object parses, has every top-level key, names the file, and its
//     "nodes" hold as many nodes and rows as the walk of the tree found.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "file/stream.h"
#include "fuzz_support.h"
#include "pe/structure.h"
#include "text/json.h"

namespace {

using tarvil::pe::Limits;
using tarvil::pe::Node;
using tarvil::pe::NodeRows;

// Every cap is small, so that a fuzzed input of a few KB reaches each: the
// lists, and the bytes of names, version strings, the manifest and the
// signature.
Limits SmallLimits() {
  Limits l;
  l.sections = 6;
  l.import_dlls = 4;
  l.import_functions = 12;
  l.export_functions = 12;
  l.export_names = 12;
  l.resource_entries = 12;
  l.resource_depth = 4;
  l.resource_name_bytes = 128;
  l.version_strings = 12;
  l.manifest_bytes = 96;  // a line a byte at most: rows within kMaxRowsPerNode
  l.resource_items = 12;
  l.relocation_entries = 12;
  l.relocation_blocks = 12;
  l.relocation_block_entries = 12;
  l.debug_entries = 4;
  l.tls_callbacks = 6;
  l.exception_entries = 12;
  l.guard_entries = 12;
  l.hybrid_entries = 12;
  l.dynamic_relocations = 4;
  l.arm64x_fixups = 12;
  l.certificates = 4;
  l.signature_bytes = 4096;
  l.signature_certificates = 4;
  l.rich_entries = 12;
  l.metadata_streams = 12;
  l.name_bytes = 64;
  l.strings = 12;
  l.coff_symbols = 12;
  l.coff_relocations = 12;
  l.coff_strings = 12;
  l.archive_members = 12;
  return l;
}

// The largest cap of those above: no list may run past it. A node lists at most
// that many entries, each in a few rows, beside its record's fields (the
// longest, the 64-bit load configuration, has some 60) and a row or two of
// left-out counts and problems; a node has at most that many children beside a
// few fixed ones. These bounds are loose on purpose: they catch a list that
// ignores its cap, which grows with the input, not a node's exact shape.
constexpr uint64_t kMaxCap = 12;
constexpr uint64_t kMaxRowsPerNode = 16 * kMaxCap + 160;
constexpr uint64_t kMaxChildren = 4 * kMaxCap + 32;

const char* const kTopKeys[] = {"file",
                                "error",
                                "format",
                                "machine",
                                "timestamp",
                                "characteristics",
                                "image_base",
                                "entry_rva",
                                "subsystem",
                                "dll_characteristics",
                                "checksum",
                                "size_of_image",
                                "size_of_headers",
                                "directories",
                                "sections",
                                "imports",
                                "delay_imports",
                                "bound_imports",
                                "exports",
                                "resources",
                                "version",
                                "relocations",
                                "debug",
                                "tls",
                                "load_config",
                                "format_detail",
                                "chpe",
                                "dynamic_relocations",
                                "exceptions",
                                "clr",
                                "rich",
                                "certificates",
                                "overlay",
                                "signature",
                                "symbols",
                                "string_table",
                                "members",
                                "fingerprints",
                                "strings",
                                "warnings",
                                "nodes"};

// The value of a file offset cell "1A2Bh"; false when the cell is not one.
bool ParseOffset(std::string_view cell, uint64_t& value) {
  if (cell.size() < 2 || cell.back() != 'h' || cell.size() > 17) return false;
  value = 0;
  for (char c : cell.substr(0, cell.size() - 1)) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return true;
}

struct Walk {
  uint64_t nodes = 0;
  uint64_t rows = 0;
};

// Depth-bounded: the tree a file gives is a few levels deep.
void WalkNodes(const std::vector<Node>& nodes, uint64_t file_size, size_t depth, Walk& walk) {
  FUZZ_CHECK(depth < 16);
  FUZZ_CHECK(nodes.size() <= kMaxChildren);
  for (const Node& node : nodes) {
    ++walk.nodes;
    const NodeRows rows = node.Rows();
    if (rows.rows.size() > kMaxRowsPerNode) {
      std::fprintf(stderr, "node \"%s\": %zu rows\n", node.title.c_str(), rows.rows.size());
    }
    FUZZ_CHECK(rows.rows.size() <= kMaxRowsPerNode);
    walk.rows += rows.rows.size();
    for (size_t r = 0; r < rows.rows.size(); ++r) {
      const std::string_view offset = rows.rows.Cell(r, 0);
      if (offset.empty()) continue;
      uint64_t value = 0;
      if (!ParseOffset(offset, value)) {
        std::fprintf(stderr, "node \"%s\" row %zu: offset cell \"%.*s\"\n", node.title.c_str(), r,
                     static_cast<int>(offset.size()), offset.data());
      }
      FUZZ_CHECK(ParseOffset(offset, value));
      if (value >= file_size) {
        std::fprintf(stderr, "node \"%s\" row %zu: offset %s past the file's %llu bytes\n",
                     node.title.c_str(), r, std::string(offset).c_str(),
                     static_cast<unsigned long long>(file_size));
      }
      FUZZ_CHECK(value < file_size);
    }
    WalkNodes(node.children, file_size, depth + 1, walk);
  }
}

void CountJsonNodes(const nlohmann::json& nodes, Walk& walk) {
  FUZZ_CHECK(nodes.is_array());
  for (const nlohmann::json& node : nodes) {
    ++walk.nodes;
    FUZZ_CHECK(node.at("rows").is_array());
    FUZZ_CHECK(node.at("meanings").size() == node.at("rows").size());
    walk.rows += node.at("rows").size();
    CountJsonNodes(node.at("children"), walk);
  }
}

// Whether a node at the end of path (titles from level down; sibling nodes may
// share a title) has a row numbered row, or is there at all for a null row.
bool HasMarkedRow(const nlohmann::json& level, const nlohmann::json& path, size_t depth,
                  const nlohmann::json& row) {
  for (const nlohmann::json& node : level) {
    if (node.at("title") != path[depth]) continue;
    if (depth + 1 < path.size()) {
      if (HasMarkedRow(node.at("children"), path, depth + 1, row)) return true;
    } else if (row.is_null() || row.get<size_t>() < node.at("rows").size()) {
      return true;
    }
  }
  return false;
}

// Every warning points at a node of the tree, and at one of its rows or at
// the node itself.
void CheckWarnings(const nlohmann::json& warnings, const nlohmann::json& nodes) {
  FUZZ_CHECK(warnings.is_array());
  for (const nlohmann::json& warning : warnings) {
    FUZZ_CHECK(warning.at("id").is_string());
    FUZZ_CHECK(warning.at("level") == "warning" || warning.at("level") == "note");
    const nlohmann::json& path = warning.at("node");
    FUZZ_CHECK(path.is_array() && !path.empty());
    const nlohmann::json& row = warning.at("row");
    FUZZ_CHECK(row.is_null() || row.is_number_unsigned());
    FUZZ_CHECK(HasMarkedRow(nodes, path, 0, row));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvil::MemoryStream file(std::vector<uint8_t>(data, data + size), "fuzz.exe");
  // The strings too, runs of one character on, so that short inputs reach their cap.
  const tarvil::pe::Structure structure(file, SmallLimits(), tarvil::pe::Reading::kWhole,
                                        tarvil::pe::Fingerprints::kRead,
                                        tarvil::pe::StringsReading{true, 1});

  Walk walk;
  WalkNodes(structure.Nodes(), size, 0, walk);

  std::string text;
  {
    tarvil::JsonWriter writer([&text](std::string_view piece) { text += piece; });
    structure.WriteJson(writer, "fuzz.exe", true);
  }
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  FUZZ_CHECK(!object.is_discarded());
  FUZZ_CHECK(object.is_object());
  for (const char* key : kTopKeys) {
    if (!object.contains(key)) std::fprintf(stderr, "JSON key \"%s\" missing\n", key);
    FUZZ_CHECK(object.contains(key));
  }
  FUZZ_CHECK(object["file"] == "fuzz.exe");
  FUZZ_CHECK(object["error"].is_null() || object["error"].is_string());
  // An object or an archive is no PE file, and no error either.
  const bool coff = structure.image().kind() != tarvil::pe::FileKind::kPe;
  FUZZ_CHECK(object["error"].is_null() == (structure.image().is_pe() || coff));
  FUZZ_CHECK(!coff || object["format"].is_string());
  Walk in_json;
  CountJsonNodes(object["nodes"], in_json);
  FUZZ_CHECK(in_json.nodes == walk.nodes);
  FUZZ_CHECK(in_json.rows == walk.rows);
  CheckWarnings(object["warnings"], object["nodes"]);
  return 0;
}
