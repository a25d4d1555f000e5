// d4memo_compress.cpp - compacting a table's memo file.
//
// Memos are only ever appended (a changed memo goes to fresh blocks), so the
// DBT grows with every edit. Compacting copies each record's memo into a new
// DBT and the records, with their new pointers, into a new DBF; both are
// written and synced beside the originals, and only then renamed over them
// (memo file first, its old version kept linked until the table file
// follows). Until the renames nothing of the table has changed; a failure on
// the way removes the new files and leaves the table as it was. The index needs no
// change: keys never read memo fields and record numbers stay the same.
#include <filesystem>
#include <string>

#include "codebase_internal.h"
#include "dbf_header.h"
#include "field_value.h"
#include "memo_file.h"
#include "os_file.h"
#include "table_paths.h"

namespace {

struct Scratch {
  std::string dbf;
  std::string dbt;
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove(dbf, ec);
    std::filesystem::remove(dbt, ec);
  }
};

// Writes the compacted pair beside the table; 0 or an error code.
int writeCompacted(Data4* d, const Scratch& scratch) {
  dbase::Table& table = *d->table;
  const uint32_t blockSize = table.memoFile().blockSize();
  if (dbase::MemoFile::create(scratch.dbt, dbase::stemOf(table.path()), true, blockSize) != dbase::Status::ok)
    return e4create;
  dbase::MemoFile memo;
  if (memo.open(scratch.dbt, false, true) != dbase::Status::ok) return e4open;
  std::error_code ec;
  std::filesystem::copy_file(table.path(), scratch.dbf, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return e4create;
  dbase::OsFile copy;
  if (copy.open(scratch.dbf, dbase::OsFile::Mode::readWrite) != dbase::Status::ok) return e4open;

  uint32_t count = 0;
  if (table.readRecordCount(count) != dbase::Status::ok) return e4read;
  const auto& fields = table.fields();
  std::vector<uint8_t> record;
  std::string text;
  for (uint32_t recNo = 1; recNo <= count; ++recNo) {
    if (table.readRecord(recNo, record) != dbase::Status::ok) return e4read;
    for (const auto& f : fields) {
      if (!dbase::isMemoField(f)) continue;
      const std::string_view bytes(reinterpret_cast<const char*>(record.data()) + f.offset, f.length);
      const auto block = dbase::parseMemoPointer(bytes);
      if (!block || *block == 0) continue;
      // A memo that cannot be read stops the job: dropping it would lose it for good.
      if (table.readMemo(record, f, text) != dbase::Status::ok) return e4memo;
      uint32_t fresh = 0;
      if (memo.write(text, fresh, table.options().lockWait) != dbase::Status::ok) return e4write;
      const std::string pointer = dbase::formatMemoPointer(fresh);
      const uint64_t at = uint64_t(table.header().headerLength) + uint64_t(recNo - 1) * table.recordLength() + f.offset;
      if (copy.writeAt(at, pointer.data(), pointer.size()) != dbase::Status::ok) return e4write;
    }
  }
  if (copy.sync() != dbase::Status::ok) return e4write;
  return r4success;
}

}  // namespace

int d4memoCompress(DATA4 t) {
  if (!t) return e4parm;
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  dbase::Table& table = *t->table;
  if (!table.header().hasMemoFields()) return r4success;
  // The copy below reads the files themselves.
  if (table.flush() != dbase::Status::ok) return t->engine->fail(e4write);
  if (table.memoStatus() != dbase::Status::ok) return t->engine->fail(codebase::errorFor(table.memoStatus(), false));
  // dBASE III memo files keep their own layout; they are left as they are.
  if (table.header().dbase3Memo()) return r4success;
  if (!table.writable()) return t->engine->fail(e4write);
  if (table.openedElsewhere()) return t->engine->fail(e4lock);

  Scratch scratch{table.path() + ".cmp", table.memoPath() + ".cmp"};
  if (const int r = writeCompacted(t, scratch); r < 0) return t->engine->fail(r);
  {
    dbase::OsFile dbt;
    if (dbt.open(scratch.dbt, dbase::OsFile::Mode::readWrite) != dbase::Status::ok || dbt.sync() != dbase::Status::ok)
      return t->engine->fail(e4write);
  }

  // Swap: close the index and the table, rename, open both again.
  const std::string dbf = table.path(), dbtPath = table.memoPath();
  const dbase::TableOptions options = table.options();
  const bool hadIndex = t->index != nullptr;
  const std::string selected = t->selected ? t->selected->tag->layout().name : std::string();
  t->selected = nullptr;
  t->tags.clear();
  t->index.reset();
  t->table.reset();
  // The old memo file stays reachable under a second name until the new
  // table file is in place, so a failed second rename can be undone.
  const std::string oldDbt = dbtPath + ".old";
  std::error_code ec;
  std::filesystem::remove(oldDbt, ec);
  std::filesystem::create_hard_link(dbtPath, oldDbt, ec);
  if (!ec) std::filesystem::rename(scratch.dbt, dbtPath, ec);
  if (!ec) {
    std::filesystem::rename(scratch.dbf, dbf, ec);
    if (ec) {
      std::error_code undo;
      std::filesystem::rename(oldDbt, dbtPath, undo);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(oldDbt, ignored);
  const int renamed = ec ? e4rename : r4success;

  std::unique_ptr<dbase::Table> reopened;
  if (dbase::Table::open(dbf, options, reopened) != dbase::Status::ok) return t->engine->fail(e4open);
  t->table = std::move(reopened);
  for (size_t i = 0; i < t->fields.size(); ++i) t->fields[i]->desc = &t->table->fields()[i];
  if (hadIndex) {
    if (const INDEX4 index = i4open(t, ""); !index) return t->engine->errorCode;
    if (!selected.empty()) t->selected = d4tag(t, selected);
  }
  if (renamed < 0) return t->engine->fail(renamed);
  if (t->recNo >= 1 && !t->eof && !t->appendPending) codebase::readCurrent(t, t->recNo);
  return r4success;
}
