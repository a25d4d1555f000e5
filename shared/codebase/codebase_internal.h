// codebase_internal.h - what the binding's handles hold (private to the binding).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codebase/CodeBase.h"
#include "index/production_index.h"
#include "mdx/mdx.h"
#include "table/table.h"

struct Code4 {
  int errorCode = 0;
  int errGo = 1;  // non-zero: a bad record number is an error
  int errDefaultUnique = e4unique;
  int accessMode = OPEN4DENY_NONE;
  int safety = 1;
  int autoOpen = 1;
  dbase::LockWait lockWait;
  size_t indexCacheBytes = dbase::TableOptions{}.indexCacheBytes;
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

// A tag handle: one tag of a table's open production index.
struct Tag4 {
  Data4* data = nullptr;
  dbase::IndexTag* tag = nullptr;
};

// The production index handle of a table.
struct Index4 {
  Data4* data = nullptr;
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
  // The open production index (null when none), its handle, its tags, and the
  // tag whose order top, bottom, skip and seek follow (null: record order).
  // Declared after the table so that it closes first.
  std::unique_ptr<dbase::ProductionIndex> index;
  Index4 indexHandle;
  std::vector<std::unique_ptr<Tag4>> tags;
  Tag4* selected = nullptr;

  // Read optimisation (d4optimize): the table and index are taken as they
  // were when it was turned on, and the cursor of the last move in tag
  // order is kept, so that the next skip steps on from it instead of
  // finding the current record in the tag again. Any write drops the cursor.
  bool optimized = false;
  std::optional<dbase::mdx::MdxCursor> cursor;
  Tag4* cursorTag = nullptr;
  std::vector<uint8_t> scratch;  // the record as read, before it is taken over
  void dropCursor() {
    cursor.reset();
    cursorTag = nullptr;
  }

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
// True when a memo assigned to the record still has to be stored.
bool hasPendingMemos(const Data4* d);
// Makes recNo the current record and reads it; 0, e4read, or the out-of-range result.
int readCurrent(Data4* d, long recNo);
// Closes a table and removes it from its engine's list.
int closeTable(Data4* d);
// Opens the table's production index when its header says there is one;
// 0 (also when the index file is missing) or an error code.
int openProductionIndex(Data4* d);
// Makes the production index of a new table from a tag layout; 0 or an error code.
int createProductionIndex(Data4* d, const TAG4INFO* tags);
// Moves in the selected tag's order; the results of d4top, d4bottom, d4skip.
int tagTop(Data4* d);
int tagBottom(Data4* d);
int tagSkip(Data4* d, long n);

}  // namespace codebase
