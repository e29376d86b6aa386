/*
 * Serves the file list's two columns straight from the job array, with row i reading job i on
 * every request. The file column gives the name, a type icon and the full path. The status column
 * gives StatusText and StatusToolTip and, for Succeeded jobs, the link font and brush. Append,
 * RemoveAt and Clear wrap each change of the array in Qt's begin/end calls so attached views stay
 * in step. JobChanged and SetLinkBrush emit dataChanged for status cells only. Icons are cached in
 * mutable members, filled lazily from the const data().
 */
#include "shell/CJobListModel.h"

#include <QBrush>
#include <QColor>
#include <QFileIconProvider>
#include <QMimeDatabase>

#include "core/ConversionResult.h"
#include "platform/FileSystem.h"
#include "shell/ShellText.h"

namespace {

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Splits on '/' only: "/a/b.pdf" gives "b.pdf", a path with no slash comes back whole, and one
// ending in '/' gives an empty string.
std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CJobListModel::CJobListModel(JobArray* jobs, QObject* parent)
    : QAbstractTableModel(parent), jobs_(jobs) {}

void CJobListModel::SetFonts(const QFont& normal) {
  linkFont_ = normal;
  linkFont_.setUnderline(true);
}

void CJobListModel::SetLinkBrush(const QBrush& brush) {
  linkBrush_ = brush;
  // Views must be told to repaint the status column to pick up the new colour; with no rows there
  // is no cell to announce.
  if (rowCount() > 0) emit dataChanged(index(0, StatusColumn), index(rowCount() - 1, StatusColumn));
}

QString CJobListModel::StatusText(const ConversionJob& job) {
  switch (job.status) {
    case Succeeded:
      return ToQString(FileNamePart(job.outputPath));
    case Converting:
      return ShellText(IDS_STATUS_CONVERTING);
    case PasswordNeeded:
      return ShellText(IDS_STATUS_PASSWORD_NEEDED);
    case Failed: {
      // A generic failure on a file whose name lacks a .pdf ending (any case) gets a fixed phrase
      // instead of the general one.
      if (job.result == E_FAIL && !QString::fromStdString(job.sourcePath)
                                       .endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return QStringLiteral("Not a .pdf file");
      // An empty short phrase for the result falls back to the generic "failed" text.
      const std::string_view words = ShortFailureText(job.result);
      return words.empty() ? ShellText(IDS_STATUS_FAILED)
                           : QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size()));
    }
    default:
      return QString();
  }
}

QString CJobListModel::StatusToolTip(const ConversionJob& job) {
  if (job.status == Failed || job.status == PasswordNeeded) {
    // The full reason goes into the tooltip, with the same non-.pdf override as StatusText,
    // wrapped in the failure template.
    std::string reason = DescribeConversionResult(job.result, job.detail);
    if (job.result == E_FAIL && !QString::fromStdString(job.sourcePath)
                                     .endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
      reason = "the file name does not end in .pdf";
    return ShellText(IDS_FAILED_TOOLTIP).arg(ToQString(reason));
  }
  // Only a book that is still there is named.
  if (!job.outputPath.empty() && IsRegularFile(job.outputPath)) return ToQString(job.outputPath);
  return {};
}

void CJobListModel::Append(const std::string& path) {
  // The new row is the array's count before the append, announced first so that views insert
  // exactly one row at the end.
  const int row = static_cast<int>(jobs_->Count());
  beginInsertRows(QModelIndex(), row, row);
  ConversionJob job;
  job.sourcePath = path;
  jobs_->Append(std::move(job));
  endInsertRows();
}

void CJobListModel::RemoveAt(int row) {
  // Takes one valid row; callers that remove several go from the highest row down.
  beginRemoveRows(QModelIndex(), row, row);
  jobs_->RemoveAt(static_cast<std::size_t>(row));
  endRemoveRows();
}

void CJobListModel::Clear() {
  beginResetModel();
  jobs_->Clear();
  endResetModel();
}

void CJobListModel::JobChanged(int row) {
  const QModelIndex cell = index(row, StatusColumn);
  emit dataChanged(cell, cell);
}

bool CJobListModel::IsLinkCell(const QModelIndex& index) const {
  // ColumnCount - 1 is the status column; rows past the array's end are rejected rather than read.
  if (!index.isValid() || index.column() != ColumnCount - 1) return false;
  if (static_cast<std::size_t>(index.row()) >= jobs_->Count()) return false;
  return jobs_->At(static_cast<std::size_t>(index.row())).status == Succeeded;
}

int CJobListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(jobs_->Count());
}

int CJobListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QIcon CJobListModel::FileIcon(const std::string& path) const {
  // Static, so the provider and the MIME database are built once and shared by every model.
  static QFileIconProvider provider;
  if (IsDirectory(path)) {
    // Every directory shares one icon, fetched on first need.
    if (folderIcon_.isNull()) folderIcon_ = provider.icon(QAbstractFileIconProvider::Folder);
    return folderIcon_;
  }
  // By name only, so that the listed file is never opened for its icon.
  static QMimeDatabase mimeTypes;
  // MatchExtension classifies by name alone: "report.pdf" maps to the PDF type without reading the
  // file.
  const QMimeType type =
      mimeTypes.mimeTypeForFile(ToQString(FileNamePart(path)), QMimeDatabase::MatchExtension);
  auto found = typeIcons_.constFind(type.name());
  if (found != typeIcons_.constEnd()) return *found;
  // Tries the theme's icon for the exact type, then its generic one, then the provider's plain
  // file icon. Whatever results, even the fallback, is cached under the type name so that later
  // rows skip the lookups.
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = provider.icon(QAbstractFileIconProvider::File);
  typeIcons_.insert(type.name(), icon);
  return icon;
}

QVariant CJobListModel::data(const QModelIndex& index, int role) const {
  // Out-of-range rows give an empty variant instead of reading past the array.
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= jobs_->Count()) return {};
  const ConversionJob& job = jobs_->At(static_cast<std::size_t>(index.row()));
  if (index.column() == FileColumn) {
    switch (role) {
      case Qt::DisplayRole:
        return ToQString(FileNamePart(job.sourcePath));
      case Qt::DecorationRole:
        return FileIcon(job.sourcePath);
      case Qt::ToolTipRole:
        return ToQString(job.sourcePath);
      default:
        return {};
    }
  }
  switch (role) {
    case Qt::DisplayRole:
      return StatusText(job);
    case Qt::ToolTipRole: {
      const QString tip = StatusToolTip(job);
      // An empty tooltip becomes a null variant so that the view shows none.
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::FontRole:
      if (job.status == Succeeded) return linkFont_;
      return {};
    case Qt::ForegroundRole:
      // A brush with NoBrush style, as a default QBrush has before SetLinkBrush, leaves the view's
      // own foreground in place.
      if (job.status == Succeeded && linkBrush_.style() != Qt::NoBrush) return linkBrush_;
      return {};
    default:
      return {};
  }
}

QVariant CJobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Any section other than the file column gets the status heading.
  const int id = section == FileColumn ? IDS_COLUMN_PDF_FILES : IDS_COLUMN_STATUS;
  return ShellText(id);
}
