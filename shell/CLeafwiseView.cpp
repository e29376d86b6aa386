/*
 * Drives the file list. Commands change the job array through the model, and StartBatch hands the
 * array to a fresh CBatchWorker. Each notification it delivers on the GUI thread goes through
 * OnNotification, which applies core's job transitions before updating rows, progress bars and
 * command states. Finished workers wait in retired_ until they have ended, and notices from any
 * worker but the current one are dropped. Password questions are queued and asked one at a time
 * after the notification returns. Rows a batch missed gather in wanted_ and start a follow-up
 * batch, and the summary is emitted only once no batch runs and no question is pending.
 */
#include "shell/CLeafwiseView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "core/AppSettings.h"
#include "core/ConversionResult.h"
#include "core/Folders.h"
#include "core/HResult.h"
#include "core/INotifyTarget.h"
#include "core/JobTransitions.h"
#include "core/StopFlag.h"
#include "platform/FileSystem.h"
#include "shell/CBatchWorker.h"
#include "shell/CJobListModel.h"
#include "shell/IDesktopServices.h"
#include "shell/IShellPrompts.h"
#include "shell/ShellText.h"

namespace {

// How long WM_BATCH_FINISHED waits for the worker thread to end.
constexpr std::chrono::milliseconds kBatchEndWait{2000};
// The progress bar keeps this distance from every side of the status cell.
constexpr int kProgressInset = 2;

// Ready and Converting count as not ended; this decides whether Convert Again is offered for the
// selection.
bool HasEnded(int32_t status) {
  return status == Succeeded || status == Failed || status == PasswordNeeded;
}

}  // namespace

CLeafwiseView::CLeafwiseView(const ShellEnvironment& environment, QWidget* parent)
    : QTreeView(parent), environment_(environment), model_(new CJobListModel(&jobs_, this)) {
  setObjectName(QStringLiteral("fileList"));
  setAccessibleName(ShellText(IDS_LIST_NAME));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(true);
  setModel(model_);
  header()->setSectionsClickable(false);  // rows stay in the order they were added
  header()->setSectionsMovable(false);
  // The model needs the view's font and link colour before the first paint; changeEvent keeps them
  // current afterwards.
  model_->SetFonts(font());
  model_->SetLinkBrush(palette().brush(QPalette::Link));

  // Both selection and current-row changes alter which commands apply; the call after the connects
  // sets the initial states.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { RefreshCommandStates(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { RefreshCommandStates(); });
  RefreshCommandStates();
}

CLeafwiseView::~CLeafwiseView() { ShutDown(); }

bool CLeafwiseView::AddSourceFile(const std::string& path) {
  const QString wanted = QString::fromStdString(path);
  // A linear scan compares paths ignoring case, so after "A.pdf" a later "a.PDF" is refused.
  for (std::size_t i = 0, count = jobs_.Count(); i < count; ++i) {
    if (QString::fromStdString(jobs_.At(i).sourcePath).compare(wanted, Qt::CaseInsensitive) == 0)
      return false;
  }
  model_->Append(path);
  return true;
}

void CLeafwiseView::Remove() {
  if (IsBatchRunning()) return;  // the workers may be reading any job
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // Removing from the highest row down keeps the lower row numbers valid: rows {2, 5} removes 5,
  // then 2.
  std::sort(rows.begin(), rows.end());
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) model_->RemoveAt(*row);
  if (!rows.empty()) {
    // Row numbers have moved.
    wanted_.clear();
    passwordRows_.clear();
    summaryRows_.clear();
  }
  RefreshCommandStates();
}

void CLeafwiseView::Clear() {
  if (IsBatchRunning()) return;
  // Only Ready jobs prompt the question; a list of ended jobs is cleared without asking.
  bool anyReady = false;
  for (std::size_t i = 0, count = jobs_.Count(); i < count; ++i)
    anyReady = anyReady || jobs_.At(i).status == Ready;
  if (anyReady && !environment_.prompts->AskYesNo(this, ShellText(IDS_APP_TITLE),
                                                  ShellText(IDS_CLEAR_QUESTION)))
    return;
  model_->Clear();
  // The row sets name rows that no longer exist after a reset.
  wanted_.clear();
  passwordRows_.clear();
  summaryRows_.clear();
  RefreshCommandStates();
}

