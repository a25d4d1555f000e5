// AcceptedFiles.h - for each package and the version file, the newest
// maker-signed copy this workstation has accepted, so that an older genuine
// file served again (a replayed download) is refused instead of installed.
//
// The record is a small text file beside the settings file
// (Updater.state beside Updater.ini):
//
//   okv-updater accepted 1
//   <file name>\t<signed at, seconds since 1970 UTC>\t<release or nothing>
//   ...
//
// It is replaced whole: a temporary file in the same folder, flushed, renamed
// over the old one, and the folder flushed, so a crash leaves the old record
// or the new one, never a mix. A record that is missing or damaged counts as
// nothing accepted yet (a damaged line as nothing accepted for its file).
#pragma once

#include "updater/core/SignatureCheck.h"

#include <QHash>
#include <QString>

#include <optional>

namespace updater {

// Dotted releases compared part by part, numerically where both parts are
// numbers ("3.10" after "3.9"), else as text; missing parts count as "0".
// Negative when `a` comes before `b`, 0 when equal, positive after.
int compareReleases(const QString& a, const QString& b);

// Which of two signed copies of one file is newer: by release when both
// name one and they differ, else by the signing time. Negative when
// `offered` is older than `accepted`.
int compareStamps(const SignedStamp& offered, const SignedStamp& accepted);

// The signing time as people read it: "2024-05-01 14:03 UTC".
QString signingTimeText(qint64 signedAt);

// "<file> is older than what is installed (signed <date>); nothing was installed."
QString olderThanInstalledLine(const QString& fileName, const SignedStamp& installed);

class AcceptedFiles {
 public:
  explicit AcceptedFiles(QString path) : path_(std::move(path)) {}

  struct Record {
    QHash<QString, SignedStamp> newest;  // by file name in lower case
    bool damaged = false;                // some or all of the file could not be read as a record
  };

  const QString& path() const { return path_; }
  // The record as it is on disk now.
  Record read() const;
  // The newest copy of `fileName` accepted (letter case ignored); nullopt
  // when none was, or its line is damaged.
  std::optional<SignedStamp> newest(const QString& fileName) const;
  // Makes `stamp` the entry of `fileName` (also when it is older: a
  // technician's deliberate downgrade is what is installed then) and writes
  // the record anew. false, with the reason in `why`, when it could not be
  // written; the record on disk is then as it was.
  bool remember(const QString& fileName, const SignedStamp& stamp, QString* why = nullptr) const;

 private:
  QString path_;
};

// The record beside the settings file at `settingsPath`.
QString acceptedFilesPathBeside(const QString& settingsPath);

}  // namespace updater
