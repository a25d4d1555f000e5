#include "platform/shell/QtDocumentOpener.h"

#include <QDesktopServices>
#include <QDir>

namespace shell {

QUrl QtDocumentOpener::toUrl(const QString& target) {
  const QString text = target.trimmed();
  if (text.isEmpty()) return {};
  // AssumeLocalFile keeps "manual.pdf" a file instead of guessing "http://manual.pdf".
  return QUrl::fromUserInput(text, QDir::currentPath(), QUrl::AssumeLocalFile);
}

bool QtDocumentOpener::open(const QString& target) {
  const QUrl url = toUrl(target);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace shell
