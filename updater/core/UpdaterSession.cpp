/*
 * Builds the user's store and the workstation's before layering them, an order set by the member
 * declarations, and answers folder questions from the process's current directory or a build-time
 * constant.
 */
#include "updater/core/UpdaterSession.h"

#include "UpdaterConfig.h"

#include <QDir>

#include <grp.h>

#include <optional>

namespace updater {
namespace {

SystemSecretStore workstationStore() {
  std::optional<unsigned> group;
  // An unknown group leaves the optional empty, and the store is built all the same.
  if (const struct group* g = ::getgrnam(OKV_UPDATER_GROUP)) group = g->gr_gid;
  return SystemSecretStore(QStringLiteral(OKV_UPDATER_SYSTEM_SECRETS), 0, group);
}

}  // namespace

UpdaterSession::UpdaterSession()
    : workstation_(workstationStore()), layered_(own_, workstation_), settingsPath_(defaultSettingsPath()) {}

QString UpdaterSession::workFolder() { return QDir::currentPath(); }

QString UpdaterSession::developerFolder() { return QStringLiteral(OKV_UPDATER_DEVELOPER_FOLDER); }

}  // namespace updater
