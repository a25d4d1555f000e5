// LeftOutTable.h - the records a copy leaves out, kept in a table beside the
// repaired one so that support staff can put a record back by hand.
//
// A copy leaves a record out when a unique tag of the new table refuses its
// key, or when the record cannot be read (damaged, or cut short at the end of
// the file). Each such record goes into the side table
// <BASE>-LEFTOUT-<YYYYMMDD>-<HHMMSS>.DBF in the table's folder: the same fields
// as the table, no index (so no key is refused there). A refused record is
// stored as the copy would have stored it; an unreadable one with the bytes of
// its stored fields that could be read from the data file (its memo fields stay
// empty: their pointers lead into the memo file the copy replaces). The side
// table is made when the first record is left out; the error log then names it
// and, in side-table order, the record numbers and why each was left out.
//
// The table may only be replaced once its left-out records are safe: secure()
// says whether they are. The data folder is shared by every staff account and
// the repair may run as root, so whatever lies under a side table's name may
// have been put there by someone else: a name already taken in any letter
// case, by anything (a symbolic link included), is passed over for the next
// one, and the files are created only where no file is (the engine's create
// without overwrite), so nothing is ever written through a link.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "codebase/CodeBase.h"
#include "FileProblems.h"

class FieldList;

namespace fennick {

// The longest file name the file systems the tables live on take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The side table's file name for tableName at the local time when (e.g.
// "patient.dbf" at 14 Dec 2026 19:15:00 gives "PATIENT-LEFTOUT-20261214-191500.DBF");
// the second and later tries of one second add "-2", "-3", ... before the
// extension. The name never exceeds kMaxFileNameBytes: the table's part is cut
// short (never inside a UTF-8 character) so that the date and time stay whole.
std::string leftOutTableName(const std::string& tableName, const std::tm& when, int attempt = 1);

// Test seam: the clock the side table's name is taken from (default
// std::time). Empty resets.
void setLeftOutClockForTest(std::function<std::time_t()> clock);

class LeftOutTable {
 public:
  // source: the open table being copied from folder + tableName (folder ends
  // in "/"); it must stay open while records are kept.
  LeftOutTable(std::string folder, std::string tableName, DATA4 source);
  ~LeftOutTable();  // discards the side table unless keep() was called
  LeftOutTable(const LeftOutTable&) = delete;
  LeftOutTable& operator=(const LeftOutTable&) = delete;

  // Record recNo, refused by a unique tag; fields as the copy tried to store them.
  void keepRefused(long recNo, const FieldList& fields, bool deleted);
  // Record recNo, whose read gave status: its bytes are read from the data file.
  void keepUnreadable(long recNo, int status);

  bool empty() const { return notes_.empty(); }
  // How many records were left out, and how many of them the side table holds.
  std::size_t count() const { return notes_.size(); }
  std::size_t keptCount() const { return kept_; }
  // The side table's file name: the one made, or the one that could not be
  // made; empty while no record was left out.
  const std::string& name() const { return name_; }

  // Closes the side table and puts its files and name on disk. True when
  // every left-out record that could be read is kept there (or none was left
  // out); false when the table must not be replaced, failure() telling why.
  bool secure();
  // Why the left-out records are not all kept, as words that follow "the
  // side table NAME " (e.g. "could not be created: ..."); empty while they are.
  const std::string& failure() const { return failure_; }
  // The system's refusal behind failure(), when there was one: which file,
  // why, so the user can be told what to do.
  const std::optional<FileProblem>& problem() const { return problem_; }

  // Closes the side table and names it and its records in the error log.
  void keep();
  // After keep(): whether the error log took the entry; when not, why (errno).
  bool logged() const { return logged_; }
  int logError() const { return logError_; }
  // Closes and deletes the side table: the table was not replaced, so its
  // records are all still in it.
  void discard();

 private:
  bool open();
  bool create(const std::string& name);
  void store(long recNo, const FieldList& fields, bool deleted);
  bool close();

  std::string folder_;
  std::string tableName_;
  DATA4 source_;
  DATA4 side_ = nullptr;
  std::string name_;
  bool made_ = false;  // name_ is a side table this object created
  bool settled_ = false;
  std::string failure_;
  std::optional<FileProblem> problem_;
  std::vector<std::string> notes_;  // one line per left-out record, in side-table order
  std::size_t kept_ = 0;
  bool logged_ = true;
  int logError_ = 0;
};

}  // namespace fennick
