// file_locks.h - byte-range locks between processes (open file description locks).
//
// Record, header and append locks use the offsets the dBASE family uses on
// shared tables, so that our locks and theirs see each other:
//   BASE = 0xEFFFFFFE; record n locks BASE - n, the header BASE, appending BASE + 1;
//   a memo file's allocation lock is BASE in the DBT.
// These offsets lie beyond 2 GiB; off_t is 64-bit on every platform we build for.
//
// The open modes (deny none / deny write / deny all) have no byte of their own
// in that scheme, so we use a separate range just above it (SHARE = 0xF0000000):
//   SHARE + 0  every opener holds a shared lock; a deny-all opener holds it
//              exclusively, so it can only be had when nobody else has the file open.
//   SHARE + 1  every opener that may write holds a shared lock.
//   SHARE + 2  every deny-write opener holds a shared lock.
//   SHARE + 3  gate: held exclusively for the few calls of one open, so that
//              the test-then-lock steps of two openers cannot interleave.
// A deny-write open fails while another opener holds SHARE + 1; a writing open
// fails while another opener holds SHARE + 2. Locks belong to the open file
// description, so two opens of one table inside one process also exclude each other.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "io/status.h"

namespace dbase {

inline constexpr off_t kLockBase = 0xEFFFFFFELL;
inline constexpr off_t kHeaderLockOffset = kLockBase;
inline constexpr off_t kAppendLockOffset = kLockBase + 1;
inline constexpr off_t kShareBase = 0xF0000000LL;
inline constexpr off_t recordLockOffset(uint32_t recNo) {
  return kLockBase - static_cast<off_t>(recNo);
}

enum class ShareMode { denyNone, denyWrite, denyAll };
enum class LockKind { shared, exclusive };

// How long a lock request keeps retrying before it gives up with Status::locked.
struct LockWait {
  int maxMilliseconds = 20000;
};

// Tries once; true when the lock is now held.
bool tryLockRange(int fd, off_t offset, off_t length, LockKind kind);
// Retries with short sleeps until held or the wait runs out.
Status lockRange(int fd, off_t offset, off_t length, LockKind kind, const LockWait& wait);
void unlockRange(int fd, off_t offset, off_t length);
// True when another open file description holds a lock that conflicts with kind.
bool othersHoldRange(int fd, off_t offset, off_t length, LockKind kind);

// A held lock, released when it goes out of scope.
class RangeLock {
 public:
  RangeLock() = default;
  ~RangeLock() { release(); }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  Status acquire(int fd, off_t offset, off_t length, LockKind kind, const LockWait& wait);
  // Takes a further lock right below the held range; from then on one
  // release lets go of both (one system call instead of two). Only where
  // the holder has no other lock in between.
  Status extendDown(off_t offset, LockKind kind, const LockWait& wait);
  void release();

 private:
  int fd_ = -1;
  off_t offset_ = 0;
  off_t length_ = 0;
};

// Takes the open-mode locks of the scheme above on an opened file; writer is
// true when the descriptor was opened for writing. locked when another
// opener's mode excludes ours.
Status acquireShareLocks(int fd, ShareMode mode, bool writer, const LockWait& wait);

// True when some other opener (any process) holds the file open through this engine.
bool openedElsewhere(int fd);

}  // namespace dbase
