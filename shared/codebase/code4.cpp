// code4.cpp - the engine handle: settings, error code and texts.
#include <utility>

#include "codebase_internal.h"

// Manages the engine handle's life, its settings, and the translation of engine statuses into
// codes and codes into texts. Tables register themselves in the handle's list when opened, and
// closing or freeing the handle closes them. The access mode and index cache size are read when a
// table is opened or created, so a change does not reach open tables; errGo and errDefaultUnique
// are read at each move or write. A failed allocation here gives a null handle.
CODE4 code4initVB() { return new (std::nothrow) Code4(); }

int code4close(CODE4 e) {
  if (!e) return e4parm;
  int result = r4success;
  // closeTable erases the table from this list and deletes it, which is what ends the loop. A
  // failed close does not stop the rest; the last failure is returned.
  while (!e->tables.empty()) {
    const int r = codebase::closeTable(e->tables.back());
    if (r < 0) result = r;
  }
  return result;
}

// Tables point back at the engine, so they are closed before it is deleted. The handle is gone
// afterwards even when the result is an error.
int code4initUndo(CODE4 e) {
  if (!e) return e4parm;
  const int result = code4close(e);
  delete e;
  return result;
}

// Returns the former code, so passing 0 both reads and clears the error.
int code4errorCode(CODE4 e, int newCode) { return e ? std::exchange(e->errorCode, newCode) : int{e4parm}; }
// With 0, readCurrent answers an out-of-range record number with r4entry and records no error.
int code4errGo(CODE4 e, int mode) { return e ? std::exchange(e->errGo, mode) : int{e4parm}; }
// A negative value is recorded as an error when a unique tag refuses a record; other values are
// just returned from the write.
int code4errDefaultUnique(CODE4 e, int value) { return e ? std::exchange(e->errDefaultUnique, value) : int{e4parm}; }
int code4accessMode(CODE4 e, int mode) { return e ? std::exchange(e->accessMode, mode) : int{e4parm}; }
long code4indexCacheSize(CODE4 e, long bytes) {
  if (!e) return e4parm;
  // Cast to size_t, a negative count would become a huge cache size, so it is refused and the old
  // size stays.
  if (bytes < 0) return e->fail(e4parm);
  return static_cast<long>(std::exchange(e->indexCacheBytes, static_cast<size_t>(bytes)));
}
int code4safety(CODE4 e, int value) { return e ? std::exchange(e->safety, value) : int{e4parm}; }
int code4autoOpen(CODE4 e, int value) { return e ? std::exchange(e->autoOpen, value) : int{e4parm}; }

// This system never starts a transaction, so there is never one to roll back.
int code4tranStatusCB(CODE4) { return r4inactive; }
int code4tranRollback(CODE4) { return r4success; }

// Locks are held only inside single engine calls; none outlive a call.
int code4lockClear(CODE4 e) { return e ? r4success : int{e4parm}; }
int code4unlock(CODE4 e) { return e ? r4success : int{e4parm}; }

// The handle is not used, so a null one works too. A code without a case gets the default text.
std::string error4text(CODE4, int code) {
  switch (code) {
    case e4close:
      return "A file could not be closed";
    case e4create:
      return "A file could not be created";
    case e4len:
      return "The length of a file could not be found or set";
    case e4lseek:
      return "A file position could not be reached";
    case e4open:
      return "A file could not be opened";
    case e4read:
      return "A file or a record could not be read";
    case e4remove:
      return "A file could not be removed";
    case e4rename:
      return "A file could not be renamed";
    case e4unlock:
      return "A lock could not be released";
    case e4write:
      return "A file could not be written";
    case e4data:
      return "The file is not a table or its header is damaged";
    case e4fieldName:
      return "No field has that name";
    case e4fieldType:
      return "A field type or width is not valid";
    case e4recordLen:
      return "The record is too long";
    case e4append:
      return "The record could not be appended";
    case e4entry:
      return "The record number is out of range";
    case e4index:
      return "The index is damaged or missing";
    case e4tagName:
      return "No tag has that name";
    case e4unique:
      return "The key is already in a unique tag";
    case e4expression:
      return "The expression is not valid";
    case e4memo:
      return "The memo could not be read or written";
    case e4lock:
      return "The file is locked or opened exclusively by another process";
    case e4parm:
      return "A parameter is not valid";
    case e4memory:
      return "Not enough memory";
    default:
      return "Invalid or Unknown Error Code";
  }
}

namespace codebase {

// The writing flag matters only for ioError; the other statuses map the same way for reads and
// writes.
int errorFor(dbase::Status s, bool writing) {
  using dbase::Status;
  switch (s) {
    case Status::ok:
      return r4success;
    case Status::notFound:
    case Status::notPlainFile:
    case Status::unsafeFolder:
      return e4open;
    case Status::exists:
      return e4create;
    case Status::ioError:
      return writing ? e4write : e4read;
    case Status::badHeader:
      return e4data;
    case Status::badLayout:
      return e4fieldType;
    case Status::locked:
      return e4lock;
    case Status::readOnly:
      return e4write;
    case Status::outOfRange:
      return e4entry;
    case Status::recordUnreadable:
      return e4read;
    case Status::memoUnreadable:
      return e4memo;
    case Status::noMemoFile:
      return e4memo;
    case Status::damaged:
      return e4data;
    case Status::duplicateKey:
      return e4unique;
    case Status::indexError:
      return e4index;
    // storePendingMemos turns badValue into e4memo itself before it would get here.
    case Status::badValue:
      return e4len;
    case Status::outOfMemory:
      return e4memory;
    // openProductionIndex accepts noIndex as success, while i4open passes it on to become e4open.
    case Status::noIndex:
      return e4open;
    case Status::badExpression:
      return e4expression;
    case Status::badTag:
    case Status::tagExists:
    case Status::tagNotFound:
      return e4tagName;
    case Status::unsupported:
      return e4write;
    case Status::indexDamaged:
    case Status::needsRebuild:
      return e4index;
  }
  // The switch has no default, so a status without a case ends up here.
  return e4parm;
}

}  // namespace codebase
