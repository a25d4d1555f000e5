// UpdateCommand.h - download one package from the FTP site and install it
// into the working folder or its data folder, telling the user in the log.
#pragma once

#include "ui/Dialogs.h"
#include "updater/core/AcceptedFiles.h"
#include "updater/core/FailureAdvice.h"
#include "updater/core/FileRemoval.h"
#include "updater/core/Packages.h"
#include "updater/core/SignatureCheck.h"
#include "updater/core/UpdateView.h"

#include "platform/ftp/FtpClient.h"
#include "platform/net/ConnectionProbe.h"
#include "platform/zip/ZipExtractor.h"

namespace updater {

class UpdateCommand {
 public:
  struct Parts {
    ui::Dialogs& dialogs;
    net::ConnectionProbe& connection;
    okv::ftp::FtpClient& ftp;
    okv::zip::ZipExtractor& zip;
    SignatureCheck& signatures;
    UpdateView& view;
    QString workFolder;  // the product's program folder
    // The newest signed copy of each package installed; an older one is
    // refused unless `allowOlder` (a technician's deliberate downgrade).
    AcceptedFiles accepted;
    bool allowOlder = false;
    FileRemover removeFile = removeFromDisk;
    // The site as the settings name it: every failure says which server.
    FtpSite site{};
  };

  explicit UpdateCommand(Parts parts) : p_(std::move(parts)) {}

  // Button "Update".
  void run();
  // Menus "New Install ..." and "Standard Process Vitamins ...": confirm,
  // leave the request pending, run.
  void newInstall();
  void standardVitamins();

  // Requests that outlive a run stopped before its installation.
  bool vitaminsPending = false;
  bool newInstallPending = false;

  // Whether the last run installed its package.
  bool installed() const { return installed_; }

 private:
  struct Failure {
    int number = 0;
    QString description;
    okv::ftp::FtpResult result{};  // as the FTP client told it
    bool set() const { return number != 0; }
  };

  bool removeLeftovers();
  SignatureVerdict fetchSignature(const Package& chosen);
  void refuse(const Package& chosen, const SignatureVerdict& verdict);
  bool notOlderThanInstalled(const Package& chosen, const SignedStamp& offered);
  void deleteDownload(const Package& chosen);
  void install(const Package& chosen);
  void extract(const Package& package, const QString& archive);
  QString destinationOf(const Package& package) const;
  QString dataFolder() const;

  Parts p_;
  bool installed_ = false;
};

}  // namespace updater
