#include "pe/parts/clr.h"

#include <algorithm>
#include <cstring>

#include "pe/decode.h"

namespace tarvil::pe {

namespace L = layout;
namespace C = layout::clr;
namespace M = layout::metadata_root;
namespace T = layout::metadata_tail;
namespace S = layout::stream_header;

Meaning ClrFlagsMeaning(uint32_t flags) {
  struct Bit {
    uint32_t bit;
    const char* name;
    const char* text;
  };
  static constexpr Bit kBits[] = {
      {C::kIlOnly, "COMIMAGE_FLAGS_ILONLY", "только код IL"},
      {C::k32BitRequired, "COMIMAGE_FLAGS_32BITREQUIRED", "только в 32-битном процессе"},
      {C::kIlLibrary, "COMIMAGE_FLAGS_IL_LIBRARY", "библиотека IL"},
      {C::kStrongNameSigned, "COMIMAGE_FLAGS_STRONGNAMESIGNED", "подписана строгим именем"},
      {C::kNativeEntryPoint, "COMIMAGE_FLAGS_NATIVE_ENTRYPOINT", "точка входа в машинном коде"},
      {C::kTrackDebugData, "COMIMAGE_FLAGS_TRACKDEBUGDATA", "отслеживать отладочные данные"},
      {C::k32BitPreferred, "COMIMAGE_FLAGS_32BITPREFERRED", "лучше в 32-битном процессе"},
  };
  Meaning m;
  uint32_t known = 0;
  for (const Bit& b : kBits) {
    known |= b.bit;
    if ((flags & b.bit) == 0) continue;
    if (!m.text.empty()) m.text += ", ";
    m.text += b.text;
    m.names.emplace_back(b.name);
  }
  if ((flags & ~known) != 0) {
    if (!m.text.empty()) m.text += ", ";
    m.text += "неизвестные биты " + HexCell(flags & ~known, 8) + "h";
  }
  if (m.text.empty()) m.text = "Флагов нет";
  return m;
}

namespace {

uint32_t Value(const uint8_t* record, uint32_t offset, uint32_t width) {
  return static_cast<uint32_t>(LeValue(record + offset, width));
}

Meaning EntryPointMeaning(uint32_t flags, uint32_t value) {
  if (value == 0) return decode::Text("Точки входа нет");
  if ((flags & C::kNativeEntryPoint) != 0) return decode::Text("RVA точки входа в машинном коде");
  const uint32_t table = value >> 24;
  const char* name = table == 0x06 ? "MethodDef" : (table == 0x26 ? "File" : "?");
  return decode::Text("Маркер метаданных: таблица " + HexCell(table, 2) + "h (" + name +
                      "), строка " + std::to_string(value & 0xFFFFFF));
}

Meaning StreamMeaning(const MetadataStream& s, uint32_t root_rva) {
  struct Known {
    const char* name;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {"#~", "Таблицы метаданных (сжатые)"},
      {"#-", "Таблицы метаданных (несжатые)"},
      {"#Strings", "Имена, строки UTF-8"},
      {"#US", "Строки программы, UTF-16"},
      {"#GUID", "GUID"},
      {"#Blob", "Двоичные данные: подписи, значения"},
      {"#Pdb", "Отладочные данные Portable PDB"},
  };
  std::string text = "Поток";
  for (const Known& k : kKnown) {
    if (s.name == k.name) text = k.text;
  }
  text +=
      "; RVA " + HexCell(uint64_t{root_rva} + s.offset) + "h, " + std::to_string(s.size) + " байт";
  return decode::Text(std::move(text));
}

}  // namespace

uint32_t ClrPart::flags() const {
  return Value(header_.data(), C::Flags, 4);
}

void ClrPart::Read(const Image& image) {
  image_ = &image;
  const std::optional<Directory> dir = image.directory(L::data_directory::kComDescriptor);
  if (!dir) return;
  present_ = true;
  rva_ = dir->rva;
  header_read_ = image.ReadRva(rva_, header_.data(), header_.size());
  if (header_read_ == 0) {
    problem_ = "RVA " + HexCell(rva_) + "h не отображается в образ";
    return;
  }
  if (header_read_ < header_.size()) {
    problem_ = "Заголовок обрезан: отображено " + std::to_string(header_read_) + " байт из " +
               std::to_string(C::kSize);
    return;
  }
  ReadMetadata(image);
}

// The metadata root: "BSJB", the versions, the version string of Length bytes,
// then the flags and the stream headers, each 8 bytes and a name padded to 4.
void ClrPart::ReadMetadata(const Image& image) {
  root_rva_ = Value(header_.data(), C::MetaData, 4);
  if (root_rva_ == 0) {
    metadata_problem_ = "Метаданных нет: MetaData.VirtualAddress = 0";
    return;
  }
  if (!image.OffsetOf(root_rva_)) {
    metadata_problem_ = "Метаданные (RVA " + HexCell(root_rva_) + "h) лежат вне файла";
    return;
  }
  if (image.ReadRva(root_rva_, root_.data(), root_.size()) < root_.size()) {
    metadata_problem_ = "Корень метаданных обрезан концом отображения";
    return;
  }
  has_root_ = true;
  if (Value(root_.data(), M::Signature, 4) != M::kSignatureValue) {
    metadata_problem_ = "Нет сигнатуры BSJB (424A5342h)";
    return;
  }
  const uint32_t length = Value(root_.data(), M::Length, 4);
  const auto shown = std::min<size_t>(length, image.limits().name_bytes);
  std::string version(shown, '\0');
  const size_t got = image.ReadRva(root_rva_ + M::kSize, version.data(), shown);
  version.resize(std::min(got, version.find('\0')));
  version_ = std::move(version);
  if (got < shown) {
    metadata_problem_ = "Строка версии обрезана концом отображения";
    return;
  }
  const uint64_t tail = uint64_t{root_rva_} + M::kSize + length;
  if (tail + T::kSize > UINT32_MAX) {
    metadata_problem_ = "Length " + HexCell(length) + "h уводит за предел адресов";
    return;
  }
  tail_rva_ = static_cast<uint32_t>(tail);
  if (image.ReadRva(tail_rva_, tail_.data(), tail_.size()) < tail_.size()) {
    metadata_problem_ = "Флаги и число потоков за концом отображения";
    return;
  }
  has_tail_ = true;
  const uint32_t count = Value(tail_.data(), T::Streams, 2);
  uint64_t at = uint64_t{tail_rva_} + T::kSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (i >= image.limits().metadata_streams) {
      streams_left_out_ = count - i;
      break;
    }
    uint8_t h[S::kSize + S::kNameMax];
    const size_t read =
        at <= UINT32_MAX ? image.ReadRva(static_cast<uint32_t>(at), h, sizeof h) : 0;
    const std::string which = "Заголовок потока " + std::to_string(i + 1);
    if (read < S::kSize) {
      metadata_problem_ = which + " за концом отображения";
      break;
    }
    const size_t name_room = std::min<size_t>(read - S::kSize, S::kNameMax);
    const auto* name = h + S::Name;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(name, 0, name_room));
    if (nul == nullptr) {
      metadata_problem_ = which + ": имя без NUL в " + std::to_string(S::kNameMax) + " байтах";
      break;
    }
    MetadataStream s;
    s.header_rva = static_cast<uint32_t>(at);
    s.offset = Value(h, S::Offset, 4);
    s.size = Value(h, S::Size, 4);
    s.name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(nul - name));
    at += S::kSize + AlignUp(s.name.size() + 1, 4);
    streams_.push_back(std::move(s));
  }
}

