#include "pe/structure.h"

#include <iterator>

#include "pe/present/certificates.h"
#include "pe/present/clr.h"
#include "pe/present/coff.h"
#include "pe/present/debug.h"
#include "pe/present/exceptions.h"
#include "pe/present/exports.h"
#include "pe/present/fingerprints.h"
#include "pe/present/headers.h"
#include "pe/present/hybrid.h"
#include "pe/present/imports.h"
#include "pe/present/load_config.h"
#include "pe/present/overlay.h"
#include "pe/present/relocations.h"
#include "pe/present/resources.h"
#include "pe/present/rich.h"
#include "pe/present/signature.h"
#include "pe/present/signatures.h"
#include "pe/present/strings.h"
#include "pe/present/tls.h"

namespace tarvil::pe {

namespace {

template <auto member>
void ReadPart(Structure& structure) {
  (structure.*member).Read(structure.image());
}

// A part and its presenter's two functions (pe/present/).
template <auto member, auto nodes>
void PresentNodes(const Structure& structure, std::vector<Node>& top) {
  nodes(structure.*member, top);
}
template <auto member, auto json_of>
void PresentJson(const Structure& structure, JsonWriter& json) {
  json_of(structure.*member, json);
}

// Every node's rows learn the file's size before they are made.
void KnowFileSize(std::vector<Node>& nodes, int64_t size) {
  for (Node& n : nodes) {
    if (n.fill) {
      n.fill = [fill = std::move(n.fill), size](NodeRows& rows) {
        rows.file_size = size;
        fill(rows);
      };
    }
    KnowFileSize(n.children, size);
  }
}

}  // namespace

// The rows stand in the order of the JSON object's keys, which readers of the
// JSON rely on; the tree keeps that order but where a row's tree_after says
// otherwise. The parts are read in the same order: none reads another while
// reading (the headers keep the fingerprints only to ask them when the JSON is
// written).
std::span<const PartRow> Structure::Registry() {
  using S = Structure;
  static const PartRow kRows[] = {
      // The headers' JSON writes beside each section the entropy the
      // fingerprints found for it: its presenter is handed both parts.
      {"headers", "error", Stage::kHeaders, ReadPart<&S::headers_>,
       PresentNodes<&S::headers_, present::HeadersNodes>,
       [](const S& s, JsonWriter& json) {
         present::HeadersJson(s.headers_, s.fingerprints_, s.coff_, json);
       }},
      {"imports", "imports", Stage::kWholePe, ReadPart<&S::imports_>,
       PresentNodes<&S::imports_, present::ImportsNodes>,
       PresentJson<&S::imports_, present::ImportsJson>},
      {"exports", "exports", Stage::kWholePe, ReadPart<&S::exports_>,
       PresentNodes<&S::exports_, present::ExportsNodes>,
       PresentJson<&S::exports_, present::ExportsJson>},
      {"resources", "resources", Stage::kWholePe, ReadPart<&S::resources_>,
       PresentNodes<&S::resources_, present::ResourcesNodes>,
       PresentJson<&S::resources_, present::ResourcesJson>},
      {"relocations", "relocations", Stage::kWholePe, ReadPart<&S::relocations_>,
       PresentNodes<&S::relocations_, present::RelocationsNodes>,
       PresentJson<&S::relocations_, present::RelocationsJson>},
      {"debug", "debug", Stage::kWholePe, ReadPart<&S::debug_>,
       PresentNodes<&S::debug_, present::DebugNodes>, PresentJson<&S::debug_, present::DebugJson>},
      {"tls", "tls", Stage::kWholePe, ReadPart<&S::tls_>, PresentNodes<&S::tls_, present::TlsNodes>,
       PresentJson<&S::tls_, present::TlsJson>},
      {"load_config", "load_config", Stage::kWholePe, ReadPart<&S::load_config_>,
       PresentNodes<&S::load_config_, present::LoadConfigNodes>,
       PresentJson<&S::load_config_, present::LoadConfigJson>},
      // What the load configuration's CHPE metadata and dynamic value
      // relocation table say: the part is handed the load configuration.
      {"hybrid", "format_detail", Stage::kWholePe,
       [](S& s) { s.hybrid_.Read(s.image(), s.load_config_); },
       PresentNodes<&S::hybrid_, present::HybridNodes>,
       PresentJson<&S::hybrid_, present::HybridJson>},
      {"exceptions", "exceptions", Stage::kWholePe, ReadPart<&S::exceptions_>,
       PresentNodes<&S::exceptions_, present::ExceptionsNodes>,
       PresentJson<&S::exceptions_, present::ExceptionsJson>},
      {"clr", "clr", Stage::kWholePe, ReadPart<&S::clr_>, PresentNodes<&S::clr_, present::ClrNodes>,
       PresentJson<&S::clr_, present::ClrJson>},
      // The Rich header lies between the DOS stub and the PE header, and the
      // tree shows it there, after the nodes "dos" and "dos_stub"; its JSON
      // key has always come after "clr".
      {"rich", "rich", Stage::kHeaders, ReadPart<&S::rich_>,
       PresentNodes<&S::rich_, present::RichNodes>, PresentJson<&S::rich_, present::RichJson>,
       "dos"},
      {"certificates", "certificates", Stage::kWholePe, ReadPart<&S::certificates_>,
       PresentNodes<&S::certificates_, present::CertificatesNodes>,
       PresentJson<&S::certificates_, present::CertificatesJson>},
      {"overlay", "overlay", Stage::kWholePe, ReadPart<&S::overlay_>,
       PresentNodes<&S::overlay_, present::OverlayNodes>,
       PresentJson<&S::overlay_, present::OverlayJson>},
      {"signature", "signature", Stage::kWholePe, ReadPart<&S::signature_>,
       PresentNodes<&S::signature_, present::SignatureNodes>,
       PresentJson<&S::signature_, present::SignatureJson>},
      {"signatures", "signatures", Stage::kWholePe, ReadPart<&S::signatures_>,
       PresentNodes<&S::signatures_, present::SignaturesNodes>,
       PresentJson<&S::signatures_, present::SignaturesJson>},
      // A COFF object's nodes, or the symbol table an image carries; an archive's members.
      {"coff", "symbols", Stage::kWhole, ReadPart<&S::coff_>,
       PresentNodes<&S::coff_, present::CoffNodes>, PresentJson<&S::coff_, present::CoffJson>},
      {"archive", "members", Stage::kWhole, ReadPart<&S::archive_>,
       PresentNodes<&S::archive_, present::ArchiveNodes>,
       PresentJson<&S::archive_, present::ArchiveJson>},
      {"fingerprints", "fingerprints", Stage::kFingerprints, ReadPart<&S::fingerprints_>,
       PresentNodes<&S::fingerprints_, present::FingerprintsNodes>,
       PresentJson<&S::fingerprints_, present::FingerprintsJson>},
      // The strings read every byte too, with the shortest run asked for.
      {"strings", "strings", Stage::kStrings,
       [](S& s) {
         s.strings_.set_min_length(s.strings_wanted_.min_length);
         s.strings_.Read(s.image_);
       },
       PresentNodes<&S::strings_, present::StringsNodes>,
       PresentJson<&S::strings_, present::StringsJson>},
  };
  return kRows;
}

Structure::Structure(Stream& file, const Limits& limits, Reading reading, Fingerprints fingerprints,
                     StringsReading strings)
    : image_(file, limits),
      whole_(reading == Reading::kWhole),
      fingerprints_wanted_(fingerprints == Fingerprints::kRead),
      strings_wanted_(strings) {
  for (const PartRow& row : Registry()) {
    if (Reads(row.stage)) row.read(*this);
  }
  std::vector<Node> top = NodesAsRead();
  warnings_.Find(*this, top);
  kept_nodes_ = std::move(top);
}

bool Structure::Reads(Stage stage) const {
  switch (stage) {
    case Stage::kHeaders:
      return true;
    case Stage::kWholePe:
      return whole_ && image_.is_pe();
    case Stage::kWhole:
      return whole_;
    case Stage::kFingerprints:
      return whole_ && fingerprints_wanted_;
    case Stage::kStrings:
      return whole_ && strings_wanted_.read;
  }
  return false;
}

std::vector<Node> Structure::Nodes() const {
  std::optional<std::vector<Node>> kept;
  {
    const std::lock_guard<std::mutex> lock(kept_lock_);
    kept.swap(kept_nodes_);
  }
  std::vector<Node> top = kept ? std::move(*kept) : NodesAsRead();
  warnings_.Mark(top);
  KnowFileSize(top, image_.file_size());
  return top;
}

std::vector<Node> Structure::NodesAsRead() const {
  std::vector<Node> top;
  for (const PartRow& row : Registry()) {
    if (!Reads(row.stage)) continue;
    if (row.tree_after == nullptr) {
      row.add_nodes(*this, top);
      continue;
    }
    std::vector<Node> nodes;
    row.add_nodes(*this, nodes);
    auto after = top.begin();
    for (auto it = top.begin(); it != top.end(); ++it) {
      if (it->id.starts_with(row.tree_after)) after = it + 1;
    }
    top.insert(after, std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
  }
  return top;
}

void Structure::WriteJson(JsonWriter& json, const std::string& name, bool nodes) const {
  json.BeginObject();
  WriteFileKeys(json, name);
  for (const PartRow& row : Registry()) row.write_json(*this, json);
  warnings_.WriteJson(json);
  if (nodes) {
    json.Key("nodes");
    WriteNodesJson(json, Nodes());
  }
  json.EndObject();
}

namespace {

void WriteMeaning(JsonWriter& json, const Meaning* m) {
  if (m == nullptr) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("text");
  json.String(m->text);
  json.Key("names");
  json.BeginArray();
  for (const std::string& n : m->names) json.String(n);
  json.EndArray();
  if (m->is_date) {
    json.Key("utc");
    if (m->utc) {
      json.String(*m->utc);
    } else {
      json.Null();
    }
  }
  json.EndObject();
}

void WriteNode(JsonWriter& json, const Node& node) {
  json.BeginObject();
  json.Key("title");
  json.String(node.title);
  json.Key("entries");
  if (node.entries) {
    json.Number(*node.entries);
  } else {
    json.Null();
  }
  NodeRows rows = node.Rows();
  json.Key("rows");
  json.BeginArray();
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    std::string_view cells[4];
    rows.rows.Cells(r, cells);
    json.BeginArray();
    for (std::string_view c : cells) json.String(c);
    json.EndArray();
  }
  json.EndArray();
  json.Key("meanings");
  json.BeginArray();
  size_t cursor = 0;
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    WriteMeaning(json, rows.meanings.FindFrom(r, cursor));
  }
  json.EndArray();
  rows = NodeRows{};
  json.Key("children");
  WriteNodesJson(json, node.children);
  json.EndObject();
}

}  // namespace

void WriteNodesJson(JsonWriter& json, const std::vector<Node>& nodes) {
  json.BeginArray();
  for (const Node& n : nodes) WriteNode(json, n);
  json.EndArray();
}

}  // namespace tarvil::pe
