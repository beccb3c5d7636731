#include "pe/parts/resource_contents.h"

#include <algorithm>
#include <map>
#include <utility>

#include "pe/parts/resources.h"

namespace tarvil::pe {

namespace K = resource_kind;
using C = ResourceContent;

namespace {

// The bytes of one resource and a place in them; every read checks the end.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& bytes, uint32_t rva, C& out, uint32_t most_items)
      : b_(bytes), rva_(rva), out_(out), most_items_(most_items) {}

  uint32_t at = 0;

  uint32_t size() const { return static_cast<uint32_t>(b_.size()); }
  bool Has(uint32_t n) const { return uint64_t{at} + n <= b_.size(); }
  uint32_t Rva(uint32_t offset) const { return rva_ + offset; }
  // Says that the record of n bytes at `at` runs past the end.
  bool Need(uint32_t n) {
    if (Has(n)) return true;
    Say(ProblemCode::kResourcesContentCut, {Rva(at), Rva(size())});
    return false;
  }
  uint32_t Le(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= uint32_t{b_[at + i]} << (8 * i);
    at += n;
    return v;
  }
  uint16_t Word() { return static_cast<uint16_t>(Le(2)); }
  void Align4() { at = std::min<uint32_t>(size(), (at + 3) & ~3u); }

  // A NUL-terminated UTF-16 string; false (and said) where the resource ends first.
  bool Text(std::string& out) {
    const uint32_t start = at;
    uint32_t n = 0;
    while (uint64_t{start} + 2 * n + 2 <= b_.size()) {
      if (b_[start + 2 * n] == 0 && b_[start + 2 * n + 1] == 0) {
        out = Utf16ToUtf8(b_.data() + start, n);
        at = start + 2 * n + 2;
        return true;
      }
      ++n;
    }
    out = Utf16ToUtf8(b_.data() + start, n);
    at = size();
    Say(ProblemCode::kResourcesContentOpen, {Rva(start)});
    return false;
  }
  // sz_Or_Ord: 0000h none, FFFFh and an ordinal, else a string.
  bool NameOrId(C::NameOrId& out) {
    if (!Need(2)) return false;
    const uint16_t first = static_cast<uint16_t>(b_[at] | (b_[at + 1] << 8));
    if (first == 0) {
      at += 2;
      return true;
    }
    out.present = true;
    if (first == 0xFFFF) {
      if (!Need(4)) return false;
      at += 2;
      out.has_ordinal = true;
      out.ordinal = Word();
      return true;
    }
    return Text(out.text);
  }
  const uint8_t* Data() const { return b_.data(); }

  void Say(ProblemCode code, std::vector<ProblemArg> args) {
    out_.problems.push_back({code, std::move(args)});
  }
  // Whether one more item may be kept; says the cap once.
  bool Room(size_t kept) {
    if (kept < most_items_) return true;
    if (!capped_) Say(ProblemCode::kResourcesContentCapped, {most_items_});
    capped_ = true;
    return false;
  }

 private:
  const std::vector<uint8_t>& b_;
  uint32_t rva_;
  C& out_;
  uint32_t most_items_;
  bool capped_ = false;
};

void ReadStrings(Reader& r, uint32_t block, C& c) {
  for (uint32_t i = 0; i < 16 && r.at < r.size(); ++i) {
    const uint32_t start = r.at;
    if (!r.Need(2)) return;
    const uint32_t units = r.Word();
    if (units == 0) continue;
    if (!r.Has(units * 2)) {
      r.at = start;
      r.Say(ProblemCode::kResourcesContentCut, {r.Rva(start), r.Rva(r.size())});
      return;
    }
    C::String s;
    s.rva = r.Rva(start);
    s.id = ((block - 1) & 0xFFFF) * 16 + i;
    s.text = Utf16ToUtf8(r.Data() + r.at, units);
    r.at += units * 2;
    c.strings.push_back(std::move(s));
  }
}

void ReadText(Reader& r, const std::vector<uint8_t>& bytes, uint32_t cap, C& c) {
  const uint32_t n = std::min<uint32_t>(r.size(), cap);
  if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    c.text = Utf16ToUtf8(bytes.data() + 2, (n - 2) / 2);
  } else {
    const uint32_t start =
        n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    c.text.assign(bytes.begin() + start, bytes.begin() + n);
  }
  if (c.text_size > cap) r.Say(ProblemCode::kResourcesTextCapped, {cap, c.text_size});
}

