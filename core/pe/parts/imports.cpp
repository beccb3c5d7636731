#include "pe/parts/imports.h"

#include <algorithm>
#include <cstring>

#include "pe/decode.h"
#include "pe/layout/headers.h"
#include "pe/layout/imports.h"

namespace tarvil::layout {

using decode::Text;

std::optional<Meaning> import_descriptor::BindingMeaning(uint64_t stamp) {
  if (stamp == 0) return Text("Не связан");
  if (stamp == 0xFFFFFFFF) {
    return Text("Связан по-новому: даты в каталоге связанного импорта");
  }
  Meaning m = DateMeaning(static_cast<uint32_t>(stamp));
  m.text = "Связан по-старому, дата DLL " + m.text;
  return m;
}

std::optional<Meaning> import_descriptor::ForwarderChainMeaning(uint64_t chain) {
  if (chain == 0xFFFFFFFF) return Text("Нет переадресаций (-1)");
  if (chain == 0) return Text("Переадресаций нет или DLL не связана");
  return Text("Индекс первой переадресуемой функции в IAT (старая привязка)");
}

std::optional<Meaning> delay_descriptor::AttributesMeaning(uint64_t attributes) {
  if ((attributes & kRvaBased) != 0) return Text("Адреса даны как RVA", "dlattrRva");
  return Text("Адреса даны как VA (старый формат Visual C++ 6)");
}

std::optional<Meaning> delay_descriptor::StampMeaning(uint64_t stamp) {
  if (stamp == 0) return Text("Не связан");
  return DateMeaning(static_cast<uint32_t>(stamp));
}

}  // namespace tarvil::layout

