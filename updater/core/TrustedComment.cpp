#include "updater/core/TrustedComment.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace updater {

// The record of accepted files stores a release between tabs on one line,
// and log lines show it: blanks and control characters have no place in it.
bool isReleaseName(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._+-]{0,31}$"));
  return pattern.match(text).hasMatch();
}

std::optional<TrustedComment> parseTrustedComment(const QByteArray& text, QString* why) {
  const auto fail = [why](const char* what) -> std::optional<TrustedComment> {
    if (why) *why = QStringLiteral("the signature's trusted comment ") + QLatin1String(what);
    return std::nullopt;
  };
  TrustedComment comment;
  bool haveTime = false, haveFile = false, haveVersion = false;
  for (const QByteArray& field : text.split('\t')) {
    const qsizetype colon = field.indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = field.left(colon);
    const QByteArray value = field.mid(colon + 1);
    if (name == "timestamp") {
      // Two values for one field would leave it to the reader which one counts.
      if (std::exchange(haveTime, true)) return fail("names timestamp twice");
      bool ok = false;
      comment.stamp.signedAt = value.toLongLong(&ok);
      const bool digits = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!ok || !digits || value.isEmpty()) return fail("has a malformed timestamp");
    } else if (name == "file") {
      if (std::exchange(haveFile, true)) return fail("names file twice");
      comment.file = QString::fromUtf8(value);
    } else if (name == "version") {
      if (std::exchange(haveVersion, true)) return fail("names version twice");
      comment.stamp.version = QString::fromUtf8(value);
      if (!isReleaseName(comment.stamp.version)) return fail("has a malformed version");
    }
  }
  if (!haveTime) return fail("carries no signing time");
  return comment;
}

}  // namespace updater
