// d4table.cpp - opening, creating and closing tables; layouts; the index calls.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "codebase_internal.h"
#include "table/table_paths.h"

namespace {

// Opens, creates and closes tables and hands out their layouts, fields and record buffer. Both
// d4open and d4create settle the path, get an engine table with the options built here, and let
// attach wrap it in a handle listed with the engine; the production index comes last because it
// needs that handle. From then on closeTable is the way to undo or end it, flushing before it
// deletes. A failed open or create returns null and leaves the reason in the engine's error code.
dbase::TableOptions optionsFor(const Code4* e) {
  dbase::TableOptions o;
  o.lockWait = e->lockWait;
  o.indexCacheBytes = e->indexCacheBytes;
  switch (e->accessMode) {
    case OPEN4DENY_WRITE:
      o.share = dbase::ShareMode::denyWrite;
      break;
    case OPEN4DENY_RW:
      o.share = dbase::ShareMode::denyAll;
      break;
    // An access mode other than the two above opens the table shared.
    default:
      o.share = dbase::ShareMode::denyNone;
      break;
  }
  return o;
}

// Adds the extension only when there is none: "orders" becomes "orders.DBF", while "orders.dat"
// stays as it is.
std::string tablePath(std::string_view name) {
  std::string path(name);
  if (dbase::extensionOf(path).empty()) path += ".DBF";
  return path;
}

// The handle is a raw pointer kept in the engine's list until closeTable deletes it. It starts
// with recNo 0, on no record.
DATA4 attach(Code4* e, std::unique_ptr<dbase::Table> table) {
  auto* d = new Data4();
  d->engine = e;
  d->table = std::move(table);
  // One byte more than the record, for the NUL: a 20-byte record gets 21 bytes, and record()
  // leaves the last one out.
  d->buffer.assign(size_t(d->table->recordLength()) + 1, ' ');
  d->buffer.back() = '\0';
  const auto& fields = d->table->fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    auto f = std::make_unique<Field4>();
    f->data = d;
    f->index = static_cast<int>(i);
    // Points into the table's own field list, so it must be set again whenever the table object is
    // replaced, as d4memoCompress does.
    f->desc = &fields[i];
    d->fields.push_back(std::move(f));
  }
  // One slot per field, memo or not, so that a field's index also finds its pending memo.
  d->pendingMemos.resize(fields.size());
  e->tables.push_back(d);
  return d;
}

// One allocation holding the entries, the end entry and the names, so that
// u4freeDefault can release any layout with free().
template <typename Info, typename Fill>
Info* packLayout(const std::vector<std::string>& names, Fill fill) {
  // For the names "ID" and "NAME" this is 3 + 5 = 8 bytes of text, placed behind three entries.
  size_t textBytes = 0;
  for (const auto& n : names) textBytes += n.size() + 1;
  const size_t head = sizeof(Info) * (names.size() + 1);
  // calloc zeroes the extra last entry, and its null name is what marks the end of the layout.
  auto* block = static_cast<char*>(std::calloc(1, head + textBytes));
  if (!block) return nullptr;
  auto* info = reinterpret_cast<Info*>(block);
  char* text = block + head;
  for (size_t i = 0; i < names.size(); ++i) {
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    // fill gets the copy inside the block, so the entries stay valid after the names vector is
    // gone.
    fill(info[i], i, text);
    text += names[i].size() + 1;
  }
  return info;
}

}  // namespace

// Runs when the buffer takes on other contents. Memos assigned but not stored are dropped, so
// moves call flushChanges first.
void Data4::forgetMemos() {
  for (auto& f : fields) {
    f->memoLoaded = false;
    f->memoText.clear();
  }
  std::fill(pendingMemos.begin(), pendingMemos.end(), std::nullopt);
}

DATA4 d4open(CODE4 e, std::string_view name) {
  if (!e) return nullptr;
  const std::string path = dbase::findIgnoringCase(tablePath(name));
  if (path.empty()) {
    e->fail(e4open);
    return nullptr;
  }
  std::unique_ptr<dbase::Table> table;
  if (dbase::Status s = dbase::Table::open(path, optionsFor(e), table); s != dbase::Status::ok) {
    e->fail(s == dbase::Status::badHeader ? e4data : s == dbase::Status::locked ? e4lock : e4open);
    return nullptr;
  }
  DATA4 d = attach(e, std::move(table));
  if (e->autoOpen && codebase::openProductionIndex(d) < 0) {
    // Closing can record an error of its own, so the index error is saved and put back.
    const int code = e->errorCode;
    codebase::closeTable(d);
    e->fail(code);
    return nullptr;
  }
  return d;
}

