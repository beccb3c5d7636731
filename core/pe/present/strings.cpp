#include "pe/present/strings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "text/hex.h"

namespace tarvil::pe::present {

namespace {

// Where a file offset lies: in a section's raw data (its index), in the
// headers before the first, in the overlay after the last, or in a gap.
class Places {
 public:
  enum class Area : uint8_t { kSection, kHeaders, kOverlay, kNone };
  struct Where {
    Area area = Area::kNone;
    size_t section = 0;
    std::optional<uint32_t> rva;
  };

  explicit Places(const Image* image) {
    if (image == nullptr || !image->is_pe()) return;
    const std::vector<Section>& sections = image->sections();
    for (size_t i = 0; i < sections.size(); ++i) {
      if (sections[i].file_bytes > 0)
        ranges_.push_back({sections[i].map_offset, sections[i].file_bytes, i});
    }
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    image_ = image;
    for (const Range& r : ranges_) end_ = std::max(end_, r.start + r.size);
  }

  Where Of(uint64_t offset) const {
    Where w;
    if (image_ == nullptr) return w;
    if (ranges_.empty() || offset < ranges_.front().start) {
      w.area = Area::kHeaders;
      return w;
    }
    // The last range that starts at or before offset; an earlier one may
    // reach further where sections overlap, which the first match ignores.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                               [](uint64_t o, const Range& r) { return o < r.start; });
    --it;
    if (offset - it->start < it->size) {
      const Section& s = image_->sections()[it->index];
      w.area = Area::kSection;
      w.section = it->index;
      const uint64_t into = offset - it->start;
      if (into < s.map_size) w.rva = static_cast<uint32_t>(s.map_rva + into);
      return w;
    }
    if (offset >= end_) w.area = Area::kOverlay;
    return w;
  }

 private:
  struct Range {
    uint64_t start;
    uint64_t size;
    size_t index;
  };
  const Image* image_ = nullptr;
  std::vector<Range> ranges_;
  uint64_t end_ = 0;
};

std::string SectionName(const Section& s) {
  return NameCell(s.long_name ? *s.long_name : s.name);
}

std::string_view EncodingName(StringEncoding e) {
  return e == StringEncoding::kAscii ? "ASCII" : "UTF-16LE";
}

void Fill(const StringsPart& part, NodeRows& out) {
  RowWriter w(out);
  const Places places(part.image());
  const std::string headers = Tr("заголовки");
  const std::string overlay = Tr("оверлей");
  std::vector<std::string> section_names;
  if (part.image() != nullptr) {
    for (const Section& s : part.image()->sections()) section_names.push_back(SectionName(s));
  }
  // Each row's texts are built in these strings, used again row after row.
  std::string text, name, value;
  for (const FoundString& s : part.strings()) {
    const Places::Where where = places.Of(s.offset);
    name.clear();
    switch (where.area) {
      case Places::Area::kSection:
        name += section_names[where.section];
        break;
      case Places::Area::kHeaders:
        name += headers;
        break;
      case Places::Area::kOverlay:
        name += overlay;
        break;
      case Places::Area::kNone:
        break;
    }
    if (!name.empty()) name += ": ";
    name += EncodingName(s.encoding);
    value.clear();
    if (part.TextOf(s, text)) {
      for (char c : text) {
        if (c == '\t') {
          value += "\\t";
        } else {
          value += c;
        }
      }
      if (text.size() < s.length) value += kLeftOutName;
    } else {
      value.push_back('?');
    }
    w.Add(s.offset, where.rva, name, value);
  }
  for (const Problem& p : part.problems()) w.AddProblem(p);
  if (part.left_out() > 0) w.AddLeftOut(part.left_out());
}

}  // namespace

void StringsNodes(const StringsPart& part, std::vector<Node>& top) {
  if (!part.read()) return;
  top.push_back({Tr(kStringsTitle), part.strings().size() + part.left_out(),
                 [&part](NodeRows& out) { Fill(part, out); }});
  top.back().id = kStringsId;
  for (const Problem& p : part.problems()) top.back().problems.push_back(&p);
}

void StringsJson(const StringsPart& part, JsonWriter& json) {
  json.Key("strings");
  if (!part.read()) {
    json.Null();
    return;
  }
  const Places places(part.image());
  std::vector<std::string> section_names;
  if (part.image() != nullptr) {
    for (const Section& s : part.image()->sections()) section_names.push_back(SectionName(s));
  }
  std::string text;
  json.BeginArray();
  for (const FoundString& s : part.strings()) {
    json.BeginObject();
    json.Member("offset", s.offset);
    json.Member("encoding",
                std::string_view(s.encoding == StringEncoding::kAscii ? "ascii" : "utf16le"));
    json.Key("section");
    const Places::Where where = places.Of(s.offset);
    if (where.area == Places::Area::kSection) {
      json.String(section_names[where.section]);
    } else {
      json.Null();
    }
    json.Key("text");
    if (part.TextOf(s, text)) {
      json.String(text);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe::present