void CLeafwiseView::StartBatch(bool requeuedOnly, bool freshSummary) {
  if (IsBatchRunning() || shuttingDown_) return;
  // Only retired workers whose thread has ended are destroyed; ones still running stay to be
  // joined later.
  ReleaseFinishedWorkers();
  if (worker_) retired_.push_back(std::move(worker_));  // ended; its last notice may be queued
  if (freshSummary) summaryRows_.clear();
  // Settings are read fresh for every batch; an unusable stored folder is reported along with the
  // folder used instead.
  const AppSettings stored = LoadAppSettings();
  if (!stored.unusableOutputPath.empty())
    emit outputFolderNote(ShellText(IDS_OUTPUT_FOLDER_MISSING)
                              .arg(QString::fromStdString(stored.unusableOutputPath),
                                   QString::fromStdString(stored.outputPath)));
  // A new worker per batch lets OnNotification tell this batch's notices from an earlier one's by
  // the sender pointer.
  worker_ = std::make_unique<CBatchWorker>(
      [this](CBatchWorker* from, uint32_t code, uintptr_t wParam, intptr_t lParam) {
        OnNotification(from, code, wParam, lParam);
      });
  BatchOptions options;
  options.makers = environment_.makerFactory;
  // At least one parallel job even when the environment asks for zero or fewer: -3 gives 1. The
  // core count matches it.
  options.parallel = std::max(1, environment_.parallel);
  options.cores = options.parallel;
  options.requeuedOnly = requeuedOnly;
  // The worker's threads read and write jobs_ directly, which is why Remove and Clear refuse while
  // a batch runs.
  worker_->Start(&jobs_, std::move(options));
  RefreshCommandStates();
}

void CLeafwiseView::Convert() {
  if (IsBatchRunning() || shuttingDown_) return;
  // A user-started batch takes every Ready job, so earlier leftovers need no tracking.
  wanted_.clear();
  StartBatch(false, true);
}

void CLeafwiseView::ConvertAgain() {
  if (shuttingDown_) return;
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  const bool running = IsBatchRunning();
  // With no batch running these rows start a new summary; during a batch they join the current
  // one.
  if (!running) summaryRows_.clear();
  bool any = false;
  for (int row : rows) {
    // Rows that RequeueJob refuses are skipped; the rest go into wanted_ in case the running batch
    // has already passed them.
    if (!RequeueJob(jobs_, static_cast<std::size_t>(row))) continue;
    any = true;
    wanted_.insert(row);
    model_->JobChanged(row);
  }
  // summaryRows_ was already cleared above, so the new batch keeps it.
  if (any && !running) StartBatch(true, false);
  RefreshCommandStates();
}

// Only raises the global stop flag; nothing here waits for the batch to end.
void CLeafwiseView::Stop() { g_stopFlag.store(1); }

void CLeafwiseView::RefreshCommandStates() {
  const bool running = IsBatchRunning();
  bool anyReady = false;
  // Stops at the first Ready job, since Convert needs just one.
  for (std::size_t i = 0, count = jobs_.Count(); i < count && !anyReady; ++i)
    anyReady = jobs_.At(i).status == Ready;
  bool anyEnded = false;
  for (const QModelIndex& index : selectionModel()->selectedRows())
    anyEnded = anyEnded || HasEnded(jobs_.At(static_cast<std::size_t>(index.row())).status);
  // While a batch runs, removing and converting are off and Stop is on.
  emit removeStatesChanged(!running && SelectedRowCount() > 0, !running && RowCount() > 0);
  emit convertStatesChanged(!running && anyReady, running);
  // Convert Again is also withheld during shutdown.
  emit rowStatesChanged(HasBook(CurrentRow()), anyEnded && !shuttingDown_);
}

bool CLeafwiseView::IsBatchRunning() const { return worker_ && worker_->IsRunning(); }

int CLeafwiseView::SelectedRowCount() const {
  return static_cast<int>(selectionModel()->selectedRows().size());
}

int CLeafwiseView::RowCount() const { return static_cast<int>(jobs_.Count()); }

int CLeafwiseView::CurrentRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