DATA4 d4create(CODE4 e, std::string_view name, const FIELD4INFO* fields, const TAG4INFO* tags) {
  if (!e || !fields) return nullptr;
  std::vector<dbase::FieldDesc> layout;
  for (const FIELD4INFO* f = fields; f->name; ++f) {
    // Length and decimals are stored in one byte each; a length of 256 would be cut to 0.
    if (f->len == 0 || f->len > 255 || f->dec > 255) {
      e->fail(e4fieldType);
      return nullptr;
    }
    dbase::FieldDesc d;
    d.name = f->name;
    d.type = static_cast<char>(f->type);
    d.length = static_cast<uint8_t>(f->len);
    d.decimals = static_cast<uint8_t>(f->dec);
    layout.push_back(std::move(d));
  }
  std::string path = tablePath(name);
  // A file whose name differs only in case is taken as the same table, so its spelling is used
  // rather than making a second file.
  if (const std::string existing = dbase::findIgnoringCase(path); !existing.empty()) path = existing;
  const bool withTags = tags && tags->name;
  // With safety on, an index left from an earlier table is not overwritten either.
  if (withTags && e->safety != 0 && !dbase::findIgnoringCase(dbase::withExtension(path, ".MDX")).empty()) {
    e->fail(e4create);
    return nullptr;
  }
  std::unique_ptr<dbase::Table> table;
  const dbase::Status s = dbase::Table::create(path, std::move(layout), e->safety == 0, optionsFor(e), table);
  if (s != dbase::Status::ok) {
    e->fail(s == dbase::Status::badLayout ? e4fieldType : s == dbase::Status::locked ? e4lock : e4create);
    return nullptr;
  }
  DATA4 d = attach(e, std::move(table));
  if (withTags && codebase::createProductionIndex(d, tags) < 0) {
    // A table whose tags could not be made is not left behind half made.
    const int code = e->errorCode;
    // The paths are copied because closeTable deletes the table, and the files are removed only
    // once they are closed.
    const std::string dbf = d->table->path(), dbt = d->table->memoPath();
    codebase::closeTable(d);
    std::error_code ec;
    std::filesystem::remove(dbf, ec);
    if (!dbt.empty()) std::filesystem::remove(dbt, ec);
    e->fail(code);
    return nullptr;
  }
  return d;
}

// Writes the changed record first, then builds deferred tags, then flushes the table, since each
// step can add data for the next. The handle and its field and tag handles are gone afterwards,
// even on failure. Failures come back as e4close; the engine's error code holds the detail.
int codebase::closeTable(Data4* d) {
  int flushed = flushChanges(d);
  if (d->index && d->index->deferring()) {
    // A table filled in one go is usually made safe on disk next: its
    // records and memos go to the disk while its deferred tags are built.
    if (d->table->flush() == dbase::Status::ok) d->table->startWriteback();
    // Deferred tags are built here, where a failure can still be told.
    if (d4optimizeWrite(d, 0) < 0 && flushed >= 0) flushed = d->engine->errorCode;
  }
  // Records a sole writer still holds in memory reach the file here, where a failure can be told.
  if (d->table->flush() != dbase::Status::ok && flushed >= 0) flushed = d->engine->fail(e4write);
  auto& list = d->engine->tables;
  list.erase(std::remove(list.begin(), list.end(), d), list.end());
  delete d;
  return flushed < 0 ? e4close : r4success;
}

int d4close(DATA4 t) { return t ? codebase::closeTable(t) : int{e4parm}; }

// The caller releases the block with u4freeDefault. The names lie inside it, so they outlive the
// table but not the block.
FIELD4INFO* d4fieldInfo(DATA4 t) {
  if (!t) return nullptr;
  const auto& fields = t->table->fields();
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.name);
  return packLayout<FIELD4INFO>(names, [&](FIELD4INFO& info, size_t i, const char* name) {
    info.name = name;
    info.type = fields[i].type;
    info.len = fields[i].length;
    info.dec = fields[i].decimals;
  });
}


void u4freeDefault(void* layout) { std::free(layout); }


long d4recCountDo(DATA4 t) {
  if (!t) return e4parm;
  return static_cast<long>(t->table->recordCount());
}
int d4numFields(DATA4 t) { return t ? static_cast<int>(t->fields.size()) : int{e4parm}; }

// Fields count from 1 here, so j = 1 is fields[0]. The table owns the returned handle.
FIELD4 d4fieldJ(DATA4 t, int j) {
  if (!t) return nullptr;
  if (j < 1 || j > static_cast<int>(t->fields.size())) {
    t->engine->fail(e4parm);
    return nullptr;
  }
  return t->fields[size_t(j - 1)].get();
}

// A relative path is resolved against the current folder at the time of the call; if that fails,
// the path is returned as stored.
std::string d4fileName(DATA4 t) {
  if (!t) return {};
  std::error_code ec;
  const auto full = std::filesystem::absolute(t->table->path(), ec);
  return ec ? t->table->path() : full.lexically_normal().string();
}

// This is the live buffer, with the deletion mark in byte 0. Writing through the pointer does not
// set changed, so flushChanges will not notice it.
char* d4recordLow(DATA4 t) { return t ? reinterpret_cast<char*>(t->buffer.data()) : nullptr; }
