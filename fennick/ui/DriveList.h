// DriveList.h - the "drives" a user can pick: the mounted file systems.
#pragma once

#include <QStringList>

namespace fennick {

// Mount points of real file systems, "/" first, the rest in name order;
// kernel and runtime pseudo file systems are left out.
QStringList driveMountPoints();

}  // namespace fennick
