#include "pe/present/fingerprints.h"

#include <cstdio>
#include <string>

#include "pe/decode.h"
#include "text/format.h"

namespace tarvil::pe::present {

namespace {

// The texts of the node's rows, read through Tr once a fill.
struct Texts {
  const char* whole_file = Tr("Хеш всего файла");
  const char* no_imports = Tr("нет");
  const char* imphash =
      Tr("MD5 списка «dll.функция» импорта, как у pefile: одинаков у собранных из одного кода");
  const char* imphash_none = Tr("Импорта нет");
  const char* stored_name = Tr("CheckSum (в заголовке)");
  const char* stored_none = Tr(
      "Не записана: загрузчик проверяет её лишь у драйверов и DLL, грузимых при загрузке системы");
  const char* stored = Tr("Записана компоновщиком или подписывающим");
  const char* computed_name = Tr("CheckSum (вычисленная)");
  const char* computed_same = Tr("Совпадает с записанной");
  const char* computed_zero = Tr("Записанная равна 0");
  const char* computed_other = Tr("Не совпадает с записанной: файл менялся после компоновки");
  const char* section_name = Tr("Энтропия {0}: {1}");
  const char* overlay_name = Tr("Энтропия оверлея");
  const char* bits = Tr("{0} бит/байт");
  const char* empty = Tr("В файле нет байтов: энтропия 0");
  const char* high = Tr("Близко к 8: данные сжаты или зашифрованы (упаковщик?)");
  const char* low = Tr("Почти одни и те же байты (заполнитель, нули)");
};

std::string EntropyCell(const Texts& t, double e) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", e);
  return Format(t.bits, {text});
}

std::optional<Meaning> EntropyMeaning(const Texts& t, double e, uint64_t bytes) {
  if (bytes == 0) return decode::Text(t.empty);
  if (e >= 7.0) return decode::Text(t.high);
  if (e < 1.0) return decode::Text(t.low);
  return std::nullopt;
}

void FillFingerprints(const FingerprintsPart& part, NodeRows& out) {
  RowWriter w(out);
  if (!part.problems().empty()) {
    for (const Problem& p : part.problems()) w.AddProblem(p);
    return;
  }
  const Texts t;
  w.Add(std::nullopt, std::nullopt, "MD5", part.md5(), decode::Text(t.whole_file));
  w.Add(std::nullopt, std::nullopt, "SHA-1", part.sha1(), decode::Text(t.whole_file));
  w.Add(std::nullopt, std::nullopt, "SHA-256", part.sha256(), decode::Text(t.whole_file));
  if (!part.pe()) return;
  const std::optional<std::string>& imphash = part.imphash();
  w.Add(std::nullopt, std::nullopt, "Imphash", imphash ? *imphash : std::string(t.no_imports),
        decode::Text(imphash ? t.imphash : t.imphash_none));
  const uint32_t stored = part.stored_checksum();
  w.Add(part.checksum_offset(), std::nullopt, t.stored_name, HexCell(stored, 8),
        decode::Text(stored == 0 ? t.stored_none : t.stored));
  if (const std::optional<uint32_t> computed = part.computed_checksum()) {
    w.Add(std::nullopt, std::nullopt, t.computed_name, HexCell(*computed, 8),
          decode::Text(*computed == stored ? t.computed_same
                       : stored == 0       ? t.computed_zero
                                           : t.computed_other));
  }
  const std::vector<EntropySection>& sections = part.entropy_sections();
  const std::vector<double>& entropy = part.section_entropy();
  for (size_t i = 0; i < sections.size() && i < entropy.size(); ++i) {
    const EntropySection& s = sections[i];
    // Named as the section table names it: "/4 (.debug_aranges)".
    std::string name = NameCell(s.name);
    if (s.long_name) name += " (" + NameCell(*s.long_name) + ")";
    w.Add(s.offset, s.rva, Format(t.section_name, {std::to_string(i + 1), name}),
          EntropyCell(t, entropy[i]), EntropyMeaning(t, entropy[i], s.size));
  }
  if (part.section_count() > entropy.size()) w.AddLeftOut(part.section_count() - entropy.size());
  if (part.overlay_offset() && part.overlay_entropy()) {
    w.Add(*part.overlay_offset(), std::nullopt, t.overlay_name,
          EntropyCell(t, *part.overlay_entropy()), EntropyMeaning(t, *part.overlay_entropy(), 1));
  }
}

}  // namespace

void FingerprintsNodes(const FingerprintsPart& part, std::vector<Node>& top) {
  if (!part.read()) return;
  top.push_back({Tr(kFingerprintsTitle), std::nullopt,
                 [&part](NodeRows& out) { FillFingerprints(part, out); }});
  top.back().id = kFingerprintsId;
  for (const Problem& p : part.problems()) top.back().problems.push_back(&p);
}

void FingerprintsJson(const FingerprintsPart& part, JsonWriter& json) {
  json.Key("fingerprints");
  if (!part.read()) {
    json.Null();
    return;
  }
  auto text = [&json](std::string_view key, const std::string& value) {
    json.Key(key);
    if (value.empty()) {
      json.Null();
    } else {
      json.String(value);
    }
  };
  json.BeginObject();
  text("md5", part.md5());
  text("sha1", part.sha1());
  text("sha256", part.sha256());
  json.MemberText("imphash", part.imphash());
  json.Member("checksum_computed", part.computed_checksum()
                                       ? std::optional<uint64_t>(*part.computed_checksum())
                                       : std::nullopt);
  json.Key("overlay_entropy");
  if (part.overlay_entropy()) {
    json.Double(*part.overlay_entropy());
  } else {
    json.Null();
  }
  json.EndObject();
}

}  // namespace tarvil::pe::present
