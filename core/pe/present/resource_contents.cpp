#include "pe/present/resource_contents.h"

#include <iterator>
#include <span>
#include <utility>

#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

namespace K = resource_kind;
using C = ResourceContent;

// The class of a dialog item: its name, or the name of a predefined ordinal.
std::string ClassText(const C::NameOrId& c) {
  static constexpr const char* kClasses[] = {"Button",  "Edit",      "Static",
                                             "ListBox", "ScrollBar", "ComboBox"};
  if (!c.present) return {};
  if (!c.has_ordinal) return c.text;
  if (c.ordinal >= 0x80 && c.ordinal < 0x80 + std::size(kClasses))
    return kClasses[c.ordinal - 0x80];
  return "#" + std::to_string(c.ordinal);
}

std::string NameOrIdText(const C::NameOrId& n) {
  if (!n.present) return {};
  return n.has_ordinal ? "#" + std::to_string(n.ordinal) : n.text;
}

std::string Rect(int16_t x, int16_t y, int16_t cx, int16_t cy) {
  return std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(cx) + ", " +
         std::to_string(cy);
}

// The flag names of a menu item, as its template's kind names them.
std::string MenuFlags(const C::MenuItem& item, bool extended) {
  static constexpr std::pair<uint32_t, const char*> kOld[] = {
      {0x0001, "MF_GRAYED"},    {0x0002, "MF_DISABLED"},  {0x0004, "MF_BITMAP"},
      {0x0008, "MF_CHECKED"},   {0x0010, "MF_POPUP"},     {0x0020, "MF_MENUBARBREAK"},
      {0x0040, "MF_MENUBREAK"}, {0x0100, "MF_OWNERDRAW"}, {0x4000, "MF_HELP"}};
  static constexpr std::pair<uint32_t, const char*> kTypes[] = {
      {0x0004, "MFT_BITMAP"},     {0x0020, "MFT_MENUBARBREAK"}, {0x0040, "MFT_MENUBREAK"},
      {0x0100, "MFT_OWNERDRAW"},  {0x0200, "MFT_RADIOCHECK"},   {0x0800, "MFT_SEPARATOR"},
      {0x2000, "MFT_RIGHTORDER"}, {0x4000, "MFT_RIGHTJUSTIFY"}};
  static constexpr std::pair<uint32_t, const char*> kStates[] = {{0x0003, "MFS_GRAYED"},
                                                                 {0x0008, "MFS_CHECKED"},
                                                                 {0x0080, "MFS_HILITE"},
                                                                 {0x1000, "MFS_DEFAULT"}};
  std::string out;
  const auto add = [&out](std::span<const std::pair<uint32_t, const char*>> names, uint32_t v) {
    for (const auto& [bit, name] : names) {
      if ((v & bit) != bit) continue;
      if (!out.empty()) out += ", ";
      out += name;
    }
  };
  if (extended) {
    add(kTypes, item.flags);
    add(kStates, item.state);
    if (item.popup) out += out.empty() ? "MF_POPUP" : ", MF_POPUP";
  } else {
    add(kOld, item.flags);
    if (!item.popup && item.id == 0 && item.text.empty())
      out += out.empty() ? "MF_SEPARATOR" : ", MF_SEPARATOR";
  }
  return out;
}

