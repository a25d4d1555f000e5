/*
 * Makes the keychain's asynchronous jobs look like plain calls: each method prepares a job, waits
 * in a local event loop until it finishes, and turns its error into a SecretResult.
 */
#include "updater/core/KeychainSecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace updater {
namespace {

// The jobs answer through a signal; wait for it here so callers stay simple.
void runToEnd(QKeychain::Job& job) {
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.start();
  // User input is held back while waiting, so no click can start another action in the middle of a
  // call.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

SecretResult KeychainSecretStore::read(const QString& key) {
  QKeychain::ReadPasswordJob job(service_);
  // The job lives on the stack, so it must not delete itself when finished.
  job.setAutoDelete(false);
  job.setKey(key);
  runToEnd(job);
  if (job.error() == QKeychain::NoError) return {true, job.textData(), {}, false};
  return {false, {}, job.errorString(), job.error() == QKeychain::EntryNotFound};
}

SecretResult KeychainSecretStore::write(const QString& key, const QString& secret) {
  QKeychain::WritePasswordJob job(service_);
  job.setAutoDelete(false);
  job.setKey(key);
  job.setTextData(secret);
  runToEnd(job);
  if (job.error() == QKeychain::NoError) return {true, {}, {}, false};
  return {false, {}, job.errorString(), false};
}

}  // namespace updater
