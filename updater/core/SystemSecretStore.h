// SystemSecretStore.h - the workstation-wide password store, and the order
// in which the Updater consults its stores.
//
// The workstation store is one file (by default /etc/okv-updater/secrets)
// that the technician fills once as root with
//   Updater --setup ... --system --password-stdin
// It must belong to root, its group must be root or the product's user
// group, and its mode must be 0640 or stricter; a file that is looser, or
// is a link, is refused with a message that says how to fix it, and its
// content is not read.
#pragma once

#include "updater/core/SecretStore.h"

#include <optional>

namespace updater {

class SystemSecretStore final : public SecretStore {
 public:
  // `owner`: the user the file must belong to (root in use; tests pass
  // their own). `productGroup`: the group allowed to read it, when that
  // group exists.
  SystemSecretStore(QString path, unsigned owner, std::optional<unsigned> productGroup);

  SecretResult read(const QString& key) override;
  // Rewrites the whole file (other keys kept) through a temporary file
  // that gets its owner, group and mode before the secret is written.
  SecretResult write(const QString& key, const QString& secret) override;

  const QString& path() const { return path_; }

 private:
  SecretResult readAll(QHash<QString, QString>& entries);
  QString path_;
  unsigned owner_;
  std::optional<unsigned> productGroup_;
};

// The user's own store wins when it holds the password; otherwise the
// workstation store answers. A refused workstation store is reported when
// the user's store has no password either.
class LayeredSecretStore final : public SecretStore {
 public:
  LayeredSecretStore(SecretStore& user, SecretStore& workstation) : user_(user), workstation_(workstation) {}
  SecretResult read(const QString& key) override;
  SecretResult write(const QString& key, const QString& secret) override { return user_.write(key, secret); }

 private:
  SecretStore& user_;
  SecretStore& workstation_;
};

}  // namespace updater
