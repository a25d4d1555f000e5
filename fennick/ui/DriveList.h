// DriveList.h - the "drives" a user can pick: the mounted file systems.
#pragma once

#include <QStringList>

namespace fennick {

// Mount points of real file systems, "/" first, the rest in name order;
// kernel and runtime pseudo file systems are left out.
QStringList driveMountPoints();

// The entry of drives that holds folder: the longest mount point that is the
// folder or one of its ancestors ("/" holds everything); -1 when none does.
int driveIndexOf(const QStringList& drives, const QString& folder);

}  // namespace fennick
