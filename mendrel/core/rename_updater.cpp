/*
 * Puts a newly delivered updater in place: finds it ignoring case, removes the files under the
 * kept name, then renames. The removal comes first because QFile::rename does not overwrite an
 * existing file.
 */
#include "rename_updater.h"

#include "ui/Dialogs.h"
#include "mendrel/core/program_state.h"
#include "platform/fs/name_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace mendrel {
namespace {

// Entries of `dir` whose name equals `name` ignoring case (on a case-sensitive
// file system there may be several).
QStringList entriesNamed(const QDir& dir, const QString& name) {
  QStringList found;
  for (const std::string& entry :
       okv::files::entriesIgnoringCase(QFile::encodeName(dir.path()).toStdString(), QFile::encodeName(name).toStdString()))
    found.append(QFile::decodeName(entry.c_str()));
  return found;
}

}  // namespace

// An empty base yields the bare suffix, so the capitals touch nothing else.
std::string updaterName() { return "Updater" + QString::fromStdString(executableName("")).toUpper().toStdString(); }

bool renameUpdater(const std::string& folder, ui::Dialogs& dialogs) {
  const QDir dir(QString::fromStdString(folder.empty() ? "." : folder));
  const QStringList fresh = entriesNamed(dir, QString::fromStdString(executableName("Update")));
  // Without a new updater the old one must stay, so this returns before anything is removed.
  if (fresh.isEmpty()) return true;
  const QString source = dir.filePath(fresh.first());
  const QString target = dir.filePath(QString::fromStdString(updaterName()));
  for (const QString& old : entriesNamed(dir, QString::fromStdString(updaterName()))) {
    QFile::remove(dir.filePath(old));  // a failure shows as the rename's "target exists"
  }
  if (QFile::rename(source, target)) return true;
  // A rename can also fail with no target in the way; that returns false without a message.
  if (QFileInfo::exists(target)) {
    dialogs.messageBox(
        "An error has occured while updating the update program. Report this error if this message "
        "continues.",
        ui::Icon::None, ui::Buttons::Ok);
  }
  return false;
}

}  // namespace mendrel
