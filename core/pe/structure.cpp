#include "pe/structure.h"

namespace tarvil::pe {

Structure::Structure(Stream& file, const Limits& limits, Reading reading, Fingerprints fingerprints)
    : image_(file, limits), whole_(reading == Reading::kWhole) {
  headers_.Read(image_);
  rich_.Read(image_);
  if (!whole_) return;
  if (image_.is_pe()) {
    imports_.Read(image_);
    exports_.Read(image_);
    resources_.Read(image_);
    relocations_.Read(image_);
    debug_.Read(image_);
    tls_.Read(image_);
    load_config_.Read(image_);
    exceptions_.Read(image_);
    clr_.Read(image_);
    certificates_.Read(image_);
    overlay_.Read(image_);
    signature_.Read(image_);
  }
  // The hashes are of any file's bytes, PE or not.
  if (fingerprints == Fingerprints::kRead) {
    fingerprints_.Read(image_);
    headers_.set_section_entropy(&fingerprints_.section_entropy());
  }
  warnings_.Find(*this);
}

namespace {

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

std::vector<Node> Structure::Nodes() const {
  std::vector<Node> top = NodesAsRead();
  warnings_.Mark(top);
  KnowFileSize(top, image_.file_size());
  return top;
}

std::vector<Node> Structure::NodesAsRead() const {
  std::vector<Node> top;
  headers_.AddDosNodes(top);
  rich_.AddNodes(top);
  headers_.AddNodes(top);
  if (!whole_) return top;
  if (image_.is_pe()) {
    imports_.AddNodes(top);
    exports_.AddNodes(top);
    resources_.AddNodes(top);
    relocations_.AddNodes(top);
    debug_.AddNodes(top);
    tls_.AddNodes(top);
    load_config_.AddNodes(top);
    exceptions_.AddNodes(top);
    clr_.AddNodes(top);
    certificates_.AddNodes(top);
    overlay_.AddNodes(top);
    signature_.AddNodes(top);
  }
  fingerprints_.AddNodes(top);
  return top;
}

void Structure::WriteJson(JsonWriter& json, const std::string& name, bool nodes) const {
  json.BeginObject();
  json.Key("file");
  json.String(name);
  headers_.WriteJson(json);
  // Parts that read nothing from a file that is not PE still write their keys, empty.
  imports_.WriteJson(json);
  exports_.WriteJson(json);
  resources_.WriteJson(json);
  relocations_.WriteJson(json);
  debug_.WriteJson(json);
  tls_.WriteJson(json);
  load_config_.WriteJson(json);
  exceptions_.WriteJson(json);
  clr_.WriteJson(json);
  rich_.WriteJson(json);
  certificates_.WriteJson(json);
  overlay_.WriteJson(json);
  signature_.WriteJson(json);
  fingerprints_.WriteJson(json);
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
