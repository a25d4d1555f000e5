// ExclusiveFile.h - open a table file for reading and writing, refusing to
// share it with any other process.
//
// The header repair must not rewrite a table that a work station still has
// open: that station would go on with its own idea of the record count. POSIX
// has no deny-sharing open, so "exclusive" here means: we hold a write lock over
// the whole file (which conflicts with any engine lock another process holds),
// and no other process has the file open at all (found through /proc, which
// also catches programs that never lock). Another user's processes cannot be
// looked into through /proc; the lock is what still catches those of them that
// use the engine.
//
// A refused permission (EACCES, EPERM) is not "in use": it is reported as
// NoAccess with the system's errno, so the user is told the real reason.
//
// The data folder is shared by every staff account and the repair may run as
// root, so the open goes through the engine's file layer: a symbolic link
// under the table's name is never followed and a pipe or folder is refused
// without waiting on it; a file that also has another name (a hard link) is
// refused too, since writing it would change the file under that name.
#pragma once

#include <cstdint>
#include <string>

namespace fennick {

class ExclusiveFile {
 public:
  enum class Result {
    Opened,
    InUse,      // another process holds the file open or locked
    Missing,    // no such file
    NoAccess,   // the system refused the open for another reason
    NotPlainFile,  // a link, folder, pipe or device, or a file with a second
                   // name (lastErrno: ELOOP, dbase::io::kNotPlainFile, EMLINK)
  };

  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  Result open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int lastErrno() const { return errno_; }

 private:
  int fd_ = -1;
  int errno_ = 0;
};

// True when a process other than this one has the file open (any descriptor
// that refers to the same device and inode).
bool otherProcessHasOpen(const std::string& path);

// Test seams. The open call (default: the engine's file layer), so a test can make the system
// refuse it whoever runs the test; and the folder that stands for /proc, so a
// test can play a process whose descriptors cannot be seen. Empty resets.
using OpenCall = int (*)(const char* path, int flags);
void setOpenCallForTest(OpenCall call);
void setProcessFolderForTest(const std::string& folder);

}  // namespace fennick
