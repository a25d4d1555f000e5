/*
 * Loads, checks and saves the installation's settings. A SettingsFile copies the INI bytes into a
 * private folder and lets QSettings work on that copy; saving syncs the copy and puts its bytes
 * back under the real name. loadSettings reads through such an object, adds the password from the
 * secret store and collects every complaint instead of stopping at the first. Its result feeds
 * toFtpSettings and, when there are complaints, describeProblems. Whoever saves must look at
 * problem() first, because after a failed read the values do not reflect the file.
 */
#include "updater/core/Settings.h"

#include "updater/core/AcceptedFiles.h"
#include "updater/core/MinisignCheck.h"
#include "updater/core/PlainFiles.h"

#include "platform/ftp/ftp_address.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <cerrno>

namespace updater {
namespace {

// QSettings takes the part before the slash as the INI group, so "Updater/ftpUser" is ftpUser
// under [Updater].
const QString kGroup = QStringLiteral("Updater/");
// A settings file holds a dozen short lines.
constexpr qint64 kLargestSettingsFile = 256 * 1024;

bool isWebAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty();
}

}  // namespace

// Serves both as the list of keys that setup accepts and as the order in which it prints them. The
// password's key is left out, which keeps it from being written to the INI file.
const QStringList& settingKeys() {
  static const QStringList keys{"ftpServer",  "ftpUser",     "ftpTls",     "ftpCaFile",  "makerSite",
                                "familySite", "paymentPage", "makerPhone", "makerOldPhone", "publicKey", "allowOlder"};
  return keys;
}

QString defaultSettingsPath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Updater.ini"));
}

QString defaultAcceptedFilesPath() { return acceptedFilesPathBeside(defaultSettingsPath()); }

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {
  // The copy lies in a folder of this process's own (mode 0700).
  const QString copy = copyFolder_.filePath(QStringLiteral("Updater.ini"));
  const PlainRead file = readPlainFile(path_, kLargestSettingsFile);
  // A missing file is kept apart from a problem: it just starts out empty, and save() can then
  // create it.
  if (file.error == ENOENT) {
    missing_ = true;
  } else if (!file.ok()) {
    problem_ = fileProblem(QDir::toNativeSeparators(path_), file.error);
  } else if (!file.whole) {
    problem_ = QDir::toNativeSeparators(path_) + QStringLiteral(": it is too large to be a settings file");
  } else if (!copyFolder_.isValid()) {
    problem_ = QStringLiteral("no private folder for reading %1: %2").arg(path_, copyFolder_.errorString());
  } else {
    // `out` closes at the end of this block, so the bytes are in the copy before QSettings opens
    // it below.
    QFile out(copy);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size())
      problem_ = QStringLiteral("no private copy of %1: %2").arg(path_, out.errorString());
  }
  // Set whichever branch ran, since values() dereferences it without a check.
  settings_ = std::make_unique<QSettings>(copy, QSettings::IniFormat);
}

// Defined here because unique_ptr needs the complete QSettings type to delete it. Members go in
// reverse order of declaration, so settings_ writes any pending changes to the copy while
// copyFolder_ still exists.
SettingsFile::~SettingsFile() = default;

bool SettingsFile::save(QString* why) {
  // QSettings holds changes in memory; without this sync the bytes read back below could lack the
  // newest values.
  settings_->sync();
  if (settings_->status() != QSettings::NoError) {
    if (why) *why = QStringLiteral("the values could not be put into INI form");
    return false;
  }
  const PlainRead copy = readPlainFile(settings_->fileName(), kLargestSettingsFile);
  if (!copy.ok()) {
    if (why) *why = fileProblem(settings_->fileName(), copy.error);
    return false;
  }
  return replacePlainFile(path_, copy.bytes, why);
}

