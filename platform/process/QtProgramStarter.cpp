/*
 * Resolves the program to a path, checks the right to execute it, then starts it detached with its
 * standard streams on the null device. A failed step returns its error at once.
 */
#include "platform/process/QtProgramStarter.h"

#include "platform/process/ProgramLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace process {

StartResult QtProgramStarter::start(const QString& program, const QStringList& arguments,
                                    const QString& workingFolder) {
  // Fixed once, so the program lookup and the child's working directory use the same folder.
  const QString folder = workingFolder.isEmpty() ? QDir::currentPath() : workingFolder;
  const QString path = locateProgram(program, folder);
  if (path.isEmpty()) return {kFileNotFound, source_, QStringLiteral("File not found: ") + program};
  // Separates a file that exists but may not be run (5) from one not found (53).
  if (!QFileInfo(path).isExecutable())
    return {kCannotRun, source_, QStringLiteral("Not allowed to run ") + program};

  QProcess starter;
  starter.setProgram(path);
  starter.setArguments(arguments);
  starter.setWorkingDirectory(folder);
  // The started program must not write into our console or wait for our input.
  starter.setStandardInputFile(QProcess::nullDevice());
  starter.setStandardOutputFile(QProcess::nullDevice());
  starter.setStandardErrorFile(QProcess::nullDevice());
  // Detached, the child keeps running after starter is destroyed on return.
  if (!starter.startDetached()) {
    const QString why = starter.errorString();
    return {kCannotRun, source_, QStringLiteral("Cannot run ") + program + (why.isEmpty() ? QString() : ": " + why)};
  }
  return {};
}

}  // namespace process
