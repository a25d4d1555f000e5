// FileLookup.h - finding the product's files the way the Updater's users
// name them: letter case ignored, folders joined by "\" or "/".
#pragma once

#include <QString>

namespace updater {

// The path of the regular, visible file `relative` (e.g. "data\VERSION.TXT")
// under `base`, each part matched without regard to letter case; an exact
// match wins over others. Empty when there is none: folders, hidden files,
// an empty name and unreadable folders all count as "not found".
QString findFile(const QString& base, const QString& relative);

// The folder `relative` under `base`, matched like findFile; empty when none.
QString findFolder(const QString& base, const QString& relative);

// Exist: whether findFile finds something.
inline bool fileExists(const QString& base, const QString& relative) { return !findFile(base, relative).isEmpty(); }

// A program named as on the product's home system ("fennick.exe"): also found
// under the same name without ".exe", the way our programs are installed here.
QString findProgram(const QString& base, const QString& name);
inline bool programExists(const QString& base, const QString& name) { return !findProgram(base, name).isEmpty(); }

}  // namespace updater
