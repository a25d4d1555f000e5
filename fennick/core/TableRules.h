// TableRules.h - field corrections made while the practice's tables are copied.
//
// Three tables have known ways of going wrong that the copy puts right on the
// way: transactions without a usable patient number are kept but marked
// deleted, stray flags are cleared, placeholder diagnosis codes are normalised,
// and the patient memo is treated by the memo option the user chose.
#pragma once

#include <string>
#include <vector>

namespace fennick {

enum class MemoMode { Compress = 1, DontCompress = 2, Recover = 3, Delete = 4 };

// One record's field texts; fields[0] is field 1.
using FieldTexts = std::vector<std::string>;

// True for the tables whose field 1 holds the patient number the copy shows.
bool isPatientNumberTable(const std::string& upperTableName);

// True for the tables applyTableRules changes anything of.
bool hasTableRules(const std::string& upperTableName);

// Applies the rules of the table named upperTableName (e.g. "TRANSACT.DBF") to
// one record's fields; sourceDeleted tells whether the source record is marked
// deleted. Returns the record mark: true when the copy must be stored deleted.
// A rule that names a field the table does not have leaves that field alone.
bool applyTableRules(const std::string& upperTableName, FieldTexts& fields, MemoMode memoMode,
                     bool sourceDeleted);

}  // namespace fennick
