/*
 * Maps each Status value to a fixed English phrase through a single switch. The phrases are string
 * literals, so the returned pointer stays valid for the life of the program, and callers neither
 * free nor copy it.
 */
#include "io/status.h"

namespace dbase {

// Allocates nothing and touches no shared state, so it can be called from different threads, and
// also while reporting Status::outOfMemory.
const char* statusText(Status s) {
  switch (s) {
    case Status::ok:
      return "ok";
    case Status::notFound:
      return "file not found";
    case Status::exists:
      return "file already exists";
    case Status::ioError:
      return "read or write failed";
    case Status::badHeader:
      return "not a table, or its header is damaged";
    case Status::badLayout:
      return "invalid field list";
    case Status::locked:
      return "locked by another process";
    case Status::readOnly:
      return "table is read-only";
    case Status::outOfRange:
      return "no such record";
    case Status::recordUnreadable:
      return "record unreadable";
    case Status::memoUnreadable:
      return "memo unreadable";
    case Status::noMemoFile:
      return "memo file missing";
    case Status::damaged:
      return "file length does not match the header";
    case Status::duplicateKey:
      return "duplicate key";
    case Status::indexError:
      return "index update failed";
    case Status::badValue:
      return "value does not fit the field";
    case Status::outOfMemory:
      return "out of memory";
    case Status::noIndex:
      return "the table has no production index";
    case Status::badExpression:
      return "a key or FOR expression is not valid";
    case Status::badTag:
      return "the tag cannot be made";
    case Status::tagExists:
      return "a tag of that name exists";
    case Status::tagNotFound:
      return "no tag has that name";
    case Status::indexDamaged:
      return "the index file is damaged";
    case Status::unsupported:
      return "the index cannot be updated: its collation is unknown";
    case Status::needsRebuild:
      return "the index needs a rebuild: an update of its tags did not finish";
    case Status::unsafeFolder:
      return "not opened for writing: the folder's file system cannot share tables safely";
    case Status::notPlainFile:
      return "not a plain file (a symbolic link, folder, pipe or device), so it is not opened";
  }
  // Reached only by a number outside the enumerators, for instance one cast from an integer. The
  // switch has no default label, so a compiler that warns about unhandled enumerators can point
  // out a new Status without a phrase; adding a default would silence that.
  return "unknown status";
}

}  // namespace dbase
