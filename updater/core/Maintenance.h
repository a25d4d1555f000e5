// Maintenance.h - the maintenance entries of the "&File" menu: companion
// programs, the two delete commands and the connection test.
#pragma once

#include "ui/Dialogs.h"
#include "updater/core/FileRemoval.h"

#include "platform/net/ConnectionProbe.h"
#include "platform/process/ProgramStarter.h"

#include <functional>

namespace updater {

enum class Companion { RestoreBackup, FileUtility, Upload, Fennick, ActiveX };

// The program file a companion entry starts, as the product names it.
QString companionProgram(Companion companion);

class Maintenance {
 public:
  struct Parts {
    ui::Dialogs& dialogs;
    process::ProgramStarter& starter;
    net::ConnectionProbe& connection;
    QString workFolder;
    // Where the product lives on a developer's machine (used while the
    // developer marker file is present).
    QString developerFolder;
    std::function<void()> openPrintersDialog;
    FileRemover removeFile = removeFromDisk;
    // The help page F1 opens on the box of a companion that failed to start.
    QString helpPage{};
  };

  explicit Maintenance(Parts parts) : p_(std::move(parts)) {}

  void startCompanion(Companion companion);
  void checkPrinters();
  void deletePrinterTable();
  void deleteEngineLog();
  void checkConnection();

 private:
  void deleteFile(const QString& relativePath, const QString& shortName, const QString& notFound,
                  const QString& question);
  QString baseFolder() const;
  Parts p_;
};

}  // namespace updater
