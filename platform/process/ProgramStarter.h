// ProgramStarter.h - start another program detached: no shell, no waiting,
// nothing watched afterwards. Failures carry the numbers the programs show.
#pragma once

#include <QString>
#include <QStringList>

namespace process {

// Failure numbers of a start.
enum StartError : int {
  kStarted = 0,
  kCannotRun = 5,      // found, but it could not be run (no execute right, bad format)
  kFileNotFound = 53,  // no such program where programs are looked for
};

struct StartResult {
  int number = kStarted;  // 0 when the program was started
  QString source;         // who reported the failure
  QString description;    // what went wrong, for people

  bool ok() const { return number == kStarted; }
};

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;

  // `program` is a bare name (looked for as ProgramLocator says) or a path.
  // `workingFolder` empty: the current directory.
  virtual StartResult start(const QString& program, const QStringList& arguments = {},
                            const QString& workingFolder = {}) = 0;

  // A whole command line: the first word is the program, the rest its
  // arguments; double quotes group words. No shell is involved.
  StartResult startCommandLine(const QString& commandLine, const QString& workingFolder = {});
};

}  // namespace process
