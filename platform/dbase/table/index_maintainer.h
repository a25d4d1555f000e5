// index_maintainer.h - the hook through which indexes follow a table's changes.
//
// A table keeps a list of maintainers (an MDX production index registers one
// per open index file). For every change the table calls, with the record
// lock (and for appends the append and header locks) held:
//   check(change)   before anything is written. Returning duplicateKey (or any
//                   other non-ok status) refuses the change: the table is left
//                   exactly as it was and the status goes back to the caller.
//   apply(change)   after the record bytes are written, for each maintainer
//                   whose check passed. On failure the maintainer has put
//                   itself back as it was before the change (or, when it
//                   could not, marked itself as needing a rebuild); the table
//                   then undoes its write and reports indexError.
//   abandon(change, tableUnchanged)
//                   instead of apply, when a check refused the change, writing
//                   the record failed, or another maintainer's apply failed,
//                   so a maintainer can release what check took (e.g. its MDX
//                   lock). tableUnchanged false: the table could not be put
//                   back as it was (or this maintainer's apply had already
//                   succeeded), so the maintainer must mark itself as needing
//                   a rebuild.
// When a writer stopped half way (killed, or its machine lost power) and left
// whole records past the header count, the next writer takes them in under the
// append and header locks (see the table's README on sharing):
//   beginRecovery() before the count is raised: the maintainer takes its own
//                   lock and marks itself as out of step with the records, so
//                   that a stop in the middle of the recovery is seen as one.
//   endRecovery(countRaised)
//                   after: when the count was raised the maintainer brings
//                   itself in step with the records (a rebuild) under the lock
//                   it still holds, then releases it.
// A bulk append (Table::beginBulkAppend) is one change made of many records,
// all or nothing; the table is opened deny all, so nobody else looks:
//   bulkBegun()     before the first record: the maintainer may hold work back
//                   until the commit, and marks itself on the disk (durably)
//                   as out of step with the records until bulkEnded.
//   bulkCommitting()
//                   the records are written past the count: the maintainer
//                   does the work it held back and writes it, keeping its
//                   mark. A non-ok status ends the bulk as failed.
//   bulkEnded(committed)
//                   committed: the count was raised and is on the disk; the
//                   maintainer clears its mark. Otherwise the table is back
//                   as it was and the maintainer puts itself back in step
//                   with it (or keeps its mark when it cannot).
// before is empty for an append. For a rewrite that only changes the deletion
// mark, kind is deletionMark (a tag with a FOR clause on DELETED() cares).
#pragma once

#include <cstdint>
#include <span>

#include "io/status.h"

namespace dbase {

struct RecordChange {
  enum class Kind { append, rewrite, deletionMark };
  Kind kind = Kind::append;
  uint32_t recNo = 0;
  std::span<const uint8_t> before;
  std::span<const uint8_t> after;
};

class IndexMaintainer {
 public:
  virtual ~IndexMaintainer() = default;
  virtual Status check(const RecordChange& change) = 0;
  virtual Status apply(const RecordChange& change) = 0;
  virtual void abandon(const RecordChange& change, bool tableUnchanged) {
    (void)change;
    (void)tableUnchanged;
  }
  virtual Status beginRecovery() { return Status::ok; }
  virtual Status endRecovery(bool countRaised) {
    (void)countRaised;
    return Status::ok;
  }
  virtual Status bulkBegun() { return Status::ok; }
  virtual Status bulkCommitting() { return Status::ok; }
  virtual Status bulkEnded(bool committed) {
    (void)committed;
    return Status::ok;
  }
};

}  // namespace dbase
