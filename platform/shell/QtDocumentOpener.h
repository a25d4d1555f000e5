// QtDocumentOpener.h - DocumentOpener over the desktop services of Qt
// (xdg-open on Linux desktops, the shell's "open" verb on Windows).
#pragma once

#include "platform/shell/DocumentOpener.h"

#include <QUrl>

namespace shell {

class QtDocumentOpener final : public DocumentOpener {
 public:
  bool open(const QString& target) override;

  // How a target text becomes an address: web addresses stay as they are,
  // anything else is a file relative to the current directory.
  static QUrl toUrl(const QString& target);
};

}  // namespace shell
