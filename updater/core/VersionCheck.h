// VersionCheck.h - compare the installed product version with the one
// published on the FTP site and write one verdict line into the log.
#pragma once

#include "ui/Dialogs.h"
#include "updater/core/AcceptedFiles.h"
#include "updater/core/FailureAdvice.h"
#include "updater/core/SignatureCheck.h"
#include "updater/core/UpdateView.h"

#include "platform/ftp/FtpClient.h"
#include "platform/net/ConnectionProbe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace updater {

// The first value of a version file: leading blanks skipped, up to the first
// comma or the end of the first line, double quotes around it removed.
QString readVersion(const QByteArray& content);

// The verdict line for two versions compared as plain text (character codes,
// letter case counts); empty when both versions are blank.
QString versionVerdict(const QString& installed, const QString& web);

class VersionCheck {
 public:
  struct Parts {
    ui::Dialogs& dialogs;
    net::ConnectionProbe& connection;
    okv::ftp::FtpClient& ftp;
    SignatureCheck& signatures;
    UpdateView& view;
    QString workFolder;
    bool developerMode = false;
    // The newest signed version file seen; an older one is refused unless
    // `allowOlder`.
    AcceptedFiles accepted;
    bool allowOlder = false;
    FtpSite site{};  // named when the published version cannot be fetched
  };

  struct Outcome {
    bool checked = false;  // the published version was fetched, signed by the maker, not older, and read
    QString installed;
    QString web;
  };

  explicit VersionCheck(Parts parts) : p_(std::move(parts)) {}
  Outcome run();

 private:
  QString fetchWebVersion();
  bool signedByTheMaker(const QString& path, SignedStamp& stamp);
  bool notOlderThanSeen(const SignedStamp& offered);
  Parts p_;
  bool webChecked_ = false;
  QStringList refusal_;  // said instead of the verdict: the version file is older than one seen before
  QStringList remarks_;  // said before the verdict
};

}  // namespace updater
