/*
 * Resolves a relative name one level at a time: the name is cut into parts, each part is matched
 * against the entries of the folder found so far, and the match becomes the folder for the next
 * part. The first part without a match ends the search with an empty string. File, folder and
 * program lookups share this walk.
 */
#include "updater/core/FileLookup.h"

#include "platform/fs/name_lookup.h"
#include "platform/process/ProgramLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace updater {
namespace {

QStringList parts(const QString& relative) {
  QString text = relative;
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// One visible name in `folder` of the given kind; exact letter case first.
QString matchEntry(const QString& folder, const QString& name, QDir::Filters kind) {
  const auto wanted = (kind & QDir::Dirs) ? okv::files::EntryKind::folder : okv::files::EntryKind::file;
  for (const std::string& entry : okv::files::entriesIgnoringCase(QFile::encodeName(folder).toStdString(),
                                                                  QFile::encodeName(name).toStdString(), wanted)) {
    // Names with a leading dot are passed over, so a part such as ".." finds nothing.
    if (entry.front() != '.') return QDir(folder).absoluteFilePath(QFile::decodeName(entry.c_str()));
  }
  return {};
}

QString walk(const QString& base, const QString& relative, bool lastIsFile) {
  const QStringList names = parts(relative);
  // An empty name, or one of separators alone, is no file; as a folder it means `base` itself.
  if (names.isEmpty()) return lastIsFile ? QString() : QDir(base).absolutePath();
  // An absolute path starts at the root; anything else under `base`.
  QString folder = QDir::isAbsolutePath(QString(relative).replace('\\', '/')) ? QStringLiteral("/") : base;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const bool last = i == names.size() - 1;
    // In "data\VERSION.TXT", "data" must be a folder and "VERSION.TXT" a file.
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
