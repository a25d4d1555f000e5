// memo_compaction.h - compacting a table's memo file, all or nothing.
//
// Memos are only ever appended (a changed memo goes to fresh blocks), so the
// DBT grows with every edit. Compacting copies each record's memo into a new
// DBT and the records, with their new pointers, into a new DBF, both beside
// the originals under work names (<name>.cmp). Only then are the two put in
// place of the table's pair through the platform's safe replace, with a
// journal (<table file name>.cmj): a stop at any point leaves the table's
// names holding the old pair or the new pair, never a data file whose memo
// pointers lead into the other memo file. Table::open finishes a journal it
// finds before it opens the table. The index needs no change: keys never read
// memo fields and record numbers stay the same.
#pragma once

#include <string>

#include "io/status.h"

namespace dbase {

class Table;

class MemoCompaction {
 public:
  MemoCompaction() = default;
  ~MemoCompaction();  // removes work files that were not put in place
  MemoCompaction(const MemoCompaction&) = delete;
  MemoCompaction& operator=(const MemoCompaction&) = delete;

  // Writes the compacted pair of table beside it; nothing of the table
  // changes. ok without work files when there is nothing to compact (no memo
  // fields, or dBASE III memos, which keep their own layout): needed() then
  // says false. The table must be writable (readOnly) and open nowhere else
  // (locked). A memo that cannot be read stops the job (memoUnreadable):
  // dropping it would lose it for good.
  Status prepare(Table& table);
  bool needed() const { return !dbfWork_.empty(); }

  // Puts the prepared pair in place of the table's files. Every opener of the
  // table must have closed it. ioError when a file could not be put on disk
  // before the journal (the table is unchanged) or the renames could not be
  // finished (the journal stays; the next open finishes it). readOnly when
  // the pair could not be given the table's owner, group and mode (another
  // account's table): nothing replaced, the work files removed.
  Status commit();

 private:
  void removeWorkFiles();

  std::string folder_;
  std::string dbfName_, dbtName_;  // the table's file names in folder_
  std::string dbfWork_, dbtWork_;  // work files' paths; empty when none
};

// Finishes a compaction of the table at dbfPath that stopped after its
// journal was written; ok when there was none or it was finished or refused
// (a journal it did not write renames nothing and is kept aside as
// <TABLE FILE NAME>-COMPACT-REJECTED-YYYYMMDD-HHMMSS.TXT); ioError when it could
// not be finished (the table must not be opened then).
Status finishMemoCompaction(const std::string& dbfPath);

}  // namespace dbase
