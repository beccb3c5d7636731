#include "pe/present/clr.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "pe/decode.h"
#include "pe/present/clr_metadata.h"
#include "text/format.h"
#include "text/tr.h"

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::clr;
namespace M = layout::metadata_root;
namespace T = layout::metadata_tail;

Meaning ClrFlagsMeaning(uint32_t flags) {
  struct Bit {
    uint32_t bit;
    const char* name;
    const char* text;
  };
  static constexpr Bit kBits[] = {
      {C::kIlOnly, "COMIMAGE_FLAGS_ILONLY", TrMark("только код IL")},
      {C::k32BitRequired, "COMIMAGE_FLAGS_32BITREQUIRED", TrMark("только в 32-битном процессе")},
      {C::kIlLibrary, "COMIMAGE_FLAGS_IL_LIBRARY", TrMark("библиотека IL")},
      {C::kStrongNameSigned, "COMIMAGE_FLAGS_STRONGNAMESIGNED", TrMark("подписана строгим именем")},
      {C::kNativeEntryPoint, "COMIMAGE_FLAGS_NATIVE_ENTRYPOINT",
       TrMark("точка входа в машинном коде")},
      {C::kTrackDebugData, "COMIMAGE_FLAGS_TRACKDEBUGDATA",
       TrMark("отслеживать отладочные данные")},
      {C::k32BitPreferred, "COMIMAGE_FLAGS_32BITPREFERRED", TrMark("лучше в 32-битном процессе")},
  };
  Meaning m;
  uint32_t known = 0;
  for (const Bit& b : kBits) {
    known |= b.bit;
    if ((flags & b.bit) == 0) continue;
    if (!m.text.empty()) m.text += ", ";
    m.text += Tr(b.text);
    m.names.emplace_back(b.name);
  }
  if ((flags & ~known) != 0) {
    if (!m.text.empty()) m.text += ", ";
    m.text += Format(Tr("неизвестные биты {0}h"), {HexCell(flags & ~known, 8)});
  }
  if (m.text.empty()) m.text = Tr("Флагов нет");
  return m;
}

namespace present {

namespace {

uint32_t Value(const uint8_t* record, uint32_t offset, uint32_t width) {
  return static_cast<uint32_t>(LeValue(record + offset, width));
}

Meaning EntryPointMeaning(uint32_t flags, uint32_t value) {
  if (value == 0) return decode::Text(Tr("Точки входа нет"));
  if ((flags & C::kNativeEntryPoint) != 0) {
    return decode::Text(Tr("RVA точки входа в машинном коде"));
  }
  const uint32_t table = value >> 24;
  const char* name = table == 0x06 ? "MethodDef" : (table == 0x26 ? "File" : "?");
  return decode::Text(Format(Tr("Маркер метаданных: таблица {0}h ({1}), строка {2}"),
                             {HexCell(table, 2), name, std::to_string(value & 0xFFFFFF)}));
}

// The texts of the streams' meanings, read once a node.
class StreamTexts {
 public:
  StreamTexts() {
    for (size_t i = 0; i < std::size(kKnown); ++i) known_[i] = Tr(kKnown[i].text);
  }

  Meaning Of(const MetadataStream& s, uint32_t root_rva) const {
    std::string_view what = stream_;
    for (size_t i = 0; i < std::size(kKnown); ++i) {
      if (s.name == kKnown[i].name) what = known_[i];
    }
    return decode::Text(
        Format(pattern_, {what, HexCell(uint64_t{root_rva} + s.offset), std::to_string(s.size)}));
  }

