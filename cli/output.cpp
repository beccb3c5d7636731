#include "output.h"

#include <utf8proc.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>

#include "lines.h"
#include "structure.h"
#include "text/buffer.h"
#include "text/hex.h"
#include "text/tr.h"

namespace tarvil::cli {

namespace {

// Decodes the UTF-8 character at the front of text into *code; returns its
// length in bytes, or 0 when the bytes there are not a well-formed character
// (a truncated or overlong form, a surrogate or a value above U+10FFFF).
size_t DecodeUtf8(std::string_view text, char32_t* code) {
  utf8proc_int32_t value;
  const utf8proc_ssize_t length =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                       static_cast<utf8proc_ssize_t>(text.size()), &value);
  if (length <= 0) return 0;
  *code = static_cast<char32_t>(value);
  return static_cast<size_t>(length);
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The length in bytes of the run at the front of text of characters that are
// shown as they are, a column each, without a lookup: printable ASCII and the
// Cyrillic letters U+0400..U+047F (lead byte D0h or D1h), which hold no
// combining mark. Their number goes to *columns. The meanings' Russian text is
// almost all such characters.
#ifdef __SSE2__
// The run of such characters in the 16 bytes at p, whose bits below `from`
// are taken as passing (bytes before the run, which begins at a character):
// the number of leading bytes that pass, and their characters added to *count.
// A lead byte passes with the continuation byte after it, 80h..BFh, and a
// lead in the last byte does not.
unsigned SimpleWindow(const unsigned char* p, unsigned from, size_t* count) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ascii =
      _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
  const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                      _mm_set1_epi8(static_cast<char>(0xD0)));
  const __m128i next = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                      _mm_set1_epi8(static_cast<char>(0x80)));
  const auto a = static_cast<unsigned>(_mm_movemask_epi8(ascii));
  const auto l = static_cast<unsigned>(_mm_movemask_epi8(lead));
  const auto c = static_cast<unsigned>(_mm_movemask_epi8(next));
  const unsigned pairs = l & (c >> 1);
  const unsigned skipped = (1u << from) - 1;
  const unsigned pass = a | pairs | (pairs << 1) | skipped;
  const unsigned length = pass == 0xFFFF ? 16 : static_cast<unsigned>(std::countr_one(pass));
  // A character a byte, but a pair's two bytes one.
  *count += length - from;
  if (const unsigned taken = pairs & ~skipped & ((1u << length) - 1); taken != 0) {
    // The bits of taken, counted without a call (the POPCNT instruction is not
    // to be assumed).
    unsigned x = taken - ((taken >> 1) & 0x5555);
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    *count -= (x + (x >> 8)) & 0x1F;
  }
  return length;
}
#endif

size_t SimpleRun(std::string_view text, size_t* columns) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  size_t count = 0;
#ifdef __SSE2__
  if (n >= 16) {
    // Sixteen bytes a step, the last step over the last sixteen; a lead byte
    // that ends a step is taken with its continuation one at a time.
    for (;;) {
      const bool last = n - i <= 16;
      const size_t at = last ? n - 16 : i;
      const auto from = static_cast<unsigned>(i - at);
      const unsigned length = SimpleWindow(p + at, from, &count);
      i = at + length;
      if (length == 16) {
        if (last) break;
        continue;
      }
      if (!last && length == 15 && (p[i] == 0xD0 || p[i] == 0xD1) && (p[i + 1] & 0xC0) == 0x80) {
        i += 2;
        ++count;
        continue;
      }
      break;
    }
    *columns = count;
    return i;
  }
#endif
  // Eight bytes at a time while all eight are printable ASCII: a byte below
  // 20h or from 7Fh on sets bit 7 of its byte of the test (and a borrow or a
  // carry only ever follows such a byte), so the test is zero exactly then.
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    const uint64_t below = (word - kOnes * 0x20) & ~word;
    const uint64_t above = (word + kOnes) | word;
    if (((below | above) & kHighBits) != 0) break;
    i += 8;
  }
  count = i;
  while (i < n) {
    const unsigned char b = p[i];
    if (b >= 0x20 && b < 0x7F) {
      ++i;
    } else if ((b == 0xD0 || b == 0xD1) && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      i += 2;
    } else {
      break;
    }
    ++count;
  }
  *columns = count;
  return i;
}

