// codebase_internal.h - what the binding's handles hold (private to the binding).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CodeBase.h"
#include "table.h"

struct Code4 {
  int errorCode = 0;
  int errGo = 1;  // non-zero: a bad record number is an error
  int errDefaultUnique = e4unique;
  int accessMode = OPEN4DENY_NONE;
  int safety = 1;
  int autoOpen = 1;
  dbase::LockWait lockWait;
  std::vector<Data4*> tables;

  // Records an error (negative code) and returns it.
  int fail(int code) {
    errorCode = code;
    return code;
  }
};

struct Field4 {
  Data4* data = nullptr;
  int index = 0;  // 0-based
  const dbase::FieldDesc* desc = nullptr;
  // The memo text last handed out by f4memoPtr; valid until the record changes.
  std::string memoText;
  bool memoLoaded = false;
  bool memoReadable = true;
};

struct Data4 {
  Code4* engine = nullptr;
  std::unique_ptr<dbase::Table> table;
  std::vector<uint8_t> buffer;  // record bytes and a trailing NUL
  std::vector<std::unique_ptr<Field4>> fields;
  std::vector<std::optional<std::string>> pendingMemos;  // assigned, not yet stored
  long recNo = 0;
  bool bof = false;
  bool eof = false;
  bool appendPending = false;
  bool changed = false;

  std::span<uint8_t> record() { return {buffer.data(), buffer.size() - 1}; }
  void forgetMemos();
};

namespace codebase {

// The error code for an engine status; writing selects e4write over e4read for I/O failures.
int errorFor(dbase::Status s, bool writing);
// Writes pending changes of the current record (before moving away); 0 or an error code.
int flushChanges(Data4* d);
// Stores the pending memos and puts their block numbers into the buffer.
int storePendingMemos(Data4* d);
// Makes recNo the current record and reads it; 0, e4read, or the out-of-range result.
int readCurrent(Data4* d, long recNo);
// Closes a table and removes it from its engine's list.
int closeTable(Data4* d);

}  // namespace codebase
