#include "shell/CLeafwiseView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollBar>

#include <algorithm>
#include <chrono>

#include "core/Folders.h"
#include "core/HResult.h"
#include "core/INotifyTarget.h"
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

}  // namespace

CLeafwiseView::CLeafwiseView(const ShellEnvironment& environment, QWidget* parent)
    : QTreeView(parent), environment_(environment), model_(new CJobListModel(&jobs_, this)) {
  setObjectName(QStringLiteral("fileList"));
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
  header()->setStretchLastSection(true);
  model_->SetFonts(font());

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { RefreshCommandStates(); });
  connect(header(), &QHeaderView::sectionResized, this, [this] {
    if (IsBatchRunning() && progress_ && progress_->isVisible()) PlaceProgressBar(progressRow_);
  });
  RefreshCommandStates();
}

CLeafwiseView::~CLeafwiseView() { ShutDown(); }

bool CLeafwiseView::AddSourceFile(const std::string& path) {
  const QString wanted = QString::fromStdString(path);
  for (std::size_t i = 0, count = jobs_.Count(); i < count; ++i) {
    if (QString::fromStdString(jobs_.At(i).sourcePath).compare(wanted, Qt::CaseInsensitive) == 0)
      return false;
  }
  model_->Append(path);
  return true;
}

void CLeafwiseView::Remove() {
  if (IsBatchRunning()) return;  // the worker may be reading any job
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) model_->RemoveAt(*row);
  RefreshCommandStates();
}

void CLeafwiseView::Clear() {
  if (IsBatchRunning()) return;
  bool anyReady = false;
  for (std::size_t i = 0, count = jobs_.Count(); i < count; ++i)
    anyReady = anyReady || jobs_.At(i).status == Ready;
  if (anyReady && !environment_.prompts->AskYesNo(this, ShellText(IDS_APP_TITLE),
                                                  ShellText(IDS_CLEAR_QUESTION)))
    return;
  model_->Clear();
  RefreshCommandStates();
}

void CLeafwiseView::Convert() {
  if (IsBatchRunning() || shuttingDown_) return;
  ReleaseFinishedWorkers();
  if (worker_) retired_.push_back(std::move(worker_));  // ended; its last notice may be queued
  worker_ = std::make_unique<CBatchWorker>(
      [this](CBatchWorker* from, uint32_t code, uintptr_t wParam, intptr_t lParam) {
        OnNotification(from, code, wParam, lParam);
      });
  worker_->Start(&jobs_, environment_.makerFactory);
  RefreshCommandStates();
}

void CLeafwiseView::Stop() { g_stopFlag.store(1); }

void CLeafwiseView::RefreshCommandStates() {
  const bool running = IsBatchRunning();
  bool anyReady = false;
  for (std::size_t i = 0, count = jobs_.Count(); i < count && !anyReady; ++i)
    anyReady = jobs_.At(i).status == Ready;
  emit removeStatesChanged(!running && SelectedRowCount() > 0, !running && RowCount() > 0);
  emit convertStatesChanged(!running && anyReady, running);
}

bool CLeafwiseView::IsBatchRunning() const { return worker_ && worker_->IsRunning(); }

int CLeafwiseView::SelectedRowCount() const {
  return static_cast<int>(selectionModel()->selectedRows().size());
}

int CLeafwiseView::RowCount() const { return static_cast<int>(jobs_.Count()); }

void CLeafwiseView::OpenOutputLocation(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= jobs_.Count()) return;
  const std::string& book = jobs_.At(static_cast<std::size_t>(row)).outputPath;
  if (!book.empty() && IsRegularFile(book)) {
    environment_.desktop->ShowItemInFolder(QString::fromStdString(book));
    return;
  }
  std::string folder;
  GetDefaultOutputFolder(folder);
  environment_.desktop->OpenPath(QString::fromStdString(folder));
}

void CLeafwiseView::ShutDown() {
  if (shuttingDown_) return;
  shuttingDown_ = true;
  if (IsBatchRunning()) g_stopFlag.store(1);
  if (worker_) worker_->FinishDelivering();
  for (auto& retired : retired_) retired->FinishDelivering();
  worker_.reset();
  retired_.clear();
}

void CLeafwiseView::ReleaseFinishedWorkers() {
  std::erase_if(retired_, [](const std::unique_ptr<CBatchWorker>& w) { return !w->IsRunning(); });
}

