// The tree the reader of the whole file gives: nodes with a title and rows of
// the form's four columns ("Физ" the file offset, "Вирт" the RVA, "Имя",
// "Значение"), each row with its meaning where the value has one. A node's
// rows are made when they are asked for, so a tree of a file with a million
// entries costs little until a face shows them, and a face can show one node
// at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pe/layout/field.h"
#include "pe/meaning.h"
#include "pe/problem.h"
#include "text/rows.h"
#include "text/tr.h"

namespace tarvil::pe {

// The rows of a node and their meanings.
struct NodeRows {
  Table rows;
  Meanings meanings;
  // The file's size, where known: a "Физ" offset at or past it is left empty
  // (a record that runs into the zeros the loader maps after the file's bytes).
  int64_t file_size = -1;
  // False where the face shows no meanings: the rows are written without them.
  bool with_meanings = true;
};

// How much a warning weighs: a fault the loader or a reader trips on, or a
// fact worth knowing that is no fault.
enum class MarkLevel : uint8_t { kNone, kNote, kWarning };

// A warning placed on a node: on one of its rows, or on the node itself.
struct RowMark {
  std::optional<size_t> row;  // the index in the node's rows; nothing for the node itself
  MarkLevel level = MarkLevel::kWarning;
  std::string text;
};

struct Node {
  Node() = default;
  Node(std::string title_, std::optional<uint64_t> entries_,
       std::function<void(NodeRows&)> fill_ = nullptr)
      : title(std::move(title_)), entries(entries_), fill(std::move(fill_)) {}

  // The node's stable name, for the rules that mark it and for tests: ASCII,
  // never shown, the same whatever its title says ("dos", "imports", ...).
  // Set on the top nodes; a literal, so that it costs no copy.
  std::string_view id;
  std::string title;
  // The count of the entries it lists, where it lists some (shown beside the title).
  std::optional<uint64_t> entries;
  // Fills the rows; null for a node with none.
  std::function<void(NodeRows&)> fill;
  std::vector<Node> children;
  // The index of the item of its part the node shows, for a face that shows
  // it in a way of its own (a resource's data entry as a picture), or -1.
  int32_t item = -1;
  // The problems its rows show, each in a row of its own (RowWriter::AddProblem),
  // for the warnings that name them; they belong to the part, which outlives the node.
  std::vector<const Problem*> problems;
  // Its warnings, the node's own first, then by row.
  std::vector<RowMark> marks;
  // The weightiest level of its marks and of those of every node below it.
  MarkLevel marked = MarkLevel::kNone;

  // The marks of row r (null-row marks are the node's, not a row's).
  std::vector<const RowMark*> MarksOf(size_t r) const {
    std::vector<const RowMark*> found;
    for (const RowMark& m : marks) {
      if (m.row == r) found.push_back(&m);
    }
    return found;
  }

  NodeRows Rows() const {
    NodeRows r;
    if (fill) fill(r);
    return r;
  }
  // The rows made into `into`, whose memory is used again (a face that shows
  // node after node), with their meanings only where with_meanings is set.
  void FillRows(NodeRows& into, bool with_meanings) const {
    into.rows.clear();
    into.meanings.clear();
    into.file_size = -1;
    into.with_meanings = with_meanings;
    if (fill) fill(into);
  }
};

// Writes the rows of a node.
class RowWriter {
 public:
  explicit RowWriter(NodeRows& out) : out_(out) {}

  // Whether the rows keep their meanings: a writer whose meaning costs work
  // to make asks first.
  bool WantsMeanings() const { return out_.with_meanings; }

  // A row; offset and rva are left empty where missing.
  void Add(std::optional<uint64_t> offset, std::optional<uint32_t> rva, std::string_view name,
           std::string_view value);
  // Like Add, for a name and value known to hold no NUL (texts the part
  // writes itself: fixed names, hex numbers).
  void AddNoNul(std::optional<uint64_t> offset, std::optional<uint32_t> rva, std::string_view name,
                std::string_view value);
  // A row and its meaning, where it has one.
  void Add(std::optional<uint64_t> offset, std::optional<uint32_t> rva, std::string_view name,
           std::string_view value, std::optional<Meaning> meaning);
  // The rows of a record's fields: the record's bytes as they lie at offset
  // (and rva, where it is mapped), one row a field the bytes hold. A field the
  // bytes do not hold whole is left out.
  void AddFields(std::span<const layout::Field> fields, std::span<const uint8_t> record,
                 std::optional<uint64_t> offset, std::optional<uint32_t> rva);
  // A row of one field, written as AddFields does.
  void AddField(const layout::Field& field, std::span<const uint8_t> record,
                std::optional<uint64_t> offset, std::optional<uint32_t> rva);
  // The last row of a capped list: how many entries were left out.
  void AddLeftOut(uint64_t count);
  // A row saying what was wrong where the reading of a node stopped.
  void AddProblem(std::string_view text);
  // The row of a problem the part recorded, its text in the user's language.
  void AddProblem(const Problem& problem);

 private:
  NodeRows& out_;
};

// The texts of the cells.
std::string OffsetCell(uint64_t offset);          // "1A2Bh"
std::string HexCell(uint64_t value);              // "1A2B"
std::string HexCell(uint64_t value, int digits);  // zero-padded to digits
// Bytes as Windows-1251 text, for names read from the file.
std::string NameCell(std::string_view bytes);
// A field's value as written in its row.
std::string FieldValue(const layout::Field& field, const uint8_t* bytes);
// The value of a numeric field.
uint64_t FieldNumber(const layout::Field& field, const uint8_t* bytes);

inline const std::string kLeftOutName = "…";
// The name of a problem's row as the source writes it; rows show it through Tr.
inline const std::string kProblemName = TrMark("Ошибка");

}  // namespace tarvil::pe
