#include "platform/shell/QtDocumentOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace shell {
namespace {

// A launcher that hands the file to a program and exits shows its verdict at
// once (a desktop's own opener); one that runs the program itself (xdg-open
// without a desktop) is still running when this has passed, which means the
// program has started. Generous: the shell script alone takes seconds on a
// busy machine.
constexpr int kLauncherVerdictMs = 10000;

QString platformLauncher() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return {};
#else
  return QStringLiteral("xdg-open");
#endif
}

}  // namespace

QtDocumentOpener::QtDocumentOpener() : QtDocumentOpener(platformLauncher()) {}

QtDocumentOpener::QtDocumentOpener(QString launcher) : launcher_(std::move(launcher)) {}

QUrl QtDocumentOpener::toUrl(const QString& target) {
  const QString text = target.trimmed();
  if (text.isEmpty()) return {};
  // AssumeLocalFile keeps "manual.pdf" a file instead of guessing "http://manual.pdf".
  return QUrl::fromUserInput(text, QDir::currentPath(), QUrl::AssumeLocalFile);
}

OpenOutcome QtDocumentOpener::outcomeOfExitCode(int exitCode) {
  switch (exitCode) {
    case 0:
      return OpenOutcome::Opened;
    case 2:
      return OpenOutcome::NotFound;
    case 3:
      return OpenOutcome::NoProgram;
    default:
      return OpenOutcome::Failed;
  }
}

bool QtDocumentOpener::open(const QString& target) {
  const QUrl url = toUrl(target);
  if (!url.isValid()) return false;
  if (url.isLocalFile()) return openDocument(url.toLocalFile()) == OpenOutcome::Opened;
  return QDesktopServices::openUrl(url);
}

OpenOutcome QtDocumentOpener::openDocument(const QString& path) {
  const QFileInfo file(QDir::current(), path.trimmed());
  if (path.trimmed().isEmpty() || !file.isFile()) return OpenOutcome::NotFound;
  const QString absolute = file.absoluteFilePath();
  if (launcher_.isEmpty()) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)) ? OpenOutcome::Opened : OpenOutcome::Failed;
  }
  const QString program =
      QFileInfo(launcher_).isAbsolute() ? launcher_ : QStandardPaths::findExecutable(launcher_);
  // Without the launcher nothing can open it.
  if (program.isEmpty() || !QFileInfo(program).isExecutable()) return OpenOutcome::NoProgram;

  // Not parented and not deleted while running: a launcher that runs the
  // document's program itself must outlive this call (and this program).
  auto* launch = new QProcess;
  launch->setProgram(program);
  launch->setArguments({absolute});
  launch->setStandardInputFile(QProcess::nullDevice());
  launch->setStandardOutputFile(QProcess::nullDevice());
  launch->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(launch, &QProcess::finished, launch, &QObject::deleteLater);
  launch->start();
  if (!launch->waitForStarted()) {
    delete launch;
    return OpenOutcome::NoProgram;
  }
  if (!launch->waitForFinished(kLauncherVerdictMs)) return OpenOutcome::Opened;
  const OpenOutcome outcome = launch->exitStatus() == QProcess::NormalExit ? outcomeOfExitCode(launch->exitCode())
                                                                           : OpenOutcome::Failed;
  launch->deleteLater();
  return outcome;
}

}  // namespace shell
