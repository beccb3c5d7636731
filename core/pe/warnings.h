// The warnings: fields the loader will not take as they read, or that say
// something a reader should know, each marking the row that holds it.
//
// Every rule lies in one table (warnings.cpp): its stable id, its level, its
// Russian text, and the check that finds where it holds. A check names the row
// it marks by the node's place in the tree (ids of the top nodes, indexes
// of children) and the row's name or file offset; the row's index is found
// once, by making that node's rows, so a mark stays on its row whatever rows a
// part adds before it. Nodes of many entries are never made for a mark: their
// warnings mark the node itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/node.h"
#include "text/json.h"

namespace tarvil::pe {

class Structure;

// One warning as found and placed.
struct Warning {
  const char* id = "";
  MarkLevel level = MarkLevel::kWarning;
  std::vector<std::string> node;  // the titles from the top to the node it marks
  std::vector<size_t> place;      // the same path as child indexes
  std::optional<size_t> row;      // the row it marks; nothing for the node itself
  std::string text;
};

// The identity and text of a rule, for listing them.
struct WarningRule {
  const char* id;
  MarkLevel level;
  const char* text;
};

class Warnings {
 public:
  // Seconds since 1970 UTC: what "now" is for a time stamp in the future.
  using Clock = int64_t (*)();
  // Sets the clock every later Find reads (once a file); null for the system's.
  static void SetClock(Clock clock);

  // Finds the structure's warnings, placed in top: the structure's tree as
  // its nodes give it, whatever their titles say (a node is found by its id),
  // and its titles the warnings' "node" paths.
  void Find(const Structure& structure, const std::vector<Node>& top);
  // Marks the nodes and rows the warnings point at.
  void Mark(std::vector<Node>& top) const;
  // "warnings": [{"id", "level", "node", "row", "text"}].
  void WriteJson(JsonWriter& json) const;

  const std::vector<Warning>& list() const { return list_; }
  // Every rule, in the table's order.
  static std::vector<WarningRule> Rules();

 private:
  std::vector<Warning> list_;
};

// "warning" or "note".
const char* LevelName(MarkLevel level);

}  // namespace tarvil::pe
