// The structure of the open file read apart from the form: the file is read,
// and a node's rows made and filtered, on a thread of their own, one job after
// another, so that a file of any size never freezes the windows. Answers come
// back on the reader's thread; an answer that a later request has made stale
// is dropped.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file/stream.h"
#include "pe/node.h"
#include "pe/present/fingerprints.h"
#include "pe/present/strings.h"
#include "pe/structure.h"

namespace tarvil::ui {

// A file's structure and the tree of its nodes, with the stream they read.
struct LoadedStructure {
  std::shared_ptr<Stream> stream;  // shared by the headers' answer and the whole one
  std::unique_ptr<pe::Structure> structure;
  std::vector<pe::Node> nodes;  // made from structure, which they read
  std::string error;            // why nothing could be read, or empty
  // The headers alone, which come before the whole file's tree.
  bool headers_only = false;
  // Read whole without the fingerprints: a node stands in for theirs until
  // they are asked for (ReadFingerprints).
  bool fingerprints_to_come = false;
  // Read whole without the strings: the last node stands in for theirs until
  // they are asked for (ReadStrings).
  bool strings_to_come = false;

  // Whether node is the one that stands in for the fingerprints (it has
  // their node's id, and theirs is not in the tree).
  bool StandsInForFingerprints(const pe::Node* node) const {
    return fingerprints_to_come && node != nullptr && node->id == pe::kFingerprintsId;
  }
  // Whether node is the one that stands in for the strings.
  bool StandsInForStrings(const pe::Node* node) const {
    return strings_to_come && node != nullptr && node->id == pe::kStringsId;
  }

  LoadedStructure() = default;
  LoadedStructure(const LoadedStructure&) = delete;
  LoadedStructure& operator=(const LoadedStructure&) = delete;
  ~LoadedStructure();
};

using Loaded = std::shared_ptr<const LoadedStructure>;
using LoadedRows = std::shared_ptr<const pe::NodeRows>;
using RowNumbers = std::shared_ptr<const std::vector<uint32_t>>;

// Reads the structure of stream, which it keeps, as reading, fingerprints and
// strings say; a whole reading without the fingerprints or the strings has a
// node that stands in for theirs where theirs would be, the fingerprints'
// before the strings'.
// Never throws: what went wrong is in error.
Loaded ReadStructure(std::shared_ptr<Stream> stream, pe::Reading reading = pe::Reading::kWhole,
                     pe::Fingerprints fingerprints = pe::Fingerprints::kSkip, bool strings = false);
// A node's rows; an error while they are made ends them in a problem row.
LoadedRows MakeRows(const pe::Node& node);
// The rows whose name or value contains text, case-insensitively, in order.
std::vector<uint32_t> MatchingRows(const Table& rows, const QString& text);

class StructureReader : public QObject {
 public:
  explicit StructureReader(QObject* parent = nullptr);
  ~StructureReader() override;

  // Reads the structure of stream and answers twice: first with its headers
  // alone, which take little time whatever the file's size, then with every
  // structure. Rows and filters asked for in between are made before the
  // whole reading, so the first node's rows show at once. A later Read() or
  // Cancel() drops the answers, and those of rows and filters asked for before.
  void Read(std::unique_ptr<Stream> stream, std::function<void(Loaded)> done);
  // Reads loaded's file again whole with its fingerprints, which read every
  // byte, and answers with that structure. A later Read() or Cancel() drops
  // the answer.
  void ReadFingerprints(const Loaded& loaded, std::function<void(Loaded)> done);
  // Reads loaded's file again whole with its strings, which read every byte,
  // and its fingerprints where loaded has them; answers as ReadFingerprints.
  void ReadStrings(const Loaded& loaded, std::function<void(Loaded)> done);
  // Makes the rows of node, which loaded holds. A later Rows() drops the answer.
  void Rows(Loaded loaded, const pe::Node* node, std::function<void(LoadedRows)> done);
  // The rows of rows that contain text. A later Filter() or Rows() drops the answer.
  void Filter(LoadedRows rows, QString text, std::function<void(RowNumbers)> done);
  // Runs work on the reader's thread, after the jobs asked for before it,
  // and calls what it returns here (nothing for null). Cancel() drops that.
  void Job(std::function<std::function<void()>()> work);
  // Drops the answer of the filter asked for last.
  void CancelFilter() { ++filter_generation_; }
  // Drops every answer still to come.
  void Cancel();
  // Whether a job is still to run or to answer.
  bool Busy() const { return pending_ != 0; }

 private:
  // Runs work on the reader's thread and hands its answer to done here,
  // unless generation has moved on from the value it had when asked.
  template <typename Answer>
  void Start(std::atomic<uint64_t>& generation, std::function<Answer()> work,
             std::function<void(Answer)> done);
  // The same for a generation already asked for.
  template <typename Answer>
  void Start(std::atomic<uint64_t>& generation, uint64_t asked, std::function<Answer()> work,
             std::function<void(Answer)> done);

  QThreadPool pool_;
  std::atomic<uint64_t> read_generation_{0};
  std::atomic<uint64_t> rows_generation_{0};
  std::atomic<uint64_t> filter_generation_{0};
  std::atomic<uint64_t> job_generation_{0};
  int pending_ = 0;  // jobs asked for whose answer has not come back yet
};

}  // namespace tarvil::ui
