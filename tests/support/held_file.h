// held_file.h - another process that holds a file open, for tests of what a
// program does with a table someone else is using.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace okv::test {

// A child process that opens `path` read-only and, when `lockAt` is given,
// takes a one-byte read lock there (where the engine places its record locks).
// It holds both until release() or destruction. held() says whether the child
// got what it was asked for.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path, std::optional<off_t> lockAt = std::nullopt) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return;
    if (pipe(release) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = open(path.c_str(), O_RDONLY);
      bool ok = fd >= 0;
      if (ok && lockAt) {
        struct flock lock{};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = *lockAt;
        lock.l_len = 1;
        ok = fcntl(fd, F_SETLK, &lock) == 0;
      }
      char c = ok ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 0;
    held_ = child_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~HeldFile() { releaseFile(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return held_; }

  // Lets the child go and waits until it has ended (its descriptor and lock with it).
  void releaseFile() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (child_ > 0) waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace okv::test
