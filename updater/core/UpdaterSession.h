// UpdaterSession.h - what every way of running the Updater starts from: the
// user's password store and the workstation-wide one, the settings file, the
// product's folders.
#pragma once

#include "updater/core/AcceptedFiles.h"
#include "updater/core/KeychainSecretStore.h"
#include "updater/core/Settings.h"
#include "updater/core/SystemSecretStore.h"

#include <QString>

namespace updater {

class UpdaterSession {
public:
  // Needs a running QCoreApplication (the user's store talks to the desktop's
  // credential service).
  UpdaterSession();
  UpdaterSession(const UpdaterSession&) = delete;
  UpdaterSession& operator=(const UpdaterSession&) = delete;

  KeychainSecretStore& ownSecrets() { return own_; }
  SystemSecretStore& workstationSecrets() { return workstation_; }
  // The user's store first, then the workstation's.
  SecretStore& secrets() { return layered_; }

  const QString& settingsPath() const { return settingsPath_; }
  // The record of the newest signed files accepted, beside the settings file.
  QString acceptedFilesPath() const { return acceptedFilesPathBeside(settingsPath_); }
  // Reads the settings file and the password; problems are listed, not fatal.
  LoadedSettings loadSettings() { return updater::loadSettings(settingsPath_, layered_); }

  // The current folder: the product's program folder.
  static QString workFolder();
  // The product's folder on a developer's machine (the build's setting).
  static QString developerFolder();

private:
  KeychainSecretStore own_;
  SystemSecretStore workstation_;
  LayeredSecretStore layered_;
  QString settingsPath_;
};

}  // namespace updater
