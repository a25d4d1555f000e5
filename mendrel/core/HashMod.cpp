/*
 * Compares the agreement's SHA-1 with a stored line that is first cut down to its bare digest, and
 * treats an unreadable file on either side as a failed check.
 */
#include "HashMod.h"

#include <QCryptographicHash>
#include <QFile>

namespace mendrel {

std::optional<std::string> sha1OfFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (!hash.addData(&file)) return std::nullopt;
  return hash.result().toHex().toStdString();
}

std::string digestLine(const std::string& digest) { return digest + "," + kEulaFile; }

bool eulaDigestPasses(const std::string& folder) {
  QFile digestFile(QString::fromStdString(folder + kEulaDigestFile));
  if (!digestFile.open(QIODevice::ReadOnly)) return false;
  QByteArray first = digestFile.readLine();
  // Cutting at the comma also drops the line ending, so the loop below matters for a line without
  // a comma.
  if (const auto comma = first.indexOf(','); comma >= 0) first.truncate(comma);
  while (!first.isEmpty() && (first.endsWith('\n') || first.endsWith('\r'))) first.chop(1);
  if (first.isEmpty()) return false;
  const auto actual = sha1OfFile(folder + kEulaFile);
  return actual && first.toStdString() == *actual;
}

}  // namespace mendrel
