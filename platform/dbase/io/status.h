// status.h - outcome of an engine operation.
//
// The engine never throws: every call that can fail returns a Status, the
// index layers (mdx/ and the production index) included. Damage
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
  badValue,          // a value does not fit its field (or a key its tag)
  outOfMemory,       // a buffer the operation needs could not be had
  // The production index and its tags.
  noIndex,        // the table has no production index file
  badExpression,  // a key or FOR expression does not compile against the fields
  badTag,         // a tag name or layout the index cannot hold
  tagExists,      // a tag of that name is there already
  tagNotFound,    // no tag has that name
  indexDamaged,   // the index file contradicts its own structure
  unsupported,    // the index's collation is unknown: it can be read, not updated
  needsRebuild,   // an update of the tags did not finish: they may disagree with the records
  // The name is a symbolic link, a folder, a pipe or a device: never opened
  // in a data folder that other accounts can write to (io/file_system.h).
  notPlainFile,
  // Opening for writing refused: the folder's file system cannot be relied
  // on to share tables (io/folder_file_system.h; sharingRefusal() says why).
  unsafeFolder,
};

// A short English description, for tools and logs.
const char* statusText(Status s);

}  // namespace dbase
