/*
 * Logs folder changes as they succeed and plays them backwards when the power goes. open, rename
 * and unlink append to changes_ while tracking is on, and an fsync of a folder's descriptor drops
 * the entries for that folder. Descriptors are mapped to names from open until close, so that
 * writes and fsyncs, which see only a number, can be tied to a file or folder.
 */
#include "power_loss_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace okv::files::testing {
namespace {

// Folder names are compared as strings in fsync, so every spelling of a folder has to come out the
// same. The weak form also accepts a path whose last parts do not exist.
std::string canonicalFolder(const std::string& path) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return p.string();
}

// A bare name such as "A.DAT" has an empty parent and belongs to the current folder, hence ".".
std::string folderOf(const std::string& path) {
  return canonicalFolder(std::filesystem::path(path).parent_path().empty()
                             ? std::string(".")
                             : std::filesystem::path(path).parent_path().string());
}

// Returns false for a missing path, a folder or a symbolic link, since lstat does not follow
// links.
bool readWhole(const std::string& path, std::vector<char>& bytes, mode_t& mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mode = st.st_mode & 07777;
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The mode is set afterwards because a newly created file gets its bits from the umask.
void writeWhole(const std::string& path, const std::vector<char>& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ::chmod(path.c_str(), mode);
}

}  // namespace

// Switching off only stops new entries; what was logged before is still undone by powerLoss().
void PowerLossFileSystem::trackUnsynced(bool on) {
  FaultFileSystem::trackUnsynced(on);
  tracking_ = on;
}

int PowerLossFileSystem::open(const char* path, int flags, mode_t mode) {
  // Has to be asked before the open, after which the file exists either way.
  const bool isNew = tracking_ && (flags & O_CREAT) && ::access(path, F_OK) != 0;
  const int fd = FaultFileSystem::open(path, flags, mode);
  if (fd < 0) return fd;
  // A folder must be opened with O_DIRECTORY for its fsync to settle the entries in it.
  if (flags & O_DIRECTORY)
    folders_[fd] = canonicalFolder(path);
  else
    paths_[fd] = path;
  if (isNew) changes_.push_back({FolderChange::Kind::created, folderOf(path), path, {}, false, {}, 0});
  return fd;
}

int PowerLossFileSystem::close(int fd) {
  // The number may be handed out again by the next open, so its old name must not linger.
  folders_.erase(fd);
  paths_.erase(fd);
  return FaultFileSystem::close(fd);
}

int PowerLossFileSystem::fsync(int fd) {
  const int r = FaultFileSystem::fsync(fd);
  if (r == 0) {
    if (const auto f = folders_.find(fd); f != folders_.end()) {
      std::erase_if(changes_, [&](const FolderChange& c) {
        if (c.folder != f->second) return false;
        // The new name is now lasting but the contents are not, so powerLoss() still needs to know
        // both names.
        if (c.kind == FolderChange::Kind::renamed && c.unsyncedWrites) lastingMoves_.push_back({c.renamedFrom, c.path});
        return true;
      });
    }
    if (const auto p = paths_.find(fd); p != paths_.end()) unsynced_.erase(p->second);
  }
  return r;
}

int PowerLossFileSystem::rename(const char* from, const char* to) {
  FolderChange change{FolderChange::Kind::renamed, folderOf(to), to, from, false, {}, 0644};
  // The target's old contents have to be saved first, because a successful rename destroys them.
  if (tracking_) change.hadOld = readWhole(to, change.oldBytes, change.oldMode);
  const int r = FaultFileSystem::rename(from, to);
  if (r == 0 && tracking_) {
    // The unsynced mark follows the file to its new name.
    change.unsyncedWrites = unsynced_.erase(from) > 0;
    if (change.unsyncedWrites) unsynced_.insert(to);
    changes_.push_back(std::move(change));
  }
  return r;
}

// Called before the write itself, so a write that fails or falls short also marks the file.
void PowerLossFileSystem::noteWrite(int fd) {
  if (const auto p = paths_.find(fd); tracking_ && p != paths_.end()) unsynced_.insert(p->second);
}

ssize_t PowerLossFileSystem::pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  noteWrite(fd);
  return FaultFileSystem::pwrite(fd, buffer, size, offset);
}

ssize_t PowerLossFileSystem::pwritev(int fd, const iovec* blocks, int count, off_t offset) {
  noteWrite(fd);
  return FaultFileSystem::pwritev(fd, blocks, count, offset);
}

int PowerLossFileSystem::ftruncate(int fd, off_t size) {
  noteWrite(fd);
  return FaultFileSystem::ftruncate(fd, size);
}

int PowerLossFileSystem::unlink(const char* path) {
  FolderChange change{FolderChange::Kind::removed, folderOf(path), path, {}, false, {}, 0644};
  if (tracking_) change.hadOld = readWhole(path, change.oldBytes, change.oldMode);
  const int r = FaultFileSystem::unlink(path);
  if (r == 0 && tracking_ && change.hadOld) changes_.push_back(std::move(change));
  return r;
}

void PowerLossFileSystem::powerLoss() {
  // For a.new created and then renamed to A.DAT, the rename is undone first, so that the unlink
  // finds a.new. In the other order a.new would be left behind.
  for (auto c = changes_.rbegin(); c != changes_.rend(); ++c) {
    switch (c->kind) {
      case FolderChange::Kind::created:
        ::unlink(c->path.c_str());
        break;
      case FolderChange::Kind::renamed:
        ::rename(c->path.c_str(), c->renamedFrom.c_str());
        if (c->hadOld) writeWhole(c->path, c->oldBytes, c->oldMode);
        break;
      case FolderChange::Kind::removed:
        writeWhole(c->path, c->oldBytes, c->oldMode);
        break;
    }
  }
  changes_.clear();
  // Unsynced writes are undone under the name they were made under.
  for (auto m = lastingMoves_.rbegin(); m != lastingMoves_.rend(); ++m) ::rename(m->to.c_str(), m->from.c_str());
  FaultFileSystem::powerLoss();
  // Moves a to b and b to c are taken back as c to b, b to a, and repeated here oldest first.
  for (const Move& m : lastingMoves_) ::rename(m.from.c_str(), m.to.c_str());
  lastingMoves_.clear();
  unsynced_.clear();
}

}  // namespace okv::files::testing
