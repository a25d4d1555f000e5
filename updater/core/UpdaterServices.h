// UpdaterServices.h - everything the Updater window works with from
// outside, handed in by main() (real parts) or by tests (fakes).
#pragma once

#include "ui/Dialogs.h"
#include "updater/core/FileRemoval.h"
#include "updater/core/PrinterChoice.h"
#include "updater/core/Settings.h"
#include "updater/core/SignatureCheck.h"

#include "platform/ftp/FtpClient.h"
#include "platform/net/ConnectionProbe.h"
#include "platform/printing/PrinterSystem.h"
#include "platform/process/ProgramStarter.h"
#include "platform/shell/DocumentOpener.h"
#include "platform/zip/ZipExtractor.h"

namespace updater {

struct UpdaterServices {
  ui::Dialogs& dialogs;
  shell::DocumentOpener& opener;
  process::ProgramStarter& starter;
  net::ConnectionProbe& connection;
  okv::ftp::FtpClient& ftp;
  okv::zip::ZipExtractor& zip;
  printing::PrinterSystem& printers;
  SignatureCheck& signatures;  // every download passes it before it is read
  Settings settings;
  QString workFolder;       // the current directory: the product's program folder
  QString programFolder;    // where the Updater's executable lies (status bar)
  QString developerFolder;  // the product's folder on a developer's machine
  FileRemover removeFile = removeFromDisk;
  // The record of the newest signed files accepted (AcceptedFiles.h).
  QString acceptedFilesPath = defaultAcceptedFilesPath();
  // --allow-older or the setting: older signed files are installed, and logged.
  bool allowOlder = false;
};

// The program's title, shown by boxes that name no other.
inline const std::string kProgramTitle = "Updater";

// The help page shipped beside the executable.
inline const QString kHelpPageName = QStringLiteral("UpdaterHelp.html");

// The Updater's own version, shown in the status bar.
inline const QString kUpdaterVersion = QStringLiteral("1.37");

}  // namespace updater
