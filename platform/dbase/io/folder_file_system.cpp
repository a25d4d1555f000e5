/*
 * Decides whether a folder's file system can carry shared tables, judging by the mount that holds
 * it. folderFileSystemOf resolves the folder, finds its mount in mountinfo or falls back to
 * statfs, passes the facts to judgeMount and keeps the verdict under the folder's name as given.
 * One mutex guards both the kept verdicts and the test override, which is looked at first.
 * Verdicts are not refreshed, so a remount goes unnoticed while the process runs. Kept entries are
 * not removed, so references to them stay valid after the lock is released; a reference to the
 * override ends with it.
 */
#include "io/folder_file_system.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace dbase::io {
namespace {

// mountinfo writes space, tab, newline and backslash in names as \ooo.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "\040" becomes 0*64 + 4*8 + 0 = 32, a space. The first digit may be at most 3 because 3*64 +
    // 7*8 + 7 = 255 is the most one byte holds; other text is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The words are views into the line, so its text must outlive them. Runs of spaces yield no empty
// words.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    const size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) out.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return out;
}

// The value of `name` among comma-separated options: "" for a bare flag
// that is there, nullopt when absent.
std::optional<std::string> option(const std::string& options, std::string_view name) {
  size_t at = 0;
  while (at <= options.size()) {
    const size_t end = std::min(options.find(',', at), options.size());
    const std::string_view item = std::string_view(options).substr(at, end - at);
    if (item == name) return std::string();
    // The '=' must follow the name directly: "soft" is not found in "softreval", while "cache" in
    // "rw,cache=none" gives "none".
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
    at = end + 1;
  }
  return std::nullopt;
}

const std::set<std::string, std::less<>>& localTypes() {
  static const std::set<std::string, std::less<>> types = {
      "ext2",  "ext3",  "ext4", "xfs",     "btrfs",   "tmpfs",    "f2fs",    "zfs",   "jfs",
      "ramfs", "overlay", "squashfs", "vfat", "exfat", "ntfs3", "bcachefs", "nilfs2", "reiserfs"};
  return types;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Mount points are absolute, so a relative or linked name has to be resolved before holds can
// compare it. When that fails, the name is used as given.
std::string resolved(const std::string& folder) {
  char buffer[PATH_MAX];
  if (::realpath(folder.c_str(), buffer)) return buffer;
  return folder;
}

// Whether `folder` lies at or below `mountPoint`.
bool holds(const std::string& mountPoint, const std::string& folder) {
  if (mountPoint == "/") return true;
  // "/data" holds "/data" and "/data/x" but not "/database", which merely starts with the same
  // letters. The root is answered above because no second slash follows it.
  return startsWith(folder, mountPoint) && (folder.size() == mountPoint.size() || folder[mountPoint.size()] == '/');
}

std::optional<MountFacts> fromMountInfo(const std::string& folder) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return std::nullopt;
  std::optional<MountFacts> best;
  for (std::string line; std::getline(in, line);) {
    const std::optional<MountFacts> m = parseMountInfoLine(line);
    // Later lines are mounted over earlier ones at the same point.
    if (m && holds(m->mountPoint, folder) && (!best || m->mountPoint.size() >= best->mountPoint.size())) best = m;
  }
  return best;
}

// The result carries no source or options. A FUSE mount shows up here as plain "fuse", without the
// part after the dot, so judgeMount calls it unknown, even for GlusterFS.
MountFacts fromStatfs(const std::string& folder) {
  MountFacts m;
  m.mountPoint = folder;
  struct statfs st {};
  if (::statfs(folder.c_str(), &st) != 0) {
    m.type = "unknown";
    return m;
  }
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53UL:
      m.type = "ext4";
      break;
    case 0x58465342UL:
      m.type = "xfs";
      break;
    case 0x9123683EUL:
      m.type = "btrfs";
      break;
    case 0x01021994UL:
      m.type = "tmpfs";
      break;
    case 0x794C7630UL:
      m.type = "overlay";
      break;
    case 0x6969UL:
      m.type = "nfs";
      break;
    case 0xFE534D42UL:
      m.type = "smb3";
      break;
    case 0xFF534D42UL:
      m.type = "cifs";
      break;
    case 0x65735546UL:
      m.type = "fuse";
      break;
    default:
      m.type = "unknown";
  }
  return m;
}

std::mutex& judgedMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::unique_ptr<FolderFileSystem>>& judgedFolders() {
  static std::map<std::string, std::unique_ptr<FolderFileSystem>> folders;
  return folders;
}
std::unique_ptr<FolderFileSystem>& testFolderFileSystem() {
  static std::unique_ptr<FolderFileSystem> fs;
  return fs;
}

}  // namespace

