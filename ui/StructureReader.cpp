#include "StructureReader.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"
#include "text/errors.h"
#include "text/tr.h"

namespace tarvil::ui {

LoadedStructure::~LoadedStructure() {
  // The nodes read the structure, which reads the stream.
  nodes.clear();
  structure.reset();
  stream.reset();
}

namespace {

// The row of the node that stands in for the fingerprints while they are worked out.
constexpr const char* kFingerprintsComing = QT_TRANSLATE_NOOP(
    "tarvil::ui::StructureReader", "Вычисляются: хеши и энтропия читают весь файл");
// The row of the node that stands in for the strings while they are found.
constexpr const char* kStringsComing =
    QT_TRANSLATE_NOOP("tarvil::ui::StructureReader", "Ищутся: строки читают весь файл");

// A node that stands in for title's until its part is read, with one row that says so.
pe::Node StandIn(const char* title, std::string_view id, const char* coming_text) {
  const std::string coming =
      QCoreApplication::translate("tarvil::ui::StructureReader", coming_text).toStdString();
  pe::Node node{Tr(title), std::nullopt, [title, coming](pe::NodeRows& rows) {
                  pe::RowWriter(rows).Add(std::nullopt, std::nullopt, Tr(title), coming,
                                          std::nullopt);
                }};
  // The id of the node it stands in for, so that the window finds it as that one.
  node.id = id;
  return node;
}

}  // namespace

Loaded ReadStructure(std::shared_ptr<Stream> stream, pe::Reading reading,
                     pe::Fingerprints fingerprints, bool strings) {
  auto loaded = std::make_shared<LoadedStructure>();
  loaded->stream = std::move(stream);
  loaded->headers_only = reading == pe::Reading::kHeaders;
  try {
    loaded->structure = std::make_unique<pe::Structure>(*loaded->stream, pe::Limits{}, reading,
                                                        fingerprints, pe::StringsReading{strings});
    loaded->nodes = loaded->structure->Nodes();
    if (reading == pe::Reading::kWhole && fingerprints == pe::Fingerprints::kSkip) {
      // Before the strings' node, which comes last where they were read.
      auto at = loaded->nodes.end();
      if (strings && !loaded->nodes.empty() && loaded->nodes.back().id == pe::kStringsId) --at;
      loaded->nodes.insert(
          at, StandIn(pe::kFingerprintsTitle, pe::kFingerprintsId, kFingerprintsComing));
      loaded->fingerprints_to_come = true;
    }
    if (reading == pe::Reading::kWhole && !strings) {
      loaded->nodes.push_back(StandIn(pe::kStringsTitle, pe::kStringsId, kStringsComing));
      loaded->strings_to_come = true;
    }
  } catch (...) {
    loaded->nodes.clear();
    loaded->fingerprints_to_come = false;
    loaded->strings_to_come = false;
    loaded->error = CurrentErrorBoxText();
  }
  return loaded;
}

LoadedRows MakeRows(const pe::Node& node) {
  auto rows = std::make_shared<pe::NodeRows>();
  try {
    if (node.fill) node.fill(*rows);
  } catch (...) {
    pe::RowWriter(*rows).AddProblem(CurrentErrorBoxText());
  }
  return rows;
}

namespace {

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether cell holds needle, which is lower-case ASCII, in any case.
bool HoldsAscii(std::string_view cell, std::string_view needle) {
  if (needle.size() > cell.size()) return false;
  const auto found = std::search(cell.begin(), cell.end(), needle.begin(), needle.end(),
                                 [](char a, char b) { return AsciiLower(a) == b; });
  return found != cell.end();
}

bool IsAscii(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

}  // namespace

std::vector<uint32_t> MatchingRows(const Table& rows, const QString& text) {
  std::vector<uint32_t> matching;
  const size_t count = std::min<size_t>(rows.size(), UINT32_MAX);
  // Cells are UTF-8: text of ASCII alone is found byte by byte, as no byte of
  // another character can match one of it; other text takes Qt's case folding.
  if (IsAscii(text)) {
    const std::string needle = text.toLower().toStdString();
    for (size_t row = 0; row < count; ++row) {
      if (HoldsAscii(rows.Cell(row, 2), needle) || HoldsAscii(rows.Cell(row, 3), needle)) {
        matching.push_back(static_cast<uint32_t>(row));
      }
    }
    return matching;
  }
  for (size_t row = 0; row < count; ++row) {
    for (int column : {2, 3}) {
      const std::string_view cell = rows.Cell(row, column);
      if (QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()))
              .contains(text, Qt::CaseInsensitive)) {
        matching.push_back(static_cast<uint32_t>(row));
        break;
      }
    }
  }
  return matching;
}