uint32_t ClrPart::metadata_size() const {
  return Value(header_.data(), C::MetaDataSize, 4);
}

void ClrPart::AddNodes(std::vector<Node>& top) const {
  if (!present_) return;
  const Image& image = *image_;
  Node header{
      "Заголовок CLR", std::nullopt, [this, &image](NodeRows& out) {
        RowWriter w(out);
        const uint32_t flags = this->flags();
        for (const L::Field& f : C::kFields) {
          if (f.offset + f.width > header_read_) break;
          const uint32_t v = Value(header_.data(), f.offset, f.width);
          std::optional<Meaning> m;
          if (f.offset == C::cb) {
            m = decode::Text("Размер заголовка: " + std::to_string(v) + " байт");
          } else if (f.offset == C::MajorRuntimeVersion) {
            m = decode::Text("Версия среды CLR: " + std::to_string(v) + "." +
                             std::to_string(Value(header_.data(), C::MinorRuntimeVersion, 2)));
          } else if (f.offset == C::Flags) {
            m = ClrFlagsMeaning(v);
          } else if (f.offset == C::EntryPointToken) {
            m = EntryPointMeaning(flags, v);
          }
          w.Add(image.OffsetOf(rva_ + f.offset), rva_ + f.offset, f.name,
                FieldValue(f, header_.data()), std::move(m));
        }
        if (!problem_.empty()) w.AddProblem(problem_);
      }};
  if (has_header()) {
    header.children.push_back(
        {"Метаданные",
         has_tail_ ? std::optional<uint64_t>(Value(tail_.data(), T::Streams, 2)) : std::nullopt,
         [this, &image](NodeRows& out) {
           RowWriter w(out);
           if (has_root_) {
             for (const L::Field& f : M::kFields) {
               std::optional<Meaning> m;
               if (f.offset == M::Signature) {
                 m = decode::Text(Value(root_.data(), M::Signature, 4) == M::kSignatureValue
                                      ? "«BSJB»: корень метаданных"
                                      : "Не «BSJB» (424A5342h)");
               } else if (f.offset == M::Length) {
                 m = decode::Text("Длина строки версии с дополнением: " +
                                  std::to_string(Value(root_.data(), M::Length, 4)) + " байт");
               }
               w.Add(image.OffsetOf(root_rva_ + f.offset), root_rva_ + f.offset, f.name,
                     FieldValue(f, root_.data()), std::move(m));
             }
           }
           if (version_) {
             w.Add(image.OffsetOf(root_rva_ + M::kSize), root_rva_ + M::kSize, "Version",
                   NameCell(*version_),
                   decode::Text("Версия среды, для которой собраны метаданные"));
           }
           if (has_tail_) {
             w.AddFields(T::kFields, tail_, image.OffsetOf(tail_rva_), tail_rva_);
           }
           for (const MetadataStream& s : streams_) {
             w.Add(image.OffsetOf(s.header_rva), s.header_rva, NameCell(s.name),
                   "смещение " + HexCell(s.offset, 8) + ", размер " + HexCell(s.size, 8),
                   StreamMeaning(s, root_rva_));
           }
           if (streams_left_out_ > 0) w.AddLeftOut(streams_left_out_);
           if (!metadata_problem_.empty()) w.AddProblem(metadata_problem_);
         }});
  }
  top.push_back(std::move(header));
  top.back().id = "clr";
}

void ClrPart::WriteJson(JsonWriter& json) const {
  json.Key("clr");
  if (!present_ || !has_header()) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("runtime");
  json.String(std::to_string(Value(header_.data(), C::MajorRuntimeVersion, 2)) + "." +
              std::to_string(Value(header_.data(), C::MinorRuntimeVersion, 2)));
  json.Member("flags", flags());
  json.Key("metadata_version");
  if (version_) {
    json.String(NameCell(*version_));
  } else {
    json.Null();
  }
  json.EndObject();
}

}  // namespace tarvil::pe
