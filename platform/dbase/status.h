// status.h - outcome of an engine operation.
//
// The engine never throws: every call that can fail returns a Status. Damage
// found in a file is an ordinary status (recordUnreadable, memoUnreadable,
// damaged) so that a repair tool can read around it.
#pragma once

namespace dbase {

enum class Status {
  ok,
  notFound,          // the file does not exist
  exists,            // create: the file is already there and overwriting is off
  ioError,           // the operating system refused a read or write
  badHeader,         // not a table we can read, or its header is damaged
  badLayout,         // create: an unusable field list
  locked,            // another process holds the table or the lock we need
  readOnly,          // the table was opened without write access
  outOfRange,        // no such record
  recordUnreadable,  // the record lies (partly) beyond the end of the file
  memoUnreadable,    // the memo pointer or the memo block is damaged
  noMemoFile,        // the table has memo fields but its memo file is missing
  damaged,           // file length and header disagree: writes are refused
  duplicateKey,      // an index maintainer refused the change
  indexError,        // an index maintainer failed
  badValue,          // a value does not fit its field
};

// A short English description, for tools and logs.
const char* statusText(Status s);

}  // namespace dbase
