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
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "codebase/CodeBase.h"

class FieldList;

namespace fennick {

// The side table's file name for tableName at the local time when (e.g.
// "patient.dbf" at 14 Dec 2026 19:15:00 gives "PATIENT-LEFTOUT-20261214-191500.DBF").
std::string leftOutTableName(const std::string& tableName, const std::tm& when);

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
  // The side table's file name; empty while no record was left out.
  const std::string& name() const { return name_; }

  // Closes the side table and names it and its records in the error log.
  void keep();
  // Closes and deletes the side table: the table was not replaced, so its
  // records are all still in it.
  void discard();

 private:
  bool open();
  void store(const FieldList& fields, bool deleted);
  void close();

  std::string folder_;
  std::string tableName_;
  DATA4 source_;
  DATA4 side_ = nullptr;
  std::string name_;
  bool settled_ = false;
  bool createFailed_ = false;
  std::vector<std::string> notes_;  // one line per left-out record, in side-table order
};

}  // namespace fennick
