/*
 * Builds the sorted list of pickable mount points from the volumes Qt reports, and maps a folder
 * back to its entry by longest path prefix.
 */
#include "DriveList.h"

#include <QStorageInfo>

#include <algorithm>

namespace fennick {

QStringList driveMountPoints() {
  static const QStringList pseudo = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
                                     "pstore", "bpf", "debugfs", "tracefs", "mqueue", "hugetlbfs", "configfs",
                                     "fusectl", "autofs", "binfmt_misc", "nsfs", "efivarfs", "rpc_pipefs"};
  static const QStringList systemRoots = {"/proc", "/sys", "/dev", "/run", "/boot/efi"};
  QStringList others;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = volume.rootPath();
    // Skipped here and prepended after the sort, so "/" comes first and is listed even if no
    // reported volume has it.
    if (root == "/") continue;
    if (pseudo.contains(QString::fromLatin1(volume.fileSystemType()))) continue;
    // The added slash keeps /device from matching /dev. Mounts below /run/media/ escape the /run
    // rule: /run/media/ann/usb stays, /run/user/1000 goes.
    const bool system = std::any_of(systemRoots.begin(), systemRoots.end(), [&](const QString& r) {
      return (root == r || root.startsWith(r + "/")) && !root.startsWith("/run/media/");
    });
    if (!system && !others.contains(root)) others << root;
  }
  others.sort();
  others.prepend("/");
  return others;
}

int driveIndexOf(const QStringList& drives, const QString& folder) {
  int best = -1;
  for (int i = 0; i < drives.size(); ++i) {
    const QString& root = drives[i];
    // Comparing with a trailing slash stops /mnt/a from claiming /mnt/ab; "/" already has one, and
    // "//" would match no ordinary path.
    const bool holds = folder == root || folder.startsWith(root.endsWith('/') ? root : root + "/");
    if (holds && (best < 0 || root.size() > drives[best].size())) best = i;
  }
  return best;
}

}  // namespace fennick
