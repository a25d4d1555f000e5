// KeychainSecretStore.h - SecretStore over QtKeychain (Secret Service on
// Linux, Credential Manager on Windows). Calls wait for their answer.
#pragma once

#include "updater/core/SecretStore.h"

namespace updater {

class KeychainSecretStore final : public SecretStore {
 public:
  explicit KeychainSecretStore(QString service = kSecretService) : service_(std::move(service)) {}
  SecretResult read(const QString& key) override;
  SecretResult write(const QString& key, const QString& secret) override;

 private:
  QString service_;
};

}  // namespace updater
