// The desktop services on a freedesktop.org desktop: default applications through the desktop's
// URL handler, "show in folder" through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems), falling back to opening the folder.
//
// GUI thread only. Failures are reported by the return values of IDesktopServices.
#pragma once

#include "shell/IDesktopServices.h"

class CDesktopServices final : public IDesktopServices {
 public:
  bool OpenPath(const QString& path) override;
  bool ShowItemInFolder(const QString& file) override;
  bool OpenUrl(const QUrl& url) override;
};