void ReadDialog(Reader& r, C& c) {
  C::Dialog& d = c.dialog;
  if (r.Has(4) && r.Data()[2] == 0xFF && r.Data()[3] == 0xFF) {
    d.extended = true;
    if (!r.Need(26)) return;
    const uint16_t version = r.Word();
    r.Word();
    if (version != 1) {
      r.Say(ProblemCode::kResourcesContentHeader, {std::string_view("dlgVer"), version});
      return;
    }
    r.Le(4);  // helpID
    r.Le(4);  // exStyle
    d.style = r.Le(4);
  } else {
    if (!r.Need(18)) return;
    d.style = r.Le(4);
    r.Le(4);  // dwExtendedStyle
  }
  d.declared_items = r.Word();
  d.x = static_cast<int16_t>(r.Word());
  d.y = static_cast<int16_t>(r.Word());
  d.cx = static_cast<int16_t>(r.Word());
  d.cy = static_cast<int16_t>(r.Word());
  if (!r.NameOrId(d.menu) || !r.NameOrId(d.window_class) || !r.Text(d.title)) return;
  constexpr uint32_t kSetFont = 0x40;  // DS_SETFONT (DS_SHELLFONT holds it too)
  if ((d.style & kSetFont) != 0) {
    if (!r.Need(d.extended ? 6 : 2)) return;
    d.has_font = true;
    d.point_size = r.Word();
    if (d.extended) r.Le(4);  // weight, italic, charset
    if (!r.Text(d.font)) return;
  }
  for (uint32_t i = 0; i < d.declared_items; ++i) {
    if (!r.Room(d.items.size())) return;
    r.Align4();
    C::DialogItem item;
    item.rva = r.Rva(r.at);
    if (!r.Need(d.extended ? 24 : 18)) return;
    if (d.extended) {
      r.Le(4);  // helpID
      r.Le(4);  // exStyle
      item.style = r.Le(4);
    } else {
      item.style = r.Le(4);
      r.Le(4);  // dwExtendedStyle
    }
    item.x = static_cast<int16_t>(r.Word());
    item.y = static_cast<int16_t>(r.Word());
    item.cx = static_cast<int16_t>(r.Word());
    item.cy = static_cast<int16_t>(r.Word());
    item.id = d.extended ? r.Le(4) : r.Word();
    const bool read = r.NameOrId(item.window_class) && r.NameOrId(item.text);
    d.items.push_back(std::move(item));
    if (!read || !r.Need(2)) return;
    const uint16_t extra = r.Word();
    if (!r.Need(extra)) return;
    r.at += extra;
  }
}

void ReadMenu(Reader& r, C& c) {
  if (!r.Need(4)) return;
  const uint16_t version = r.Word();
  const uint16_t header = r.Word();
  constexpr uint32_t kPopup = 0x10;  // MF_POPUP
  constexpr uint32_t kEnd = 0x80;    // MF_END
  constexpr uint32_t kDepth = 32;    // levels of popups kept
  uint32_t level = 0;
  // Each level's items end with one that has MF_END (80h); a popup opens a
  // level below it, and where the popup was the last of its own level, the
  // end of its items ends that level too.
  std::vector<bool> last_of_level;
  const auto end_level = [&]() {
    for (;;) {
      if (level == 0) return true;
      --level;
      const bool parent_last = last_of_level.back();
      last_of_level.pop_back();
      if (!parent_last) return false;
    }
  };
  if (version == 0) {
    r.at += std::min<uint32_t>(header, r.size() - r.at);
    while (r.at < r.size()) {
      if (!r.Room(c.menu.size())) return;
      C::MenuItem item;
      item.rva = r.Rva(r.at);
      item.level = level;
      if (!r.Need(2)) return;
      item.flags = r.Word();
      item.popup = (item.flags & kPopup) != 0;
      if (!item.popup) {
        if (!r.Need(2)) return;
        item.id = r.Word();
      }
      const bool read = r.Text(item.text);
      const uint32_t flags = item.flags;
      c.menu.push_back(std::move(item));
      if (!read) return;
      const bool last = (flags & kEnd) != 0;
      if ((flags & kPopup) != 0 && level + 1 < kDepth) {
        last_of_level.push_back(last);
        ++level;
        continue;
      }
      if (last && end_level()) return;
    }
    return;
  }
  if (version != 1) {
    r.Say(ProblemCode::kResourcesContentHeader, {std::string_view("wVersion"), version});
    return;
  }
  c.menu_extended = true;
  r.at = std::min<uint32_t>(r.size(), 4 + uint32_t{header});
  // In MENUEX the end is 80h of bResInfo, a popup 01h, its help id after it.
  while (r.at < r.size()) {
    if (!r.Room(c.menu.size())) return;
    C::MenuItem item;
    item.rva = r.Rva(r.at);
    item.level = level;
    if (!r.Need(14)) return;
    item.flags = r.Le(4);
    item.state = r.Le(4);
    item.id = r.Le(4);
    const uint16_t info = r.Word();
    item.popup = (info & 0x01) != 0;
    const bool read = r.Text(item.text);
    r.Align4();
    c.menu.push_back(std::move(item));
    if (!read) return;
    const bool last = (info & kEnd) != 0;
    if ((info & 0x01) != 0 && level + 1 < kDepth) {
      if (!r.Need(4)) return;
      r.Le(4);  // dwHelpId
      last_of_level.push_back(last);
      ++level;
      continue;
    }
    if (last && end_level()) return;
  }
}

