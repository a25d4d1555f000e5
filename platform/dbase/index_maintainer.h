// index_maintainer.h - the hook through which indexes follow a table's changes.
//
// A table keeps a list of maintainers (an MDX production index registers one
// per open index file). For every change the table calls, with the record
// lock (and for appends the append and header locks) held:
//   check(change)   before anything is written. Returning duplicateKey (or any
//                   other non-ok status) refuses the change: the table is left
//                   exactly as it was and the status goes back to the caller.
//   apply(change)   after the record bytes are written, for each maintainer
//                   whose check passed. Its failure is reported as indexError;
//                   the record stays written.
//   abandon(change) instead of apply, when a later maintainer's check refused
//                   the change or writing the record failed, so a maintainer
//                   can release what check took (e.g. its MDX lock).
// before is empty for an append. For a rewrite that only changes the deletion
// mark, kind is deletionMark (a tag with a FOR clause on DELETED() cares).
#pragma once

#include <cstdint>
#include <span>

#include "status.h"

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
  virtual void abandon(const RecordChange& change) { (void)change; }
};

}  // namespace dbase
