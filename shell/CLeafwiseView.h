// The file list: one row per PDF file, over the job array it owns.
//
// Owns the jobs (row i is job i), the batch worker of the running batch and the progress bar that
// it places over the status cell of the job being converted. Carries out the commands that change
// the jobs (add, remove, clear, convert, stop), turns every runner notification into row changes,
// decides which of Remove, Remove All, Convert and Stop are enabled (announced through the two
// signals), and opens a finished book's folder when its link is clicked.
//
// GUI thread only. While a batch runs no job is removed; jobs may be appended (their addresses
// never move). ShutDown() (also run by the destructor) ends a running batch: it sets the stop flag
// and waits for the worker while still delivering its notifications, so the worker never touches
// the job array after it is gone.
#pragma once

#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "core/ConversionJob.h"
#include "shell/ShellEnvironment.h"

class CBatchWorker;
class CJobListModel;
class QProgressBar;

class CLeafwiseView final : public QTreeView {
  Q_OBJECT

 public:
  CLeafwiseView(const ShellEnvironment& environment, QWidget* parent = nullptr);
  ~CLeafwiseView() override;

  // Appends a Ready job unless one with the same path (any letter case) is listed; true when
  // added.
  bool AddSourceFile(const std::string& path);
  // Removes exactly the selected rows and their jobs.
  void Remove();
  // Empties the list, asking first when a Ready job would be lost.
  void Clear();
  // Starts a batch over every Ready job.
  void Convert();
  // Asks the running batch to stop between pages.
  void Stop();
  void RefreshCommandStates();

  bool IsBatchRunning() const;
  int SelectedRowCount() const;
  int RowCount() const;
  JobArray& Jobs() { return jobs_; }
  const JobArray& Jobs() const { return jobs_; }

  // Shows the book of the row selected in the file manager, or opens the output folder when the
  // book is gone.
  void OpenOutputLocation(int row);

  // Ends a running batch before the window goes: stop flag, then wait while delivering.
  void ShutDown();

  // The progress bar over the row being converted (null before the first batch).
  QProgressBar* ProgressBar() const { return progress_; }

 signals:
  void removeStatesChanged(bool removeEnabled, bool removeAllEnabled);
  void convertStatesChanged(bool convertEnabled, bool stopEnabled);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void OnNotification(CBatchWorker* from, uint32_t code, uintptr_t wParam, intptr_t lParam);
  void PlaceProgressBar(int row);
  QRect CellRect(int row, int column) const;
  // The link cell under the point when the point lies on its text; invalid otherwise.
  QModelIndex LinkLabelAt(const QPoint& point) const;
  void ReleaseFinishedWorkers();

  ShellEnvironment environment_;
  JobArray jobs_;
  CJobListModel* model_;
  QProgressBar* progress_ = nullptr;
  int progressRow_ = -1;
  std::unique_ptr<CBatchWorker> worker_;
  // Workers that had not ended 2000 ms after their batch finished; joined when they have.
  std::vector<std::unique_ptr<CBatchWorker>> retired_;
  bool shuttingDown_ = false;
  bool linkPressed_ = false;  // the press went to a link, so its release is ours too
};