void ReadAccelerators(Reader& r, C& c) {
  constexpr uint16_t kLast = 0x80;
  while (r.at < r.size()) {
    if (!r.Room(c.accelerators.size())) return;
    C::Accelerator a;
    a.rva = r.Rva(r.at);
    if (!r.Need(8)) return;
    a.flags = r.Word();
    a.key = r.Word();
    a.id = r.Word();
    r.Word();
    c.accelerators.push_back(a);
    if ((a.flags & kLast) != 0) return;
  }
}

void ReadGroup(Reader& r, bool cursors, C& c) {
  c.cursors = cursors;
  if (!r.Need(6)) return;
  r.Word();
  const uint16_t type = r.Word();
  const uint16_t count = r.Word();
  if (type != (cursors ? 2 : 1)) {
    r.Say(ProblemCode::kResourcesContentHeader, {std::string_view("idType"), type});
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!r.Room(c.icons.size())) return;
    C::IconEntry e;
    e.rva = r.Rva(r.at);
    if (!r.Need(14)) return;
    if (cursors) {
      e.width = r.Word();
      e.height = r.Word();
    } else {
      e.width = static_cast<uint16_t>(r.Le(1));
      e.height = static_cast<uint16_t>(r.Le(1));
      e.colors = static_cast<uint8_t>(r.Le(1));
      r.Le(1);
    }
    e.planes = r.Word();
    e.bits = r.Word();
    e.bytes = r.Le(4);
    e.id = r.Word();
    c.icons.push_back(e);
  }
}

// Whether a resource's bytes open as XML: "<?xml", in UTF-8 (a byte order
// mark before it or not) or in UTF-16LE with its mark.
bool StartsAsXml(const Image& image, const ResourcesPart::Leaf& l) {
  uint8_t head[12] = {};
  const size_t n = image.ReadRva(l.data_rva, head, std::min<size_t>(sizeof head, l.size));
  const std::string_view bytes(reinterpret_cast<const char*>(head), n);
  static constexpr std::string_view kUtf16("\xFF\xFE<\0?\0x\0m\0l\0", 12);
  return bytes.starts_with("<?xml") || bytes.starts_with("\xEF\xBB\xBF<?xml") ||
         bytes.starts_with(kUtf16);
}

}  // namespace

uint32_t ResourceContents::TypeOf(const ResourcesPart& part, int32_t leaf) {
  if (leaf < 0 || static_cast<size_t>(leaf) >= part.leaves().size()) return 0;
  const int32_t type = part.leaves()[static_cast<size_t>(leaf)].path[0];
  if (type < 0) return 0;
  const ResourcesPart::Entry& e = part.entries()[static_cast<size_t>(type)];
  return e.named() ? 0 : e.name;
}

