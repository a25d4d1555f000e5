/*
 * Splits a command line into words and passes them to the subclass's start().
 */
#include "platform/process/ProgramStarter.h"

#include <QProcess>

namespace process {

StartResult ProgramStarter::startCommandLine(const QString& commandLine, const QString& workingFolder) {
  QStringList words = QProcess::splitCommand(commandLine);
  // Blank text yields no words, and takeFirst() needs at least one.
  if (words.isEmpty()) return {kFileNotFound, {}, QStringLiteral("File not found")};
  const QString program = words.takeFirst();
  return start(program, words, workingFolder);
}

}  // namespace process
