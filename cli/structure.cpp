#include "structure.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "file/stream.h"
#include "form/meanings.h"
#include "lines.h"
#include "pe/structure.h"
#include "text/errors.h"
#include "text/json.h"
#include "text/tr.h"

namespace tarvil::cli {

const char* const kStructureHeaders[4] = {TrMark("Физ"), TrMark("Вирт"), TrMark("Имя"),
                                          TrMark("Значение")};

namespace {

// Whether every byte of text is printable ASCII (20h..7Eh): such a cell is
// shown as it is, a column a byte. A few whole words are tested, overlapping
// where the length is no multiple of theirs, rather than the bytes one by one.
bool PrintableAscii(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
#ifdef __SSE2__
  if (n >= 16) {
    // As signed bytes, 80h..FFh are negative: every byte below 20h or from
    // 80h on is below 20h, and 7Fh is tested apart.
    __m128i bad = _mm_setzero_si128();
    const auto note = [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      bad = _mm_or_si128(bad, _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))));
    };
    for (size_t i = 0; i + 16 <= n; i += 16) note(p + i);
    note(p + n - 16);
    return _mm_movemask_epi8(bad) == 0;
  }
#endif
  // A byte below 20h or from 7Fh on sets bit 7 of its byte of the test.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  const auto bad = [&](uint64_t word) {
    return (((word - kOnes * 0x20) & ~word) | ((word + kOnes) | word)) & kHighBits;
  };
  if (n >= 8) {
    uint64_t bits = 0;
    for (size_t i = 0;; i += 8) {
      // The last word ends at the text's end, over bytes tested already.
      const size_t at = i + 8 <= n ? i : n - 8;
      uint64_t word;
      std::memcpy(&word, p + at, 8);
      bits |= bad(word);
      if (at + 8 >= n) break;
    }
    return bits == 0;
  }
  if (n >= 4) {
    // Two words of four that overlap, each given twice to fill eight bytes.
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return bad(head | uint64_t{tail} << 32) == 0;
  }
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

// A line of a table some of whose columns hold printable ASCII alone: their
// cells are copied as they are, the others shown as TextLine shows them.
class ColumnsLine : public TextLine {
 public:
  ColumnsLine(std::string& out, const bool (&plain)[4]) : TextLine(out), plain_(plain) {}
  size_t Cell(std::string_view cell) {
    if (plain_[column_++]) {
      Put(cell);
      return cell.size();
    }
    return TextLine::Cell(cell);
  }

 private:
  const bool (&plain_)[4];
  int column_ = 0;
};

// Prints the tree of one file into a sink, a node at a time: each node's rows
// are made, printed and dropped before the next node's, so the largest node
// bounds the memory, not the file.
class TreePrinter {
 public:
  TreePrinter(Sink& sink, bool meanings, pe::NodeRows& rows)
      : sink_(sink), meanings_(meanings), rows_(rows) {}

  // The title at two spaces a level, the count of its entries beside it in
  // brackets, then its rows one level deeper, then its children.
  void Print(const std::vector<pe::Node>& nodes, size_t depth) {
    for (const pe::Node& node : nodes) {
      std::string& out = sink_.buffer();
      out.append(2 * depth, ' ');
      AppendTerminalText(out, node.title);
      if (node.entries) out += " (" + std::to_string(*node.entries) + ")";
      out += MarkSuffix(node.marked);
      out += '\n';
      {
        pe::NodeRows& rows = rows_;
        node.FillRows(rows, meanings_);
        if (!rows.rows.empty()) {
          if (meanings_) {
            AppendTable<true>(rows, 2 * depth + 2);
          } else {
            AppendTable<false>(rows, 2 * depth + 2);
          }
        }
        AppendMarks(node, rows, 2 * depth + 2);
      }
      sink_.Drain();
      Print(node.children, depth + 1);
    }
  }

