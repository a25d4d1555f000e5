#include "updater/core/UpdateCommand.h"
#include "UpdaterServices.h"

#include "updater/core/FileLookup.h"

#include <QDir>
#include <QFile>

namespace updater {
namespace {

// Failure descriptions end like a server's reply line; inside a log line the
// line break would only show as junk.
QString oneLine(const QString& description) {
  QString text = description;
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text;
}

std::filesystem::path toPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

QString signatureName(const QString& name) { return name + QStringLiteral(".minisig"); }

// The file name the maker published: the last part of the remote path.
QString publishedName(const QString& remotePath) { return remotePath.section(QLatin1Char('\\'), -1); }

}  // namespace

void UpdateCommand::newInstall() {
  const ui::Answer answer = p_.dialogs.ask(
      {"WARNING: This will OVERWRITE any existing ICD and treatment code files with new records. "
       "Do you wish to continue?",
       kProgramTitle, ui::Icon::Stop, ui::Buttons::OkCancel, ui::Answer::Ok});
  if (answer != ui::Answer::Ok) return;
  newInstallPending = true;
  run();
}

void UpdateCommand::standardVitamins() {
  const ui::Answer answer = p_.dialogs.ask(
      {"This will install the Standard Process vitamin data base ... BUT will OVERWRITE any existing "
       "vitamins. Do you wish to continue?",
       kProgramTitle, ui::Icon::Stop, ui::Buttons::OkCancel, ui::Answer::Ok});
  if (answer != ui::Answer::Ok) return;
  vitaminsPending = true;
  run();
}

bool UpdateCommand::removeLeftovers() {
  QStringList names;
  for (PackageKind kind : leftoverOrder()) names << package(kind).localFile;
  // A signature left from an earlier run must never vouch for a new download.
  for (PackageKind kind : leftoverOrder()) names << signatureName(package(kind).localFile);
  for (const QString& name : names) {
    // Every spelling of the name goes: "okvupdate.exe" as well as "OKVupdate.exe".
    QString last;
    for (QString path = findFile(p_.workFolder, name); !path.isEmpty() && path != last;
         path = findFile(p_.workFolder, name)) {
      last = path;  // a file that stays after its removal must not loop forever
      const Removal removal = p_.removeFile(path);
      if (removal.ok()) continue;
      // A stale package we cannot remove could be installed in place of a
      // fresh one; stop before anything else happens.
      p_.dialogs.tell({(QStringLiteral("Unable to delete ") + name + QStringLiteral(" - Error# ") +
                        QString::number(removal.number) + QLatin1Char('\r') + removalAdvice(removal, path))
                           .toStdString(),
                       kProgramTitle, ui::Icon::Stop, ui::Buttons::Ok, ui::Answer::Ok});
      return false;
    }
  }
  return true;
}

void UpdateCommand::run() {
  UpdateView& view = p_.view;
  installed_ = false;
  if (!removeLeftovers()) return;

  if (view.selectedOption() == UpdateOption::CodeList) {
    const ui::Answer answer = p_.dialogs.ask({"This update will overwrite your existing code list ... "
                                                  "Do you wish to proceed?",
                                          kProgramTitle, ui::Icon::Exclamation, ui::Buttons::YesNo, ui::Answer::No});
    if (answer != ui::Answer::Yes) return;
  }

  if (!p_.connection.isOnline()) {
    p_.dialogs.tell({"An internet connection was not detected.\r" + offlineAdvice().toStdString(), "Tolvane",
                     ui::Icon::Stop, ui::Buttons::Ok, ui::Answer::Ok});
    return;
  }

  Failure failure;
  const auto note = [&failure](const okv::ftp::FtpResult& result) {
    if (!result.ok()) failure = {result.number, QString::fromStdString(result.description), result};
  };

  view.setLogColour(LogColour::Yellow);
  view.appendLog(QStringLiteral("Internet connection detected."));
  view.setBusy(true);
  view.appendLog(QStringLiteral("Connecting to the Tolvane FTP site"));
  note(p_.ftp.connect());
  view.setCommandButtonsEnabled(false);

  if (failure.set()) {
    view.setCommandButtonsEnabled(true);
    view.setLogColour(LogColour::Red);
    view.setBusy(false);
    view.appendLog(QString());
    view.appendLog(QStringLiteral("Unable to connect to the website"));
    // The description ends with the server's line break, which is cut off.
    view.appendLog(QStringLiteral("Description: ") + failure.description.chopped(qMin<qsizetype>(2, failure.description.size())));
    view.appendLog(QStringLiteral("Error No: ") + QString::number(failure.number));
    view.appendLog(connectionAdvice(failure.result, p_.site));
  } else {
    view.setLogColour(LogColour::Yellow);
    view.setBusy(true);
    view.appendLog(QStringLiteral("Successfully connected to server."));
  }

  const Package& chosen = package(choosePackage(vitaminsPending, newInstallPending, view.selectedOption()));
  SignatureVerdict signature;
  if (!failure.set()) {
    view.appendLog(chosen.startLine);
    const QString local = QDir(p_.workFolder).filePath(chosen.localFile);
    note(p_.ftp.receiveFile(chosen.remotePath.toStdString(), 0, toPath(local)));
    if (failure.set()) {
      view.setLogColour(LogColour::Red);
      for (const QString& line : chosen.downloadFailureLines(oneLine(failure.description), failure.number))
        view.appendLog(line);
      view.appendLog(downloadAdvice(failure.result, p_.site, chosen.remotePath, local));
    } else {
      view.appendLog(chosen.downloadedLine);
      signature = fetchSignature(chosen);
    }
    const okv::ftp::FtpResult disconnected = p_.ftp.disconnect();
    view.appendLog(QStringLiteral("Disconnecting from the FTP site"));
    if (!disconnected.ok() && !failure.set()) {
      note(disconnected);
      // The package is not installed after a failed disconnection; say so
      // instead of leaving a yellow log that looks unfinished.
      view.setLogColour(LogColour::Red);
      view.appendLog(QStringLiteral("Disconnect error. Description: '") + oneLine(failure.description) +
                     QStringLiteral("'. Error#") + QString::number(failure.number));
      view.appendLog(connectionAdvice(failure.result, p_.site));
    }
  }

  if (!failure.set()) {
    if (!signature.trusted) {
      refuse(chosen, signature);
    } else if (notOlderThanInstalled(chosen, signature.stamp)) {
      install(chosen);
      QString why;
      if (installed_ && !p_.accepted.remember(chosen.localFile, signature.stamp, &why)) {
        view.appendLog(QStringLiteral("The installed package could not be recorded (") + why +
                       QStringLiteral("); an older one would not be recognised."));
        view.appendLog(recordAdvice(p_.accepted.path()));
      }
    }
  }
  QFile::remove(QDir(p_.workFolder).filePath(signatureName(chosen.localFile)));

  view.setCommandButtonsEnabled(true);
  view.setBusy(false);
}

SignatureVerdict UpdateCommand::fetchSignature(const Package& chosen) {
  const QString local = QDir(p_.workFolder).filePath(signatureName(chosen.localFile));
  const okv::ftp::FtpResult received =
      p_.ftp.receiveFile(signatureName(chosen.remotePath).toStdString(), 0, toPath(local));
  if (!received.ok()) {
    return {false, QStringLiteral("no signature could be fetched (") +
                       oneLine(QString::fromStdString(received.description)) + QLatin1Char(')'),
            {}, received.localError != 0 ? RefusalCause::LocalFile : RefusalCause::NotTheMakers};
  }
  return p_.signatures.verify(QDir(p_.workFolder).filePath(chosen.localFile), local,
                              publishedName(chosen.remotePath));
}

void UpdateCommand::deleteDownload(const Package& chosen) {
  if (const QString path = findFile(p_.workFolder, chosen.localFile); !path.isEmpty()) p_.removeFile(path);
}

void UpdateCommand::refuse(const Package& chosen, const SignatureVerdict& verdict) {
  // Whatever came down is deleted unread: nothing of it may reach the product.
  deleteDownload(chosen);
  p_.view.setLogColour(LogColour::Red);
  p_.view.appendLog(chosen.localFile + QStringLiteral(" is not signed by the maker: ") + verdict.reason +
                    QStringLiteral(". Nothing was installed."));
  p_.view.appendLog(signatureAdvice(verdict, p_.site, QDir(p_.workFolder).filePath(chosen.localFile)));
}

bool UpdateCommand::notOlderThanInstalled(const Package& chosen, const SignedStamp& offered) {
  // A genuine package stays genuine for ever: served again after a newer
  // one was installed, its signature still holds. Only its signing time and
  // release tell that it would take the product back.
  const std::optional<SignedStamp> installed = p_.accepted.newest(chosen.localFile);
  if (!installed || compareStamps(offered, *installed) >= 0) return true;
  if (p_.allowOlder) {
    p_.view.appendLog(chosen.localFile + QStringLiteral(" (signed ") + signingTimeText(offered.signedAt) +
                      QStringLiteral(") is older than what is installed (signed ") +
                      signingTimeText(installed->signedAt) +
                      QStringLiteral("); installing it anyway: older packages are allowed (--allow-older)."));
    return true;
  }
  deleteDownload(chosen);
  p_.view.setLogColour(LogColour::Red);
  p_.view.appendLog(olderThanInstalledLine(chosen.localFile, *installed));
  p_.view.appendLog(olderPackageAdvice(p_.site));
  return false;
}

void UpdateCommand::install(const Package& chosen) {
  // Folder names stored in a package are not used: every file goes straight
  // into the destination. One folder is the product's own: what a package for
  // the program folder stores under "data" belongs in the data folder (a
  // program update brings the VERSION.TXT of its release that way).
  p_.zip.setUseStoredFolders(false);
  if (chosen.intoDataFolder) p_.zip.routeStoredFolder({}, {});
  else p_.zip.routeStoredFolder("data", toPath(dataFolder()));

  if (chosen.kind == PackageKind::Vitamins) vitaminsPending = false;
  if (chosen.kind == PackageKind::NewInstallData) newInstallPending = false;

  // The very name the download was received and checked under: the
  // extractor opens it by the one file rule, so a link or a pipe put there
  // since is refused, not followed.
  extract(chosen, QDir(p_.workFolder).filePath(chosen.localFile));

  if (const QString left = findFile(p_.workFolder, chosen.localFile); !left.isEmpty()) p_.removeFile(left);
}

QString UpdateCommand::dataFolder() const {
  const QString data = findFolder(p_.workFolder, QStringLiteral("data"));
  return data.isEmpty() ? QDir(p_.workFolder).filePath(QStringLiteral("data")) : data;
}

QString UpdateCommand::destinationOf(const Package& package) const {
  return package.intoDataFolder ? dataFolder() : p_.workFolder;
}

void UpdateCommand::extract(const Package& package, const QString& archive) {
  UpdateView& view = p_.view;
  p_.zip.setArchive(toPath(archive));
  p_.zip.setDestination(toPath(destinationOf(package)));
  view.appendLog(package.extractionLine);
  const int result = p_.zip.extract();
  if (result == okv::zip::ExtractResult::Ok || result == okv::zip::ExtractResult::NothingToExtract) {
    installed_ = true;
    view.setLogColour(LogColour::Green);
    view.appendLog(package.installedLine);
    if (package.kind == PackageKind::Utilities && programExists(p_.workFolder, QStringLiteral("okvactivex.exe")))
      view.enableActiveXEntry();
    return;
  }
  view.setLogColour(LogColour::Red);
  view.appendLog(QStringLiteral("Error ") + QString::number(result) + QStringLiteral(" has occured!"));
  if (const QString why = QString::fromStdString(p_.zip.description()); !why.isEmpty()) view.appendLog(why);
  view.appendLog(extractionAdvice(result, p_.zip.systemError(), destinationOf(package), p_.site));
  if (package.kind == PackageKind::Program && result == okv::zip::ExtractResult::FileInUse) {
    p_.dialogs.tell({"Tolvane cannot be running when updating.\rClose Tolvane on all work stations "
                     "and try again.",
                     "Tolvane", ui::Icon::Stop, ui::Buttons::Ok, ui::Answer::Ok});
  }
}

}  // namespace updater
