/*
 * Turns a failure into one sentence or two telling the user what to do next. Each public function
 * serves one stage, such as connecting, downloading, checking the signature or unpacking, and
 * picks its text by the error number or cause, with a general text for the rest. They only build
 * strings and keep no state; the caller has to choose the function for the stage that failed.
 * Local file errors from downloading and unpacking meet in localFileAdvice(), so both give the
 * same advice for the same errno.
 */
#include "updater/core/FailureAdvice.h"

#include "UpdaterConfig.h"
#include "updater/core/PlainFiles.h"

#include "platform/zip/ZipExtractor.h"

#include "io/file_system.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace updater {
namespace {

namespace Ftp = okv::ftp::FtpErrors;

// These numbers are used as case labels beside the FtpErrors names in connectionAdvice(), so they
// must differ from the names used there, or the switch does not compile.
constexpr int kHostNotFound = 6;     // libcurl: the server's name is not known
constexpr int kCaFileUnreadable = 77;
constexpr int kTlsHandshake = 35;

// Brings its own leading space, so a text can put the placeholder right behind a word: a reply of
// 530 No gives "password ("530 No"):", and an empty reply leaves "password:" with no gap.
QString serverReply(const okv::ftp::FtpResult& failure) {
  return failure.serverReply.empty() ? QString()
                                     : QStringLiteral(" (\"%1\")").arg(QString::fromStdString(failure.serverReply));
}

// Gives the folder that holds the path's last part: /srv/okv/a.zip gives /srv/okv, but /srv/okv
// gives /srv. To name a folder itself, pass a file inside it.
QString folderOf(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absolutePath()); }

// The next step for a local file the system refused, by its errno.
QString localFileAdvice(int error, const QString& path, const QString& what) {
  const QString file = QDir::toNativeSeparators(path);
  const QString reason = fileErrorText(error);
  // Errors are grouped by what the user can do about them, not by their origin; the reason text in
  // brackets still tells them apart.
  switch (error) {
    case ENOSPC:
    // A used-up quota is treated like a full disk, since freeing space helps in both cases.
    case EDQUOT:
      return QStringLiteral("There is no room for %1 in %2 (%3): free space on that disk, then try again.")
          .arg(what, folderOf(path), reason);
    case EACCES:
    case EPERM:
    // A read-only file system is answered as a matter of rights too.
    case EROFS:
      return QStringLiteral("This account may not write %1 in %2 (%3): run the Updater as a member of the "
                            "product's group, or ask the administrator for write access to that folder, then try again.")
          .arg(what, folderOf(path), reason);
    case ELOOP:
    case EISDIR:
    case ENOTEMPTY:
    // This value comes from the file library and shares the switch with the errno values, so it
    // must not equal one of those listed here.
    case dbase::io::kNotPlainFile:
      return QStringLiteral("Something that is not a plain file is in the way at %1 (%2); another account may have "
                            "put it there: remove it, then try again.")
          .arg(file, reason);
    default:
      return QStringLiteral("%1 could not be written in %2 (%3): check that disk, then try again.")
          .arg(what, folderOf(path), reason);
  }
}

}  // namespace

// QStringLiteral works at compile time, so the macro has to be a string literal.
QString updaterExecutable() { return QStringLiteral(OKV_UPDATER_EXECUTABLE); }