 private:
  // The width rules of the step tables (HumanPrinter): every column but the
  // last as wide as its widest cell up to HumanPrinter::kMaxPadWidth, display
  // widths of UTF-8 counted, no padding at a line's end. With kMeanings the
  // value column is padded too and a fifth column holds each meaning's line.
  template <bool kMeanings>
  void AppendTable(const pe::NodeRows& node_rows, size_t indent) {
    constexpr size_t kMaxPad = kMaxPadWidth;
    constexpr int kPadded = kMeanings ? 4 : 3;
    const Table& rows = node_rows.rows;
    // The headers in the user's language, looked up once for the table.
    const std::string_view headers[4] = {Tr(kStructureHeaders[0]), Tr(kStructureHeaders[1]),
                                         Tr(kStructureHeaders[2]), Tr(kStructureHeaders[3])};
    size_t widths[kPadded];
    for (int c = 0; c < kPadded; ++c) widths[c] = std::min(DisplayWidth(headers[c]), kMaxPad);
    // Printable ASCII is shown as it is, a column a byte: then the table's
    // summary gives the widths, and the cells are copied without a look.
    const Table::Summary& summary = rows.summary();
    const bool printable = summary.known && summary.printable;
    std::string_view cells[4];
    // Otherwise the columns whose cells (of rows with sub-items) are all
    // printable ASCII are copied as they are all the same.
    bool plain_columns[4] = {true, true, true, true};
    if (printable) {
      for (int c = 0; c < kPadded; ++c) {
        widths[c] = std::min(std::max(widths[c], summary.longest[c]), kMaxPad);
      }
    } else {
      for (size_t r = 0; r < rows.size(); ++r) {
        if (rows.Cells(r, cells) == 0) continue;
        for (int c = 0; c < 4; ++c) {
          if (plain_columns[c] && !PrintableAscii(cells[c])) plain_columns[c] = false;
          if (c >= kPadded) continue;
          // A byte takes at most four columns ("\xNN"), so a cell of at most a
          // quarter of the width in bytes cannot widen it.
          if (widths[c] < kMaxPad && 4 * cells[c].size() > widths[c]) {
            const size_t width = plain_columns[c] ? cells[c].size() : DisplayWidth(cells[c]);
            widths[c] = std::min(std::max(widths[c], width), kMaxPad);
          }
        }
      }
    }
    std::string& out = sink_.buffer();
    // A line: the indent, four cells as line.Cell gives them, the meaning's
    // line when there is one.
    const auto append_line = [&](auto& line, const std::string_view line_cells[4],
                                 std::string_view meaning) {
      line.Pad(indent);
      size_t content_end = line.size();
      for (int c = 0; c < 4; ++c) {
        if (c != 0) line.Put("  ");
        const size_t width = line.Cell(line_cells[c]);
        if (!line_cells[c].empty()) content_end = line.size();
        if (c < kPadded && width < widths[c] && (c < 3 || !meaning.empty())) {
          line.Pad(widths[c] - width);
        }
      }
      if (kMeanings && !meaning.empty()) {
        line.Put("  ");
        AppendTerminalText(out, meaning);
        content_end = line.size();
      }
      line.CutTo(content_end);
      line.Put("\n");
    };
    // The bytes a line without a meaning takes at most besides its cells:
    // the indent, the blanks between the cells, the padding, the line's end.
    size_t most_padding = indent + 3 * 2 + 1;
    for (int c = 0; c < 3; ++c) most_padding += widths[c];
    TextLine text_line(out);
    append_line(text_line, headers, kMeanings ? Tr(kMeaningHeader) : "");
    std::string line;
    size_t cursor = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      const bool caption_only = rows.Cells(r, cells) == 0;
      if (caption_only) cells[1] = cells[2] = cells[3] = {};
      const Meaning* meaning = kMeanings ? node_rows.meanings.FindFrom(r, cursor) : nullptr;
      if (meaning != nullptr) {
        line = MeaningLine(*meaning);
        append_line(text_line, cells, line);
      } else if (printable) {
        PlainLine plain(out, cells[0].size() + cells[1].size() + cells[2].size() + cells[3].size() +
                                 most_padding);
        append_line(plain, cells, {});
      } else if (!caption_only) {
        ColumnsLine columns(out, plain_columns);
        append_line(columns, cells, {});
      } else {
        append_line(text_line, cells, {});
      }
      sink_.Drain();
    }
  }

  // Beside a title: whether the node or one below it has a warning ("[!]") or
  // only notes ("[i]").
  static const char* MarkSuffix(pe::MarkLevel level) {
    switch (level) {
      case pe::MarkLevel::kWarning:
        return " [!]";
      case pe::MarkLevel::kNote:
        return " [i]";
      case pe::MarkLevel::kNone:
        break;
    }
    return "";
  }

  // Under the table, a line for each of the node's marks: "! " for a warning,
  // "i " for a note, then the name of the row it marks and its text.
  void AppendMarks(const pe::Node& node, const pe::NodeRows& rows, size_t indent) {
    std::string& out = sink_.buffer();
    for (const pe::RowMark& m : node.marks) {
      out.append(indent, ' ');
      out += m.level == pe::MarkLevel::kNote ? "i " : "! ";
      if (m.row && *m.row < rows.rows.size()) {
        AppendTerminalText(out, rows.rows.Cell(*m.row, 2));
        out += ": ";
      }
      AppendTerminalText(out, m.text);
      out += '\n';
    }
  }

  Sink& sink_;
  bool meanings_;
  // The rows of the node being printed, their memory kept for the next node's.
  pe::NodeRows& rows_;
};

