// LogicHelpers.h - small helpers of the Updater's logic tests: a settings file
// with every value and a password store holding the password.
#pragma once

#include "updater/core/SecretStore.h"
#include "updater/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace updater::testing {

inline std::string s(const QString& text) { return text.toStdString(); }

// Writes `text` into the file at `path`, making its folders.
inline void touch(const QString& path, const QByteArray& text = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// A complete settings file in a fresh folder and the password in the user's store.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    secrets.secrets.insert(kPasswordKey, "s3cret");
    write({{"ftpServer", "ftp.example.org:2121"},
           {"ftpUser", "okv"},
           {"makerSite", "https://maker.example.org"},
           {"familySite", "https://family.example.org"},
           {"paymentPage", "https://family.example.org/pay"},
           {"makerPhone", "555-0100"},
           {"makerOldPhone", "555-0199"},
           {"publicKey", kPublicKey}});
  }
  static constexpr const char* kPublicKey = "RWQg7PFbZgDf8mmTqHwDGZufNZiMTPCjvs1VeKWxJAhGuvGX7kHGT0GB";
  void write(const QList<std::pair<QString, QString>>& values) {
    QSettings file(ini, QSettings::IniFormat);
    for (const auto& [key, value] : values) file.setValue("Updater/" + key, value);
  }
  QTemporaryDir dir;
  QString ini = dir.filePath("Updater.ini");
  MemorySecretStore secrets;
  MemorySecretStore workstation;
};

}  // namespace updater::testing