bool CLeafwiseView::HasBook(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= jobs_.Count()) return false;
  const ConversionJob& job = jobs_.At(static_cast<std::size_t>(row));
  // A Succeeded job counts only while its output still exists as a regular file, checked on disk
  // at each call.
  return job.status == Succeeded && !job.outputPath.empty() && IsRegularFile(job.outputPath);
}

void CLeafwiseView::OpenBook(int row) {
  if (HasBook(row)) {
    environment_.desktop->OpenPath(
        QString::fromStdString(jobs_.At(static_cast<std::size_t>(row)).outputPath));
    return;
  }
  // With no book to open, the file manager or the output folder is shown instead.
  OpenOutputLocation(row);
}

void CLeafwiseView::OpenOutputLocation(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= jobs_.Count()) return;
  const std::string& book = jobs_.At(static_cast<std::size_t>(row)).outputPath;
  if (!book.empty() && IsRegularFile(book)) {
    environment_.desktop->ShowItemInFolder(QString::fromStdString(book));
    return;
  }
  // The book is gone: the folder it went to, else the output folder books go to now.
  std::string folder = book.empty() ? std::string() : book.substr(0, book.rfind('/'));
  if (folder.empty() || !IsDirectory(folder)) {
    // Falls back to the configured output folder through EnsureOutputFolder; its detail text is
    // discarded and the folder is opened whatever the outcome.
    folder = LoadAppSettings().outputPath;
    std::string detail;
    EnsureOutputFolder(folder, detail);
  }
  environment_.desktop->OpenPath(QString::fromStdString(folder));
}

void CLeafwiseView::ShutDown() {
  if (shuttingDown_) return;
  // Set first, so notifications delivered while waiting only update job records and start no batch
  // or question.
  shuttingDown_ = true;
  if (IsBatchRunning()) g_stopFlag.store(1);
  // Delivering while waiting matters: a worker may be blocked until one of its notifications is
  // handled.
  if (worker_) worker_->FinishDelivering();
  // Retired workers may still be running, so each is finished before any is destroyed.
  for (auto& retired : retired_) retired->FinishDelivering();
  worker_.reset();
  retired_.clear();
}

void CLeafwiseView::ReleaseFinishedWorkers() {
  std::erase_if(retired_, [](const std::unique_ptr<CBatchWorker>& w) { return !w->IsRunning(); });
}

QProgressBar* CLeafwiseView::ProgressBar(int row) const {
  auto found = bars_.find(row);
  return found == bars_.end() ? nullptr : found->second;
}

void CLeafwiseView::ShowProgress(int row) {
  // Any bar already over the row is removed first, so a row never has two.
  HideProgress(row);
  // The bar sits in a frame that keeps it clear of the cell's edges; the view places the frame
  // over the cell and moves it with every scroll and column change.
  auto* frame = new QWidget;
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(kProgressInset, kProgressInset, kProgressInset, kProgressInset);
  auto* bar = new QProgressBar(frame);
  bar->setObjectName(QStringLiteral("jobProgress"));
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  const QString file =
      QString::fromStdString(FileNamePart(jobs_.At(static_cast<std::size_t>(row)).sourcePath));
  bar->setAccessibleName(ShellText(IDS_PROGRESS_NAME).arg(file));
  layout->addWidget(bar);
  // The view takes ownership of the frame.
  setIndexWidget(model_->index(row, CJobListModel::StatusColumn), frame);
  // bars_ keeps only the bar for progress updates; the frame is reached through the index widget.
  bars_[row] = bar;
}

void CLeafwiseView::HideProgress(int row) {
  auto found = bars_.find(row);
  if (found == bars_.end()) return;
  bars_.erase(found);
  // Clearing the index widget makes the view delete the frame with its bar.
  setIndexWidget(model_->index(row, CJobListModel::StatusColumn), nullptr);
}

