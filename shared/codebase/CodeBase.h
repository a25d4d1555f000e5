// CodeBase.h - the engine binding both programs call.
//
// A thin, C-style surface over our dBASE IV engine (platform/dbase), in the
// shape the programs were written against: opaque handles that are null on
// failure, integer result codes, 1-based field numbers. Everything the
// programs do with tables goes through these calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Opaque handles. A null handle is "0": the call that should have produced it failed.
struct Code4;
struct Data4;
struct Field4;
struct Tag4;
struct Index4;
using CODE4 = Code4*;
using DATA4 = Data4*;
using FIELD4 = Field4*;
using TAG4 = Tag4*;
using INDEX4 = Index4*;

// Result codes (non-negative) and error codes (negative).
enum : int {
  r4success = 0,
  r4found = 1,       // seek: equal key found (d4seek itself reports 0)
  r4after = 2,       // seek: positioned after where the key would be
  r4eof = 3,         // end of file / no key at or after
  r4bof = 4,
  r4entry = 5,       // go: the record number is out of range (with code4errGo 0)
  r4unique = 20,     // duplicate key refused by a unique tag
  r4locked = 50,
  r4inactive = 110,  // no transaction active
  r4active = 120,    // a transaction is active

  e4close = -10,
  e4create = -20,
  e4len = -30,
  e4lseek = -50,
  e4open = -60,
  e4read = -70,      // a read failed (also: the record or memo is unreadable)
  e4remove = -80,
  e4rename = -90,
  e4unlock = -110,
  e4write = -120,
  e4data = -200,     // the file is not a table or its header is damaged
  e4fieldName = -210,
  e4fieldType = -220,
  e4recordLen = -230,
  e4append = -240,
  e4entry = -300,    // a record number out of range
  e4index = -310,    // the index file is damaged or not an index
  e4tagName = -330,
  e4unique = -340,   // duplicate key refused (when configured as an error)
  e4expression = -400,
  e4memo = -500,     // a memo is unreadable
  e4lock = -600,     // the file is held by another process
  e4parm = -930,     // a bad argument (null handle, bad field number)
  e4memory = -920,
};

// Access modes for code4accessMode: how other processes may share a table we open.
enum : int { OPEN4DENY_NONE = 0, OPEN4DENY_WRITE = 1, OPEN4DENY_RW = 2 };

// Read optimisation for d4optimize. OPT4SEQUENTIAL is for a run that reads
// forward in record order: only a small window of the files is kept, so the
// memory stays small whatever the table's size.
enum : int { OPT4OFF = 0, OPT4ALL = 1, OPT4SEQUENTIAL = 2 };

// Layouts for d4create. Arrays end with an entry whose name is null.
struct FIELD4INFO {
  const char* name;
  int type;               // 'C', 'N', 'F', 'D', 'L', 'M', ...
  unsigned int len;
  unsigned int dec;
};
struct TAG4INFO {
  const char* name;
  const char* expression;
  const char* filter;     // null or empty: no FOR clause
  int unique;             // 0, or r4unique / e4unique: refuse duplicates
  int descending;         // 0 ascending, non-zero descending
};

// --- engine --------------------------------------------------------------
CODE4 code4initVB();                         // null on failure
int code4initUndo(CODE4 e);                  // closes every table, releases the engine
int code4close(CODE4 e);                     // closes every table; 0 on success
int code4errorCode(CODE4 e, int newCode);    // returns the current error code, sets it to newCode
int code4errGo(CODE4 e, int mode);           // 0: a bad record number is only a result; -1: an error
int code4errDefaultUnique(CODE4 e, int value);  // result of a duplicate unique key (e.g. 20)
int code4accessMode(CODE4 e, int mode);      // returns the old mode
// Bound, in bytes, on the index blocks each table opened from now on keeps
// in memory (used only as the index is read); returns the old bound.
long code4indexCacheSize(CODE4 e, long bytes);
int code4safety(CODE4 e, int value);         // 0: create overwrites existing files; returns the old value
int code4autoOpen(CODE4 e, int value);       // 0: d4open leaves the production index closed; returns old
int code4tranStatusCB(CODE4 e);              // r4active or r4inactive
int code4tranRollback(CODE4 e);
int code4lockClear(CODE4 e);
int code4unlock(CODE4 e);
std::string error4text(CODE4 e, int code);   // "Invalid or Unknown Error Code" when unknown

// --- tables --------------------------------------------------------------
DATA4 d4open(CODE4 e, std::string_view name);   // no extension: NAME.DBF; else that file
int d4close(DATA4 t);
DATA4 d4create(CODE4 e, std::string_view name, const FIELD4INFO* fields, const TAG4INFO* tags);
FIELD4INFO* d4fieldInfo(DATA4 t);            // free with u4freeDefault
TAG4INFO* i4tagInfo(INDEX4 index);           // free with u4freeDefault
void u4freeDefault(void* layout);
INDEX4 i4open(DATA4 t, std::string_view name);  // empty name: the production index
int d4memoCompress(DATA4 t);

long d4recCountDo(DATA4 t);
int d4numFields(DATA4 t);
FIELD4 d4fieldJ(DATA4 t, int j);             // 1-based
std::string d4fileName(DATA4 t);             // full path of the data file
char* d4recordLow(DATA4 t);                  // the record buffer (deletion byte first)

// --- fields --------------------------------------------------------------
int f4type(FIELD4 f);
int f4len(FIELD4 f);                          // the field's width in the record
unsigned long f4memoLen(FIELD4 f);           // any field: its length (memo: memo length)
const char* f4memoPtr(FIELD4 f);             // any field: its contents; null when none
void f4assignNVB(FIELD4 f, const char* text, int length);  // stored, cut or blank-padded; memo: as f4memoAssign
int f4memoAssign(FIELD4 f, std::string_view text);

// --- order and position --------------------------------------------------
TAG4 d4tag(DATA4 t, std::string_view name);  // null when there is no such tag
void d4tagSelect(DATA4 t, TAG4 tag);         // null: record order
int d4seek(DATA4 t, std::string_view key);   // 0 found; 2 or 3 not found; negative error
int d4top(DATA4 t);                          // 0 positioned; 3 end of file
int d4bottom(DATA4 t);
int d4skip(DATA4 t, long n);
int d4goLow(DATA4 t, long recNo, int goForWrite);  // 0: record read
int d4deleted(DATA4 t);
void d4delete(DATA4 t);
void d4recall(DATA4 t);
int d4bof(DATA4 t);
int d4eof(DATA4 t);
long d4recNoLow(DATA4 t);                    // 0 while an append is pending
// OPT4ALL: a long run of reads (filling a list) reads table and index as
// they were when it was turned on, from memory, with no system call per
// record; other processes' changes show after OPT4OFF. Writes of this
// handle go to the files as always. 0 or an error code.
int d4optimize(DATA4 t, int mode);
// Non-zero: while a table opened with OPEN4DENY_RW is filled, its non-unique
// tags are not updated per record (unique tags still refuse duplicates at
// once); 0 builds them from the records in one sorted pass. Closing the
// table (and any seek or move in tag order) builds them too. 0, e4parm when
// the table is not opened deny-all, or the error of the build (e4write,
// e4index) – then the tags are not built and d4close reports it.
int d4optimizeWrite(DATA4 t, int on);

// --- writing -------------------------------------------------------------
int d4appendStart(DATA4 t, int useMemoEntries);  // 0: blank buffer ready; e4read on a read error
void d4blank(DATA4 t);
int d4append(DATA4 t);                       // negative on failure; then d4recNoLow is the new number
int d4writeVB(DATA4 t, long recNo);          // -1: the current record
