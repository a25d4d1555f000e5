// SecretStore.h - where the FTP password lives: the desktop's credential
// store, never the settings file. Behind an interface so tests use memory.
#pragma once

#include <QHash>
#include <QString>

namespace updater {

struct SecretResult {
  bool ok = false;
  QString value;   // the secret, when ok
  QString error;   // why not, when !ok (never holds the secret)
  bool missing = false;  // the store works but holds no such entry
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual SecretResult read(const QString& key) = 0;
  virtual SecretResult write(const QString& key, const QString& secret) = 0;
};

// The credential store's service name and the password's key within it.
inline const QString kSecretService = QStringLiteral("okv-updater");
inline const QString kPasswordKey = QStringLiteral("ftpPassword");

class MemorySecretStore final : public SecretStore {
 public:
  SecretResult read(const QString& key) override {
    if (!error.isEmpty()) return {false, {}, error, false};
    if (!secrets.contains(key)) return {false, {}, QStringLiteral("no entry"), true};
    return {true, secrets.value(key), {}, false};
  }
  SecretResult write(const QString& key, const QString& secret) override {
    if (!error.isEmpty()) return {false, {}, error, false};
    secrets.insert(key, secret);
    return {true, {}, {}, false};
  }

  QHash<QString, QString> secrets;
  QString error;  // set: every call fails with it
};

}  // namespace updater
