// folder_file_system.h - what kind of file system holds a data folder, and
// whether tables there can be shared safely.
//
// Sharing a table rests on two things the file system must give: byte-range
// locks that reach every other opener (on other workstations too), and reads
// after a lock that see what the last holder wrote. A local disk gives both.
// A network file system gives them only when mounted for it:
//   NFS        hard, with locks (not `nolock`, not `local_lock=all|posix`);
//              taking a lock makes the client drop its cached pages.
//   SMB/CIFS   with byte-range locks (not `nobrl`) and `cache=strict` (the
//              default) or `cache=none`, never `cache=loose`.
//   GlusterFS  (FUSE) with the volume's client caches off: performance
//              translators `write-behind`, `read-ahead`, `io-cache`,
//              `quick-read`, `stat-prefetch`, `open-behind` off and
//              `network.remote-dio` on; the engine then opens every file
//              O_DIRECT there, so the kernel's FUSE page cache is bypassed.
//              The volume's settings cannot be seen from the client: the
//              technician sets them (README).
// On these the engine also flushes its writes to the server before it lets
// go of a lock, so no write-behind outlives the lock.
// Anything else (another FUSE file system, sshfs, ...) cannot be told to
// carry locks: a FUSE mount that drops them answers "free" to every lock
// query. There, and on a network mount set up without the above, opening a
// table for writing is refused with a message that names the folder, its
// file system and what to change; reading still works. A technician may
// allow it all the same (OKV_ALLOW_UNSAFE_SHARING=1, or the programs'
// setting), knowing that two writers at once can then lose records.
//
// The kind is read from /proc/self/mountinfo (the mount that holds the
// folder: the longest mount point above it), or from statfs when that file
// cannot be read, and kept per folder for the life of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dbase::io {

enum class FolderKind { local, network, unknown };

struct MountFacts {
  std::string mountPoint;
  std::string type;     // "ext4", "nfs4", "cifs", "fuse.glusterfs", ...
  std::string source;   // the device or server share
  std::string options;  // the mount's and the file system's options, comma separated
};

struct FolderFileSystem {
  MountFacts mount;
  FolderKind kind = FolderKind::local;
  bool directIo = false;          // the engine opens its files O_DIRECT here
  bool syncBeforeUnlock = false;  // writes reach the server before a lock is let go
  // Why tables cannot be shared safely here and what to change; empty when they can.
  std::string problem;
};

// One line of /proc/<pid>/mountinfo; nullopt when it is not one.
std::optional<MountFacts> parseMountInfoLine(std::string_view line);
// The rules above applied to one mount.
FolderFileSystem judgeMount(const MountFacts& mount);
// The file system of the folder that holds `path` (a table, or a folder
// ending in '/'), as judged above; kept per folder.
const FolderFileSystem& folderFileSystemOf(const std::string& path);
// Whether the technician allowed writing tables where the rules advise against it.
bool unsafeSharingAllowedByEnvironment();
// The message a user gets when a table there is not opened for writing.
std::string sharingRefusal(const std::string& path, const FolderFileSystem& fs);

// For tests: every folder is judged to be on `fs` while the object lives.
class ScopedFolderFileSystem {
 public:
  explicit ScopedFolderFileSystem(FolderFileSystem fs);
  ~ScopedFolderFileSystem();
  ScopedFolderFileSystem(const ScopedFolderFileSystem&) = delete;
  ScopedFolderFileSystem& operator=(const ScopedFolderFileSystem&) = delete;
};

}  // namespace dbase::io
