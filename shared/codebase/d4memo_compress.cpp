// d4memo_compress.cpp - compacting a table's memo file: the engine's
// MemoCompaction does the work; the binding closes and reopens its handles
// around the replace and translates the result.
#include <string>

#include "codebase_internal.h"
#include "table/memo_compaction.h"

int d4memoCompress(DATA4 t) {
  if (!t) return e4parm;
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  dbase::MemoCompaction compaction;
  if (const dbase::Status s = compaction.prepare(*t->table); s != dbase::Status::ok)
    return t->engine->fail(codebase::errorFor(s, true));
  if (!compaction.needed()) return r4success;

  // The replace needs the table and its index closed; both are opened again.
  const std::string dbf = t->table->path();
  const dbase::TableOptions options = t->table->options();
  const bool hadIndex = t->index != nullptr;
  const std::string selected = t->selected ? t->selected->tag->layout().name : std::string();
  t->selected = nullptr;
  t->tags.clear();
  t->index.reset();
  t->table.reset();
  const int replaced = compaction.commit() == dbase::Status::ok ? r4success : e4rename;

  std::unique_ptr<dbase::Table> reopened;
  if (dbase::Table::open(dbf, options, reopened) != dbase::Status::ok) return t->engine->fail(e4open);
  t->table = std::move(reopened);
  for (size_t i = 0; i < t->fields.size(); ++i) t->fields[i]->desc = &t->table->fields()[i];
  if (hadIndex) {
    if (const INDEX4 index = i4open(t, ""); !index) return t->engine->errorCode;
    if (!selected.empty()) t->selected = d4tag(t, selected);
  }
  if (replaced < 0) return t->engine->fail(replaced);
  if (t->recNo >= 1 && !t->eof && !t->appendPending) codebase::readCurrent(t, t->recNo);
  return r4success;
}
