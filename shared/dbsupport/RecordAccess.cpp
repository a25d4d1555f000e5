// Whole records as field lists: reading, writing, positioning.
#include "dbsupport/DBsupport.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "dbsupport/DBsupportInternal.h"
#include "ui/Dialogs.h"
#include "support/Support.h"

void dbsupport::terminateForTable(DATA4 table, std::int16_t errorNumber) {
  writeErrorLog(d4fileName(table));
  terminationError(errorNumber);
}

bool cbFailed() {
  cbStatus = static_cast<std::int16_t>(code4errorCode(engineHandle, 0));
  return cbStatus < 0;
}

namespace {

// What GetFlds asks of a table before reading it: a current record and
// fields. Gives the field count.
int fieldsToRead(DATA4 table) {
  cbStatus = 0;
  if (d4recNoLow(table) < 1) {
    const DBsupportPolicy& policy = dbSupportPolicy();
    if (policy.warnOnNoCurrentRecord && policy.dialogs)
      policy.dialogs->messageBox("Update Utilities", ui::Icon::Stop, ui::Buttons::Ok, "Tolvane");
    dbsupport::terminateForTable(table, 377);
  }
  int count = d4numFields(table);
  if (count < 1) {
    cbStatus = static_cast<std::int16_t>(count);
    dbsupport::terminateForTable(table, 376);
  }
  return count;
}

// Writes the record buffer once its fields are in: appended when an append
// is pending, else over the given or current record.
void storeBuffer(DATA4& table, std::int32_t& recordNumber) {
  long current = d4recNoLow(table);
  if (current == 0) {
    cbStatus = static_cast<std::int16_t>(d4append(table));
    if (cbStatus < 0) dbsupport::terminateForTable(table, 379);
    recordNumber = static_cast<std::int32_t>(d4recNoLow(table));
  } else if (current == -1 || current > 0) {
    cbStatus = static_cast<std::int16_t>(d4writeVB(table, recordNumber));
    if (cbStatus < 0) dbsupport::terminateForTable(table, 533);
  } else {
    dbsupport::terminateForTable(table, 380);
  }
}

bool storedAsBytes(int type) { return type == 'C' || type == 'D' || type == 'L' || type == 'N'; }

}  // namespace

std::string_view FieldContents(FIELD4 field) {
  const char* contents = field ? f4memoPtr(field) : nullptr;
  return contents ? std::string_view(contents, static_cast<size_t>(f4memoLen(field))) : std::string_view();
}

std::string_view FieldContents(DATA4 table, int j) { return FieldContents(d4fieldJ(table, j)); }

void GetFlds(DATA4 table, FieldList& fields) {
  const int count = fieldsToRead(table);
  fields.resize(count);
  for (int j = 1; j <= count; ++j) fields[j].assign(FieldContents(table, j));
}

void AssignFlds(DATA4 table, const FieldList& fields) {
  cbStatus = 0;
  int count = d4numFields(table);
  if (count < 1) {
    cbStatus = static_cast<std::int16_t>(count);
    dbsupport::terminateForTable(table, 375);
  }
  for (int j = 1; j <= count; ++j) {
    FIELD4 field = d4fieldJ(table, j);
    int type = f4type(field);
    if (type == 'B' || type == 'F' || type == 'G') {
      developerTrap();
      dbsupport::terminateForTable(table, 601);
    }
    // A short list leaves the fields it has no entry for as they are.
    if (j > fields.count()) continue;
    const std::string& text = fields[j];
    switch (type) {
      case 'C':
      case 'D':
      case 'L':
      case 'N':
        // An empty entry goes in as one blank: the same blank field, and the
        // engine is never handed an empty text to copy.
        if (text.empty())
          f4assignNVB(field, " ", 1);
        else
          f4assignNVB(field, text.data(), static_cast<int>(text.size()));
        break;
      case 'M': f4memoAssign(field, text); break;
      default: break;  // types these programs do not write keep their contents
    }
  }
}