void AppendLine(Sink& sink, std::string_view label, std::string_view text) {
  std::string& out = sink.buffer();
  out += label;
  AppendTerminalText(out, text);
  out += '\n';
}

}  // namespace

void AppendStructure(Sink& sink, Stream& file, const std::string& name,
                     const StructureOptions& options, const pe::Limits& limits) {
  pe::NodeRows scratch;
  AppendStructure(sink, file, name, options, limits, scratch);
}

void AppendStructure(Sink& sink, Stream& file, const std::string& name,
                     const StructureOptions& options, const pe::Limits& limits,
                     pe::NodeRows& scratch) {
  const pe::Structure structure(
      file, limits, pe::Reading::kWhole,
      options.fingerprints ? pe::Fingerprints::kRead : pe::Fingerprints::kSkip,
      pe::StringsReading{options.strings, options.min_length});
  if (options.json) {
    JsonWriter writer([&sink](std::string_view piece) { sink.Write(piece); });
    structure.WriteJson(writer, name, options.nodes);
    return;
  }
  AppendLine(sink, Tr("Файл: "), name);
  if (!structure.image().error().empty()) {
    AppendLine(sink, Tr("Ошибка: "), structure.image().error());
  }
  TreePrinter(sink, options.meanings, scratch).Print(structure.Nodes(), 0);
}

std::string UnopenedText(const OpenFileError& error) {
  std::string text = error.what();
  if (!error.reason().empty()) text += ": " + error.reason();
  return text;
}

std::string UnopenedJson(const std::string& name, const std::string& why, bool nodes) {
  // What the reader writes after "error" for a file that is not PE, every
  // part empty; the test of the unopened object holds it to the reader's keys.
  static constexpr std::string_view kNothingRead =
      R"("format":null,"machine":null,"timestamp":null,"characteristics":null,)"
      R"("image_base":null,"entry_rva":null,"subsystem":null,"dll_characteristics":null,)"
      R"("checksum":null,"size_of_image":null,"size_of_headers":null,"directories":[],)"
      R"("sections":[],"imports":[],"delay_imports":[],"bound_imports":[],"exports":null,)"
      R"("resources":[],"version":null,"relocations":null,"debug":[],"tls":null,)"
      R"("load_config":null,"format_detail":null,"chpe":null,"dynamic_relocations":null,)"
      R"("exceptions":null,"clr":null,"rich":null,"certificates":[],)"
      R"("overlay":null,"signature":null,"signatures":[],"symbols":[],"string_table":null,)"
      R"("members":null,"fingerprints":null,"strings":null,"warnings":[])";
  std::string out = "{\"file\":";
  AppendJsonString(out, name);
  // As WriteFileKeys gives them: the name's bytes where it is not UTF-8.
  if (!IsValidUtf8(name)) {
    out += ",\"file_hex\":";
    AppendJsonString(out, FileNameHex(name));
  }
  out += ",\"error\":";
  AppendJsonString(out, why);
  out += ',';
  out += kNothingRead;
  if (nodes) out += ",\"nodes\":[]";
  out += '}';
  return out;
}

