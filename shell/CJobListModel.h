// The rows of the file list, read from the job array whenever the view asks: the PDF's file name
// and file-type icon in the first column, the job's state in the second ("Converting",
// "Password needed", a few words saying why it failed with the whole reason as tooltip, or the
// book's file name drawn as an underlined link in the palette's link colour), and the full paths
// as tooltips. It stores no text or icon of its own, apart from the icon looked up once per file
// type.
//
// Does not own the job array; row i is job i. GUI thread only. Job changes made elsewhere are
// announced through JobChanged so that only the changed status cell is redrawn.
#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QFont>
#include <QHash>
#include <QIcon>

#include <string>

#include "core/ConversionJob.h"

class CJobListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { FileColumn = 0, StatusColumn = 1, ColumnCount = 2 };

  explicit CJobListModel(JobArray* jobs, QObject* parent = nullptr);

  // The view's font, from which the link font (the same, underlined) is made.
  void SetFonts(const QFont& normal);
  // The colour links are drawn in (the view's palette's link colour).
  void SetLinkBrush(const QBrush& brush);

  // Appends a Ready job for the path and its row.
  void Append(const std::string& path);
  void RemoveAt(int row);
  void Clear();
  // The job's status or output path changed: its status cell is redrawn.
  void JobChanged(int row);

  // True for the status cell of a Succeeded job: it shows the book as a link.
  bool IsLinkCell(const QModelIndex& index) const;
  // The status cell's text and its tooltip for a job (the whole reason for a failure).
  static QString StatusText(const ConversionJob& job);
  static QString StatusToolTip(const ConversionJob& job);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QIcon FileIcon(const std::string& path) const;

  JobArray* jobs_;
  QFont linkFont_;
  QBrush linkBrush_;
  mutable QIcon folderIcon_;                 // looked up once
  mutable QHash<QString, QIcon> typeIcons_;  // by MIME type, looked up once each
};

// The part of a path after its last "/".
std::string FileNamePart(const std::string& path);