// The columns a printable character takes, as Unicode's East Asian width and
// general category give them: 2 for wide and fullwidth characters, 0 for
// combining marks and format characters (zero-width spaces and joiners,
// directional marks), 1 for the rest.
size_t CharWidth(char32_t c) {
  return static_cast<size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)));
}

void AppendHexEscape(std::string& out, unsigned value) {
  out += "\\x";
  out += kHexDigits[(value >> 4) & 0xF];
  out += kHexDigits[value & 0xF];
}

void AppendBool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void AppendOptionalString(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    AppendJsonString(out, *text);
  } else {
    out += "null";
  }
}

// The open file whose structure a step asked for ("Структура…"), or null.
Stream* StructureToPrint(const StepOutcome& outcome, const MainWindowModel& model) {
  return outcome.structure_shown ? model.OpenStream() : nullptr;
}

}  // namespace

const char* const kMeaningHeader = TrMark("Смысл");

void Sink::Write(std::string_view text) {
  if (text.size() < kBlock) {
    buffer_ += text;
    Drain();
    return;
  }
  if (!buffer_.empty()) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

bool Sink::Flush() {
  if (!buffer_.empty()) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

void AppendJsonString(std::string& out, std::string_view text) {
  bool plain = true;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

size_t AppendTerminalText(std::string& out, std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    // A run of characters a column wide each is copied whole.
    size_t columns;
    const size_t run = SimpleRun(text.substr(i), &columns);
    if (run != 0) {
      out.append(text, i, run);
      width += columns;
      i += run;
      if (i == text.size()) break;
    }
    char32_t c;
    const size_t length = DecodeUtf8(text.substr(i), &c);
    if (length == 0) {
      AppendHexEscape(out, static_cast<unsigned char>(text[i]));
      width += 4;
      ++i;
    } else if (IsControl(c)) {
      AppendHexEscape(out, static_cast<unsigned>(c));
      width += 4;
      i += length;
    } else {
      out.append(text, i, length);
      width += CharWidth(c);
      i += length;
    }
  }
  return width;
}

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendTerminalText(out, text);
  return out;
}

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    size_t columns;
    const size_t run = SimpleRun(text.substr(i), &columns);
    width += columns;
    i += run;
    if (i == text.size()) break;
    char32_t c;
    const size_t length = DecodeUtf8(text.substr(i), &c);
    if (length == 0) {
      width += 4;  // "\xNN"
      ++i;
      continue;
    }
    width += IsControl(c) ? 4 : CharWidth(c);
    i += length;
  }
  return width;
}

// The lines are written straight into the sink rather than built as an
// nlohmann::ordered_json document and dumped: for an import listing of 100,000
// functions that document costs about fourteen times the processor time of the
// whole run. nlohmann-json still escapes every string that is not plain ASCII.
void JsonPrinter::AppendRows(const Table& rows) {
  std::string& out = sink_.buffer();
  // Cells of printable ASCII without quotes or backslashes need no escapes.
  const bool plain = rows.summary().known && rows.summary().printable_no_quotes;
  out += '[';
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r != 0) out += ',';
    out += '[';
    std::string_view cells[4];
    const int sub_count = rows.Cells(r, cells);
    if (plain) {
      // Each cell in quotes and a comma: three bytes besides its own, and the bracket.
      Room room(out, cells[0].size() + cells[1].size() + cells[2].size() + cells[3].size() + 13);
      for (int c = 0; c <= sub_count; ++c) {
        if (c != 0) room.Put(',');
        room.Put('"');
        room.Put(cells[c]);
        room.Put('"');
      }
      room.Put(']');
    } else {
      for (int c = 0; c <= sub_count; ++c) {
        if (c != 0) out += ',';
        AppendJsonString(out, cells[c]);
      }
      out += ']';
    }
    sink_.Drain();
  }
  out += ']';
}

// Few rows have a meaning, so most of a long listing's entries are a bare null.
// (Text is appended as strings here: more calls of push_back in this file made
// the compiler stop inlining it in AppendRows, which costs a listing 1%.)
void JsonPrinter::AppendMeanings(size_t row_count, const Meanings& meanings) {
  std::string& out = sink_.buffer();
  out += "[";
  size_t cursor = 0;
  for (size_t r = 0; r < row_count; ++r) {
    const Meaning* meaning = meanings.FindFrom(r, cursor);
    if (meaning == nullptr) {
      out += std::string_view(",null").substr(r == 0 ? 1 : 0);
    } else {
      if (r != 0) out += ",";
      out += "{\"text\":";
      AppendJsonString(out, meaning->text);
      out += ",\"names\":[";
      for (size_t n = 0; n < meaning->names.size(); ++n) {
        if (n != 0) out += ",";
        AppendJsonString(out, meaning->names[n]);
      }
      out += "]";
      if (meaning->is_date) {
        out += ",\"utc\":";
        AppendOptionalString(out, meaning->utc);
      }
      out += "}";
    }
    sink_.Drain();
  }
  out += "]";
}