// An accelerator's key as a keyboard names it: "Ctrl+Shift+VK_F5", "Alt+\"x\"".
std::string KeyText(const C::Accelerator& a) {
  constexpr uint16_t kVirtKey = 0x01, kShift = 0x04, kControl = 0x08, kAlt = 0x10;
  static constexpr std::pair<uint16_t, const char*> kKeys[] = {
      {0x08, "VK_BACK"},  {0x09, "VK_TAB"},      {0x0D, "VK_RETURN"},  {0x1B, "VK_ESCAPE"},
      {0x20, "VK_SPACE"}, {0x21, "VK_PRIOR"},    {0x22, "VK_NEXT"},    {0x23, "VK_END"},
      {0x24, "VK_HOME"},  {0x25, "VK_LEFT"},     {0x26, "VK_UP"},      {0x27, "VK_RIGHT"},
      {0x28, "VK_DOWN"},  {0x2D, "VK_INSERT"},   {0x2E, "VK_DELETE"},  {0x6A, "VK_MULTIPLY"},
      {0x6B, "VK_ADD"},   {0x6D, "VK_SUBTRACT"}, {0x6E, "VK_DECIMAL"}, {0x6F, "VK_DIVIDE"}};
  std::string out;
  if ((a.flags & kControl) != 0) out += "Ctrl+";
  if ((a.flags & kShift) != 0) out += "Shift+";
  if ((a.flags & kAlt) != 0) out += "Alt+";
  if ((a.flags & kVirtKey) == 0) {
    if (a.key >= 0x20 && a.key < 0x7F) return out + "\"" + static_cast<char>(a.key) + "\"";
    if (a.key >= 1 && a.key < 0x20) return out + "^" + static_cast<char>(a.key + 0x40);
    return out + HexCell(a.key, 4) + "h";
  }
  if ((a.key >= '0' && a.key <= '9') || (a.key >= 'A' && a.key <= 'Z')) {
    return out + "VK_" + static_cast<char>(a.key);
  }
  if (a.key >= 0x70 && a.key <= 0x87) return out + "VK_F" + std::to_string(a.key - 0x6F);
  for (const auto& [key, name] : kKeys) {
    if (key == a.key) return out + name;
  }
  return out + "VK " + HexCell(a.key, 2) + "h";
}

void FillContent(const ResourcesPart& part, const C& c, NodeRows& out) {
  RowWriter w(out);
  const auto at = [&part](uint32_t rva) { return part.OffsetOf(rva); };
  switch (c.kind) {
    case C::Kind::kStrings:
      for (const C::String& s : c.strings) w.Add(at(s.rva), s.rva, std::to_string(s.id), s.text);
      break;
    case C::Kind::kText: {
      const uint32_t rva = part.leaves()[static_cast<size_t>(c.leaf)].data_rva;
      size_t start = 0;
      uint32_t number = 0;
      const std::string text = ValidUtf8(c.text);
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t text_end = end;
        if (text_end > start && text[text_end - 1] == '\r') --text_end;
        // Only the first line's place is known where the text was UTF-16.
        const bool first = number++ == 0;
        w.Add(first ? at(rva) : std::nullopt, first ? std::optional<uint32_t>(rva) : std::nullopt,
              std::to_string(number), std::string_view(text).substr(start, text_end - start));
        start = end + 1;
      }
      break;
    }
    case C::Kind::kDialog: {
      const C::Dialog& d = c.dialog;
      const uint32_t rva = part.leaves()[static_cast<size_t>(c.leaf)].data_rva;
      w.Add(at(rva), rva, Tr("Шаблон"), d.extended ? "DLGTEMPLATEEX" : "DLGTEMPLATE");
      w.AddNoNul(std::nullopt, std::nullopt, "style", HexCell(d.style, 8));
      w.Add(std::nullopt, std::nullopt, Tr("Заголовок"), d.title);
      if (d.has_font) {
        w.Add(std::nullopt, std::nullopt, Tr("Шрифт"),
              d.font + ", " + std::to_string(d.point_size));
      }
      if (d.menu.present) w.Add(std::nullopt, std::nullopt, Tr("Меню"), NameOrIdText(d.menu));
      if (d.window_class.present) {
        w.Add(std::nullopt, std::nullopt, Tr("Класс"), NameOrIdText(d.window_class));
      }
      w.AddNoNul(std::nullopt, std::nullopt, Tr("Прямоугольник"), Rect(d.x, d.y, d.cx, d.cy));
      for (const C::DialogItem& item : d.items) {
        std::string value = ClassText(item.window_class);
        if (item.text.present) value += " \"" + NameOrIdText(item.text) + "\"";
        value += " " + Rect(item.x, item.y, item.cx, item.cy);
        w.Add(at(item.rva), item.rva, std::to_string(item.id), value);
      }
      break;
    }
    case C::Kind::kMenu:
      for (const C::MenuItem& item : c.menu) {
        std::string value(size_t{item.level} * 4, ' ');
        value += item.text;
        const std::string flags = MenuFlags(item, c.menu_extended);
        if (!flags.empty()) value += (item.text.empty() ? "(" : " (") + flags + ")";
        w.Add(at(item.rva), item.rva,
              item.popup && !c.menu_extended ? std::string() : std::to_string(item.id), value);
      }
      break;
    case C::Kind::kAccelerators:
      for (const C::Accelerator& a : c.accelerators) {
        w.AddNoNul(at(a.rva), a.rva, std::to_string(a.id), KeyText(a));
      }
      break;
    case C::Kind::kIconGroup: {
      const std::string says = Tr("{0} × {1}, {2} бит, цветов {3}, {4} байт");
      // No count of colours (0) is what an image of more than 256 colours says.
      const std::string says_bits = Tr("{0} × {1}, {2} бит, {3} байт");
      for (const C::IconEntry& e : c.icons) {
        const uint32_t width = !c.cursors && e.width == 0 ? 256 : e.width;
        const uint32_t height = !c.cursors && e.height == 0 ? 256 : e.height;
        w.Add(at(e.rva), e.rva, std::to_string(e.id),
              e.colors == 0 ? Format(says_bits, {std::to_string(width), std::to_string(height),
                                                 std::to_string(e.bits), std::to_string(e.bytes)})
                            : Format(says, {std::to_string(width), std::to_string(height),
                                            std::to_string(e.bits), std::to_string(e.colors),
                                            std::to_string(e.bytes)}));
      }
      break;
    }
  }
  for (const Problem& p : c.problems) w.AddProblem(p);
}

