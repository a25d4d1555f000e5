// ProgramLocator.h - where a program named by a bare name is found.
//
// The programs were written for a system that finds "fennick.exe" in the
// current folder first, ignores letter case and names programs with ".exe".
// Here a bare name is looked for in the given folder first (letter case
// ignored), then on PATH; a name ending in ".exe" also matches the same name
// without that ending, which is how our programs are installed on Linux.
#pragma once

#include <QString>

namespace process {

// The names a program file may carry for `name`, most exact first.
QStringList candidateNames(const QString& name);

// The path of an existing regular file in `folder` whose name matches one of
// the candidates of `name` (letter case ignored), or an empty text.
QString findInFolder(const QString& folder, const QString& name);

// The program's path: `name` itself when it holds a folder separator (and
// exists), else the folder match, else a match on PATH; empty when none.
QString locateProgram(const QString& name, const QString& folder);

}  // namespace process