void JsonPrinter::After(const Step& step, const StepOutcome& outcome,
                        const MainWindowModel& model) {
  std::string& out = sink_.buffer();
  out += "{\"step\":";
  AppendJsonString(out, step.text);
  out += ",\"error\":";
  AppendOptionalString(out, outcome.error);
  out += ",\"message\":";
  AppendOptionalString(out, outcome.message);
  out += ",\"visible\":";
  out += model.HexTableVisible() ? "\"lsvHex\"" : "\"lsvData\"";
  out += ",\"lsvData\":";
  AppendRows(model.DataTable());
  if (meanings_) {
    out += ",\"lsvDataMeanings\":";
    AppendMeanings(model.DataTable().size(), model.DataMeanings());
  }
  out += ",\"lsvHex\":";
  AppendRows(model.HexTable());
  out += ",\"labSize\":";
  AppendJsonString(out, model.SizeLabel());
  out += ",\"edtAddr\":";
  AppendJsonString(out, model.dump_address);
  out += ",\"edtFileName\":";
  AppendJsonString(out, model.FileName());
  out += ",\"enabled\":{";
  for (const ButtonRow& button : kButtons) {
    if (&button != &kButtons[0]) out += ',';
    out += '"';
    out += button.name;
    out += "\":";
    AppendBool(out, model.Enabled(button.button));
  }
  out += "},\"position\":";
  if (const std::optional<int64_t> position = model.FilePosition()) {
    out += std::to_string(*position);
  } else {
    out += "null";
  }
  const SaveDialogModel& dialog = model.save_dialog();
  out += ",\"save\":{\"beg\":";
  AppendJsonString(out, dialog.start_text);
  out += ",\"end\":";
  AppendJsonString(out, dialog.end_text);
  out += ",\"file\":";
  AppendJsonString(out, dialog.file_name);
  out += ",\"format\":";
  out += dialog.format == ExportFormat::kBin ? "\"bin\"" : "\"csv\"";
  out += ",\"style\":";
  out += dialog.style == CsvStyle::kSuffixH ? "\"h\"" : "\"0x\"";
  out += '}';
  if (Stream* file = StructureToPrint(outcome, model)) {
    out += ",\"structure\":";
    AppendStructure(sink_, *file, model.FileName(), structure_);
  }
  sink_.buffer() += "}\n";
  sink_.Drain();
}

void HumanPrinter::Before(const MainWindowModel& model) {
  data_revision_ = model.DataRevision();
  hex_revision_ = model.HexRevision();
  size_label_ = model.SizeLabel();
  dump_address_ = model.dump_address;
  file_name_ = model.FileName();
}