std::optional<MountFacts> parseMountInfoLine(std::string_view line) {
  const std::vector<std::string_view> w = words(line);
  // A varying number of optional fields may stand before the "-", so it is searched for from index
  // 6 on. "40 24 0:35 / /data rw - nfs4 srv:/t hard" gives mount point "/data", type "nfs4",
  // source "srv:/t" and options "rw,hard".
  size_t dash = 6;
  while (dash < w.size() && w[dash] != "-") ++dash;
  if (w.size() < 6 || dash + 2 >= w.size()) return std::nullopt;
  MountFacts m;
  m.mountPoint = unescape(w[4]);
  m.type = std::string(w[dash + 1]);
  m.source = unescape(w[dash + 2]);
  m.options = std::string(w[5]);
  if (dash + 3 < w.size()) m.options += "," + std::string(w[dash + 3]);
  return m;
}

FolderFileSystem judgeMount(const MountFacts& mount) {
  FolderFileSystem fs;
  fs.mount = mount;
  const std::string& t = mount.type;
  const std::string& o = mount.options;
  // The text continues the sentence in sharingRefusal after "and", so it starts in lower case and
  // has no full stop. The tests within a branch are chained, so just the first problem found is
  // reported.
  const auto change = [&](const std::string& what) { fs.problem = what; };
  if (localTypes().count(t)) {
    fs.kind = FolderKind::local;
  } else if (t == "nfs" || t == "nfs4") {
    fs.kind = FolderKind::network;
    fs.syncBeforeUnlock = true;
    // local_lock=flock is let through: it keeps only flock locks local, while FileSystem::lock
    // takes fcntl ones.
    const std::optional<std::string> localLock = option(o, "local_lock");
    if (option(o, "nolock"))
      change("it is mounted with nolock, so locks never reach the other workstations: mount it without nolock");
    else if (localLock && (*localLock == "all" || *localLock == "posix"))
      change("it is mounted with local_lock=" + *localLock +
             ", so locks never reach the other workstations: mount it with local_lock=none");
    else if (option(o, "soft"))
      change("it is mounted soft, so a write the server is slow to take can be dropped unnoticed: mount it hard");
  } else if (t == "cifs" || t == "smb3") {
    fs.kind = FolderKind::network;
    fs.syncBeforeUnlock = true;
    // A mount that lists no cache option is accepted as using the default.
    const std::optional<std::string> cache = option(o, "cache");
    if (option(o, "nobrl"))
      change("it is mounted with nobrl, so locks never reach the server: mount it without nobrl");
    else if (cache && *cache != "strict" && *cache != "none")
      change("it is mounted with cache=" + *cache +
             ", so other workstations' changes are read late: mount it with cache=strict or cache=none");
  } else if (t == "fuse.glusterfs") {
    fs.kind = FolderKind::network;
    fs.syncBeforeUnlock = true;
    fs.directIo = true;
  } else {
    fs.kind = FolderKind::unknown;
    change("its file system (" + t +
           ") cannot be relied on to carry locks between workstations: keep the data folder on a local disk or "
           "on an NFS, SMB or GlusterFS share set up as the README says");
  }
  return fs;
}

const FolderFileSystem& folderFileSystemOf(const std::string& path) {
  std::lock_guard<std::mutex> hold(judgedMutex());
  if (testFolderFileSystem()) return *testFolderFileSystem();
  // Kept by the folder's name as given: every open asks, and resolving the
  // name costs a system call per component.
  const std::string given = !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : folderOf(path);
  auto& folders = judgedFolders();
  auto known = folders.find(given);
  if (known != folders.end()) return *known->second;
  const std::string folder = resolved(given);
  const std::optional<MountFacts> mount = fromMountInfo(folder);
  auto judged = std::make_unique<FolderFileSystem>(judgeMount(mount ? *mount : fromStatfs(folder)));
  // The lock is still held here, so two threads cannot judge the same folder twice.
  return *folders.emplace(given, std::move(judged)).first->second;
}

bool unsafeSharingAllowedByEnvironment() {
  const char* v = std::getenv("OKV_ALLOW_UNSAFE_SHARING");
  // Exactly "1" counts; "yes" or "true" leave the refusal in place.
  return v && std::string_view(v) == "1";
}

std::string sharingRefusal(const std::string& path, const FolderFileSystem& fs) {
  // For "data/a.dbf" on an nfs4 mount from srv:/t the message names "data/" and "nfs4 (srv:/t)".
  // The brackets are left out when the source is empty, as it is after statfs.
  return "The tables in " + folderOf(path) + "/ are not opened for writing: the folder is on " + fs.mount.type +
         (fs.mount.source.empty() ? "" : " (" + fs.mount.source + ")") + " and " + fs.problem +
         ". Reading them still works. A technician who accepts that two writers at once can then lose records may "
         "allow it with OKV_ALLOW_UNSAFE_SHARING=1.";
}

ScopedFolderFileSystem::ScopedFolderFileSystem(FolderFileSystem fs) {
  std::lock_guard<std::mutex> hold(judgedMutex());
  // This replaces an earlier override, and the destructor clears it instead of restoring one, so
  // these objects do not nest.
  testFolderFileSystem() = std::make_unique<FolderFileSystem>(std::move(fs));
}

ScopedFolderFileSystem::~ScopedFolderFileSystem() {
  std::lock_guard<std::mutex> hold(judgedMutex());
  testFolderFileSystem().reset();
}

}  // namespace dbase::io
