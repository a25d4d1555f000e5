// QtDocumentOpener.h - DocumentOpener over the desktop: web addresses go
// through Qt's desktop services; document files go to the desktop's launcher
// program (xdg-open on Linux), whose exit status tells whether it could open
// them, or through the desktop services where there is no such program
// (Windows' shell "open" verb).
#pragma once

#include "platform/shell/DocumentOpener.h"

#include <QUrl>

namespace shell {

class QtDocumentOpener final : public DocumentOpener {
 public:
  // The platform's launcher: xdg-open found on PATH on Linux and other Unix
  // desktops, none on Windows and macOS.
  QtDocumentOpener();
  // A given launcher program (a path or a name looked up on PATH); empty: use
  // the desktop services.
  explicit QtDocumentOpener(QString launcher);

  bool open(const QString& target) override;
  OpenOutcome openDocument(const QString& path) override;

  // How a target text becomes an address: web addresses stay as they are,
  // anything else is a file relative to the current directory.
  static QUrl toUrl(const QString& target);

  // What a launcher's exit code means, by the xdg-open convention: 0 opened,
  // 2 no such file, 3 no program for it, anything else a failure.
  static OpenOutcome outcomeOfExitCode(int exitCode);

 private:
  QString launcher_;
};

}  // namespace shell