namespace {

// Gives the file names in turn: those of the command line, each "-" among
// them replaced by the names read from standard input, one a line (or one
// each up to a NUL byte), as they come, so that a long list is read while the
// files before it are printed.
class FileNames {
 public:
  FileNames(const std::vector<std::string>& args, std::FILE* in, char separator)
      : args_(args), in_(in), separator_(separator) {}
  FileNames(const FileNames&) = delete;
  FileNames& operator=(const FileNames&) = delete;
  ~FileNames() { std::free(line_); }

  // The next name, or false after the last.
  bool Next(std::string& name) {
    for (;;) {
      if (reading_) {
        const ssize_t n = getdelim(&line_, &capacity_, separator_, in_);
        if (n < 0) {
          reading_ = false;
          continue;
        }
        name.assign(line_, static_cast<size_t>(n));
        if (!name.empty() && name.back() == separator_) name.pop_back();
        // An empty line names no file (a list ending in a separator, or a blank line).
        if (name.empty()) continue;
        return true;
      }
      if (next_ == args_.size()) return false;
      const std::string& arg = args_[next_++];
      if (arg == kStandardInput) {
        reading_ = true;
        continue;
      }
      name = arg;
      return true;
    }
  }

 private:
  const std::vector<std::string>& args_;
  std::FILE* in_;
  char separator_;
  size_t next_ = 0;
  bool reading_ = false;
  char* line_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace

int RunStructure(const std::vector<std::string>& files, const StructureOptions& options,
                 std::FILE* out, std::FILE* err, const pe::Limits& limits, std::FILE* names_in,
                 char names_separator) {
  const bool json = options.json;
  Sink sink(out);
  pe::NodeRows scratch;  // the rows' memory, kept from file to file
  bool unopened = false;
  FileNames names(files, names_in, names_separator);
  std::string name;
  for (size_t i = 0; names.Next(name); ++i) {
    std::unique_ptr<FileStream> file;
    std::string why;
    try {
      // Read alongside any other reader, the form of a running tarvil among them.
      file = FileStream::OpenRead(name, FileStream::Sharing::kRead);
    } catch (const OpenFileError& e) {
      why = UnopenedText(e);
    } catch (const StreamError& e) {
      why = e.what();
    }
    if (!json && i != 0) sink.buffer() += '\n';
    if (!file) {
      unopened = true;
      if (json) {
        sink.buffer() += UnopenedJson(name, why, options.nodes);
        sink.buffer() += '\n';
      } else {
        AppendLine(sink, Tr("Файл: "), name);
        AppendLine(sink, Tr("Ошибка: "), why);
      }
      // Said on err as well, in the order of the files, after what came before.
      sink.Flush();
      std::fprintf(err, "tarvil-cli: %s\n", why.c_str());
      continue;
    }
    AppendStructure(sink, *file, name, options, limits, scratch);
    if (json) sink.buffer() += '\n';
    sink.Drain();
  }
  if (!sink.Flush()) {
    std::fprintf(err, "tarvil-cli: cannot write the output\n");
    return 1;
  }
  return unopened ? 1 : 0;
}

}  // namespace tarvil::cli
