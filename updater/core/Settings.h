// Settings.h - the values the Updater needs from its installation.
//
// They live in Updater.ini beside the executable (Qt's INI format, group
// [Updater]), except the FTP password, which lives in the desktop's
// credential store (SecretStore). They are read once, at start-up.
#pragma once

#include "platform/ftp/FtpClient.h"
#include "updater/core/SecretStore.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QSettings;

namespace updater {

// The settings file, reached by the one file rule (PlainFiles.h): its bytes
// are read into a private copy that Qt's INI reader works on, and written
// back whole (a new file renamed over the old). A link, pipe or folder under
// its name is never followed, waited on or written through.
class SettingsFile {
 public:
  explicit SettingsFile(QString path);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  QSettings& values() { return *settings_; }
  bool missing() const { return missing_; }
  // Why the file could not be read ("<path>: <why>"); empty when it was
  // read or is missing (then the values are empty).
  const QString& problem() const { return problem_; }
  // Puts the values into the file; false with the reason in `why`.
  bool save(QString* why);

 private:
  QString path_;
  QTemporaryDir copyFolder_;
  std::unique_ptr<QSettings> settings_;
  bool missing_ = false;
  QString problem_;
};

struct Settings {
  QString ftpServer;      // "host" or "host:port"
  QString ftpUser;
  QString ftpPassword;    // from the credential store only
  bool ftpTls = false;    // explicit FTPS, required when on
  QString ftpCaFile;      // CA certificate (PEM) for FTPS; empty: the system's
  QString makerSite;
  QString familySite;
  QString paymentPage;
  QString makerPhone;
  QString makerOldPhone;
  QString publicKey;      // the maker's minisign public key (base64 line)
  // A technician's deliberate downgrade: install packages (and read version
  // files) older than what is installed, logging each. Default false.
  bool allowOlder = false;
};

struct LoadedSettings {
  Settings values;
  QStringList problems;  // one sentence each; empty when all is well
};

// Keys of the settings file that installers may set (the password is not one).
const QStringList& settingKeys();

// The settings file beside the running executable.
QString defaultSettingsPath();

// The record of the newest signed files accepted (AcceptedFiles.h), beside
// the settings file.
QString defaultAcceptedFilesPath();

// Reads the file and the password, and checks every value: missing and
// malformed ones are named in `problems`; their values are left empty.
LoadedSettings loadSettings(const QString& iniPath, SecretStore& secrets);

// What the FTP client is given at start-up.
okv::ftp::FtpSettings toFtpSettings(const Settings& settings);

// The message shown at start-up when `problems` is not empty.
QString describeProblems(const QString& iniPath, const QStringList& problems);

}  // namespace updater
