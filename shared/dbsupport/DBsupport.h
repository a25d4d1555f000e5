// DBsupport.h - fatal-error report, error log, and whole-record access through field lists.
//
// Every unexpected engine result inside these routines is fatal: the routine logs
// the table's file name and ends the program through terminationError with a
// number of its own. Results a caller may act on are left in cbStatus.
//
// The mapper and the utility differ in a few points (where the log goes, whether
// termination releases the engine, what a failed append start does, a warning box
// before a missing current record); each program installs its DBsupportPolicy at
// start-up, before the first call into this library.
#pragma once

#include "codebase/CodeBase.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui { class Dialogs; }

// Status of the last shared record operation: 0 success, cbDeletedRecord for a
// record read that is marked deleted, otherwise the engine's result.
extern std::int16_t cbStatus;
inline constexpr std::int16_t cbDeletedRecord = -3000;

// The program's engine handle (null when there is none). Set by the program at
// start-up; terminationError rolls back and releases through it.
extern CODE4 engineHandle;

// A whole record as texts, entry j (1-based) for field j in the table's field order.
// Texts are the stored bytes (the product's ANSI code page), unaltered.
class FieldList {
public:
  FieldList() = default;
  explicit FieldList(int count) : entries_(count > 0 ? count : 0) {}
  FieldList(std::initializer_list<std::string> entries) : entries_(entries) {}

  int count() const { return static_cast<int>(entries_.size()); }
  void resize(int count) { entries_.resize(count > 0 ? count : 0); }
  // 1-based; an index outside 1..count() throws std::out_of_range.
  std::string& operator[](int j) { return entries_.at(static_cast<std::size_t>(j - 1)); }
  const std::string& operator[](int j) const { return entries_.at(static_cast<std::size_t>(j - 1)); }

  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const FieldList&) const = default;

private:
  std::vector<std::string> entries_;
};

// What a failed d4appendStart leads to.
enum class AppendStartFailure {
  DumpAndTerminate,  // the mapper: a diagnostic dump in the log, then 2075
  RetryWithWaits,    // the utility: read-error dialogue, up to seven attempts, then 1591
};

struct DBsupportPolicy {
  // Folder of ERROR.TXT, ending in a separator; an empty text: the current directory.
  std::function<std::string()> logFolder = [] { return std::string(); };
  // True while termination must leave the engine as it is (the mapper in developer mode).
  std::function<bool()> keepEngineOnTermination = [] { return false; };
  AppendStartFailure appendStartFailure = AppendStartFailure::RetryWithWaits;
  // The mapper tells the user "Update Utilities" before terminating for a missing current record.
  bool warnOnNoCurrentRecord = false;
  // Message boxes of the routines (termination, retry dialogue). Null: no box is shown.
  ui::Dialogs* dialogs = nullptr;
  // The wait between append attempts, in milliseconds; tests replace it.
  std::function<void(int milliseconds)> sleep;
  // Restores the normal mouse pointer before the termination box (the factories drop
  // every override cursor of the application); may be empty.
  std::function<void()> restorePointer;
  // What the program knows of the failure beyond the engine's words (the file,
  // the system's reason, what to do next), asked before anything is released;
  // shown as a line of its own after the report, in the box and in the log
  // entry. May be empty, and may return "".
  std::function<std::string(std::int16_t errorNumber)> failureDetails;
};

// The mapper: the log in its data folder (the current directory while that is
// still empty), the engine kept on termination while devMode is on.
DBsupportPolicy mapperPolicy(const std::string& dataFolder, const bool& devMode, ui::Dialogs& dialogs);
// The utility: the log in the current directory, the append-start retry.
DBsupportPolicy utilityPolicy(ui::Dialogs& dialogs);

void installDBsupportPolicy(DBsupportPolicy policy);
const DBsupportPolicy& dbSupportPolicy();

// Exit code of a program ended by terminationError (distinct from what a crash or a
// sanitizer report ends with).
inline constexpr int terminationExitCode = 3;

// Appends one entry (the text and CR LF) to ERROR.TXT in the policy's log
// folder; when that file cannot be written, to ERROR.TXT in the current
// folder. False when neither could be written.
bool writeErrorLog(std::string_view text);

// Logs "Termination Error: <number>  Status: <cbStatus>" (and the engine's error),
// rolls back and releases what the engine holds, tells the user, ends the process.
[[noreturn]] void terminationError(std::int16_t errorNumber);

// Field j (1-based) of the current record as GetFlds gives it: a stored
// field's bytes, a memo's text (empty when there is none). Valid until the
// record changes.
std::string_view FieldContents(DATA4 table, int j);
// The same for a field already looked up; empty for no field.
std::string_view FieldContents(FIELD4 field);
// Fills the list from the current record (resized to the field count).
void GetFlds(DATA4 table, FieldList& fields);
// Copies the list into the record buffer field by field (C, D, L, N, M; other types untouched).
void AssignFlds(DATA4 table, const FieldList& fields);
// Stores the list as a new record (recordNumber 0; the new number comes back in it)
// or over the current record buffer (-1 or a positive number). The table handle may
// be replaced by a fresh one when the utility reopens its transaction table.
void PutFlds(DATA4& table, std::int32_t& recordNumber, const FieldList& fields);
// True when both tables have the same fields, in the same order and widths, all
// of the types C, D, L, N and M: a record of one is a record of the other.
bool SameFieldLayout(DATA4 a, DATA4 b);
// Stores the current record of source as a new record of target, exactly as
// GetFlds of source then PutFlds of the list as a new record would (the new
// number comes back in recordNumber), without the list between them: the
// stored fields go across as the bytes they are, the memos as their texts.
// For tables of the same field layout (SameFieldLayout); others go through
// GetFlds and PutFlds.
void CopyFlds(DATA4 source, DATA4& target, std::int32_t& recordNumber);
// Reads a record into the buffer; cbStatus cbDeletedRecord when it is marked deleted.
void GoRec(DATA4 table, std::int32_t recordNumber);
// GoRec, then GetFlds when cbStatus is 0.
void GetRec(DATA4 table, std::int32_t recordNumber, FieldList& fields);
// Optionally selects the tag (non-empty name), then moves: 0 seek the key,
// -2 top, 2 bottom, -1 / 1 skip; any other direction moves nothing.
void SeekRec(DATA4 table, std::string_view tagName, int direction, std::string_view key);
// Copies (and clears) the engine's error code into cbStatus; true when it is negative.
bool cbFailed();
