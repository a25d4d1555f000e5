// FileProblems.h - the line Fennick adds to a failure's words: which file or
// folder, the system's reason, and what the user can do next.
//
// The engine reports a failed open or write only as its own code ("Status:
// -70"), which names neither the file nor the reason. So while an operation
// runs, a FileWitness stands in the engine's one door to its files
// (dbase::io::files()): it hands every call on to the file system that was
// there before it and remembers the last call the system refused, with the
// file's name and errno. The messages turn that into words a user can act on:
// "/var/lib/okv/data/TEMP.MDX could not be written: No space left on device.
// Free space on /dev/sdb1 (the disk mounted at /var/lib/okv), then try again."
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "io/file_system.h"

namespace fennick {

struct FileProblem {
  enum class Step { refused, open, create, openForWriting, read, write, flush, rename, remove };
  // refused: the file is there but Fennick will not use it (a link, a
  // folder, a pipe, a second name).
  Step step = Step::open;
  std::string path;    // the file or folder concerned, as it was named
  std::string target;  // rename: the name it was to take
  int error = 0;       // errno
};

class FileWitness : public dbase::io::FileSystem {
 public:
  explicit FileWitness(dbase::io::FileSystem& next) : next_(next) {}

  // The last call the system refused since the last forget().
  std::optional<FileProblem> last() const;
  void forget();

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) override;
  ssize_t pwritev(int fd, const iovec* blocks, int count, off_t offset) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int fstat(int fd, struct stat* st) override;
  int rename(const char* from, const char* to) override;
  int unlink(const char* path) override;
  // A lock that is busy is waited for by the engine: not a failure to report.
  int lock(int fd, int command, struct flock* range) override;

 private:
  // Keeps errno as the call left it.
  void note(FileProblem::Step step, std::string path, int error, std::string target = {});
  std::string pathOf(int fd) const;

  dbase::io::FileSystem& next_;
  // The engine sorts index keys on a thread of its own, which writes its
  // scratch files through this door too.
  mutable std::mutex mutex_;
  std::map<int, std::string> paths_;
  std::optional<FileProblem> last_;
};

// A witness over the file system in use, for the life of the object. Made and
// dropped only while no other thread calls the engine.
class WitnessScope {
 public:
  WitnessScope() : witness_(dbase::io::files()), scope_(witness_) {}
  FileWitness& operator*() { return witness_; }
  FileWitness* operator->() { return &witness_; }

 private:
  FileWitness witness_;
  dbase::io::ScopedFileSystem scope_;
};

// The witness of the operation running now; null when there is none.
FileWitness* currentWitness();
// The last refusal the current witness saw; nullopt without a witness.
std::optional<FileProblem> lastFileProblem();
// Forgets what the current witness saw, before a step whose failure is to be explained.
void forgetFileProblems();

// What stands between a box's own words and the line Fennick adds to them:
// an empty line, so that the added line reads as a paragraph of its own.
inline constexpr const char* kAddedLine = "\r\r";

// "<path> could not be written: No space left on device. Free space on ..., then try again."
std::string problemLine(const FileProblem& problem);

// What to do about `error` met on `path` (a file, or a folder when isFolder):
// one sentence ending in a full stop.
std::string nextStep(int error, const std::string& path, bool isFolder = false);

// The disk that holds path, as a user can find it: "/dev/sdb1 (the disk
// mounted at /var/lib/okv)".
std::string diskOf(const std::string& path);

// The account this process runs as, by name.
std::string accountName();

// What the account must be given to change files in folder, as words that
// can start a sentence once capitalised: join the folder's group when that
// group may write there, else be given write access to it.
std::string writeAccessAdvice(const std::string& folder);

// Why this account may not make, rename or remove files in folder (errno:
// EACCES, EROFS, ...); 0 when it may.
int folderWriteError(const std::string& folder);

// errno Fennick gives a file that has more than one name (a hard link): it
// is never changed in place, as that would change the file under its other
// names too, which may lie outside the data folder.
inline constexpr int kHasOtherNames = EMLINK;

// Why a call failed, in words a user can act on (openErrorText, and the
// hard-link refusal above).
std::string reasonText(int error);

// Opens path through the engine's file layer, so a link, folder, pipe or
// device under the name is refused without waiting on it, and checks that
// the file has no other name. nullopt when it is a plain file of its own
// that can be read; else what is wrong with it (the open's errno, or
// kHasOtherNames).
std::optional<FileProblem> ownPlainFileProblem(const std::string& path);

// The folder of a path ("/a/b/C.DBF" gives "/a/b/").
std::string folderOf(const std::string& path);

}  // namespace fennick
