// Packages.h - the six update packages on the maker's FTP site and the log
// lines each one writes.
#pragma once

#include <QString>
#include <QStringList>

namespace updater {

// The options of the Update frame, in their order on screen.
enum class UpdateOption { Program = 0, Utilities = 1, MapperProgram = 2, CodeList = 3 };

enum class PackageKind { Vitamins, NewInstallData, Program, Utilities, MapperProgram, CodeList };

struct Package {
  PackageKind kind;
  QString remotePath;      // relative to the FTP login folder, "\" between parts
  QString localFile;       // bare name in the working folder
  bool intoDataFolder;     // else into the working folder itself
  QString startLine;
  QString downloadedLine;
  QString errorSource;     // "Program", "Utility" or "Mendrel"
  bool errorOnThreeLines;  // the mapper's failure is told on three lines
  QString extractionLine;
  QString installedLine;

  // The log lines of a failed download.
  QStringList downloadFailureLines(const QString& description, int number) const;
};

const Package& package(PackageKind kind);

// Every package file, in the order leftovers are removed before a run.
const QList<PackageKind>& leftoverOrder();

// Which package a run fetches: a pending request wins over the selected
// option, and the vitamin request wins over the new-installation request.
PackageKind choosePackage(bool vitaminsPending, bool newInstallPending, UpdateOption selected);

}  // namespace updater
