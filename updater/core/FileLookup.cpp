#include "updater/core/FileLookup.h"

#include "platform/process/ProgramLocator.h"

#include <QDir>
#include <QFileInfo>

namespace updater {
namespace {

QStringList parts(const QString& relative) {
  QString text = relative;
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// One name in `folder` of the given kind; exact letter case first.
QString matchEntry(const QString& folder, const QString& name, QDir::Filters kind) {
  if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
  const QDir dir(folder);
  const QFileInfo exact(dir, name);
  const bool exactKind = (kind & QDir::Dirs) ? exact.isDir() : exact.isFile();
  if (exact.exists() && exactKind && !exact.isHidden()) return exact.absoluteFilePath();
  for (const QFileInfo& entry : dir.entryInfoList(kind | QDir::NoDotAndDotDot)) {
    if (entry.fileName().compare(name, Qt::CaseInsensitive) == 0) return entry.absoluteFilePath();
  }
  return {};
}

QString walk(const QString& base, const QString& relative, bool lastIsFile) {
  const QStringList names = parts(relative);
  if (names.isEmpty()) return lastIsFile ? QString() : QDir(base).absolutePath();
  // An absolute path starts at the root; anything else under `base`.
  QString folder = QDir::isAbsolutePath(QString(relative).replace('\\', '/')) ? QStringLiteral("/") : base;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const bool last = i == names.size() - 1;
    folder = matchEntry(folder, names[i], (last && lastIsFile) ? QDir::Files : QDir::Dirs);
    if (folder.isEmpty()) return {};
  }
  return folder;
}

}  // namespace

QString findFile(const QString& base, const QString& relative) { return walk(base, relative, true); }

QString findFolder(const QString& base, const QString& relative) { return walk(base, relative, false); }

QString findProgram(const QString& base, const QString& name) {
  for (const QString& candidate : process::candidateNames(name)) {
    if (QString path = findFile(base, candidate); !path.isEmpty()) return path;
  }
  return {};
}

}  // namespace updater
