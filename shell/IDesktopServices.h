// What the desktop program asks of the desktop: open a file or folder with its default
// application, show a file selected in the file manager, open a web address.
//
// Called on the GUI thread. Each operation returns false when the desktop did not take the
// request; callers show no message of their own (the desktop's own reporting applies).
#pragma once

#include <QString>
#include <QUrl>

class IDesktopServices {
 public:
  virtual ~IDesktopServices() = default;
  // Opens the file or folder with the desktop's default action.
  virtual bool OpenPath(const QString& path) = 0;
  // Opens a file-manager window on the file's folder with the file selected.
  virtual bool ShowItemInFolder(const QString& file) = 0;
  virtual bool OpenUrl(const QUrl& url) = 0;
};
