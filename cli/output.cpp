#include "output.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tarvil::cli {

namespace {

// Decodes the UTF-8 character at text[i] into *code; returns its length in
// bytes, or 0 when the bytes there are not a well-formed character.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t* code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // no overlong forms
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  char32_t c = b0 & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  *code = c;
  return length;
}

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Printable ASCII only: shown byte for byte, one column each.
bool IsPlainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b >= 0x20 && b < 0x7F;
  });
}

struct Range {
  char32_t first, last;
};

// Characters that take no column of their own: combining marks, zero-width
// spaces and joiners, directional marks, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A},   {0x07A6, 0x07B0}, {0x0900, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D},   {0x0951, 0x0957}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF},   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0001, 0xE007F},
    {0xE0100, 0xE01EF},
};

// East Asian wide and fullwidth characters, two columns each.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x2614, 0x2615},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
  const Range* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                     [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(ranges) && c <= (it - 1)->last;
}

size_t CharWidth(char32_t c) {
  if (InRanges(kZeroWidth, c)) return 0;
  if (InRanges(kWide, c)) return 2;
  return 1;
}

void AppendHexEscape(std::string& out, unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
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

}  // namespace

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
  if (IsPlainAscii(text)) {
    out += text;
    return text.size();
  }
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const size_t length = DecodeUtf8(text, i, &c);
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
  if (IsPlainAscii(text)) return text.size();
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const size_t length = DecodeUtf8(text, i, &c);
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

void JsonPrinter::AppendRows(const Table& rows) {
  std::string& out = sink_.buffer();
  out += '[';
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r != 0) out += ',';
    out += '[';
    std::string_view cells[4];
    const int sub_count = rows.Cells(r, cells);
    AppendJsonString(out, cells[0]);
    for (int c = 1; c <= sub_count; ++c) {
      out += ',';
      AppendJsonString(out, cells[c]);
    }
    out += ']';
    sink_.Drain();
  }
  out += ']';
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
  out += "}}\n";
  sink_.Drain();
}

void HumanPrinter::Before(const MainWindowModel& model) {
  data_revision_ = model.DataRevision();
  hex_revision_ = model.HexRevision();
  size_label_ = model.SizeLabel();
  dump_address_ = model.dump_address;
  file_name_ = model.FileName();
}

void HumanPrinter::AppendTable(const std::array<const char*, 4>& headers, const Table& rows) {
  // The first three columns are as wide as their widest cell, up to
  // kMaxPadWidth; a wider cell runs on and pushes only its own line's next
  // cells to the right. Caption-only rows have nothing to their right and do
  // not widen the first column.
  size_t widths[3];
  for (int c = 0; c < 3; ++c) widths[c] = std::min(DisplayWidth(headers[c]), kMaxPadWidth);
  std::string_view cells[4];
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows.Cells(r, cells) == 0) continue;
    for (int c = 0; c < 3; ++c) {
      if (widths[c] < kMaxPadWidth && 4 * cells[c].size() > widths[c]) {
        // A byte takes at most four columns ("\xNN"), so a cell of at most a
        // quarter of the width in bytes cannot widen it.
        widths[c] = std::min(std::max(widths[c], DisplayWidth(cells[c])), kMaxPadWidth);
      }
    }
  }
  std::string& out = sink_.buffer();
  const auto append_line = [&](const std::string_view cells[4], bool caption_only) {
    if (caption_only) {
      AppendTerminalText(out, cells[0]);
      out += '\n';
      return;
    }
    size_t content_end = out.size();
    for (int c = 0; c < 4; ++c) {
      if (c != 0) out += "  ";
      const size_t width = AppendTerminalText(out, cells[c]);
      if (!cells[c].empty()) content_end = out.size();
      if (c < 3 && width < widths[c]) out.append(widths[c] - width, ' ');
    }
    out.resize(content_end);  // no padding at the end of the line
    out += '\n';
  };
  const std::string_view header_cells[4] = {headers[0], headers[1], headers[2], headers[3]};
  append_line(header_cells, false);
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool caption_only = rows.Cells(r, cells) == 0;
    append_line(cells, caption_only);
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
  if (model.DataRevision() != data_revision_) AppendTable(kDataHeaders, model.DataTable());
  if (model.HexRevision() != hex_revision_) AppendTable(kHexHeaders, model.HexTable());
  if (model.SizeLabel() != size_label_) AppendLine("", model.SizeLabel());
  if (model.dump_address != dump_address_) AppendLine("Адрес: ", model.dump_address);
  if (model.FileName() != file_name_) AppendLine("Файл: ", model.FileName());
  if (outcome.error) AppendLine("Ошибка: ", *outcome.error);
  if (outcome.message) {
    // A message of several boxes keeps one box per line.
    std::string_view rest = *outcome.message;
    for (;;) {
      const size_t nl = rest.find('\n');
      AppendLine("Сообщение: ", rest.substr(0, nl));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  sink_.Drain();
}

}  // namespace tarvil::cli