 private:
  struct Known {
    const char* name;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {"#~", TrMark("Таблицы метаданных (сжатые)")},
      {"#-", TrMark("Таблицы метаданных (несжатые)")},
      {"#Strings", TrMark("Имена, строки UTF-8")},
      {"#US", TrMark("Строки программы, UTF-16")},
      {"#GUID", TrMark("GUID")},
      {"#Blob", TrMark("Двоичные данные: подписи, значения")},
      {"#Pdb", TrMark("Отладочные данные Portable PDB")},
  };
  const char* known_[std::size(kKnown)] = {};
  const char* stream_ = Tr("Поток");
  const char* pattern_ = Tr("{0}; RVA {1}h, {2} байт");
};

void FillHeader(const ClrPart& part, NodeRows& out) {
  RowWriter w(out);
  const uint8_t* header = part.header().data();
  const uint32_t flags = part.flags();
  const uint32_t rva = part.rva();
  for (const L::Field& f : C::kFields) {
    if (f.offset + f.width > part.header_read()) break;
    const uint32_t v = Value(header, f.offset, f.width);
    std::optional<Meaning> m;
    if (f.offset == C::cb) {
      m = decode::Text(Format(Tr("Размер заголовка: {0} байт"), {std::to_string(v)}));
    } else if (f.offset == C::MajorRuntimeVersion) {
      m = decode::Text(Format(Tr("Версия среды CLR: {0}.{1}"),
                              {std::to_string(v), std::to_string(part.runtime_minor())}));
    } else if (f.offset == C::Flags) {
      m = ClrFlagsMeaning(v);
    } else if (f.offset == C::EntryPointToken) {
      m = EntryPointMeaning(flags, v);
    }
    w.Add(part.OffsetOf(rva + f.offset), rva + f.offset, f.name, FieldValue(f, header),
          std::move(m));
  }
  if (part.problem()) w.AddProblem(*part.problem());
}

void FillMetadata(const ClrPart& part, NodeRows& out) {
  RowWriter w(out);
  const uint32_t root_rva = part.root_rva();
  if (part.has_root()) {
    const uint8_t* root = part.root().data();
    for (const L::Field& f : M::kFields) {
      std::optional<Meaning> m;
      if (f.offset == M::Signature) {
        m = decode::Text(Value(root, M::Signature, 4) == M::kSignatureValue
                             ? Tr("«BSJB»: корень метаданных")
                             : Tr("Не «BSJB» (424A5342h)"));
      } else if (f.offset == M::Length) {
        m = decode::Text(Format(Tr("Длина строки версии с дополнением: {0} байт"),
                                {std::to_string(Value(root, M::Length, 4))}));
      }
      w.Add(part.OffsetOf(root_rva + f.offset), root_rva + f.offset, f.name, FieldValue(f, root),
            std::move(m));
    }
  }
  if (part.metadata_version()) {
    w.Add(part.OffsetOf(root_rva + M::kSize), root_rva + M::kSize, "Version",
          NameCell(*part.metadata_version()),
          decode::Text(Tr("Версия среды, для которой собраны метаданные")));
  }
  if (part.has_tail()) {
    w.AddFields(T::kFields, part.tail(), part.OffsetOf(part.tail_rva()), part.tail_rva());
  }
  const StreamTexts texts;
  const std::string value_text = Tr("смещение {0}, размер {1}");
  for (const MetadataStream& s : part.streams()) {
    w.Add(part.OffsetOf(s.header_rva), s.header_rva, NameCell(s.name),
          Format(value_text, {HexCell(s.offset, 8), HexCell(s.size, 8)}), texts.Of(s, root_rva));
  }
  if (part.streams_left_out() > 0) w.AddLeftOut(part.streams_left_out());
  for (const Problem& p : part.metadata_problems()) w.AddProblem(p);
}

}  // namespace

void ClrNodes(const ClrPart& part, std::vector<Node>& top) {
  if (!part.present()) return;
  Node header{Tr("Заголовок CLR"), std::nullopt, [&part](NodeRows& out) { FillHeader(part, out); }};
  if (part.problem()) header.problems.push_back(&*part.problem());
  if (part.has_header()) {
    const std::optional<uint32_t> streams = part.streams_declared();
    header.children.push_back({Tr("Метаданные"),
                               streams ? std::optional<uint64_t>(*streams) : std::nullopt,
                               [&part](NodeRows& out) { FillMetadata(part, out); }});
    for (const Problem& p : part.metadata_problems()) {
      header.children.back().problems.push_back(&p);
    }
    ClrMetadataNodes(part.tables(), header.children.back());
  }
  top.push_back(std::move(header));
  top.back().id = "clr";
}

void ClrJson(const ClrPart& part, JsonWriter& json) {
  json.Key("clr");
  if (!part.present() || !part.has_header()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("runtime");
  json.String(std::to_string(part.runtime_major()) + "." + std::to_string(part.runtime_minor()));
  json.Member("flags", part.flags());
  json.Key("metadata_version");
  if (part.metadata_version()) {
    json.String(NameCell(*part.metadata_version()));
  } else {
    json.Null();
  }
  ClrMetadataJson(part.tables(), json);
  json.EndObject();
}

}  // namespace present
}  // namespace tarvil::pe
