#include "pe/present/overlay.h"

#include <string>

#include "pe/decode.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe::present {

namespace {

void FillOverlay(const OverlayPart& part, NodeRows& out) {
  RowWriter w(out);
  const uint64_t offset = *part.offset();
  w.Add(offset, std::nullopt, Tr("Начало"), OffsetCell(offset),
        decode::Text(Tr("Байты за концом всего, что размещают заголовки, секции и "
                        "каталоги: загрузчик их не отображает")));
  w.Add(std::nullopt, std::nullopt, Tr("Размер"),
        HexCell(part.size()) + " (" + std::to_string(part.size()) + ")");
  std::string hex;
  std::string text;
  for (uint8_t b : part.first_bytes()) {
    if (!hex.empty()) hex += ' ';
    hex += HexCell(b, 2);
    text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
  }
  w.Add(offset, std::nullopt, Tr("Первые байты"), hex + "  " + text);
  if (const auto& table = part.certificates()) {
    w.Add(
        table->offset, std::nullopt, Tr("Таблица сертификатов"),
        Format(Tr("смещение {0}, размер {1}h"), {OffsetCell(table->offset), HexCell(table->size)}),
        decode::Text(Tr("Подпись лежит в оверлее"), "IMAGE_DIRECTORY_ENTRY_SECURITY"));
  }
  const std::string bytes_text = Tr("смещение {0}, размер {1}h");
  if (const auto& table = part.symbol_table()) {
    w.Add(table->offset, std::nullopt, Tr("Таблица символов COFF"),
          Format(bytes_text, {OffsetCell(table->offset), HexCell(table->size)}),
          decode::Text(Tr("PointerToSymbolTable и NumberOfSymbols заголовка файла")));
  }
  if (const auto& table = part.string_table()) {
    w.Add(table->offset, std::nullopt, Tr("Таблица строк COFF"),
          Format(bytes_text, {OffsetCell(table->offset), HexCell(table->size)}));
  }
}

}  // namespace

void OverlayNodes(const OverlayPart& part, std::vector<Node>& top) {
  if (!part.offset()) return;
  top.push_back({Tr("Оверлей"), std::nullopt, [&part](NodeRows& out) { FillOverlay(part, out); }});
  top.back().id = "overlay";
}

void OverlayJson(const OverlayPart& part, JsonWriter& json) {
  json.Key("overlay");
  if (!part.offset()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Member("offset", *part.offset());
  json.Member("size", part.size());
  json.EndObject();
}

}  // namespace tarvil::pe::present