QString connectionAdvice(const okv::ftp::FtpResult& failure, const FtpSite& site) {
  const QString server = site.server;
  const QString exe = updaterExecutable();
  switch (failure.number) {
    case Ftp::LoginDenied:
      // All texts go in through a single arg() call, which replaces the placeholders in one pass.
      // With chained calls, a "%2" inside a user name or server reply would be taken for a
      // placeholder.
      return QStringLiteral("The FTP server %1 did not accept user \"%2\" with the stored password%3: if the password "
                            "or the user changed, run %4 --setup to store the FTP password again.")
          .arg(server, site.user, serverReply(failure), exe);
    case Ftp::CouldNotConnect:
      return QStringLiteral("Nothing answers at the FTP server %1: check that the server is running, that this "
                            "computer can reach it, and that the setting ftpServer names it (%2 --show-settings).")
          .arg(server, exe);
    case Ftp::TimedOut:
      return QStringLiteral("The FTP server %1 did not answer in time: check that the server is running and that "
                            "this computer can reach it, then try again.")
          .arg(server);
    case kHostNotFound:
      return QStringLiteral("The name of the FTP server %1 is not known on this network: check the setting ftpServer "
                            "(%2 --show-settings) and this computer's network settings.")
          .arg(server, exe);
    case Ftp::BadServerAddress:
      return QStringLiteral("The setting ftpServer (\"%1\") is not a server address: run %2 --setup "
                            "ftpServer=HOST[:PORT].")
          .arg(server, exe);
    case Ftp::TlsRefused:
      return QStringLiteral("The FTP server %1 does not offer the encryption (TLS) the setting ftpTls=true asks for: "
                            "ask whoever keeps the server to turn it on.")
          .arg(server);
    case Ftp::ServerNotTrusted:
    // A failed handshake gets the same advice as an untrusted certificate, so the user is sent to
    // ftpCaFile in both cases.
    case kTlsHandshake:
      return QStringLiteral("The FTP server %1 could not prove who it is (its certificate is not one this computer "
                            "trusts): check the setting ftpCaFile (%2 --show-settings) against the server's certificate.")
          .arg(server, exe);
    case kCaFileUnreadable:
      return QStringLiteral("The CA certificate file of the setting ftpCaFile must be a plain PEM file: put one there, "
                            "or run %1 --setup ftpCaFile=FILE.")
          .arg(exe);
    // Speaks of "the error number above", so the caller has to show the number before this advice.
    // The general texts for downloads and packages rely on the same order.
    default:
      return QStringLiteral("The FTP server %1 could not be used%2: try again later; if it keeps failing, tell "
                            "support the error number above.")
          .arg(server, serverReply(failure));
  }
}