void ResourceContents::Read(const ResourcesPart& part, const Image& image) {
  const auto& leaves = part.leaves();
  index_.assign(leaves.size(), -1);
  // The RT_ICON and RT_CURSOR entries by their name id: the first of each.
  std::map<std::pair<uint32_t, uint32_t>, int32_t> by_id;
  for (size_t i = 0; i < leaves.size(); ++i) {
    const uint32_t type = TypeOf(part, static_cast<int32_t>(i));
    const int32_t name = leaves[i].path[1];
    if ((type != K::kIcon && type != K::kCursor) || name < 0) continue;
    const ResourcesPart::Entry& e = part.entries()[static_cast<size_t>(name)];
    if (!e.named()) by_id.emplace(std::pair{type, e.name}, static_cast<int32_t>(i));
  }
  uint64_t budget = kContentBudget;
  bool budget_said = false;
  for (size_t i = 0; i < leaves.size(); ++i) {
    const auto leaf = static_cast<int32_t>(i);
    const ResourcesPart::Leaf& l = leaves[i];
    const uint32_t type = TypeOf(part, leaf);
    C c;
    c.leaf = leaf;
    switch (type) {
      case K::kString:
        c.kind = C::Kind::kStrings;
        break;
      case K::kHtml:
      case K::kManifest:
        c.kind = C::Kind::kText;
        break;
      case K::kDialog:
        c.kind = C::Kind::kDialog;
        break;
      case K::kMenu:
        c.kind = C::Kind::kMenu;
        break;
      case K::kAccelerator:
        c.kind = C::Kind::kAccelerators;
        break;
      case K::kGroupIcon:
      case K::kGroupCursor:
        c.kind = C::Kind::kIconGroup;
        break;
      case K::kCursor:
      case K::kBitmap:
      case K::kIcon:
        continue;
      default:
        // Any other type (RT_RCDATA, a named one) whose bytes open as XML is text.
        if (!l.mapped || !StartsAsXml(image, l)) continue;
        c.kind = C::Kind::kText;
        break;
    }
    if (!l.mapped) continue;  // the data entry says so already
    const uint32_t cap = c.kind == C::Kind::kText ? image.limits().manifest_bytes : kContentBytes;
    const uint32_t want = std::min(l.size, cap);
    if (want > budget) {
      if (!budget_said) {
        c.problems.push_back({ProblemCode::kResourcesContentBudget, {kContentBudget}});
        budget_said = true;
        index_[i] = static_cast<int32_t>(contents_.size());
        contents_.push_back(std::move(c));
      }
      continue;
    }
    budget -= want;
    std::vector<uint8_t> bytes(want);
    if (!bytes.empty()) bytes.resize(image.ReadRva(l.data_rva, bytes.data(), bytes.size()));
    Reader r(bytes, l.data_rva, c, image.limits().resource_items);
    switch (c.kind) {
      case C::Kind::kStrings: {
        const int32_t name = l.path[1];
        const ResourcesPart::Entry* e =
            name >= 0 ? &part.entries()[static_cast<size_t>(name)] : nullptr;
        ReadStrings(r, e != nullptr && !e->named() ? e->name : 0, c);
        break;
      }
      case C::Kind::kText:
        // The first manifest has its node of lines already.
        if (leaf == part.manifest()) continue;
        c.text_size = l.size;
        ReadText(r, bytes, cap, c);
        break;
      case C::Kind::kDialog:
        ReadDialog(r, c);
        break;
      case C::Kind::kMenu:
        ReadMenu(r, c);
        break;
      case C::Kind::kAccelerators:
        ReadAccelerators(r, c);
        break;
      case C::Kind::kIconGroup: {
        ReadGroup(r, type == K::kGroupCursor, c);
        const uint32_t entry_type = type == K::kGroupCursor ? K::kCursor : K::kIcon;
        for (C::IconEntry& e : c.icons) {
          if (const auto found = by_id.find({entry_type, e.id}); found != by_id.end()) {
            e.leaf = found->second;
          } else {
            c.problems.push_back(
                {ProblemCode::kResourcesIconMissing,
                 {std::string_view(entry_type == K::kIcon ? "RT_ICON" : "RT_CURSOR"), e.id}});
          }
        }
        break;
      }
    }
    index_[i] = static_cast<int32_t>(contents_.size());
    contents_.push_back(std::move(c));
  }
}

}  // namespace tarvil::pe