void CLeafwiseView::OnNotification(CBatchWorker* from, uint32_t code, uintptr_t wParam,
                                   intptr_t lParam) {
  if (from != worker_.get()) return;  // the last notice of an earlier batch
  // The job-record changes come first: they are what the worker waits for.
  const std::ptrdiff_t changed = ApplyJobNotification(jobs_, code, wParam, lParam);
  // While the window goes away only the records matter.
  if (shuttingDown_) return;
  // A negative row means no row changed, which the cases below check before touching one.
  const int row = static_cast<int>(changed);

  switch (code) {
    case WM_JOB_STARTED:
      if (row < 0) break;
      summaryRows_.insert(row);
      model_->JobChanged(row);
      ShowProgress(row);
      RefreshCommandStates();
      break;
    case WM_JOB_PROGRESS:
      // Progress names the row in wParam and the percentage in lParam, clamped for the bar (130
      // gives 100); a row without a bar is ignored.
      if (QProgressBar* bar = ProgressBar(static_cast<int>(wParam)))
        bar->setValue(std::clamp(static_cast<int>(lParam), 0, 100));
      break;
    case WM_JOB_FINISHED:
      if (row < 0) break;
      HideProgress(row);
      model_->JobChanged(row);
      if (jobs_.At(static_cast<std::size_t>(row)).status == PasswordNeeded) {
        // Several rows can be queued when jobs finish in quick succession.
        passwordRows_.push_back(row);
        // Asked once this notification is handled: the worker waits for it meanwhile.
        QTimer::singleShot(0, this, &CLeafwiseView::AskPasswords);
      }
      RefreshCommandStates();
      break;
    case WM_JOB_OUTPUT:
    case WM_JOB_STOPPED:
    case WM_JOB_DETAIL:
      if (row >= 0) model_->JobChanged(row);
      break;
    case WM_BATCH_FINISHED:
      // A nonzero wParam means the batch was stopped.
      OnBatchFinished(wParam != 0);
      break;
    default:
      break;
  }
}

void CLeafwiseView::OnBatchFinished(bool stopped) {
  // The worker posted this as its last act; it ends at once unless something is badly wrong,
  // and then it is joined later rather than holding up the window.
  worker_->WaitForEnd(kBatchEndWait);
  // Retired even when it has not ended, so later notices from it are dropped;
  // ReleaseFinishedWorkers or ShutDown disposes of it.
  retired_.push_back(std::move(worker_));
  // Rows given a password or converted again after the batch had taken its last job.
  std::erase_if(wanted_, [this](int row) {
    // Only rows still in the array and still Ready need a follow-up; a removed or already
    // converted row drops out.
    return static_cast<std::size_t>(row) >= jobs_.Count() ||
           jobs_.At(static_cast<std::size_t>(row)).status != Ready;
  });
  // A stopped batch leaves them Ready. Otherwise they are marked requeued, and a batch over only
  // those starts, keeping the summary going.
  if (!stopped && !wanted_.empty()) {
    for (int row : wanted_) jobs_.MarkRequeued(static_cast<std::size_t>(row));
    StartBatch(true, false);
    return;
  }
  wanted_.clear();
  RefreshCommandStates();
  if (!passwordRows_.empty() || askingPassword_) return;  // the summary waits for the answers
  emit batchSummary(Summary());
}

QString CLeafwiseView::Summary() const {
  int converted = 0, failed = 0, stopped = 0, password = 0;
  // Counts only the rows converted since the user last started a batch; a row in any other state,
  // such as Ready after a stop, counts as stopped.
  for (int row : summaryRows_) {
    if (static_cast<std::size_t>(row) >= jobs_.Count()) continue;
    switch (jobs_.At(static_cast<std::size_t>(row)).status) {
      case Succeeded:
        ++converted;
        break;
      case Failed:
        ++failed;
        break;
      case PasswordNeeded:
        ++password;
        break;
      default:
        ++stopped;
        break;
    }
  }
  QStringList parts;
  // The converted count is always shown, even at zero; the other parts appear only when nonzero.
  parts << ShellText(IDS_SUMMARY_CONVERTED).arg(converted);
  if (failed > 0) parts << ShellText(IDS_SUMMARY_FAILED).arg(failed);
  if (stopped > 0) parts << ShellText(IDS_SUMMARY_STOPPED).arg(stopped);
  if (password > 0) parts << ShellText(IDS_SUMMARY_PASSWORD).arg(password);
  return parts.join(QStringLiteral(", "));
}

