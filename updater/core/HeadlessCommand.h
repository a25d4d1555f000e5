// HeadlessCommand.h - the window's Update command and version check for
// scripts and timers, without a window:
//
//   Updater --update program|utilities|mapper|icd10|vitamins|newdata [--allow-older]
//   Updater --check-version [--allow-older]
//
// --allow-older (or the setting allowOlder) lets a technician install a
// package older than the installed one, or read an older version file; the
// log says so each time.
//
// The log lines go to standard output (coloured only on a terminal), message
// boxes to standard error. Confirmations are answered yes: naming the
// package on the command line is the consent. Exit codes: see HeadlessExit.
#pragma once

#include "updater/core/AcceptedFiles.h"
#include "updater/core/FileRemoval.h"
#include "updater/core/Settings.h"
#include "updater/core/SignatureCheck.h"

#include "platform/ftp/FtpClient.h"
#include "platform/net/ConnectionProbe.h"
#include "platform/zip/ZipExtractor.h"

#include <QStringList>
#include <QTextStream>

namespace updater {

namespace HeadlessExit {
inline constexpr int Done = 0;         // installed, or the installed version is current
inline constexpr int Failed = 1;       // not set up, offline, refused, download or installation failed
inline constexpr int Usage = 2;        // unknown package or argument
inline constexpr int NewerOnWeb = 3;   // --check-version: a newer version is published
}  // namespace HeadlessExit

// Whether `arguments` (without the program name) ask for a headless run.
bool isHeadlessInvocation(const QStringList& arguments);

struct HeadlessParts {
  net::ConnectionProbe& connection;
  okv::ftp::FtpClient& ftp;
  okv::zip::ZipExtractor& zip;
  SignatureCheck& signatures;
  QString workFolder;  // the product's program folder
  AcceptedFiles accepted;  // the newest signed files accepted on this workstation
  FileRemover removeFile = removeFromDisk;
};

// Runs the command; `loaded` are the settings as read at start-up.
int runHeadless(const QStringList& arguments, const LoadedSettings& loaded, HeadlessParts parts, QTextStream& out,
                QTextStream& err, bool colour);

}  // namespace updater