void GoRec(DATA4 table, std::int32_t recordNumber) {
  // A record number out of range is a result the caller looks at, not an engine error.
  code4errGo(engineHandle, 0);
  cbStatus = static_cast<std::int16_t>(d4goLow(table, recordNumber, 1));
  if (cbStatus == 0 && d4deleted(table)) cbStatus = cbDeletedRecord;
  code4errorCode(engineHandle, 0);
}

void GetRec(DATA4 table, std::int32_t recordNumber, FieldList& fields) {
  GoRec(table, recordNumber);
  if (cbStatus == 0) GetFlds(table, fields);
}

void SeekRec(DATA4 table, std::string_view tagName, int direction, std::string_view key) {
  cbStatus = 0;
  if (!tagName.empty()) {
    d4tagSelect(table, d4tag(table, tagName));
    if (cbFailed()) developerTrap();
  }
  switch (direction) {
    case 0: cbStatus = static_cast<std::int16_t>(d4seek(table, key)); break;
    case -2: cbStatus = static_cast<std::int16_t>(d4top(table)); break;
    case 2: cbStatus = static_cast<std::int16_t>(d4bottom(table)); break;
    case -1:
    case 1: cbStatus = static_cast<std::int16_t>(d4skip(table, direction)); break;
    default: break;
  }
}

void PutFlds(DATA4& table, std::int32_t& recordNumber, const FieldList& fields) {
  cbStatus = 0;
  if (recordNumber != 0) {
    // A table standing before its start or past its end has no buffer to rewrite.
    if (d4bof(table) || d4eof(table)) {
      cbStatus = static_cast<std::int16_t>(d4top(table));
      if (cbStatus != 0) dbsupport::terminateForTable(table, 532);
    }
  } else {
    dbsupport::startAppend(table, recordNumber);
    d4blank(table);
  }

  AssignFlds(table, fields);
  storeBuffer(table, recordNumber);
}

bool SameFieldLayout(DATA4 a, DATA4 b) {
  const int count = d4numFields(a);
  if (count < 1 || count != d4numFields(b)) return false;
  for (int j = 1; j <= count; ++j) {
    FIELD4 fa = d4fieldJ(a, j);
    FIELD4 fb = d4fieldJ(b, j);
    const int type = f4type(fa);
    if (type != f4type(fb) || f4len(fa) != f4len(fb)) return false;
    if (!storedAsBytes(type) && type != 'M') return false;
  }
  return true;
}

void CopyFlds(DATA4 source, DATA4& target, std::int32_t& recordNumber) {
  if (source == target) {
    // The new record's buffer is the source's: the list has to hold the
    // fields while the buffer starts over.
    FieldList fields;
    GetFlds(source, fields);
    recordNumber = 0;
    PutFlds(target, recordNumber, fields);
    return;
  }
  const int count = fieldsToRead(source);
  // GetFlds hands a stored field over as its bytes, and AssignFlds puts the
  // bytes of a field of the same width back as they are: with the same
  // layout the record goes across in one copy. Memo texts are read first,
  // as GetFlds reads them before PutFlds starts the new record; they stay
  // valid until the source moves.
  thread_local std::vector<std::string_view> memos;
  memos.assign(static_cast<std::size_t>(count) + 1, std::string_view());
  int width = 1;  // the deletion mark
  for (int j = 1; j <= count; ++j) {
    FIELD4 field = d4fieldJ(source, j);
    width += f4len(field);
    if (f4type(field) == 'M') memos[static_cast<std::size_t>(j)] = FieldContents(source, j);
  }
  recordNumber = 0;
  dbsupport::startAppend(target, recordNumber);
  d4blank(target);
  char* record = d4recordLow(target);
  std::memcpy(record + 1, d4recordLow(source) + 1, static_cast<std::size_t>(width - 1));
  for (int j = 1, offset = 1; j <= count; ++j) {
    FIELD4 field = d4fieldJ(target, j);
    const int length = f4len(field);
    if (f4type(field) == 'M') {
      // The blank d4blank left, until the memo's block number is stored.
      std::memset(record + offset, ' ', static_cast<std::size_t>(length));
      f4memoAssign(field, memos[static_cast<std::size_t>(j)]);
    }
    offset += length;
  }
  storeBuffer(target, recordNumber);
}
