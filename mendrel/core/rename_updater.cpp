#include "rename_updater.h"

#include "Dialogs.h"
#include "mendrel/core/program_state.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace mendrel {
namespace {

// Entries of `dir` whose name equals `name` ignoring case (on a case-sensitive
// file system there may be several).
QStringList entriesNamed(const QDir& dir, const QString& name) {
  QStringList found;
  const auto all = dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& entry : all) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) found.append(entry);
  }
  return found;
}

}  // namespace

std::string updaterName() { return "Updater" + QString::fromStdString(executableName("")).toUpper().toStdString(); }

bool renameUpdater(const std::string& folder, Dialogs& dialogs) {
  const QDir dir(QString::fromStdString(folder.empty() ? "." : folder));
  const QStringList fresh = entriesNamed(dir, QString::fromStdString(executableName("Update")));
  if (fresh.isEmpty()) return true;
  const QString source = dir.filePath(fresh.first());
  const QString target = dir.filePath(QString::fromStdString(updaterName()));
  for (const QString& old : entriesNamed(dir, QString::fromStdString(updaterName()))) {
    QFile::remove(dir.filePath(old));  // a failure shows as the rename's "target exists"
  }
  if (QFile::rename(source, target)) return true;
  if (QFileInfo::exists(target)) {
    dialogs.messageBox(
        "An error has occured while updating the update program. Report this error if this message "
        "continues.",
        MsgIcon::None, MsgButtons::OK);
  }
  return false;
}

}  // namespace mendrel
