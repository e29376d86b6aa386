// The file list: one row per PDF file, over the job array it owns.
//
// Owns the jobs (row i is job i), the batch worker of the running batch and a progress bar over
// the status cell of every job being converted (several convert at once). Carries out the
// commands that change the jobs (add, remove, clear, convert, convert again, stop), turns every
// runner notification into row changes (through core's job transitions), asks for the password
// of a PDF that needs one while the rest of the batch goes on, decides which commands are enabled
// (announced through signals), opens a finished book (Enter, double-click) or shows it in its
// folder (a click on its link), and reports a summary when a batch ends.
//
// GUI thread only. While a batch runs no job is removed; jobs may be appended (their addresses
// never move) and ended jobs may be put back to Ready (a password given, "convert again"): the
// running batch takes them up, or a batch of their own starts when it has ended. ShutDown() (also
// run by the destructor) ends a running batch: it sets the stop flag and waits for the worker
// while still delivering its notifications, so the worker never touches the job array after it
// is gone.
#pragma once

#include <QTreeView>

#include <deque>
#include <map>
#include <memory>
#include <set>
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
  // Puts the selected rows that have ended back to Ready and converts them: in the running
  // batch, else in a batch of their own.
  void ConvertAgain();
  // Asks every running job to stop between pages.
  void Stop();
  void RefreshCommandStates();

  bool IsBatchRunning() const;
  int SelectedRowCount() const;
  int RowCount() const;
  // The row the keyboard and the context menu act on (the current row), or -1.
  int CurrentRow() const;
  JobArray& Jobs() { return jobs_; }
  const JobArray& Jobs() const { return jobs_; }

  // True when the row's job made a book that is still there.
  bool HasBook(int row) const;
  // Opens the row's book with the desktop's reader; the output folder when the book is gone.
  void OpenBook(int row);
  // Shows the row's book in the file manager, or opens the output folder when the book is gone.
  void OpenOutputLocation(int row);

  // Ends a running batch before the window goes: stop flag, then wait while delivering.
  void ShutDown();

  // The progress bar over the row's status cell while the row converts; null otherwise.
  QProgressBar* ProgressBar(int row) const;

 signals:
  void removeStatesChanged(bool removeEnabled, bool removeAllEnabled);
  void convertStatesChanged(bool convertEnabled, bool stopEnabled);
  // Open Book and Show in Folder (the current row has a book), Convert Again (a selected row
  // has ended).
  void rowStatesChanged(bool bookEnabled, bool convertAgainEnabled);
  // A batch (with the batches that took up its passwords and "convert again" rows) has ended:
  // "9 converted, 1 failed".
  void batchSummary(const QString& summary);
  // The next batch writes into a default folder because the stored one is gone.
  void outputFolderNote(const QString& note);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // `freshSummary`: a batch the user started, whose summary starts from nothing.
  void StartBatch(bool requeuedOnly, bool freshSummary);
  void OnNotification(CBatchWorker* from, uint32_t code, uintptr_t wParam, intptr_t lParam);
  void OnBatchFinished(bool stopped);
  void ShowProgress(int row);
  void HideProgress(int row);
  void AskPasswords();
  QString Summary() const;
  // The link cell under the point when the point lies on its text; invalid otherwise.
  QModelIndex LinkLabelAt(const QPoint& point) const;
  void ReleaseFinishedWorkers();

  ShellEnvironment environment_;
  JobArray jobs_;
  CJobListModel* model_;
  std::map<int, QProgressBar*> bars_;  // row -> the bar over its status cell
  std::unique_ptr<CBatchWorker> worker_;
  // Workers that had not ended 2000 ms after their batch finished; joined when they have.
  std::vector<std::unique_ptr<CBatchWorker>> retired_;
  std::deque<int> passwordRows_;  // rows waiting to be asked for their password
  bool askingPassword_ = false;
  std::set<int> wanted_;       // rows put back to Ready that the running batch may miss
  std::set<int> summaryRows_;  // rows converted since the user last started a batch
  bool shuttingDown_ = false;
  bool linkPressed_ = false;  // the press went to a link, so its release is ours too
};
