// FileRemoval.h - deleting one file, with the failure numbers the Updater
// shows ("Error# 70").
#pragma once

#include <QString>
#include <functional>

namespace updater {

struct Removal {
  int number = 0;       // 0 done; 53 not found; 70 permission denied; 75 other
  QString description;
  bool ok() const { return number == 0; }
};

using FileRemover = std::function<Removal(const QString& path)>;

Removal removeFromDisk(const QString& path);

}  // namespace updater
