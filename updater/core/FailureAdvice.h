// FailureAdvice.h - the line the Updater adds to each failure a user can
// meet: what was concerned (the server, the file, the folder), the system's
// or the server's reason, and what to do next. The failure's own words (the
// log lines and boxes the product has always shown) stay as they are; these
// lines follow them.
#pragma once

#include "updater/core/FileRemoval.h"
#include "updater/core/SignatureCheck.h"

#include "platform/ftp/FtpClient.h"

#include <QString>

namespace updater {

// The FTP site as the settings name it.
struct FtpSite {
  QString server;  // "host" or "host:port"
  QString user;
};

// The Updater's executable as this platform names it ("Updater", "Updater.exe").
QString updaterExecutable();

// A connection or login that failed.
QString connectionAdvice(const okv::ftp::FtpResult& failure, const FtpSite& site);

// A file that could not be fetched: `remotePath` as the site names it
// ("public_html\OKVupdate.exe"), `localPath` where it was to go.
QString downloadAdvice(const okv::ftp::FtpResult& failure, const FtpSite& site, const QString& remotePath,
                       const QString& localPath);

// A package the signature check refused; `localPath` is where it lies.
QString signatureAdvice(const SignatureVerdict& verdict, const FtpSite& site, const QString& localPath);

// A package the extractor could not install (the result of ZipExtractor,
// its errno when a file failed, and the folder it was to go into).
QString extractionAdvice(int result, int systemError, const QString& destination, const FtpSite& site);

// A file that could not be deleted.
QString removalAdvice(const Removal& removal, const QString& path);

// A file of the Updater's own (the record of accepted files) that could not
// be written; `why` names it and the system's reason.
QString recordAdvice(const QString& path);

// A package, or the version file, older than the one accepted before.
QString olderPackageAdvice(const FtpSite& site);
QString olderVersionFileAdvice(const FtpSite& site);

// No network connection found.
QString offlineAdvice();

}  // namespace updater
