// What the resources of the standard kinds hold, decoded from their bytes:
// string tables, text (HTML, manifests, and any other resource whose bytes
// open as XML), dialog templates (DLGTEMPLATE
// and DLGTEMPLATEEX), menu templates (MENU and MENUEX), accelerator tables
// and icon and cursor groups. Each data entry of such a type is read once,
// at most kContentBytes of it, and all of them together at most
// kContentBudget bytes; each list keeps at most Limits::resource_items items. What
// does not read (a record past the resource's end, a string without its NUL,
// an unknown header) is a problem of that resource, and what was read before
// it is kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/image.h"
#include "pe/problem.h"

namespace tarvil::pe {

class ResourcesPart;

inline constexpr uint32_t kContentBytes = 1 << 20;
inline constexpr uint64_t kContentBudget = uint64_t{64} << 20;

// The standard types whose data is decoded.
namespace resource_kind {
inline constexpr uint32_t kCursor = 1;
inline constexpr uint32_t kBitmap = 2;
inline constexpr uint32_t kIcon = 3;
inline constexpr uint32_t kMenu = 4;
inline constexpr uint32_t kDialog = 5;
inline constexpr uint32_t kString = 6;
inline constexpr uint32_t kAccelerator = 9;
inline constexpr uint32_t kGroupCursor = 12;
inline constexpr uint32_t kGroupIcon = 14;
inline constexpr uint32_t kHtml = 23;
inline constexpr uint32_t kManifest = 24;
}  // namespace resource_kind

struct ResourceContent {
  enum class Kind : uint8_t { kStrings, kText, kDialog, kMenu, kAccelerators, kIconGroup };

  // A string of a string table: its id ((block - 1) * 16 + index) and text.
  struct String {
    uint32_t rva = 0;  // of its count of units
    uint32_t id = 0;
    std::string text;  // UTF-8
  };
  // A name or an ordinal (sz_Or_Ord): an ordinal where text is empty and
  // has_ordinal is set.
  struct NameOrId {
    bool present = false;
    bool has_ordinal = false;
    uint16_t ordinal = 0;
    std::string text;  // UTF-8
  };
  struct DialogItem {
    uint32_t rva = 0;
    uint32_t id = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrId window_class;
    NameOrId text;
  };
  struct Dialog {
    bool extended = false;  // DLGTEMPLATEEX
    uint32_t style = 0;
    uint32_t declared_items = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrId menu;
    NameOrId window_class;
    std::string title;
    bool has_font = false;
    uint16_t point_size = 0;
    std::string font;
    std::vector<DialogItem> items;
  };
  struct MenuItem {
    uint32_t rva = 0;
    uint32_t id = 0;     // none for a popup of a MENU template
    uint32_t flags = 0;  // mtOption of MENU; dwType of MENUEX
    uint32_t state = 0;  // dwState of MENUEX
    uint32_t level = 0;  // 0 for the items of the menu bar
    bool popup = false;
    std::string text;  // UTF-8
  };
  struct Accelerator {
    uint32_t rva = 0;
    uint16_t flags = 0;
    uint16_t key = 0;
    uint16_t id = 0;
  };
  // An entry of an icon or cursor group, and where its RT_ICON or RT_CURSOR lies.
  struct IconEntry {
    uint32_t rva = 0;
    uint16_t width = 0;  // 0 in an icon group means 256
    uint16_t height = 0;
    uint8_t colors = 0;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t bytes = 0;
    uint16_t id = 0;
    int32_t leaf = -1;  // the data entry of that id, -1 where the file has none
  };

  Kind kind = Kind::kText;
  int32_t leaf = -1;
  std::vector<String> strings;
  std::string text;        // UTF-8, BOM left out
  uint32_t text_size = 0;  // bytes of the resource the text was read from
  Dialog dialog;
  std::vector<MenuItem> menu;
  bool menu_extended = false;
  std::vector<Accelerator> accelerators;
  bool cursors = false;  // an RT_GROUP_CURSOR
  std::vector<IconEntry> icons;
  std::vector<Problem> problems;
};

class ResourceContents {
 public:
  // Reads the contents of every data entry of the part whose type is decoded.
  void Read(const ResourcesPart& part, const Image& image);
  const std::vector<ResourceContent>& contents() const { return contents_; }
  // The content of a data entry, or null.
  const ResourceContent* Of(int32_t leaf) const {
    if (leaf < 0 || static_cast<size_t>(leaf) >= index_.size() || index_[leaf] < 0) return nullptr;
    return &contents_[static_cast<size_t>(index_[leaf])];
  }
  // The standard type id of a data entry (0 for a named type or none).
  static uint32_t TypeOf(const ResourcesPart& part, int32_t leaf);

 private:
  std::vector<ResourceContent> contents_;
  std::vector<int32_t> index_;  // by leaf
};

}  // namespace tarvil::pe
