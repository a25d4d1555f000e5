/*
 * Checks how a file held by another process is reported, using real child processes because a
 * process's own locks and descriptors would not show it. Each test asks before or while the holder
 * lives, and the lock and open-file tests ask again once it is gone.
 */
#include "platform/fs/held_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>

#include "file_bytes.h"
#include "held_file.h"
#include "temp_folder.h"

namespace okv::files {
namespace {

using okv::test::TempFolder;
using okv::test::writeText;

// A child that takes a lock of one kind on the file until released.
class LockingChild {
 public:
  enum class Kind { posix, ofd, flock };
  // Returns only after the child has reported 'y' or 'n', so held() is settled and no test needs
  // to sleep. If a pipe cannot be made, no child is started and held() stays false.
  LockingChild(const std::string& path, Kind kind) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release_[1]);  // else the read below never sees the parent let go
      const int fd = ::open(path.c_str(), O_RDWR);
      // The empty braces also zero l_pid, which F_OFD_SETLK requires.
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      range.l_start = 0x7FFFFFFE;  // beyond the end, where engines lock
      range.l_len = 1;
      bool ok = fd >= 0;
      if (ok && kind == Kind::posix) ok = fcntl(fd, F_SETLK, &range) == 0;
      if (ok && kind == Kind::ofd) ok = fcntl(fd, F_OFD_SETLK, &range) == 0;
      if (ok && kind == Kind::flock) ok = ::flock(fd, LOCK_EX) == 0;
      char c = ok ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(release_[0], &c, 1);
      // Leaves without running the destructors and exit handlers copied from the test process.
      _exit(0);
    }
    char c = 0;
    held_ = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    close(ready[1]);
    close(release_[0]);
  }
  // Closing the pipe ends the child's read, and waiting for its exit makes sure the lock is gone
  // before the next check.
  ~LockingChild() {
    close(release_[1]);
    // With -1, waitpid would wait for any child of the test process.
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  bool held() const { return held_; }
  pid_t pid() const { return child_; }

 private:
  pid_t child_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
};

TEST(HeldFile, SeesEveryKindOfLockAnotherProcessHolds) {
  TempFolder dir;
  const std::string path = dir / "TABLE.DBF";
  writeText(path, "data");
  EXPECT_EQ(whyFileIsHeld(path), std::nullopt);
  EXPECT_EQ(whyFileIsHeld(dir / "missing"), std::nullopt);
  {
    LockingChild child(path, LockingChild::Kind::posix);
    ASSERT_TRUE(child.held());
    EXPECT_EQ(whyFileIsHeld(path).value_or(""), "locked by process " + std::to_string(child.pid()));
  }
  // These locks belong to an open file description rather than a process, so no process number is
  // expected in the text.
  for (const auto kind : {LockingChild::Kind::ofd, LockingChild::Kind::flock}) {
    LockingChild child(path, kind);
    ASSERT_TRUE(child.held());
    EXPECT_EQ(whyFileIsHeld(path).value_or(""), "locked by another program");
  }
  EXPECT_EQ(whyFileIsHeld(path), std::nullopt);
}

TEST(HeldFile, SeesARunningProgram) {
  // The test binary itself serves as the running program.
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(whyFileIsHeld(self).value_or(""), "a running program");
}

TEST(HeldFile, SeesAnotherProcessThatHasTheFileOpen) {
  TempFolder dir;
  const std::string path = dir / "TABLE.DBF";
  writeText(path, "data");
  const int own = ::open(path.c_str(), O_RDONLY);  // this process's own descriptors do not count
  EXPECT_FALSE(otherProcessHasOpen(path));
  {
    okv::test::HeldFile other(path);
    ASSERT_TRUE(other.held());
    EXPECT_TRUE(otherProcessHasOpen(path));
    // Descriptors that cannot be looked into are not seen.
    std::filesystem::create_directories(dir / "proc/1/fd");
    // In this made-up process folder, process 1 has an empty fd folder. The other process still
    // has the file open, yet the answer becomes false.
    setProcessFolderForTest(dir / "proc");
    EXPECT_FALSE(otherProcessHasOpen(path));
    setProcessFolderForTest("");
  }
  // Our own descriptor is still open here, so only the other process can have made the difference.
  EXPECT_FALSE(otherProcessHasOpen(path));
  EXPECT_FALSE(otherProcessHasOpen(dir / "missing"));
  ::close(own);
}

}  // namespace
}  // namespace okv::files
