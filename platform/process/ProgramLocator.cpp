/*
 * Turns a program name into the path of an existing file, trying the given folder before PATH.
 * Both searches walk the same candidate list, so the exact name is tried before the one without
 * ".exe", yet a shortened match in the folder still beats an exact one on PATH.
 */
#include "platform/process/ProgramLocator.h"

#include "platform/fs/name_lookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace process {

QStringList candidateNames(const QString& name) {
  QStringList names{name};
  // The length test keeps a bare ".exe" from producing an empty candidate.
  if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) && name.size() > 4)
    names.append(name.left(name.size() - 4));
  return names;
}

QString findInFolder(const QString& folder, const QString& name) {
  if (name.isEmpty()) return {};
  const QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
  for (const QString& candidate : candidateNames(name)) {
    if (const auto found = okv::files::findIgnoringCase(QFile::encodeName(dir.path()).toStdString(),
                                                         QFile::encodeName(candidate).toStdString(), okv::files::EntryKind::file))
      return dir.absoluteFilePath(QFile::decodeName(found->c_str()));
  }
  return {};
}

QString locateProgram(const QString& name, const QString& folder) {
  // With a slash the name is a path: relative ones resolve against the folder, and no other
  // spelling or place is tried.
  if (name.contains(QLatin1Char('/'))) {
    const QFileInfo info(QDir(folder.isEmpty() ? QDir::currentPath() : folder), name);
    return info.isFile() ? info.absoluteFilePath() : QString();
  }
  if (QString inFolder = findInFolder(folder, name); !inFolder.isEmpty()) return inFolder;
  for (const QString& candidate : candidateNames(name)) {
    if (QString onPath = QStandardPaths::findExecutable(candidate); !onPath.isEmpty()) return onPath;
  }
  return {};
}

}  // namespace process
