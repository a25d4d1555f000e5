// d4position.cpp - moving through a table in record order; deletion marks.
#include <algorithm>

#include "codebase_internal.h"

namespace {

// Stands past the last record with a blank buffer.
int standAtEnd(Data4* d, long count) {
  d->recNo = count + 1;
  d->eof = true;
  d->appendPending = false;
  std::fill(d->buffer.begin(), d->buffer.end() - 1, ' ');
  d->forgetMemos();
  return r4eof;
}

}  // namespace

int codebase::readCurrent(Data4* d, long recNo) {
  Code4* e = d->engine;
  const long count = static_cast<long>(d->table->recordCount());
  if (recNo < 1 || recNo > count) return e->errGo == 0 ? r4entry : e->fail(e4entry);
  const dbase::Status s = d->table->readRecord(static_cast<uint32_t>(recNo), d->scratch);
  std::copy(d->scratch.begin(), d->scratch.end(), d->buffer.begin());
  d->recNo = recNo;
  d->bof = d->eof = false;
  d->appendPending = false;
  d->changed = false;
  d->forgetMemos();
  return s == dbase::Status::ok ? r4success : e->fail(errorFor(s, false));
}

int d4goLow(DATA4 t, long recNo, int goForWrite) {
  (void)goForWrite;  // records are locked only while they are written
  if (!t) return e4parm;
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  return codebase::readCurrent(t, recNo);
}

int d4top(DATA4 t) {
  if (!t) return e4parm;
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  if (t->selected) return codebase::tagTop(t);
  const long count = static_cast<long>(t->table->recordCount());
  if (count == 0) {
    t->bof = true;
    return standAtEnd(t, 0);
  }
  return codebase::readCurrent(t, 1);
}

int d4bottom(DATA4 t) {
  if (!t) return e4parm;
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  if (t->selected) return codebase::tagBottom(t);
  const long count = static_cast<long>(t->table->recordCount());
  if (count == 0) {
    t->bof = true;
    return standAtEnd(t, 0);
  }
  return codebase::readCurrent(t, count);
}

int d4skip(DATA4 t, long n) {
  if (!t) return e4parm;
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  if (t->selected) return codebase::tagSkip(t, n);
  const long count = static_cast<long>(t->table->recordCount());
  if (count == 0) {
    t->bof = true;
    return standAtEnd(t, 0);
  }
  const long from = t->appendPending || t->recNo < 1 ? (n >= 0 ? 0 : count + 1) : t->recNo;
  const long target = from + n;
  if (target < 1) {
    const int r = codebase::readCurrent(t, 1);
    t->bof = true;
    return r < 0 ? r : r4bof;
  }
  // A header count larger than the file must not walk through millions of
  // missing records: the end of the file's data is the end of the table.
  const dbase::FileFacts facts = t->table->facts();
  const long lastPresent = static_cast<long>(facts.recordsInFile) + (facts.partialRecord ? 1 : 0);
  if (target > count || target > lastPresent) return standAtEnd(t, count);
  return codebase::readCurrent(t, target);
}

int d4optimize(DATA4 t, int mode) {
  if (!t) return e4parm;
  if (mode != OPT4OFF && mode != OPT4ALL && mode != OPT4SEQUENTIAL) return t->engine->fail(e4parm);
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  t->dropCursor();
  t->optimized = false;
  t->table->setReadCache(false);
  if (mode == OPT4OFF) return r4success;
  // The run starts from the files as they are now.
  if (t->index) {
    // Re-read under the index's read hold, so the run never starts from a
    // tree half way through another process's update.
    const dbase::ProductionIndex::ReadHold hold(*t->index);
    if (hold.status() != dbase::Status::ok) return t->engine->fail(e4index);
  }
  constexpr size_t kSequentialWindow = 1u << 20;
  t->table->setReadCache(true, mode == OPT4SEQUENTIAL ? kSequentialWindow : dbase::Table::kReadCacheBytes);
  t->optimized = true;
  return r4success;
}

int d4deleted(DATA4 t) { return t && t->buffer[0] == '*' ? 1 : 0; }

void d4delete(DATA4 t) {
  if (!t || t->buffer[0] == '*') return;
  t->buffer[0] = '*';
  t->changed = true;
}

void d4recall(DATA4 t) {
  if (!t || t->buffer[0] == ' ') return;
  t->buffer[0] = ' ';
  t->changed = true;
}

int d4bof(DATA4 t) { return t && t->bof ? 1 : 0; }
int d4eof(DATA4 t) { return t && t->eof ? 1 : 0; }
long d4recNoLow(DATA4 t) {
  if (!t) return e4parm;
  return t->appendPending ? 0 : t->recNo;
}