QString downloadAdvice(const okv::ftp::FtpResult& failure, const FtpSite& site, const QString& remotePath,
                       const QString& localPath) {
  // Works on a copy, as the parameter is const: prog\okv.zip is shown as prog/okv.zip.
  const QString remote = QString(remotePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString name = QFileInfo(localPath).fileName();
  // Failures to connect or log in have no case of their own here and would get the general text at
  // the end; connectionAdvice() has the specific ones.
  switch (failure.number) {
    case Ftp::RemoteFileNotFound:
      return QStringLiteral("The FTP server %1 has no file %2%3: it is not published there now; try again later, "
                            "or ask the maker.")
          .arg(site.server, remote, serverReply(failure));
    case Ftp::RemoteAccessDenied:
      return QStringLiteral("The FTP server %1 did not let user \"%2\" into the folder of %3%4: ask the maker to "
                            "check the account.")
          .arg(site.server, site.user, remote, serverReply(failure));
    case Ftp::LocalWriteFailed:
      // Without a system error there is no local reason to explain, so the general text below is
      // used.
      if (failure.localError != 0) return localFileAdvice(failure.localError, localPath, name);
      break;
    case Ftp::PartialFile:
    // In connectionAdvice() the same number means that the server never answered; here the
    // transfer is taken to have begun, so the advice points to the network instead.
    case Ftp::TimedOut:
      return QStringLiteral("The FTP server %1 stopped sending %2 part way: try again; if it keeps happening, check "
                            "the network between this computer and the server.")
          .arg(site.server, remote);
    default:
      break;
  }
  return QStringLiteral("%1 could not be fetched from the FTP server %2%3: try again later; if it keeps failing, "
                        "tell support the error number above.")
      .arg(remote, site.server, serverReply(failure));
}

QString signatureAdvice(const SignatureVerdict& verdict, const FtpSite& site, const QString& localPath) {
  switch (verdict.cause) {
    case RefusalCause::NoTrustedKey:
      return QStringLiteral("Nothing can be checked without the maker's public key: run %1 --setup publicKey=RWQ... "
                            "with the second line of the maker's minisign.pub.")
          .arg(updaterExecutable());
    case RefusalCause::LocalFile:
      return QStringLiteral("What lies under the download's name in %1 is not what arrived (another account may have "
                            "put it there): remove it, then try again.")
          .arg(folderOf(localPath));
    // Leaves the switch for the text below it, which also serves a cause added later without a
    // case, so an unknown refusal is reported as a copy the maker did not sign.
    case RefusalCause::NotTheMakers:
      break;
  }
  return QStringLiteral("The copy on the FTP server %1 is not the one the maker signed, and nothing of it was used: "
                        "try again later, and tell the maker if it stays so.")
      .arg(site.server);
}

QString extractionAdvice(int result, int systemError, const QString& destination, const FtpSite& site) {
  namespace Zip = okv::zip::ExtractResult;
  const QString folder = QDir::toNativeSeparators(destination);
  // Only WriteFailed looks at systemError; for the other results it is ignored.
  switch (result) {
    case Zip::WriteFailed:
      // The added "x" stands for a file in the destination, so that folderOf() names the
      // destination and not its parent: /srv/okv/x gives /srv/okv.
      if (systemError != 0) return localFileAdvice(systemError, QDir(destination).filePath("x"), "the new files");
      return QStringLiteral("The new files could not be put into %1: check that folder and its disk, then try "
                            "again.")
          .arg(folder);
    case Zip::FileInUse:
      return QStringLiteral("Close the program that uses the file (on every workstation that has the product open), "
                            "then try again.");
    case Zip::DestinationMissing:
      return QStringLiteral("The folder %1 is missing: create it (or install the product again), then try again.")
          .arg(folder);
    case Zip::ArchiveUnreadable:
    // Unreadable and corrupt archives share one remedy, fetching the package again.
    case Zip::ArchiveCorrupt:
      return QStringLiteral("The package fetched from the FTP server %1 is damaged: try again to fetch it anew; if "
                            "it happens again, tell the maker.")
          .arg(site.server);
    // The text points to "the line above", so the caller has to print the name of the conflicting
    // entry first.
    case Zip::ConflictingEntries:
      return QStringLiteral("Something in %1 is in the way of the package's files (the line above names it): remove "
                            "it if it does not belong to the product, else tell the maker; then try again.")
          .arg(folder);
    default:
      return QStringLiteral("The package cannot be installed as it is: tell the maker the error number above.");
  }
}

// Meant for a removal that failed: it puts the description in without checking the outcome. The
// rights it asks for are those on the folder, because deleting a file changes its folder.
QString removalAdvice(const Removal& removal, const QString& path) {
  return QStringLiteral("%1: %2. Close the programs that use it, or ask the administrator for write access to %3, "
                        "then try again.")
      .arg(QDir::toNativeSeparators(path), removal.description, folderOf(path));
}

// Names the folder and not the record file, since the record is replaced through a temporary file
// beside it and write access to the file alone would not be enough.
QString recordAdvice(const QString& path) {
  return QStringLiteral("Make room on the disk, or let this account write %1, so that the next install is "
                        "recorded.")
      .arg(folderOf(path));
}

// Only this text mentions --allow-older; olderVersionFileAdvice() offers no way to accept the
// older file.
QString olderPackageAdvice(const FtpSite& site) {
  return QStringLiteral("The FTP server %1 serves an older copy than the one installed, which stays: try again later. "
                        "A technician who means to go back to it runs %2 with --allow-older.")
      .arg(site.server, updaterExecutable());
}

QString olderVersionFileAdvice(const FtpSite& site) {
  return QStringLiteral("The FTP server %1 serves an older version file than the one checked before: try again "
                        "later; if it stays so, tell the maker.")
      .arg(site.server);
}

QString offlineAdvice() {
  return QStringLiteral("Check this computer's network connection (cable or wireless), then try again.");
}

}  // namespace updater
