/*
 * Rewrites a table's data and memo files as work copies and swaps both in through a journaled
 * replace. prepare copies the data file whole, then walks the records, writes each memo into a
 * fresh memo file and patches its new block number into the copy. commit hands the two renames to
 * the platform, and finishMemoCompaction settles a journal that a stopped commit left behind. The
 * work paths are the state between the calls: while they are set, there is a pair to put in place
 * or to remove.
 */
#include "table/memo_compaction.h"

#include <unistd.h>

#include <vector>

#include "io/file_system.h"
#include "io/os_file.h"
#include "platform/fs/name_lookup.h"
#include "platform/fs/safe_replace.h"
#include "table/dbf_header.h"
#include "table/field_value.h"
#include "table/memo_file.h"
#include "table/table.h"
#include "table/table_paths.h"

namespace dbase {
namespace {

constexpr const char* kWorkSuffix = ".cmp";

struct SplitPath {
  std::string folder;  // with its final separator, or empty
  std::string name;
};

SplitPath split(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The journal of the table whose data file is named dbfName: it may rename
// only that table's data and memo files' work copies over them.
okv::files::JournalRules rulesFor(const std::string& dbfName) {
  const std::string dbfUpper = okv::files::upperAscii(dbfName);
  const std::string dbtUpper = okv::files::upperAscii(withExtension(dbfName, ".DBT"));
  // The check takes its names by value because it outlives this call. Targets are compared without
  // regard to case, but each source must be its target's exact spelling plus the suffix.
  return {dbfName + ".cmj", dbfName + ".cmq", okv::files::upperAscii(dbfName) + "-COMPACT-REJECTED-",
          [dbfUpper, dbtUpper](const std::vector<okv::files::Rename>& renames) {
            if (renames.size() != 2) return false;
            for (const auto& r : renames) {
              const std::string to = okv::files::upperAscii(r.to);
              if ((to != dbfUpper && to != dbtUpper) || r.from != r.to + kWorkSuffix) return false;
            }
            // Without this, two renames of the same file would pass and the pair would be torn
            // apart.
            return okv::files::upperAscii(renames[0].to) != okv::files::upperAscii(renames[1].to);
          }};
}

Status copyFile(const std::string& from, const std::string& to) {
  OsFile source, copy;
  if (Status s = source.open(from, OsFile::Mode::readOnly); s != Status::ok) return s;
  if (Status s = copy.open(to, OsFile::Mode::createTruncate); s != Status::ok) return s;
  std::vector<char> buffer(1 << 16);
  for (uint64_t at = 0;;) {
    const long long n = source.readAt(at, buffer.data(), buffer.size());
    if (n < 0) return Status::ioError;
    if (n == 0) return Status::ok;
    if (Status s = copy.writeAt(at, buffer.data(), size_t(n)); s != Status::ok) return s;
    // A short read only moves the position by what came; the copy ends at the first read of zero
    // bytes.
    at += uint64_t(n);
  }
}

}  // namespace

MemoCompaction::~MemoCompaction() {
  removeWorkFiles();
}

void MemoCompaction::removeWorkFiles() {
  for (std::string* work : {&dbfWork_, &dbtWork_}) {
    if (!work->empty()) io::files().unlink(work->c_str());
    // An empty path means nothing to remove, so a second call, or the destructor after a commit,
    // does no harm.
    work->clear();
  }
}

Status MemoCompaction::prepare(Table& table) {
  removeWorkFiles();
  if (!table.header().hasMemoFields()) return Status::ok;
  // The copy below reads the files themselves.
  if (Status s = table.flush(); s != Status::ok) return s;
  if (table.memoStatus() != Status::ok) return table.memoStatus();
  if (table.header().dbase3Memo()) return Status::ok;
  if (!table.writable()) return Status::readOnly;
  if (table.openedElsewhere()) return Status::locked;

  const SplitPath dbf = split(table.path()), dbt = split(table.memoPath());
  // The replace works with bare names inside one folder, so a memo file kept elsewhere cannot take
  // part.
  if (dbf.folder != dbt.folder) return Status::noMemoFile;
  folder_ = dbf.folder;
  dbfName_ = dbf.name;
  dbtName_ = dbt.name;
  // Set before the files exist, so that a failure at any later step also removes a half-made copy.
  dbfWork_ = table.path() + kWorkSuffix;
  dbtWork_ = table.memoPath() + kWorkSuffix;

  Status s = MemoFile::create(dbtWork_, stemOf(table.path()), true, table.memoFile().blockSize());
  if (s == Status::ok) s = copyFile(table.path(), dbfWork_);
  MemoFile memo;
  if (s == Status::ok) s = memo.open(dbtWork_, false, true);
  OsFile copy;
  if (s == Status::ok) s = copy.open(dbfWork_, OsFile::Mode::readWrite);
  uint32_t count = 0;
  if (s == Status::ok) s = table.readRecordCount(count);
  // As sole writer, memo takes no lock and gathers its blocks in memory until they are flushed.
  memo.setSoleWriter(true);
  std::vector<uint8_t> record;
  std::string text;
  for (uint32_t recNo = 1; s == Status::ok && recNo <= count; ++recNo) {
    s = table.readRecord(recNo, record);
    for (const auto& f : table.fields()) {
      if (s != Status::ok) break;
      if (!isMemoField(f)) continue;
      const std::string_view bytes(reinterpret_cast<const char*>(record.data()) + f.offset, f.length);
      const auto block = parseMemoPointer(bytes);
      // A blank pointer, or one that does not parse, stays in the copy as it was.
      if (!block || *block == 0) continue;
      s = table.readMemo(record, f, text);
      uint32_t fresh = 0;
      if (s == Status::ok) s = memo.write(text, fresh, table.options().lockWait);
      const std::string pointer = formatMemoPointer(fresh);
      // Record numbers start at 1: with a header of 97 bytes, records of 50 and a field at offset
      // 20, record 3 has its pointer at 97 + 2 * 50 + 20 = 217.
      const uint64_t at = uint64_t(table.header().headerLength) + uint64_t(recNo - 1) * table.recordLength() + f.offset;
      if (s == Status::ok) s = copy.writeAt(at, pointer.data(), pointer.size());
    }
  }
  // The last blocks may still be in memory; the copy's pointers lead to them, so a failure here
  // fails the whole job.
  if (s == Status::ok) s = memo.flush();
  if (s != Status::ok) removeWorkFiles();
  return s;
}

Status MemoCompaction::commit() {
  // Also ok after a prepare that failed, since that cleared the paths: the caller must look at
  // prepare's own status.
  if (!needed()) return Status::ok;
  const std::vector<okv::files::Rename> renames = {{dbtName_ + kWorkSuffix, dbtName_},
                                                   {dbfName_ + kWorkSuffix, dbfName_}};
  // From here on a journal may name the work files: whatever happens, they
  // are not removed unless the journal was never written.
  std::string dbfWork, dbtWork;
  // Emptying the members keeps the destructor away from the files; swapping the paths back below
  // makes them removable again.
  dbfWork.swap(dbfWork_);
  dbtWork.swap(dbtWork_);
  const okv::files::ReplaceResult result = okv::files::replaceFiles(folder_, renames, rulesFor(dbfName_));
  // Nothing was replaced in these cases and no journal names the work files.
  if (result == okv::files::ReplaceResult::notWritten || result == okv::files::ReplaceResult::refused ||
      result == okv::files::ReplaceResult::ownerNotKept) {
    dbfWork_.swap(dbfWork);
    dbtWork_.swap(dbtWork);
    removeWorkFiles();
  }
  // Another account's table that this one may not hand back to its owner:
  // the caller's to say, the table untouched.
  if (result == okv::files::ReplaceResult::ownerNotKept) return Status::readOnly;
  // With any other result the work files stay on the disk, as a journal may still need them.
  return result == okv::files::ReplaceResult::replaced ? Status::ok : Status::ioError;
}

Status finishMemoCompaction(const std::string& dbfPath) {
  const SplitPath dbf = split(dbfPath);
  const okv::files::JournalRules rules = rulesFor(dbf.name);
  // Either file alone is reason enough to run the recovery; when both are absent, the open costs
  // just these two lookups.
  if (::access((dbf.folder + rules.journalName).c_str(), F_OK) != 0 &&
      ::access((dbf.folder + rules.draftName).c_str(), F_OK) != 0)
    return Status::ok;
  const okv::files::Recovery recovery = okv::files::recoverReplace(dbf.folder, rules);
  return recovery.kind == okv::files::Recovery::Kind::failed ? Status::ioError : Status::ok;
}

}  // namespace dbase
