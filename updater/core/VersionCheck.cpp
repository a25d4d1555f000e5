#include "updater/core/VersionCheck.h"
#include "UpdaterServices.h"

#include "updater/core/FileLookup.h"
#include "updater/core/PlainFiles.h"

#include <QDir>
#include <QFile>

namespace updater {
namespace {

// The version in the file at `path`. A file the one rule refuses (a link,
// a pipe) reads as no version, and `problem` says why.
QString readVersionFile(const QString& path, QString& problem) {
  const PlainRead file = readPlainFile(path, 64 * 1024);
  if (!file.ok()) {
    problem = fileProblem(path, file.error);
    return {};
  }
  return readVersion(file.bytes);
}

bool blank(const QString& version) { return version.trimmed().isEmpty(); }

}  // namespace

QString readVersion(const QByteArray& content) {
  QString line = QString::fromLatin1(content);
  if (const qsizetype end = line.indexOf(QLatin1Char('\n')); end >= 0) line.truncate(end);
  if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  qsizetype i = 0;
  while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t'))) ++i;
  line = line.mid(i);
  if (line.startsWith(QLatin1Char('"'))) {
    const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
    return close < 0 ? line.mid(1) : line.mid(1, close - 1);
  }
  const qsizetype comma = line.indexOf(QLatin1Char(','));
  return comma < 0 ? line : line.left(comma);
}

QString versionVerdict(const QString& installed, const QString& web) {
  if (!blank(installed) && !blank(web)) {
    const int order = installed.compare(web, Qt::CaseSensitive);
    if (order == 0) return QStringLiteral("You have the latest version of Tolvane installed - ") + installed;
    if (order < 0) {
      return QStringLiteral("You have version ") + installed +
             QStringLiteral(" installed. Click the 'Update' button to update to version ") + web;
    }
  }
  if (!blank(installed)) return QStringLiteral("You are currently running version ") + installed + QStringLiteral(" of Tolvane");
  if (!blank(web)) return web + QStringLiteral(" is the current version of Tolvane on the web");
  return {};
}

bool VersionCheck::signedByTheMaker(const QString& path, SignedStamp& stamp) {
  const QString signature = path + QStringLiteral(".minisig");
  QFile::remove(signature);  // a stale copy must not vouch for this download
  const okv::ftp::FtpResult received = p_.ftp.receiveFile("public_html\\OKVupdate.txt.minisig", 0,
                                                          std::filesystem::path(signature.toStdString()));
  const SignatureVerdict verdict =
      received.ok() ? p_.signatures.verify(path, signature, QStringLiteral("OKVupdate.txt"))
                    : SignatureVerdict{false, QStringLiteral("no signature could be fetched")};
  QFile::remove(signature);
  stamp = verdict.stamp;
  // Said with the verdict (the log is cleared before it): a verdict made
  // without the published version must say why.
  if (!verdict.trusted)
    remarks_ << QStringLiteral("OKVupdate.txt is not signed by the maker: ") + verdict.reason +
                    QStringLiteral(". The published version is not used.");
  return verdict.trusted;
}

bool VersionCheck::notOlderThanSeen(const SignedStamp& offered) {
  // An older genuine version file served again would make the installed
  // release look current while a newer one is published.
  const QString name = QStringLiteral("OKVupdate.txt");
  if (const std::optional<SignedStamp> seen = p_.accepted.newest(name); seen && compareStamps(offered, *seen) < 0) {
    if (!p_.allowOlder) {
      refusal_ = QStringList{olderThanInstalledLine(name, *seen), olderVersionFileAdvice(p_.site)};
      return false;
    }
    // Read, but not recorded: the newest one seen stays the mark.
    remarks_ << name + QStringLiteral(" (signed ") + signingTimeText(offered.signedAt) +
                    QStringLiteral(") is older than the one seen before (signed ") + signingTimeText(seen->signedAt) +
                    QStringLiteral("); its version is used anyway: older files are allowed (--allow-older).");
    return true;
  }
  if (QString why; !p_.accepted.remember(name, offered, &why))
    remarks_ << QStringLiteral("The published version file could not be recorded (") + why +
                    QStringLiteral("); an older one would not be recognised.")
             << recordAdvice(p_.accepted.path());
  return true;
}

QString VersionCheck::fetchWebVersion() {
  // A verdict made without the published version says why, after the log is cleared.
  if (const okv::ftp::FtpResult connected = p_.ftp.connect(); !connected.ok()) {
    remarks_ << QStringLiteral("The published version could not be fetched. ") + connectionAdvice(connected, p_.site);
    return {};
  }
  QString web;
  const QString local = QDir(p_.workFolder).filePath(QStringLiteral("OKVupdate.txt"));
  const okv::ftp::FtpResult received =
      p_.ftp.receiveFile("public_html\\OKVupdate.txt", 0, std::filesystem::path(local.toStdString()));
  if (received.ok()) {
    // Read under the name it was received as: whatever holds that name now
    // (another account may have swapped in a link or a pipe) answers to the
    // signature check and the one file rule.
    if (SignedStamp stamp; signedByTheMaker(local, stamp) && notOlderThanSeen(stamp)) {
      QString problem;
      web = readVersionFile(local, problem);
      webChecked_ = problem.isEmpty();
      if (!webChecked_)
        remarks_ << QStringLiteral("The published version file was not read (") + problem +
                        QStringLiteral("); check the version again.");
    }
    QFile::remove(local);
  } else {
    if (p_.developerMode) {
      QString description = QString::fromStdString(received.description);
      while (description.endsWith(QLatin1Char('\n')) || description.endsWith(QLatin1Char('\r'))) description.chop(1);
      p_.view.appendLog(QStringLiteral("Program download error. Description: '") + description +
                        QStringLiteral("'. Error#") + QString::number(received.number));
    }
    remarks_ << QStringLiteral("The published version could not be fetched. ") +
                    downloadAdvice(received, p_.site, QStringLiteral("public_html\\OKVupdate.txt"), local);
  }
  p_.ftp.disconnect();
  return web;
}

VersionCheck::Outcome VersionCheck::run() {
  webChecked_ = false;
  refusal_.clear();
  remarks_.clear();
  if (!p_.connection.isOnline()) {
    p_.dialogs.tell({"You are not connected to the internet\r" + offlineAdvice().toStdString(), kProgramTitle,
                     ui::Icon::None, ui::Buttons::Ok, ui::Answer::Ok});
    return {};
  }
  p_.view.setBusy(true);
  p_.view.appendLog(QStringLiteral("Checking for current version ..."));
  const QString web = fetchWebVersion();

  QString installed;
  if (const QString path = findFile(p_.workFolder, QStringLiteral("data\\VERSION.TXT")); !path.isEmpty()) {
    QString problem;
    installed = readVersionFile(path, problem);
    if (!problem.isEmpty())
      remarks_ << QStringLiteral("The installed version file was not read (") + problem +
                      QStringLiteral("); remove it, then install the program update to bring the product's own.");
  }

  p_.view.setBusy(false);
  p_.view.clearLog();
  for (const QString& remark : remarks_) p_.view.appendLog(remark);
  if (!refusal_.isEmpty()) {
    // Said instead of a verdict: compared with the older file, the installed
    // release would look current.
    for (const QString& line : refusal_) p_.view.appendLog(line);
    return {false, installed, {}};
  }
  if (const QString verdict = versionVerdict(installed, web); !verdict.isEmpty()) p_.view.appendLog(verdict);
  return {webChecked_, installed, web};
}

}  // namespace updater
