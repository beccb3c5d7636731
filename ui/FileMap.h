// The file's layout in the structure window: the file on disk and the image
// in memory as two bands drawn to scale (headers, each section, the data
// directories inside them, the overlay), and under them the entropy of the
// file's bytes block by block. The selected node's stretches are outlined; a
// click on a band, or Enter on the stretch chosen with the arrow keys,
// selects the node that shows it. The entropy is worked out on a thread of
// its own once the map shows a file.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "StructureReader.h"
#include "pe/file_map.h"

namespace tarvil::ui {

class FileMapView : public QWidget {
  Q_OBJECT

 public:
  explicit FileMapView(QWidget* parent = nullptr);
  ~FileMapView() override;

  // Shows the map of what loaded read, or nothing for null.
  void Set(const Loaded& loaded);
  // Outlines the stretches that the node shows: the top node of that id, or
  // its child at that row (-1 for the node itself).
  void SetSelected(const std::string& node_id, int child);

  const pe::FileMap& map() const { return map_; }
  // The entropy of each block, once worked out (empty before).
  const std::vector<float>& entropy() const { return entropy_; }
  uint32_t entropy_block() const { return entropy_block_; }
  // The region of map() under point, the smallest that holds it; -1 for none.
  int RegionAt(const QPoint& point) const;
  // Where a region is drawn in the file's band (0) or the image's (1); empty
  // where it has no bytes there.
  QRect RegionRect(int region, int band) const;
  // The region the arrow keys have reached, -1 for none.
  int current() const { return current_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A region was chosen: the node that shows it, as SetSelected takes it.
  void NodeChosen(const std::string& node_id, int child);
  // The entropy has been worked out.
  void EntropyReady();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Geometry {
    QRect file_band;
    QRect image_band;
    QRect graph;
    int label_width = 0;
  };
  Geometry Layout() const;
  // The x of a position within a band of the given extent.
  static int XOf(const QRect& band, uint64_t at, uint64_t extent);
  void StartEntropy(const Loaded& loaded);
  // Drops the answer of the entropy being worked out, and ends its work early.
  void StopEntropy();
  void Choose(int region);
  QString Describe(int region) const;
  QColor RegionColour(int region) const;

  pe::FileMap map_;
  std::vector<float> entropy_;
  uint32_t entropy_block_ = 0;
  const void* entropy_of_ = nullptr;  // the stream whose entropy is shown or coming
  std::string selected_id_;
  int selected_child_ = -1;
  int current_ = -1;
  // Shared with the thread that works out the entropy.
  struct Job;
  std::shared_ptr<Job> job_;
};

}  // namespace tarvil::ui