void CLeafwiseView::OnNotification(CBatchWorker* from, uint32_t code, uintptr_t wParam,
                                   intptr_t lParam) {
  if (from != worker_.get()) return;  // the last notice of an earlier batch
  const std::size_t count = jobs_.Count();
  // The job-record changes come first: they are what the worker waits for.
  int row = -1;
  switch (code) {
    case WM_JOB_STARTED:
      if (wParam < count) {
        row = static_cast<int>(wParam);
        jobs_.At(wParam).status = Converting;
      }
      break;
    case WM_JOB_OUTPUT:
      if (static_cast<std::size_t>(lParam) < count) {
        row = static_cast<int>(lParam);
        jobs_.At(static_cast<std::size_t>(lParam)).outputPath =
            reinterpret_cast<const char*>(wParam);
      }
      break;
    case WM_JOB_FINISHED:
      if (wParam < count) {
        row = static_cast<int>(wParam);
        const auto result = static_cast<HRESULT>(lParam);
        if (result != E_ABORT) jobs_.At(wParam).status = IsSuccessCode(result) ? Succeeded : Failed;
      }
      break;
    case WM_JOB_STOPPED:
      if (wParam < count) {
        row = static_cast<int>(wParam);
        jobs_.At(wParam).status = Ready;
      }
      break;
    default:
      break;
  }
  // While the window goes away only the records matter.
  if (shuttingDown_) return;

  switch (code) {
    case WM_JOB_STARTED:
      if (row < 0) break;
      model_->JobChanged(row);
      PlaceProgressBar(row);
      RefreshCommandStates();
      break;
    case WM_JOB_PROGRESS:
      if (progress_) progress_->setValue(std::clamp(static_cast<int>(lParam), 0, 100));
      break;
    case WM_JOB_FINISHED:
      if (progress_) {
        progress_->hide();
        progress_->setValue(0);
      }
      if (row >= 0) model_->JobChanged(row);
      RefreshCommandStates();
      break;
    case WM_JOB_OUTPUT:
    case WM_JOB_STOPPED:
      if (row >= 0) model_->JobChanged(row);
      break;
    case WM_BATCH_FINISHED:
      // The worker posted this as its last act; it ends at once unless something is badly
      // wrong, and then it is joined later rather than holding up the window.
      worker_->WaitForEnd(kBatchEndWait);
      retired_.push_back(std::move(worker_));
      RefreshCommandStates();
      break;
    default:
      break;
  }
}

QRect CLeafwiseView::CellRect(int row, int column) const {
  const QRect cell = visualRect(model_->index(row, column));
  const QRect client = viewport()->rect();
  int left = cell.left();
  if (left < client.left() || left > client.right()) left = 0;
  const int right = std::min(left + columnWidth(column), client.right() + 1);
  return QRect(QPoint(left, cell.top()), QPoint(right - 1, cell.bottom()));
}

void CLeafwiseView::PlaceProgressBar(int row) {
  if (row < 0) return;
  const int last = CJobListModel::ColumnCount - 1;
  QRect bar = CellRect(row, last);
  bar.setWidth(header()->sectionSize(last));
  // The status column is partly scrolled out of view: keep the bar out of sight.
  if (bar.left() < CellRect(row, 0).right() + 1) bar.translate(viewport()->width(), 0);
  bar.adjust(kProgressInset, kProgressInset, -kProgressInset, -kProgressInset);
  if (!progress_) {
    progress_ = new QProgressBar(viewport());
    progress_->setObjectName(QStringLiteral("jobProgress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
  }
  progressRow_ = row;
  progress_->setGeometry(bar);
  progress_->show();
}

QModelIndex CLeafwiseView::LinkLabelAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!model_->IsLinkCell(index)) return {};
  const QRect cell = visualRect(index);
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const QFont linkFont = model_->data(index, Qt::FontRole).value<QFont>();
  const int textWidth =
      QFontMetrics(linkFont).horizontalAdvance(model_->data(index, Qt::DisplayRole).toString());
  QRect label(cell.left(), cell.top(), std::min(cell.width(), textWidth + 2 * margin),
              cell.height());
  return label.contains(point) ? index : QModelIndex();
}

void CLeafwiseView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QModelIndex link = LinkLabelAt(event->position().toPoint());
    if (link.isValid()) {
      // The list never sees this click: the selection stays as it was.
      viewport()->setCursor(Qt::PointingHandCursor);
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
  if (event->button() == Qt::LeftButton && LinkLabelAt(event->position().toPoint()).isValid()) {
    event->accept();
    return;
  }
  QTreeView::mouseDoubleClickEvent(event);
}

void CLeafwiseView::mouseMoveEvent(QMouseEvent* event) {
  if (model_->IsLinkCell(indexAt(event->position().toPoint())))
    viewport()->setCursor(Qt::PointingHandCursor);
  else
    viewport()->unsetCursor();
  QTreeView::mouseMoveEvent(event);
}

void CLeafwiseView::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  if (IsBatchRunning() && progress_ && progress_->isVisible()) PlaceProgressBar(progressRow_);
}