uint64_t CountOf(const C& c) {
  switch (c.kind) {
    case C::Kind::kStrings:
      return c.strings.size();
    case C::Kind::kDialog:
      return c.dialog.items.size();
    case C::Kind::kMenu:
      return c.menu.size();
    case C::Kind::kAccelerators:
      return c.accelerators.size();
    case C::Kind::kIconGroup:
      return c.icons.size();
    case C::Kind::kText:
      break;
  }
  return 0;
}

const char* TitleOf(const C& c) {
  switch (c.kind) {
    case C::Kind::kStrings:
      return Tr("Строки");
    case C::Kind::kText:
      return Tr("Текст");
    case C::Kind::kDialog:
      return Tr("Диалог");
    case C::Kind::kMenu:
      return Tr("Меню");
    case C::Kind::kAccelerators:
      return Tr("Ускорители");
    case C::Kind::kIconGroup:
      break;
  }
  return c.cursors ? Tr("Курсоры") : Tr("Значки");
}

void NameOrIdJson(JsonWriter& json, const C::NameOrId& n, bool as_class) {
  if (!n.present) {
    json.Null();
  } else if (n.has_ordinal && !(as_class && n.ordinal >= 0x80 && n.ordinal <= 0x85)) {
    json.Number(n.ordinal);
  } else {
    json.String(as_class ? ClassText(n) : n.text);
  }
}

}  // namespace

// Bytes that should be UTF-8, with each byte that is not part of a valid
// sequence as U+FFFD.
std::string ValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    size_t len = 0;
    uint32_t c = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      len = 1;
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      c = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      c = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      c = b & 0x07;
      min = 0x10000;
    }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    out.append(bytes.substr(i, len));
    i += len;
  }
  return out;
}

void ContentNodes(const ResourcesPart& part, int32_t leaf, Node& leaf_node) {
  const uint32_t type = ResourceContents::TypeOf(part, leaf);
  if (type == K::kIcon || type == K::kCursor || type == K::kBitmap) leaf_node.item = leaf;
  const C* c = part.contents().Of(leaf);
  if (c == nullptr) return;
  Node node(TitleOf(*c),
            c->kind == C::Kind::kText ? std::nullopt : std::optional<uint64_t>(CountOf(*c)),
            [&part, c](NodeRows& out) { FillContent(part, *c, out); });
  for (const Problem& p : c->problems) node.problems.push_back(&p);
  node.item = leaf;
  leaf_node.children.push_back(std::move(node));
}