template <bool kMeanings>
void HumanPrinter::AppendTable(const std::array<const char*, 4>& headers, const Table& rows,
                               const Meanings* meanings) {
  // The columns but the last are as wide as their widest cell, up to
  // kMaxPadWidth; a wider cell runs on and pushes only its own line's next
  // cells to the right. Caption-only rows have nothing to their right and do
  // not widen the first column. With meanings, the value column is padded as
  // well and the meanings' lines follow it; a caption-only row with a meaning
  // has its line there too, after empty cells.
  constexpr int kPadded = kMeanings ? 4 : 3;
  // The headers in the user's language, looked up once for the table.
  const std::string_view header_cells[4] = {Tr(headers[0]), Tr(headers[1]), Tr(headers[2]),
                                            Tr(headers[3])};
  size_t widths[kPadded];
  for (int c = 0; c < kPadded; ++c) {
    widths[c] = std::min(DisplayWidth(header_cells[c]), kMaxPadWidth);
  }
  // Printable ASCII is shown as it is, a column a byte: then the table's
  // summary gives the widths, and the cells are copied without a look.
  const Table::Summary& summary = rows.summary();
  const bool printable = summary.known && summary.printable;
  std::string_view cells[4];
  if (printable) {
    for (int c = 0; c < kPadded; ++c) {
      widths[c] = std::min(std::max(widths[c], summary.longest[c]), kMaxPadWidth);
    }
  } else {
    for (size_t r = 0; r < rows.size(); ++r) {
      if (rows.Cells(r, cells) == 0) continue;
      for (int c = 0; c < kPadded; ++c) {
        if (widths[c] < kMaxPadWidth && 4 * cells[c].size() > widths[c]) {
          // A byte takes at most four columns ("\xNN"), so a cell of at most a
          // quarter of the width in bytes cannot widen it.
          widths[c] = std::min(std::max(widths[c], DisplayWidth(cells[c])), kMaxPadWidth);
        }
      }
    }
  }
  std::string& out = sink_.buffer();
  // A line of four cells, then the meaning's line when there is one, written
  // by line: the cells as line.Cell gives them (the headers' always made safe).
  const auto append_line = [&](auto& line, const std::string_view cells[4],
                               std::string_view meaning) {
    size_t content_end = line.size();
    for (int c = 0; c < 4; ++c) {
      if (c != 0) line.Put("  ");
      const size_t width = line.Cell(cells[c]);
      if (!cells[c].empty()) content_end = line.size();
      // The value column is padded only for a meaning after it.
      if (c < kPadded && width < widths[c] && (c < 3 || !meaning.empty())) {
        line.Pad(widths[c] - width);
      }
    }
    if constexpr (kMeanings) {
      if (!meaning.empty()) {
        line.Put("  ");
        AppendTerminalText(out, meaning);
        content_end = line.size();
      }
    }
    line.CutTo(content_end);  // no padding at the end of the line
    line.Put("\n");
  };
  // The bytes a line of plain cells takes at most: its cells, the blanks
  // between them, the padding and the end of the line.
  size_t most_padding = 3 * 2 + 1;
  for (int c = 0; c < 3; ++c) most_padding += widths[c];
  TextLine text_line(out);
  append_line(text_line, header_cells, kMeanings ? Tr(kMeaningHeader) : "");
  std::string line;  // the meaning's line of the current row
  size_t cursor = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool caption_only = rows.Cells(r, cells) == 0;
    const Meaning* meaning = kMeanings ? meanings->FindFrom(r, cursor) : nullptr;
    if (meaning == nullptr) {
      if (caption_only) {
        AppendTerminalText(out, cells[0]);
        out += "\n";
      } else if (printable) {
        PlainLine plain(out, cells[0].size() + cells[1].size() + cells[2].size() + cells[3].size() +
                                 most_padding);
        append_line(plain, cells, {});
      } else {
        append_line(text_line, cells, {});
      }
    } else {
      // A printable cell is made safe as it is: the line is the same.
      line = MeaningLine(*meaning);
      if (caption_only) cells[1] = cells[2] = cells[3] = {};
      append_line(text_line, cells, line);
    }
    sink_.Drain();
  }
}

void HumanPrinter::AppendLine(std::string_view label, std::string_view text) {
  std::string& out = sink_.buffer();
  out += label;
  AppendTerminalText(out, text);
  out += '\n';
}

void HumanPrinter::After(const Step& step, const StepOutcome& outcome,
                         const MainWindowModel& model) {
  AppendLine("> ", step.text);
  if (model.DataRevision() != data_revision_) {
    if (meanings_) {
      AppendTable<true>(kDataHeaders, model.DataTable(), &model.DataMeanings());
    } else {
      AppendTable<false>(kDataHeaders, model.DataTable(), nullptr);
    }
  }
  if (model.HexRevision() != hex_revision_) {
    AppendTable<false>(kHexHeaders, model.HexTable(), nullptr);
  }
  if (model.SizeLabel() != size_label_) AppendLine("", model.SizeLabel());
  if (model.dump_address != dump_address_) AppendLine(Tr("Адрес: "), model.dump_address);
  if (model.FileName() != file_name_) AppendLine(Tr("Файл: "), model.FileName());
  if (outcome.error) AppendLine(Tr("Ошибка: "), *outcome.error);
  if (outcome.message) {
    // A message of several boxes keeps one box per line.
    std::string_view rest = *outcome.message;
    const char* const label = Tr("Сообщение: ");
    for (;;) {
      const size_t nl = rest.find('\n');
      AppendLine(label, rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  if (Stream* file = StructureToPrint(outcome, model)) {
    AppendStructure(sink_, *file, model.FileName(), structure_);
  }
  sink_.Drain();
}

}  // namespace tarvil::cli
