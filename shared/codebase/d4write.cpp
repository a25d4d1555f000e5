// d4write.cpp - appending and rewriting records, with their memos.
#include <algorithm>

#include "codebase_internal.h"
#include "table/field_value.h"

namespace {

// The result of a change refused by a unique tag, as the engine is configured.
int uniqueRefusal(Code4* e) { return e->errDefaultUnique < 0 ? e->fail(e->errDefaultUnique) : e->errDefaultUnique; }

int writeResult(Data4* d, dbase::Status s) {
  if (s == dbase::Status::duplicateKey) return uniqueRefusal(d->engine);
  return d->engine->fail(codebase::errorFor(s, true));
}

}  // namespace

int codebase::storePendingMemos(Data4* d) {
  for (size_t i = 0; i < d->pendingMemos.size(); ++i) {
    if (!d->pendingMemos[i]) continue;
    uint32_t block = 0;
    const dbase::Status s = d->table->writeMemo(*d->pendingMemos[i], block);
    if (s != dbase::Status::ok) return d->engine->fail(s == dbase::Status::badValue ? e4memo : errorFor(s, true));
    dbase::storeText(d->record(), *d->fields[i]->desc, dbase::formatMemoPointer(block));
    d->pendingMemos[i].reset();
  }
  return r4success;
}

bool codebase::hasPendingMemos(const Data4* d) {
  return std::any_of(d->pendingMemos.begin(), d->pendingMemos.end(), [](const auto& m) { return m.has_value(); });
}

int codebase::flushChanges(Data4* d) {
  if (!d->changed || d->appendPending || d->recNo < 1 || d->eof) return r4success;
  return d4writeVB(d, d->recNo);
}

int d4appendStart(DATA4 t, int useMemoEntries) {
  if (!t) return e4parm;
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  uint32_t count = 0;
  if (t->table->readRecordCount(count) != dbase::Status::ok) return t->engine->fail(e4read);
  // The new record starts as a copy of the current one; its memos are either
  // copied (stored again in fresh blocks on append) or left empty.
  for (size_t i = 0; i < t->fields.size(); ++i) {
    const Field4& f = *t->fields[i];
    if (!dbase::isMemoField(*f.desc)) continue;
    if (useMemoEntries && !t->pendingMemos[i] && t->recNo > 0 && !t->eof) {
      std::string text;
      const dbase::Status s = t->table->readMemo(t->record(), *f.desc, text);
      if (s != dbase::Status::ok) return t->engine->fail(e4read);
      t->pendingMemos[i] = std::move(text);
    } else if (!useMemoEntries) {
      t->pendingMemos[i].reset();
    }
    dbase::storeText(t->record(), *f.desc, "");
  }
  for (auto& f : t->fields) f->memoLoaded = false;
  t->appendPending = true;
  t->changed = false;
  return r4success;
}

void d4blank(DATA4 t) {
  if (!t) return;
  std::fill(t->buffer.begin(), t->buffer.end() - 1, ' ');
  t->forgetMemos();
  t->changed = true;
}

int d4append(DATA4 t) {
  if (!t) return e4parm;
  // Refuse before any memo is stored for a record that cannot be written
  // (without memos to store, the append makes the same checks itself).
  if (codebase::hasPendingMemos(t)) {
    if (const dbase::Status w = t->table->checkWritable(); w != dbase::Status::ok) return writeResult(t, w);
  }
  if (const int m = codebase::storePendingMemos(t); m < 0) return m;
  t->dropCursor();
  uint32_t recNo = 0;
  const dbase::Status s = t->table->appendRecord(t->record(), recNo);
  // A failed index update takes the record back out: nothing was appended.
  if (s != dbase::Status::ok) return writeResult(t, s);
  t->recNo = static_cast<long>(recNo);
  t->appendPending = false;
  t->changed = false;
  t->bof = t->eof = false;
  for (auto& f : t->fields) f->memoLoaded = false;
  return r4success;
}

int d4writeVB(DATA4 t, long recNo) {
  if (!t) return e4parm;
  if (recNo == -1) recNo = t->recNo;
  if (recNo < 1) return t->engine->fail(e4entry);
  if (const dbase::Status w = t->table->checkWritable(); w != dbase::Status::ok) return writeResult(t, w);
  if (const int m = codebase::storePendingMemos(t); m < 0) return m;
  t->dropCursor();
  const dbase::Status s = t->table->writeRecord(static_cast<uint32_t>(recNo), t->record());
  // A failed index update puts the old record back: nothing was written.
  if (s != dbase::Status::ok) return writeResult(t, s);
  t->changed = false;
  if (!t->appendPending) t->recNo = recNo;
  for (auto& f : t->fields) f->memoLoaded = false;
  return r4success;
}