// Problems add up: a missing file with no stored password gives ten, one for the file, eight for
// the required settings and one for the password.
LoadedSettings loadSettings(const QString& iniPath, SecretStore& secrets) {
  LoadedSettings out;
  Settings& s = out.values;
  QStringList& problems = out.problems;
  SettingsFile settingsFile(iniPath);
  if (settingsFile.missing()) {
    problems << QStringLiteral("The settings file %1 does not exist.").arg(QDir::toNativeSeparators(iniPath));
  } else if (!settingsFile.problem().isEmpty()) {
    problems << QStringLiteral("The settings file %1 cannot be read.").arg(QDir::toNativeSeparators(iniPath)) +
                    QStringLiteral(" (") + settingsFile.problem() + QLatin1Char(')');
  }
  const QSettings& file = settingsFile.values();
  // The bytes could be read but are not INI text, which SettingsFile itself does not notice.
  if (file.status() == QSettings::FormatError) {
    problems << QStringLiteral("The settings file %1 cannot be read.").arg(QDir::toNativeSeparators(iniPath));
  }
  // Returns whether there is a value, so that callers can skip the format check on an empty one
  // and report a setting once, not twice.
  const auto text = [&](const char* key, QString& into) {
    into = file.value(kGroup + QLatin1String(key)).toString().trimmed();
    if (into.isEmpty()) problems << QStringLiteral("The setting %1 is missing.").arg(QLatin1String(key));
    return !into.isEmpty();
  };
  // The message is built before the value is cleared, as it quotes the rejected text.
  const auto malformed = [&](const char* key, QString& value, const QString& why) {
    problems << QStringLiteral("The setting %1 (\"%2\") is not valid: %3.").arg(QLatin1String(key), value, why);
    value.clear();
  };

  if (text("ftpServer", s.ftpServer) && !okv::ftp::parseServerAddress(s.ftpServer.toStdString()))
    malformed("ftpServer", s.ftpServer, QStringLiteral("expected a host name or address, optionally with :port"));
  text("ftpUser", s.ftpUser);
  for (auto [key, field] : {std::pair{"makerSite", &s.makerSite}, std::pair{"familySite", &s.familySite},
                            std::pair{"paymentPage", &s.paymentPage}}) {
    if (text(key, *field) && !isWebAddress(*field))
      malformed(key, *field, QStringLiteral("expected a web address starting with http:// or https://"));
  }
  text("makerPhone", s.makerPhone);
  text("makerOldPhone", s.makerOldPhone);
  if (text("publicKey", s.publicKey)) {
    QString why;
    if (!parseMinisignKey(s.publicKey, &why)) malformed("publicKey", s.publicKey, why);
  }

  // Blanks and letter case do not count: " YES " turns the flag on. Other words are reported and
  // leave the flag at its default, false; malformed() then clears only the local text.
  const auto flag = [&](const char* key, bool& into) {
    QString value = file.value(kGroup + QLatin1String(key), QStringLiteral("false")).toString().trimmed().toLower();
    if (value == QLatin1String("true") || value == QLatin1String("1") || value == QLatin1String("yes")) {
      into = true;
    } else if (!(value == QLatin1String("false") || value == QLatin1String("0") || value == QLatin1String("no") ||
                 value.isEmpty())) {
      malformed(key, value, QStringLiteral("expected true or false"));
    }
  };
  flag("ftpTls", s.ftpTls);
  flag("allowOlder", s.allowOlder);
  // Read without text(), because an empty CA file is allowed and must not be reported as missing.
  s.ftpCaFile = file.value(kGroup + QStringLiteral("ftpCaFile")).toString().trimmed();
  if (!s.ftpCaFile.isEmpty()) {
    // A relative CA file lies beside the settings file.
    s.ftpCaFile = QFileInfo(QFileInfo(iniPath).absoluteDir(), s.ftpCaFile).absoluteFilePath();
    if (!QFileInfo(s.ftpCaFile).isFile()) malformed("ftpCaFile", s.ftpCaFile, QStringLiteral("no such file"));
  }

  const SecretResult password = secrets.read(kPasswordKey);
  if (password.ok && !password.value.isEmpty()) {
    // An entry that exists but is empty falls through to the next branch and counts as no
    // password; only a failing store gets the last message.
    s.ftpPassword = password.value;
  } else if (password.ok || password.missing) {
    problems << QStringLiteral("No FTP password is stored in the credential store (service \"%1\", key \"%2\") "
                               "or in the workstation store.")
                    .arg(kSecretService, kPasswordKey);
  } else {
    problems << QStringLiteral("The FTP password could not be read from the credential store: %1").arg(password.error);
  }
  return out;
}

okv::ftp::FtpSettings toFtpSettings(const Settings& settings) {
  okv::ftp::FtpSettings ftp;
  ftp.server = settings.ftpServer.toStdString();
  ftp.user = settings.ftpUser.toStdString();
  ftp.password = settings.ftpPassword.toStdString();
  // ExplicitRequired, not a mere preference: with ftpTls on, the client is told to insist on TLS.
  ftp.tls = settings.ftpTls ? okv::ftp::TlsMode::ExplicitRequired : okv::ftp::TlsMode::None;
  ftp.caFile = settings.ftpCaFile.toStdString();
  return ftp;
}

// Lines are separated by "\r" alone, and each problem becomes its own "- " line.
QString describeProblems(const QString& iniPath, const QStringList& problems) {
  QString text = QStringLiteral("The Updater is not fully set up; downloads and web pages may not work.\r");
  for (const QString& p : problems) text += QStringLiteral("\r- ") + p;
  text += QStringLiteral("\r\rInstallers set the values with: Updater --setup key=value ... --password-stdin [--system]\r(settings file: %1)")
              .arg(QDir::toNativeSeparators(iniPath));
  return text;
}

}  // namespace updater