void CLeafwiseView::AskPasswords() {
  // One question at a time; rows that end while it is open wait their turn.
  if (askingPassword_ || shuttingDown_) return;
  askingPassword_ = true;
  // Rows queued while a question is open are taken up by this same loop.
  while (!passwordRows_.empty() && !shuttingDown_) {
    const int row = passwordRows_.front();
    passwordRows_.pop_front();
    // Rows that no longer exist or no longer need a password are skipped.
    if (static_cast<std::size_t>(row) >= jobs_.Count()) continue;
    const ConversionJob& job = jobs_.At(static_cast<std::size_t>(row));
    if (job.status != PasswordNeeded) continue;
    const std::optional<QString> password = environment_.prompts->AskPassword(
        window(), QString::fromStdString(FileNamePart(job.sourcePath)),
        job.result == E_PDF_WRONG_PASSWORD);
    // The window may have begun closing during the question; the answer is then dropped.
    if (shuttingDown_) break;
    if (password) {
      SupplyPassword(jobs_, static_cast<std::size_t>(row), password->toStdString());
      // The row goes into wanted_ so that a batch which has already passed it still converts it.
      wanted_.insert(row);
    } else {
      DeclinePassword(jobs_, static_cast<std::size_t>(row));
    }
    model_->JobChanged(row);
    // A batch that ended while the question was open does not see the answer: a batch of its
    // own converts the row.
    if (password && !IsBatchRunning()) StartBatch(true, false);
  }
  askingPassword_ = false;
  if (shuttingDown_) return;
  RefreshCommandStates();
  // The summary held back by OnBatchFinished is emitted once nothing runs or waits for a batch.
  if (!IsBatchRunning() && wanted_.empty()) emit batchSummary(Summary());
}

QModelIndex CLeafwiseView::LinkLabelAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!model_->IsLinkCell(index)) return {};
  const QRect cell = visualRect(index);
  // The label is the text width plus the focus margin (plus one) on each side, capped at the cell
  // width: 60 pixels of text with a margin of 3 gives 66.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  // Measured in the underlined font data() gives the cell, so the area matches what is drawn.
  const QFont linkFont = model_->data(index, Qt::FontRole).value<QFont>();
  const int textWidth =
      QFontMetrics(linkFont).horizontalAdvance(model_->data(index, Qt::DisplayRole).toString());
  QRect label(cell.left(), cell.top(), std::min(cell.width(), textWidth + 2 * margin),
              cell.height());
  return label.contains(point) ? index : QModelIndex();
}

void CLeafwiseView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && HasBook(CurrentRow())) {
    OpenBook(CurrentRow());
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void CLeafwiseView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QModelIndex link = LinkLabelAt(event->position().toPoint());
    if (link.isValid()) {
      // The list never sees this click: the selection stays as it was.
      viewport()->setCursor(Qt::PointingHandCursor);
      // Remembers the press so that its release is swallowed too and never reaches the list.
      linkPressed_ = true;
      OpenOutputLocation(link.row());
      event->accept();
      return;
    }
  }
  linkPressed_ = false;
  QTreeView::mousePressEvent(event);
}

void CLeafwiseView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && linkPressed_) {
    linkPressed_ = false;
    viewport()->setCursor(Qt::PointingHandCursor);
    event->accept();
    return;
  }
  QTreeView::mouseReleaseEvent(event);
}

void CLeafwiseView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint point = event->position().toPoint();
    // A double click on the link is two clicks on it, each already handled.
    if (LinkLabelAt(point).isValid()) {
      event->accept();
      return;
    }
    const QModelIndex index = indexAt(point);
    // Elsewhere in a row with a book, a double-click opens the book; otherwise the list handles
    // it.
    if (index.isValid() && HasBook(index.row())) {
      OpenBook(index.row());
      event->accept();
      return;
    }
  }
  QTreeView::mouseDoubleClickEvent(event);
}

void CLeafwiseView::mouseMoveEvent(QMouseEvent* event) {
  // The hand cursor shows over the whole link cell, though only its text reacts to a press.
  if (model_->IsLinkCell(indexAt(event->position().toPoint())))
    viewport()->setCursor(Qt::PointingHandCursor);
  else
    viewport()->unsetCursor();
  QTreeView::mouseMoveEvent(event);
}

void CLeafwiseView::changeEvent(QEvent* event) {
  QTreeView::changeEvent(event);
  // A dark palette chosen while the program runs gets its own link colour.
  if (event->type() == QEvent::PaletteChange) model_->SetLinkBrush(palette().brush(QPalette::Link));
  // The link font follows the view's font, keeping the underline.
  if (event->type() == QEvent::FontChange) model_->SetFonts(font());
}
