#include "updater/core/AcceptedFiles.h"

#include "updater/core/PlainFiles.h"
#include "updater/core/TrustedComment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>

namespace updater {
namespace {

const QByteArray kHeader = "okv-updater accepted 1";
// A record of six packages and the version file is a few hundred bytes; a
// much larger file is not one of ours.
constexpr qint64 kLargestRecord = 64 * 1024;

bool isNumber(const QString& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

// A file name as the record keeps it: one field of a tab-separated line.
bool isRecordableName(const QString& name) {
  return !name.isEmpty() &&
         std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

std::optional<std::pair<QString, SignedStamp>> parseLine(const QByteArray& line) {
  const QList<QByteArray> fields = line.split('\t');
  if (fields.size() != 3) return std::nullopt;
  const QString name = QString::fromUtf8(fields[0]);
  const QString seconds = QString::fromLatin1(fields[1]);
  const QString release = QString::fromUtf8(fields[2]);
  bool ok = false;
  const qint64 signedAt = seconds.toLongLong(&ok);
  if (!isRecordableName(name) || !isNumber(seconds) || !ok || (!release.isEmpty() && !isReleaseName(release)))
    return std::nullopt;
  return std::pair{name.toLower(), SignedStamp{signedAt, release}};
}

}  // namespace

int compareReleases(const QString& a, const QString& b) {
  const QStringList left = a.split(QLatin1Char('.')), right = b.split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    const QString x = left.value(i, QStringLiteral("0")), y = right.value(i, QStringLiteral("0"));
    bool xNumber = false, yNumber = false;
    const qulonglong xValue = x.toULongLong(&xNumber), yValue = y.toULongLong(&yNumber);
    int order = 0;
    if (xNumber && yNumber) order = xValue < yValue ? -1 : (xValue > yValue ? 1 : 0);
    else order = x.compare(y, Qt::CaseSensitive);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  return 0;
}

int compareStamps(const SignedStamp& offered, const SignedStamp& accepted) {
  // The release decides first: a maker who signs an old release again, later,
  // has still published something older.
  if (!offered.version.isEmpty() && !accepted.version.isEmpty())
    if (const int order = compareReleases(offered.version, accepted.version); order != 0) return order;
  if (offered.signedAt != accepted.signedAt) return offered.signedAt < accepted.signedAt ? -1 : 1;
  return 0;
}

QString signingTimeText(qint64 signedAt) {
  return QDateTime::fromSecsSinceEpoch(signedAt, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
         QStringLiteral(" UTC");
}

QString olderThanInstalledLine(const QString& fileName, const SignedStamp& installed) {
  return fileName + QStringLiteral(" is older than what is installed (signed ") + signingTimeText(installed.signedAt) +
         QStringLiteral("); nothing was installed.");
}

AcceptedFiles::Record AcceptedFiles::read() const {
  Record record;
  // A link or a pipe under the record's name is damage too: it is never
  // followed or waited on, and the next write puts a plain file in its place.
  const PlainRead file = readPlainFile(path_, kLargestRecord);
  if (file.error == ENOENT) return record;
  if (!file.ok() || !file.whole) {
    record.damaged = true;
    return record;
  }
  QList<QByteArray> lines = file.bytes.split('\n');
  for (QByteArray& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.isEmpty() || lines.first() != kHeader) {
    record.damaged = true;
    return record;
  }
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (const auto entry = parseLine(lines[i])) record.newest.insert(entry->first, entry->second);
    else record.damaged = true;
  }
  return record;
}

std::optional<SignedStamp> AcceptedFiles::newest(const QString& fileName) const {
  const Record record = read();
  const auto found = record.newest.constFind(fileName.toLower());
  if (found == record.newest.cend()) return std::nullopt;
  return *found;
}

bool AcceptedFiles::remember(const QString& fileName, const SignedStamp& stamp, QString* why) const {
  const bool recordable = isRecordableName(fileName) && stamp.signedAt >= 0 &&
                          (stamp.version.isEmpty() || isReleaseName(stamp.version));
  if (!recordable) {
    if (why) *why = QStringLiteral("%1 cannot be recorded").arg(fileName);
    return false;
  }
  // Read again just before writing: another Updater may have recorded
  // another file since this one started.
  Record record = read();
  const QString key = fileName.toLower();
  if (!record.damaged && record.newest.contains(key) && record.newest.value(key) == stamp) return true;
  record.newest.insert(key, stamp);

  QStringList names = record.newest.keys();
  names.sort();
  QByteArray content = kHeader + '\n';
  for (const QString& name : names) {
    const SignedStamp& s = record.newest[name];
    content += name.toUtf8() + '\t' + QByteArray::number(s.signedAt) + '\t' + s.version.toUtf8() + '\n';
  }
  return replacePlainFile(path_, content, why);
}

QString acceptedFilesPathBeside(const QString& settingsPath) {
  return QFileInfo(settingsPath).absoluteDir().filePath(QStringLiteral("Updater.state"));
}

}  // namespace updater
