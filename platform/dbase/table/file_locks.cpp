/*
 * Takes, tests and drops byte-range locks, and builds the table's open modes from them. lockRange
 * repeats tryLockRange until the wait is used up, and RangeLock remembers one range so that its
 * destructor can unlock it. In acquireShareLocks the gate is a RangeLock that ends with the call,
 * while the mode locks stay with the descriptor after a successful return.
 */
#include "table/file_locks.h"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "io/file_system.h"

namespace dbase {
namespace {

struct flock makeLock(short type, off_t offset, off_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required by open file description locks
  return fl;
}

short typeOf(LockKind kind) {
  return kind == LockKind::shared ? F_RDLCK : F_WRLCK;
}

void sleepMilliseconds(int ms) {
  struct timespec ts {};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

constexpr off_t kOpenByte = kShareBase;
constexpr off_t kWriterByte = kShareBase + 1;
constexpr off_t kDenyWriteByte = kShareBase + 2;
constexpr off_t kGateByte = kShareBase + 3;

}  // namespace

bool tryLockRange(int fd, off_t offset, off_t length, LockKind kind) {
  struct flock fl = makeLock(typeOf(kind), offset, length);
  while (true) {
    if (io::files().lock(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

Status lockRange(int fd, off_t offset, off_t length, LockKind kind, const LockWait& wait) {
  int waited = 0;
  int step = 1;
  while (!tryLockRange(fd, offset, length, kind)) {
    // errno still comes from the failed try, so no other call may come in between; these two
    // values mean that someone else holds the range.
    if (errno != EAGAIN && errno != EACCES) return Status::ioError;
    if (waited >= wait.maxMilliseconds) return Status::locked;
    sleepMilliseconds(step);
    waited += step;
    // Sleeps run 1, 2, 2, ... ms: a limit of 5 gives up after three sleeps, a limit of 0 after one
    // try.
    step = std::min(step * 2, 2);
  }
  return Status::ok;
}

void unlockRange(int fd, off_t offset, off_t length) {
  struct flock fl = makeLock(F_UNLCK, offset, length);
  io::files().lock(fd, F_OFD_SETLK, &fl);
}

bool othersHoldRange(int fd, off_t offset, off_t length, LockKind kind) {
  struct flock fl = makeLock(typeOf(kind), offset, length);
  if (io::files().lock(fd, F_OFD_GETLK, &fl) != 0) return false;
  // The call rewrites fl with a conflicting lock, or sets F_UNLCK when there is none; locks of
  // fd's own description never conflict.
  return fl.l_type != F_UNLCK;
}

Status RangeLock::acquire(int fd, off_t offset, off_t length, LockKind kind, const LockWait& wait) {
  release();
  Status s = lockRange(fd, offset, length, kind, wait);
  if (s == Status::ok) {
    fd_ = fd;
    offset_ = offset;
    length_ = length;
  }
  return s;
}

Status RangeLock::extendDown(off_t offset, LockKind kind, const LockWait& wait) {
  if (fd_ < 0 || offset >= offset_) return Status::ioError;
  if (Status s = lockRange(fd_, offset, 1, kind, wait); s != Status::ok) return s;
  // Only one byte is locked, but the length grows up to the old end: holding one byte at BASE + 1
  // and adding BASE gives offset BASE, length 2.
  length_ += offset_ - offset;
  offset_ = offset;
  return Status::ok;
}

void RangeLock::release() {
  if (fd_ >= 0) unlockRange(fd_, offset_, length_);
  fd_ = -1;
}

Status acquireShareLocks(int fd, ShareMode mode, bool writer, const LockWait& wait) {
  // A read-only descriptor cannot take exclusive locks; it writes nothing, so
  // the only thing it must respect is a deny-all holder, which one lock settles.
  RangeLock gate;
  if (writer) {
    if (Status s = gate.acquire(fd, kGateByte, 1, LockKind::exclusive, wait); s != Status::ok) return s;
  } else if (mode == ShareMode::denyAll) {
    return Status::locked;
  }

  auto fail = [&] {
    // Clears SHARE + 0 to SHARE + 2, held or not; the gate lies just above and is let go by its
    // destructor.
    unlockRange(fd, kOpenByte, 3);
    return Status::locked;
  };
  const LockKind openKind = mode == ShareMode::denyAll ? LockKind::exclusive : LockKind::shared;
  if (!tryLockRange(fd, kOpenByte, 1, openKind)) return fail();
  if (writer) {
    // Asked as exclusive, because a shared request would not clash with a deny-write opener's
    // shared lock.
    if (othersHoldRange(fd, kDenyWriteByte, 1, LockKind::exclusive)) return fail();
    if (!tryLockRange(fd, kWriterByte, 1, LockKind::shared)) return fail();
  }
  if (mode == ShareMode::denyWrite) {
    if (othersHoldRange(fd, kWriterByte, 1, LockKind::exclusive)) return fail();
    if (!tryLockRange(fd, kDenyWriteByte, 1, LockKind::shared)) return fail();
  }
  return Status::ok;
}

bool openedElsewhere(int fd) {
  return othersHoldRange(fd, kOpenByte, 1, LockKind::exclusive);
}

}  // namespace dbase