StructureReader::StructureReader(QObject* parent) : QObject(parent) {
  // One job at a time: the structure's reads are not shared between threads.
  pool_.setMaxThreadCount(1);
}

StructureReader::~StructureReader() {
  Cancel();
  pool_.clear();
  pool_.waitForDone();
}

template <typename Answer>
void StructureReader::Start(std::atomic<uint64_t>& generation, std::function<Answer()> work,
                            std::function<void(Answer)> done) {
  const uint64_t asked = ++generation;
  Start(generation, asked, std::move(work), std::move(done));
}

template <typename Answer>
void StructureReader::Start(std::atomic<uint64_t>& generation, uint64_t asked,
                            std::function<Answer()> work, std::function<void(Answer)> done) {
  ++pending_;
  pool_.start([this, &generation, asked, work = std::move(work), done = std::move(done)] {
    Answer answer{};
    // A job already stale when its turn comes does no work.
    if (generation == asked) answer = work();
    QMetaObject::invokeMethod(
        this,
        [this, &generation, asked, done, answer = std::move(answer)] {
          --pending_;
          if (generation == asked) done(answer);
        },
        Qt::QueuedConnection);
  });
}

void StructureReader::Read(std::unique_ptr<Stream> stream, std::function<void(Loaded)> done) {
  ++rows_generation_;
  ++filter_generation_;
  const std::shared_ptr<Stream> shared = std::move(stream);
  const uint64_t asked = ++read_generation_;
  // The whole reading is asked for once the headers are shown, after the rows
  // and filters their showing asks for.
  auto headers_read = [this, shared, asked, done](Loaded headers) {
    done(headers);
    if (read_generation_ != asked) return;
    Start<Loaded>(
        read_generation_, asked, [shared] { return ReadStructure(shared, pe::Reading::kWhole); },
        done);
  };
  Start<Loaded>(
      read_generation_, asked, [shared] { return ReadStructure(shared, pe::Reading::kHeaders); },
      std::move(headers_read));
}

void StructureReader::ReadFingerprints(const Loaded& loaded, std::function<void(Loaded)> done) {
  Start<Loaded>(
      read_generation_,
      [stream = loaded->stream, strings = !loaded->strings_to_come] {
        return ReadStructure(stream, pe::Reading::kWhole, pe::Fingerprints::kRead, strings);
      },
      std::move(done));
}

void StructureReader::ReadStrings(const Loaded& loaded, std::function<void(Loaded)> done) {
  Start<Loaded>(
      read_generation_,
      [stream = loaded->stream, fingerprints = loaded->fingerprints_to_come
                                                   ? pe::Fingerprints::kSkip
                                                   : pe::Fingerprints::kRead] {
        return ReadStructure(stream, pe::Reading::kWhole, fingerprints, true);
      },
      std::move(done));
}

void StructureReader::Rows(Loaded loaded, const pe::Node* node,
                           std::function<void(LoadedRows)> done) {
  ++filter_generation_;
  Start<LoadedRows>(
      rows_generation_, [loaded, node] { return MakeRows(*node); }, std::move(done));
}

void StructureReader::Filter(LoadedRows rows, QString text, std::function<void(RowNumbers)> done) {
  Start<RowNumbers>(
      filter_generation_,
      [rows, text] {
        return std::make_shared<const std::vector<uint32_t>>(MatchingRows(rows->rows, text));
      },
      std::move(done));
}

void StructureReader::Job(std::function<std::function<void()>()> work) {
  Start<std::function<void()>>(job_generation_, job_generation_, std::move(work),
                               [](std::function<void()> then) {
                                 if (then) then();
                               });
}

void StructureReader::Cancel() {
  ++job_generation_;
  ++read_generation_;
  ++rows_generation_;
  ++filter_generation_;
}

}  // namespace tarvil::ui