namespace tarvil::pe {

namespace L = layout;

NameReader::NameReader(const Image& image)
    : window_(image), budget_(2 * static_cast<uint64_t>(image.file_size()) + (1u << 20)) {}

NameReader::Got NameReader::Read(uint32_t rva, std::string& out) {
  std::string_view view;
  const Got got = Read(rva, view);
  out.assign(view);
  return got;
}

NameReader::Got NameReader::Read(uint32_t rva, std::string_view& out) {
  out = {};
  if (!window_.Maps(rva)) return Got::kOutside;
  if (budget_ == 0) return Got::kSkipped;
  const Image& image = window_.image();
  const size_t max = static_cast<size_t>(std::min<uint64_t>(image.limits().name_bytes, budget_));
  const bool whole = window_.ReadString(rva, max, out, scratch_);
  budget_ -= std::min<uint64_t>(budget_, out.size() + 1);
  return whole ? Got::kWhole : Got::kCut;
}

const uint8_t* EntryCursor::Next() {
  if (pos_ == have_) {
    const size_t want = sizeof buffer_ / width_ * width_;
    have_ = ReadMapped(image_, next_, buffer_, want) / width_ * width_;
    pos_ = 0;
    next_ += have_;
    if (have_ == 0) return nullptr;
  }
  const uint8_t* entry = buffer_ + pos_;
  pos_ += width_;
  return entry;
}

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

std::string GotProblem(NameReader::Got got, const char* what, uint32_t rva) {
  switch (got) {
    case NameReader::Got::kWhole:
      return {};
    case NameReader::Got::kCut:
      return std::string(what) + " по RVA " + OffsetCell(rva) +
             " не кончается нулём (прочитано до предела или до конца образа)";
    case NameReader::Got::kOutside:
      return std::string(what) + ": RVA " + OffsetCell(rva) + " вне образа";
    case NameReader::Got::kSkipped:
      return std::string(what) + " по RVA " + OffsetCell(rva) +
             " не читалось: имена уже заняли вдвое больше размера файла";
  }
  return {};
}

std::optional<uint64_t> OffsetOpt(const Image& image, uint64_t rva) {
  if (rva > UINT32_MAX) return std::nullopt;
  return image.OffsetOf(static_cast<uint32_t>(rva));
}

std::optional<uint32_t> RvaOpt(uint64_t rva) {
  if (rva > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(rva);
}

// The row of an import table that ends at a descriptor that is not all zeros.
constexpr const char* kEndName = "Конец таблицы";
constexpr const char* kEndNoName = "Name = 0";
constexpr const char* kEndNoThunk = "FirstThunk = 0";
constexpr const char* kEndTail =
    ", остальные поля не нули: загрузчик на этом дескрипторе останавливается";

// Where the loader stops reading import descriptors: at the first whose Name
// or FirstThunk is 0, whatever its other fields hold. The delay-load helper
// has no such rule: its table ends at a descriptor of zeros.
bool EndsImports(const uint8_t* d) {
  namespace I = L::import_descriptor;
  return LeValue(d + I::Name, 4) == 0 || LeValue(d + I::FirstThunk, 4) == 0;
}

std::string Title(const std::string& name, NameReader::Got got) {
  if (got == NameReader::Got::kOutside || got == NameReader::Got::kSkipped) {
    return "(имя не прочитано)";
  }
  return name.empty() ? "(пустое имя)" : NameCell(name);
}

}  // namespace

void ImportsPart::Read(const Image& image) {
  image_ = &image;
  thunk_size_ = image.pe32plus() ? L::thunk64::kSize : L::thunk32::kSize;
  NameReader names(image);
  uint64_t functions_read = 0;
  imports_ = {};
  delay_ = {};
  delay_.delay = true;
  bound_ = {};
  if (auto d = image.directory(L::data_directory::kImport)) {
    ReadList(imports_, d->rva, d->size, names, functions_read);
  }
  if (auto d = image.directory(L::data_directory::kDelayImport)) {
    ReadList(delay_, d->rva, d->size, names, functions_read);
  }
  if (auto d = image.directory(L::data_directory::kBoundImport)) ReadBound(d->rva, d->size, names);
}

// The descriptors up to the one of zeros, as the loader walks them (it does
// not stop at the directory's size).
void ImportsPart::ReadList(List& list, uint32_t rva, uint32_t size, NameReader& names,
                           uint64_t& functions_read) {
  const Image& image = *image_;
  list.present = true;
  list.rva = rva;
  list.size = size;
  const uint32_t width = list.delay ? L::delay_descriptor::kSize : L::import_descriptor::kSize;
  EntryCursor cursor(image, rva, width);
  auto ends = [&list, width](const uint8_t* d) {
    return list.delay ? AllZero(d, width) : EndsImports(d);
  };
  for (;;) {
    const uint64_t at = cursor.rva();
    const uint8_t* d = cursor.Next();
    if (d == nullptr) {
      list.problems.push_back("Таблица дескрипторов не кончается нулевым: образ кончился на RVA " +
                              OffsetCell(at));
      break;
    }
    if (ends(d)) {
      if (!AllZero(d, width)) {
        list.end_rva = static_cast<uint32_t>(at);
        list.end_why = LeValue(d + L::import_descriptor::Name, 4) == 0 ? kEndNoName : kEndNoThunk;
      }
      break;
    }
    if (list.dlls.size() >= image.limits().import_dlls) {
      // Counts the rest, up to the descriptor that ends the table or the image's end.
      uint64_t rest = 1;
      while ((d = cursor.Next()) != nullptr && !ends(d)) ++rest;
      list.dlls_left_out = rest;
      break;
    }
    Dll dll;
    dll.descriptor_rva = static_cast<uint32_t>(at);
    std::memcpy(dll.descriptor.data(), d, width);
    uint32_t name_rva;
    if (list.delay) {
      namespace D = L::delay_descriptor;
      dll.old_style = (LeValue(d + D::Attributes, 4) & D::kRvaBased) == 0;
      // Where the addresses are VAs, each becomes an RVA; 0 stays "none".
      auto address = [&](uint32_t field, const char* name) -> uint32_t {
        const uint32_t value = static_cast<uint32_t>(LeValue(d + field, 4));
        if (!dll.old_style || value == 0) return value;
        if (auto r = image.VaToRva(value)) return *r;
        dll.problems.push_back(std::string(name) + " = " + HexCell(value, 8) +
                               "h: не VA этого образа (ImageBase " + HexCell(image.image_base()) +
                               "h)");
        return 0;
      };
      name_rva = address(D::DllNameRVA, "DllNameRVA");
      dll.iat_rva = address(D::ImportAddressTableRVA, "ImportAddressTableRVA");
      dll.table_rva = address(D::ImportNameTableRVA, "ImportNameTableRVA");
    } else {
      namespace I = L::import_descriptor;
      name_rva = static_cast<uint32_t>(LeValue(d + I::Name, 4));
      dll.iat_rva = static_cast<uint32_t>(LeValue(d + I::FirstThunk, 4));
      dll.table_rva = static_cast<uint32_t>(LeValue(d + I::OriginalFirstThunk, 4));
      // Without a lookup table the loader reads the names from the IAT itself.
      if (dll.table_rva == 0) {
        dll.table_rva = dll.iat_rva;
        dll.from_iat = true;
      }
    }
    dll.name_rva = name_rva;
    if (name_rva == 0) {
      dll.name_got = NameReader::Got::kOutside;
      dll.problems.push_back("Имя DLL не задано (RVA 0)");
    } else {
      dll.name_got = names.Read(name_rva, dll.name);
    }
    if (dll.name_got != NameReader::Got::kWhole && name_rva != 0) {
      dll.problems.push_back(GotProblem(dll.name_got, "Имя DLL", name_rva));
    }
    dll.first = list.functions.size();
    if (dll.table_rva == 0) {
      dll.problems.push_back(list.delay ? "ImportNameTableRVA = 0: имён функций нет"
                                        : "OriginalFirstThunk и FirstThunk равны 0: функций нет");
    } else {
      ReadFunctions(list, dll, names, functions_read);
    }
    list.dlls.push_back(std::move(dll));
  }
}

void ImportsPart::ReadFunctions(List& list, Dll& dll, NameReader& names, uint64_t& functions_read) {
  const Image& image = *image_;
  const uint64_t flag = image.pe32plus() ? L::thunk64::kOrdinalFlag : L::thunk32::kOrdinalFlag;
  const uint64_t cap = image.limits().import_functions;
  if (functions_read >= cap) {
    // Counting what is left of every later table could read one long table
    // once a descriptor: the count is given for the table the cap cut only.
    dll.problems.push_back("Функции не читались: прочитано уже " + std::to_string(cap) +
                           " функций всех таблиц импорта (предел)");
    return;
  }
  EntryCursor cursor(image, dll.table_rva, thunk_size_);
  ImageWindow& bytes = names.window();  // the hints lie beside the names
  std::string_view name;
  uint64_t cut = 0, outside = 0, skipped = 0;
  for (;;) {
    const uint64_t at = cursor.rva();
    const uint8_t* p = cursor.Next();
    if (p == nullptr) {
      dll.problems.push_back("Таблица функций не кончается нулём: образ кончился на RVA " +
                             OffsetCell(at));
      break;
    }
    const uint64_t value = LeValue(p, thunk_size_);
    if (value == 0) break;
    if (functions_read >= cap) {
      uint64_t rest = 1;
      while ((p = cursor.Next()) != nullptr && LeValue(p, thunk_size_) != 0) ++rest;
      dll.left_out = rest;
      break;
    }
    ++functions_read;
    Function f;
    if ((value & flag) != 0) {
      f.kind = static_cast<uint16_t>(Kind::kByOrdinal);
      f.number = static_cast<uint16_t>(value & L::thunk::kOrdinalMask);
    } else {
      std::optional<uint32_t> entry;
      if (dll.old_style) {
        entry = image.VaToRva(value);
      } else if (value <= L::thunk::kNameRvaMask) {
        entry = static_cast<uint32_t>(value);
      }
      NameReader::Got got = NameReader::Got::kOutside;
      if (entry && *entry <= UINT32_MAX - L::import_by_name::Name && bytes.Maps(*entry)) {
        f.number = static_cast<uint16_t>(bytes.ValueAt(*entry + L::import_by_name::Hint, 2));
        f.name_rva = *entry + L::import_by_name::Name;
        got = names.Read(f.name_rva, name);
        f.name_size = static_cast<uint16_t>(std::min(name.size(), kMaxNameSize));
      }
      Kind kind = Kind::kByName;
      switch (got) {
        case NameReader::Got::kWhole:
          break;
        case NameReader::Got::kCut:
          kind = Kind::kNameCut;
          ++cut;
          break;
        case NameReader::Got::kOutside:
          kind = Kind::kNameOutside;
          ++outside;
          break;
        case NameReader::Got::kSkipped:
          kind = Kind::kNameSkipped;
          ++skipped;
          break;
      }
      f.kind = static_cast<uint16_t>(kind);
    }
    list.functions.push_back(f);
    ++dll.count;
  }
  if (cut > 0) {
    dll.problems.push_back("Имён без NUL в пределах " + std::to_string(image.limits().name_bytes) +
                           " байт или образа: " + std::to_string(cut));
  }
  if (outside > 0) {
    dll.problems.push_back("Функций, чья запись подсказки и имени вне образа: " +
                           std::to_string(outside));
  }
  if (skipped > 0) {
    dll.problems.push_back(
        "Имён не прочитано: " + std::to_string(skipped) +
        " (имена уже заняли вдвое больше размера файла: записи указывают на одни и те же байты)");
  }
}

// The bound import directory: descriptors, each followed by its forwarder
// references, up to the descriptor of zeros. The names lie at offsets from the
// directory's start. The directory usually lies in the header region, where an
// RVA is also the file offset.
void ImportsPart::ReadBound(uint32_t rva, uint32_t size, NameReader& names) {
  namespace B = L::bound_descriptor;
  namespace F = L::bound_forwarder;
  const Image& image = *image_;
  bound_.present = true;
  bound_.rva = rva;
  bound_.size = size;
  EntryCursor cursor(image, rva, B::kSize);
  uint64_t entries = 0;  // descriptors and references, under the cap on DLLs
  const uint64_t cap = image.limits().import_dlls;
  for (;;) {
    const uint64_t at = cursor.rva();
    const uint8_t* d = cursor.Next();
    if (d == nullptr) {
      bound_.problems.push_back(
          "Таблица связанного импорта не кончается нулевым дескриптором: образ кончился на RVA " +
          OffsetCell(at));
      break;
    }
    if (AllZero(d, B::kSize)) break;
    if (entries >= cap) {
      uint64_t rest = 1;
      while ((d = cursor.Next()) != nullptr && !AllZero(d, B::kSize)) ++rest;
      bound_.left_out = rest;
      bound_.problems.push_back("Записей больше предела " + std::to_string(cap) +
                                " (дескрипторы и ссылки вместе)");
      break;
    }
    ++entries;
    Bound b;
    b.rva = static_cast<uint32_t>(at);
    std::memcpy(b.bytes.data(), d, B::kSize);
    const uint64_t name_rva = uint64_t{rva} + LeValue(d + B::OffsetModuleName, 2);
    b.name_got = name_rva > UINT32_MAX ? NameReader::Got::kOutside
                                       : names.Read(static_cast<uint32_t>(name_rva), b.name);
    const uint32_t refs = static_cast<uint32_t>(LeValue(d + B::NumberOfModuleForwarderRefs, 2));
    bool stop = false;
    for (uint32_t i = 0; i < refs; ++i) {
      const uint64_t ref_at = cursor.rva();
      const uint8_t* r = entries < cap ? cursor.Next() : nullptr;
      if (r == nullptr) {
        // The cap or the image's end: what follows is not read as descriptors.
        b.refs_left_out = refs - i;
        bound_.problems.push_back(entries < cap ? "Ссылки на переадресацию выходят за образ"
                                                : "Записей больше предела " + std::to_string(cap) +
                                                      " (дескрипторы и ссылки вместе)");
        stop = true;
        break;
      }
      ++entries;
      BoundRef ref;
      ref.rva = static_cast<uint32_t>(ref_at);
      std::memcpy(ref.bytes.data(), r, F::kSize);
      const uint64_t ref_name = uint64_t{rva} + LeValue(r + F::OffsetModuleName, 2);
      ref.name_got = ref_name > UINT32_MAX ? NameReader::Got::kOutside
                                           : names.Read(static_cast<uint32_t>(ref_name), ref.name);
      b.refs.push_back(std::move(ref));
    }
    bound_.dlls.push_back(std::move(b));
    if (stop) break;
  }
}

void ImportsPart::FillDll(const List& list, const Dll& dll, NodeRows& out) const {
  const Image& image = *image_;
  RowWriter w(out);
  if (list.delay) {
    w.AddFields(L::delay_descriptor::kFields,
                std::span(dll.descriptor.data(), L::delay_descriptor::kSize),
                image.OffsetOf(dll.descriptor_rva), dll.descriptor_rva);
  } else {
    w.AddFields(L::import_descriptor::kFields,
                std::span(dll.descriptor.data(), L::import_descriptor::kSize),
                image.OffsetOf(dll.descriptor_rva), dll.descriptor_rva);
  }
  w.Add(image.OffsetOf(dll.name_rva), dll.name_rva, "Имя DLL", Title(dll.name, dll.name_got));
  if (dll.from_iat) {
    w.Add(std::nullopt, std::nullopt, "Функции из",
          "FirstThunk (OriginalFirstThunk = 0, загрузчик читает имена из IAT)");
  } else if (dll.old_style) {
    w.Add(std::nullopt, std::nullopt, "Функции из",
          "ImportNameTableRVA как VA, RVA " + OffsetCell(dll.table_rva));
  }
  const uint64_t flag = image.pe32plus() ? L::thunk64::kOrdinalFlag : L::thunk32::kOrdinalFlag;
  ImageWindow bytes(image);
  std::string value, buffer;
  for (size_t i = 0; i < dll.count; ++i) {
    const Function& f = list.functions[dll.first + i];
    const uint64_t thunk = uint64_t{dll.table_rva} + i * thunk_size_;
    const uint64_t slot = uint64_t{dll.iat_rva} + i * thunk_size_;
    std::string_view name;
    std::string ordinal;
    value.clear();
    const auto kind = static_cast<Kind>(f.kind);
    switch (kind) {
      case Kind::kByName:
      case Kind::kNameCut:
        name = NameOf(f, bytes, buffer);
        value = "хинт " + HexCell(f.number) + "h";
        if (kind == Kind::kNameCut) value += ", имя без NUL";
        break;
      case Kind::kByOrdinal:
        ordinal = "#" + std::to_string(f.number);
        value = "ординал " + std::to_string(f.number);
        break;
      case Kind::kNameOutside:
      case Kind::kNameSkipped: {
        const uint64_t v = image.ValueAt(static_cast<uint32_t>(thunk), thunk_size_) & ~flag;
        value = (kind == Kind::kNameOutside ? "имя вне образа: " : "имя не читалось: ") +
                HexCell(v) + "h";
        break;
      }
    }
    value += ", IAT " + HexCell(slot) + "h";
    w.Add(OffsetOpt(image, thunk), RvaOpt(thunk),
          kind == Kind::kByOrdinal ? ordinal : NameCell(name), value);
  }
  for (const std::string& p : dll.problems) w.AddProblem(p);
  if (dll.left_out > 0) w.AddLeftOut(dll.left_out);
}

Node ImportsPart::ListNode(const List& list, const char* title) const {
  const Image& image = *image_;
  Node node{title, list.dlls.size(), [this, &list](NodeRows& out) {
              const Image& image = *image_;
              RowWriter w(out);
              w.Add(image.OffsetOf(list.rva), list.rva, "Таблица дескрипторов",
                    HexCell(list.rva, 8) + ", размер " + HexCell(list.size, 8));
              for (const Dll& dll : list.dlls) {
                w.Add(image.OffsetOf(dll.descriptor_rva), dll.descriptor_rva,
                      Title(dll.name, dll.name_got),
                      "функций: " + std::to_string(dll.count + dll.left_out));
              }
              if (list.end_why != nullptr) {
                w.Add(image.OffsetOf(list.end_rva), list.end_rva, kEndName,
                      std::string(list.end_why) + kEndTail);
              }
              for (const std::string& p : list.problems) w.AddProblem(p);
              if (list.dlls_left_out > 0) w.AddLeftOut(list.dlls_left_out);
            }};
  (void)image;
  for (const Dll& dll : list.dlls) {
    node.children.push_back({Title(dll.name, dll.name_got), dll.count + dll.left_out,
                             [this, &list, &dll](NodeRows& out) { FillDll(list, dll, out); }});
  }
  return node;
}

void ImportsPart::AddNodes(std::vector<Node>& top) const {
  if (image_ == nullptr) return;
  if (imports_.present) {
    top.push_back(ListNode(imports_, "Импорт"));
    top.back().id = "imports";
  }
  if (delay_.present) {
    top.push_back(ListNode(delay_, "Отложенный импорт"));
    top.back().id = "delay_imports";
  }
  if (!bound_.present) return;
  const Image& image = *image_;
  Node node{"Связанный импорт", bound_.dlls.size(), [this](NodeRows& out) {
              const Image& image = *image_;
              RowWriter w(out);
              w.Add(image.OffsetOf(bound_.rva), bound_.rva, "Каталог",
                    HexCell(bound_.rva, 8) + ", размер " + HexCell(bound_.size, 8));
              for (const Bound& b : bound_.dlls) {
                Meaning m = *L::bound_descriptor::kFields[0].meaning(
                    LeValue(b.bytes.data() + L::bound_descriptor::TimeDateStamp, 4));
                w.Add(image.OffsetOf(b.rva), b.rva, Title(b.name, b.name_got),
                      "дата " + HexCell(LeValue(b.bytes.data(), 4), 8) +
                          ", переадресаций: " + std::to_string(b.refs.size() + b.refs_left_out),
                      std::move(m));
              }
              for (const std::string& p : bound_.problems) w.AddProblem(p);
              if (bound_.left_out > 0) w.AddLeftOut(bound_.left_out);
            }};
  for (const Bound& b : bound_.dlls) {
    node.children.push_back(
        {Title(b.name, b.name_got), b.refs.size() + b.refs_left_out, [this, &b](NodeRows& out) {
           const Image& image = *image_;
           RowWriter w(out);
           w.AddFields(L::bound_descriptor::kFields, b.bytes, image.OffsetOf(b.rva), b.rva);
           const uint32_t name_rva =
               bound_.rva + static_cast<uint32_t>(
                                LeValue(b.bytes.data() + L::bound_descriptor::OffsetModuleName, 2));
           w.Add(image.OffsetOf(name_rva), name_rva, "Имя DLL", Title(b.name, b.name_got));
           if (b.name_got != NameReader::Got::kWhole) {
             w.AddProblem(GotProblem(b.name_got, "Имя DLL", name_rva));
           }
           for (const BoundRef& r : b.refs) {
             w.Add(image.OffsetOf(r.rva), r.rva, "Переадресация в", Title(r.name, r.name_got));
             w.AddFields(L::bound_forwarder::kFields, r.bytes, image.OffsetOf(r.rva), r.rva);
           }
           if (b.refs_left_out > 0) {
             w.AddProblem("Ссылок на переадресацию не прочитано: " +
                          std::to_string(b.refs_left_out) + " (конец образа или предел записей)");
           }
         }});
  }
  (void)image;
  top.push_back(std::move(node));
  top.back().id = "bound_imports";
}

std::string_view ImportsPart::NameOf(const Function& f, ImageWindow& bytes,
                                     std::string& buffer) const {
  return bytes.Read(f.name_rva, f.name_size, buffer);
}

namespace {

// The keys of an imported function's object with their punctuation: a file
// may import a million functions, so each object is written by the imports
// themselves in a few appends, as the writer's calls per key would write it.
constexpr std::string_view kFunctionName = "{\"name\":";
constexpr std::string_view kFunctionHint = ",\"hint\":";
constexpr std::string_view kFunctionOrdinal = ",\"ordinal\":";
constexpr std::string_view kFunctionIat = ",\"iat_rva\":";
constexpr std::string_view kFunctionEnd = "}";
constexpr std::string_view kNull = "null";

}  // namespace

void ImportsPart::WriteList(JsonWriter& json, const List& list) const {
  // A part that read no image (the file is no PE file) has no DLLs to list.
  std::optional<ImageWindow> bytes;
  if (image_ != nullptr) bytes.emplace(*image_);
  std::string buffer;
  json.BeginArray();
  for (const Dll& dll : list.dlls) {
    json.BeginObject();
    json.Member("dll", NameCell(dll.name));
    json.Key("functions");
    json.BeginArray();
    for (size_t i = 0; i < dll.count; ++i) {
      const Function& f = list.functions[dll.first + i];
      const auto kind = static_cast<Kind>(f.kind);
      const bool named = kind == Kind::kByName || kind == Kind::kNameCut;
      json.Formatted([&](std::string& out) {
        out += kFunctionName;
        if (named) {
          AppendJsonCp1251Text(out, NameOf(f, *bytes, buffer));
        } else {
          out += kNull;
        }
        out += kFunctionHint;
        if (named) {
          AppendJsonNumber(out, f.number);
        } else {
          out += kNull;
        }
        out += kFunctionOrdinal;
        if (kind == Kind::kByOrdinal) {
          AppendJsonNumber(out, f.number);
        } else {
          out += kNull;
        }
        out += kFunctionIat;
        AppendJsonNumber(out, uint64_t{dll.iat_rva} + i * thunk_size_);
        out += kFunctionEnd;
      });
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

void ImportsPart::WriteJson(JsonWriter& json) const {
  json.Key("imports");
  WriteList(json, imports_);
  json.Key("delay_imports");
  WriteList(json, delay_);
  json.Key("bound_imports");
  json.BeginArray();
  for (const Bound& b : bound_.dlls) {
    json.BeginObject();
    json.Member("dll", NameCell(b.name));
    json.Member("timestamp", LeValue(b.bytes.data() + L::bound_descriptor::TimeDateStamp, 4));
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tarvil::pe