void ContentJson(const ResourcesPart& part, int32_t leaf, JsonWriter& json) {
  const C* c = part.contents().Of(leaf);
  if (c == nullptr) {
    json.Null();
    return;
  }
  json.BeginObject();
  switch (c->kind) {
    case C::Kind::kStrings:
      json.Member("kind", "strings");
      json.Key("strings");
      json.BeginArray();
      for (const C::String& s : c->strings) {
        json.BeginObject();
        json.Member("id", s.id);
        json.Member("text", s.text);
        json.EndObject();
      }
      json.EndArray();
      break;
    case C::Kind::kText:
      json.Member("kind", "text");
      json.Member("text", c->text);
      break;
    case C::Kind::kDialog: {
      const C::Dialog& d = c->dialog;
      json.Member("kind", "dialog");
      json.Member("template", d.extended ? "DLGTEMPLATEEX" : "DLGTEMPLATE");
      json.Member("style", d.style);
      json.Member("title", d.title);
      json.MemberText("font", d.has_font ? std::optional<std::string>(d.font) : std::nullopt);
      json.Member("point_size", d.has_font ? std::optional<uint64_t>(d.point_size) : std::nullopt);
      json.Key("x");
      json.Signed(d.x);
      json.Key("y");
      json.Signed(d.y);
      json.Key("cx");
      json.Signed(d.cx);
      json.Key("cy");
      json.Signed(d.cy);
      json.Key("items");
      json.BeginArray();
      for (const C::DialogItem& item : d.items) {
        json.BeginObject();
        json.Member("id", item.id);
        json.Key("class");
        NameOrIdJson(json, item.window_class, true);
        json.Key("text");
        NameOrIdJson(json, item.text, false);
        json.Member("style", item.style);
        json.Key("x");
        json.Signed(item.x);
        json.Key("y");
        json.Signed(item.y);
        json.Key("cx");
        json.Signed(item.cx);
        json.Key("cy");
        json.Signed(item.cy);
        json.EndObject();
      }
      json.EndArray();
      break;
    }
    case C::Kind::kMenu:
      json.Member("kind", "menu");
      json.Member("template", c->menu_extended ? "MENUEX" : "MENU");
      json.Key("items");
      json.BeginArray();
      for (const C::MenuItem& item : c->menu) {
        json.BeginObject();
        json.Member("level", item.level);
        json.Member("id", item.popup && !c->menu_extended ? std::nullopt
                                                          : std::optional<uint64_t>(item.id));
        json.Member("text", item.text);
        json.Member("flags", item.flags);
        json.Member("state", item.state);
        json.MemberBool("popup", item.popup);
        json.EndObject();
      }
      json.EndArray();
      break;
    case C::Kind::kAccelerators:
      json.Member("kind", "accelerators");
      json.Key("entries");
      json.BeginArray();
      for (const C::Accelerator& a : c->accelerators) {
        json.BeginObject();
        json.Member("id", a.id);
        json.Member("key", a.key);
        json.Member("flags", a.flags);
        json.Member("text", KeyText(a));
        json.EndObject();
      }
      json.EndArray();
      break;
    case C::Kind::kIconGroup:
      json.Member("kind", c->cursors ? "cursor_group" : "icon_group");
      json.Key("entries");
      json.BeginArray();
      for (const C::IconEntry& e : c->icons) {
        json.BeginObject();
        json.Member("id", e.id);
        json.Member("width", !c->cursors && e.width == 0 ? 256 : e.width);
        json.Member("height", !c->cursors && e.height == 0 ? 256 : e.height);
        json.Member("colors", e.colors);
        json.Member("bits", e.bits);
        json.Member("size", e.bytes);
        json.MemberBool("present", e.leaf >= 0);
        json.EndObject();
      }
      json.EndArray();
      break;
  }
  json.EndObject();
}

}  // namespace tarvil::pe::present
