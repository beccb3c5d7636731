// The reader of the whole file: every structure a PE file holds, read right on
// PE32 and PE32+ alike, as a tree of nodes and as a JSON object. It reads the
// file through positional reads only, so the form's read position, tables and
// record copies stay as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file/stream.h"
#include "pe/image.h"
#include "pe/node.h"
#include "pe/parts/archive.h"
#include "pe/parts/certificates.h"
#include "pe/parts/clr.h"
#include "pe/parts/coff.h"
#include "pe/parts/debug.h"
#include "pe/parts/exceptions.h"
#include "pe/parts/exports.h"
#include "pe/parts/fingerprints.h"
#include "pe/parts/headers.h"
#include "pe/parts/hybrid.h"
#include "pe/parts/imports.h"
#include "pe/parts/load_config.h"
#include "pe/parts/overlay.h"
#include "pe/parts/relocations.h"
#include "pe/parts/resources.h"
#include "pe/parts/rich.h"
#include "pe/parts/signature.h"
#include "pe/parts/signatures.h"
#include "pe/parts/strings.h"
#include "pe/parts/tls.h"
#include "pe/warnings.h"
#include "text/json.h"

namespace tarvil::pe {

// How much of the file a structure reads.
enum class Reading {
  kWhole,    // every structure
  kHeaders,  // the headers alone (DOS, Rich, PE, sections): quick, whatever the file's size
};

// Whether a whole reading works out the fingerprints (the hashes of the file,
// the entropies, the computed checksum), which read every byte of the file.
// Skipped, the structure has no fingerprints node, its JSON has
// "fingerprints": null and no entropy beside the sections, and the warning
// that compares the checksums is not looked for.
enum class Fingerprints {
  kSkip,
  kRead,
};

// Whether a whole reading finds the printable strings of the file (as GNU
// strings -a does, ASCII and UTF-16LE), which read every byte of it, and the
// shortest run it takes. Skipped, the tree has no strings node and the JSON
// has "strings": null.
struct StringsReading {
  bool read = false;
  uint32_t min_length = 4;
};

class Structure;

// When a part is read.
enum class Stage : uint8_t {
  kHeaders,  // always, with Reading::kHeaders too
  kWholePe,  // with Reading::kWhole, where the file is PE
  kWhole,    // with Reading::kWhole, whatever the file
  // With Reading::kWhole and Fingerprints::kRead, whatever the file (the
  // hashes are of any file's bytes).
  kFingerprints,
  // With Reading::kWhole and StringsReading::read, whatever the file.
  kStrings,
};

// One row of the registry of parts: what the part is, when and how it is
// read, and how it is presented. A part that was not read still writes its
// JSON keys, empty, but gives no nodes.
struct PartRow {
  const char* id;
  // The first key the part writes into the JSON object (the headers and the
  // imports write more after it).
  const char* json_key;
  Stage stage;
  // Reads the part; it may hand it another part it builds on.
  void (*read)(Structure& structure);
  // Its presenter: appends the part's nodes to the top of the tree, and
  // writes its keys into the JSON object that is open; it may hand the
  // presenter another part too (the headers' JSON writes the section
  // entropy of the fingerprints).
  void (*add_nodes)(const Structure& structure, std::vector<Node>& top);
  void (*write_json)(const Structure& structure, JsonWriter& json);
  // Where the tree puts its nodes apart from the registry's order: after the
  // last top node whose id starts with this; null for after those of the
  // rows before it.
  const char* tree_after = nullptr;
};

class Structure {
 public:
  // Reads the structures of file; file must outlive the structure and its nodes.
  explicit Structure(Stream& file, const Limits& limits = Limits{},
                     Reading reading = Reading::kWhole,
                     Fingerprints fingerprints = Fingerprints::kSkip,
                     StringsReading strings = StringsReading{});
  Structure(const Structure&) = delete;
  Structure& operator=(const Structure&) = delete;

  const Image& image() const { return image_; }
  // The tree; its nodes' rows are made from the structure when asked for, so
  // the structure must outlive them. The first call is handed the tree the
  // warnings were placed on when the file was read; later ones build it anew.
  std::vector<Node> Nodes() const;
  // The whole object: {"file": name, "error": ..., ..., "warnings": [...]},
  // and with nodes the display tree after them as "nodes": [...].
  void WriteJson(JsonWriter& json, const std::string& name, bool nodes = false) const;

  const HeadersPart& headers() const { return headers_; }
  const RichPart& rich() const { return rich_; }
  const ImportsPart& imports() const { return imports_; }
  const ExportsPart& exports() const { return exports_; }
  const ResourcesPart& resources() const { return resources_; }
  const RelocationsPart& relocations() const { return relocations_; }
  const DebugPart& debug() const { return debug_; }
  const TlsPart& tls() const { return tls_; }
  const LoadConfigPart& load_config() const { return load_config_; }
  const HybridPart& hybrid() const { return hybrid_; }
  const ExceptionsPart& exceptions() const { return exceptions_; }
  const ClrPart& clr() const { return clr_; }
  const CertificatesPart& certificates() const { return certificates_; }
  const OverlayPart& overlay() const { return overlay_; }
  const SignaturePart& signature() const { return signature_; }
  const SignaturesPart& signatures() const { return signatures_; }
  const CoffPart& coff() const { return coff_; }
  const ArchivePart& archive() const { return archive_; }
  const FingerprintsPart& fingerprints() const { return fingerprints_; }
  const StringsPart& strings() const { return strings_; }
  const Warnings& warnings() const { return warnings_; }

  // Every part, one row each, in the order of their keys in the JSON object.
  static std::span<const PartRow> Registry();

 private:
  bool Reads(Stage stage) const;
  std::vector<Node> NodesAsRead() const;

  Image image_;
  bool whole_;
  bool fingerprints_wanted_;
  StringsReading strings_wanted_;
  HeadersPart headers_;
  RichPart rich_;
  ImportsPart imports_;
  ExportsPart exports_;
  ResourcesPart resources_;
  RelocationsPart relocations_;
  DebugPart debug_;
  TlsPart tls_;
  LoadConfigPart load_config_;
  HybridPart hybrid_;
  ExceptionsPart exceptions_;
  ClrPart clr_;
  CertificatesPart certificates_;
  OverlayPart overlay_;
  SignaturePart signature_;
  SignaturesPart signatures_;
  CoffPart coff_;
  ArchivePart archive_;
  FingerprintsPart fingerprints_;
  StringsPart strings_;
  Warnings warnings_;
  // The tree built to place the warnings, kept for the first Nodes().
  mutable std::mutex kept_lock_;
  mutable std::optional<std::vector<Node>> kept_nodes_;
};

// Writes the nodes as the JSON array of "nodes": [{title, rows, meanings, children}],
// each node's rows made, written and dropped in turn.
void WriteNodesJson(JsonWriter& json, const std::vector<Node>& nodes);

}  // namespace tarvil::pe
