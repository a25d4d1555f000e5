// io_fault_test.cpp - changes under a failing disk: each write-type call of a
// change is made to fail in turn (EIO, ENOSPC, a short write; once, or from
// then on like a dropped share). Afterwards the table must open, its old
// records be unchanged, every change be wholly there or wholly absent, and
// the tags agree with the records - or the index say that it needs a rebuild.
// The changes that make or remake an index (create with tags, reindex) are
// also cut off by a loss of power: the machine stops at the failing call and
// every write not yet synced is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/production_index.h"
#include "io/fault_file_system.h"
#include "table/field_value.h"
#include "table/table.h"
#include "temp_dir.h"

namespace dbase {
namespace {

using io::Fault;
using testing::TempDir;

constexpr uint32_t kOldRecords = 200;

std::vector<FieldDesc> fields() {
  return {{"ID", 'C', 8, 0, 0}, {"NAME", 'C', 20, 0, 0}, {"AMOUNT", 'N', 10, 2, 0}, {"NOTE", 'M', 10, 0, 0}};
}

// A unique tag, a descending one, a numeric one, and two with FOR clauses
// that deletion marks move records in and out of (one of them unique on a
// key many records share, so a record leaving hands its key on).
std::vector<TagLayout> tags() {
  return {{"ID", "ID", "", true, false},
          {"NAME", "NAME", "", false, true},
          {"AMOUNT", "AMOUNT", "", false, false},
          {"LIVE", "ID", ".NOT.DELETED()", false, false},
          {"FIRSTNAME", "NAME", ".NOT.DELETED()", true, false}};
}

TableOptions options(ShareMode share) {
  TableOptions o;
  o.share = share;
  o.today = [] { return CivilDate{2024, 3, 15}; };
  o.lockWait.maxMilliseconds = 50;
  return o;
}

// The k-th row of the data (k from 1): field texts and the memo.
struct Row {
  std::string id, name, amount, note;
};

Row row(uint32_t k) {
  static const char* const names[] = {"Berg", "Amsel", "Zorn", "Kiefer", "Oster", "Lind", "Falk"};
  char id[16], amount[16];
  std::snprintf(id, sizeof id, "K%06u", k);
  std::snprintf(amount, sizeof amount, "%u.%02u", k * 7 % 1000, k % 100);
  return {id, std::string(names[k % 7]) + " " + std::to_string(k % 50), amount,
          "note of record " + std::to_string(k) + std::string(k % 600, 'x')};
}

std::vector<uint8_t> recordOf(Table& t, const Row& r, uint32_t memoBlock) {
  std::vector<uint8_t> rec = t.blankRecord();
  storeText(rec, t.fields()[0], r.id);
  storeText(rec, t.fields()[1], r.name);
  storeText(rec, t.fields()[2], r.amount);
  storeText(rec, t.fields()[3], formatMemoPointer(memoBlock));
  return rec;
}

// Stores the memo, then the record (as a program appends a row).
Status appendRow(Table& t, const Row& r) {
  uint32_t block = 0;
  if (Status s = t.writeMemo(r.note, block); s != Status::ok) return s;
  uint32_t recNo = 0;
  return t.appendRecord(recordOf(t, r, block), recNo);
}

struct Files {
  std::vector<uint8_t> dbf, dbt, mdx;
};

// The table every run starts from: 200 records with memos and three tags.
const Files& startingFiles() {
  static const Files files = [] {
    TempDir dir;
    {
      std::unique_ptr<Table> t;
      EXPECT_EQ(Table::create(dir.file("T.DBF"), fields(), true, options(ShareMode::denyNone), t), Status::ok);
      std::unique_ptr<ProductionIndex> index;
      EXPECT_EQ(ProductionIndex::create(*t, tags(), index), Status::ok);
      for (uint32_t k = 1; k <= kOldRecords; ++k) EXPECT_EQ(appendRow(*t, row(k)), Status::ok);
    }
    return Files{testing::readBytes(dir.file("T.DBF")), testing::readBytes(dir.file("T.DBT")),
                 testing::readBytes(dir.file("T.MDX"))};
  }();
  return files;
}

// What a change does, and what each record must look like when it is there.
struct Change {
  const char* name;
  ShareMode share;
  // Makes the change; stops at the first failure, as a program would. It
  // opens the index itself when `ownIndex` is set; otherwise the run opens it.
  std::function<void(Table&)> make;
  // The row record recNo shows after the change (recNo past the old records: an appended one).
  std::function<Row(uint32_t recNo)> rowAfter;
  // Whether record recNo carries the change (for changes of old records).
  std::function<bool(uint32_t recNo)> touches;
  bool deletes = false;  // changes deletion marks only
  bool ownIndex = false;
  bool startsWithoutIndex = false;  // the table's index file is not there before the change
};

Row unchanged(uint32_t recNo) {
  return row(recNo);
}
bool touchesNone(uint32_t) {
  return false;
}

void createTags(Table& t) {
  std::unique_ptr<ProductionIndex> index;
  (void)ProductionIndex::create(t, tags(), index);
}

void reindex(Table& t) {
  std::unique_ptr<ProductionIndex> index;
  (void)ProductionIndex::openForRebuild(t, index);
  if (index) (void)index->rebuild();
}

// The changes that make or remake a whole index.
const Change& creating() {
  static const Change change{
      "create with tags", ShareMode::denyNone, createTags, unchanged, touchesNone, false, true, true};
  return change;
}
const Change& reindexing() {
  static const Change change{"reindex", ShareMode::denyNone, reindex, unchanged, touchesNone, false, true};
  return change;
}

// What the last bulk append reported (commit, or the failure that ended it).
Status& bulkReport() {
  static Status reported = Status::ok;
  return reported;
}

// Rows as one bulk: all of them, or none. The first 150 new rows are new
// to the unique tags; the 151st repeats the name of record 1.
constexpr uint32_t kBulkRows = 150;
void appendInBulk(Table& t, uint32_t rows = kBulkRows) {
  Status& s = bulkReport();
  s = t.beginBulkAppend();
  for (uint32_t k = kOldRecords + 1; s == Status::ok && k <= kOldRecords + rows; ++k) s = appendRow(t, row(k));
  if (s == Status::ok) {
    s = t.commitBulkAppend();
  } else {
    (void)t.abortBulkAppend();
  }
}

const Change& bulkAppending() {
  static const Change change{"bulk append 150 rows", ShareMode::denyAll, [](Table& t) { appendInBulk(t); }, unchanged,
                             touchesNone};
  return change;
}

const std::vector<Change>& changes() {
  static const std::vector<Change> list = {
      {"append 300 rows, shared", ShareMode::denyNone,
       [](Table& t) {
         for (uint32_t k = kOldRecords + 1; k <= kOldRecords + 300; ++k)
           if (appendRow(t, row(k)) != Status::ok) return;
       },
       [](uint32_t recNo) { return row(recNo); }, [](uint32_t) { return false; }},
      {"append 300 rows, sole writer", ShareMode::denyAll,
       [](Table& t) {
         for (uint32_t k = kOldRecords + 1; k <= kOldRecords + 300; ++k)
           if (appendRow(t, row(k)) != Status::ok) return;
         t.flush();
       },
       [](uint32_t recNo) { return row(recNo); }, [](uint32_t) { return false; }},
      {"rewrite keys of 40 records", ShareMode::denyNone,
       [](Table& t) {
         for (uint32_t recNo = 5; recNo <= kOldRecords; recNo += 5) {
           std::vector<uint8_t> rec;
           if (t.readRecord(recNo, rec) != Status::ok) return;
           Row r = row(recNo);
           storeText(rec, t.fields()[0], "R" + r.id.substr(1));
           storeText(rec, t.fields()[1], "Changed " + std::to_string(recNo));
           if (t.writeRecord(recNo, rec) != Status::ok) return;
         }
       },
       [](uint32_t recNo) {
         Row r = row(recNo);
         r.id = "R" + r.id.substr(1);
         r.name = "Changed " + std::to_string(recNo);
         return r;
       },
       [](uint32_t recNo) { return recNo % 5 == 0; }},
      {"delete 40 records", ShareMode::denyNone,
       [](Table& t) {
         for (uint32_t recNo = 3; recNo <= kOldRecords; recNo += 5)
           if (t.setDeleted(recNo, true) != Status::ok) return;
       },
       [](uint32_t recNo) { return row(recNo); }, [](uint32_t recNo) { return recNo % 5 == 3; }, true},
      {"delete 40 records, recall 20", ShareMode::denyNone,
       [](Table& t) {
         for (uint32_t recNo = 1; recNo <= kOldRecords; recNo += 5)
           if (t.setDeleted(recNo, true) != Status::ok) return;
         for (uint32_t recNo = 1; recNo <= kOldRecords; recNo += 10)
           if (t.setDeleted(recNo, false) != Status::ok) return;
       },
       [](uint32_t recNo) { return row(recNo); }, [](uint32_t recNo) { return recNo % 5 == 1; }, true},
      bulkAppending(),
      creating(),
      reindexing(),
  };
  return list;
}

struct Outcome {
  uint64_t writeCalls = 0;
  bool marked = false;  // the index says it needs a rebuild
  std::string fault;    // empty: consistent
};

std::string textOf(const Table& t, const std::vector<uint8_t>& rec, size_t field) {
  std::string s(fieldBytes(rec, t.fields()[field]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

// Whether rec holds r (memo included).
bool holds(const Table& t, const std::vector<uint8_t>& rec, const Row& r) {
  std::string memo;
  if (t.readMemo(rec, t.fields()[3], memo) != Status::ok) return false;
  return textOf(t, rec, 0) == r.id && textOf(t, rec, 1) == r.name && textOf(t, rec, 2) == r.amount && memo == r.note;
}

// How a run ends: the program carries on after the failure and closes the
// table, or the machine stops at the failing call (power loss).
enum class Ending { closes, powerLoss };

Outcome run(const Change& change, uint64_t failAt, Fault fault, bool persistent, Ending ending = Ending::closes) {
  Outcome out;
  TempDir dir;
  const Files& start = startingFiles();
  testing::writeBytes(dir.file("T.DBF"), start.dbf);
  testing::writeBytes(dir.file("T.DBT"), start.dbt);
  if (!change.startsWithoutIndex) testing::writeBytes(dir.file("T.MDX"), start.mdx);
  {
    io::FaultFileSystem files;
    if (failAt > 0) files.failAt(failAt, fault, persistent);
    files.trackUnsynced(ending == Ending::powerLoss);
    io::ScopedFileSystem use(files);
    std::unique_ptr<Table> t;
    if (Table::open(dir.file("T.DBF"), options(change.share), t) != Status::ok) {
      out.fault = "the table did not open for the change";
      return out;
    }
    std::unique_ptr<ProductionIndex> index;
    if (change.ownIndex) {
      change.make(*t);
    } else if (ProductionIndex::open(*t, index) == Status::ok) {
      change.make(*t);
    }
    index.reset();
    t.reset();
    out.writeCalls = files.writeCalls();
    if (ending == Ending::powerLoss) files.powerLoss();
  }
  std::unique_ptr<Table> t;
  if (Table::open(dir.file("T.DBF"), options(ShareMode::denyNone), t) != Status::ok) {
    out.fault = "the table does not open";
    return out;
  }
  const uint32_t count = t->recordCount();
  if (count < kOldRecords || count > kOldRecords + 300) {
    out.fault = "record count " + std::to_string(count);
    return out;
  }
  const size_t recordLength = t->recordLength();
  const size_t headerLength = t->header().headerLength;
  std::vector<uint8_t> rec;
  for (uint32_t recNo = 1; recNo <= count; ++recNo) {
    if (t->readRecord(recNo, rec) != Status::ok) {
      out.fault = "record " + std::to_string(recNo) + " does not read";
      return out;
    }
    const bool old = recNo <= kOldRecords;
    if (old && !change.touches(recNo)) {
      const auto at = start.dbf.begin() + static_cast<std::ptrdiff_t>(headerLength + (recNo - 1) * recordLength);
      if (!std::equal(rec.begin(), rec.end(), at) || !holds(*t, rec, row(recNo)))
        out.fault = "old record " + std::to_string(recNo) + " or its memo changed";
    } else if (change.deletes) {
      if (rec[0] != '*' && rec[0] != ' ') out.fault = "record " + std::to_string(recNo) + ": a torn deletion mark";
      if (!holds(*t, rec, row(recNo))) out.fault = "record " + std::to_string(recNo) + " changed beyond its mark";
    } else if (!holds(*t, rec, change.rowAfter(recNo)) && !(old && holds(*t, rec, row(recNo)))) {
      out.fault = "record " + std::to_string(recNo) + " is neither old nor new";
    }
    if (!out.fault.empty()) return out;
  }
  std::unique_ptr<ProductionIndex> index;
  std::string detail;
  const Status r = ProductionIndex::open(*t, index, &detail);
  if (r == Status::needsRebuild) {
    out.marked = true;
    return out;
  }
  if (r == Status::noIndex && change.startsWithoutIndex) return out;  // wholly absent
  if (r != Status::ok) {
    out.fault = std::string("the index does not open: ") + statusText(r) + " " + detail;
    return out;
  }
  const auto problems = index->verify();
  if (!problems.empty()) out.fault = "tag " + problems.front().tag + ": " + problems.front().text;
  return out;
}

struct FaultCase {
  Fault fault;
  bool persistent;
  const char* name;
  uint64_t points;  // failure points spread over the change's write calls
};

// Fails each write-type call of each change in turn: no run may leave tags
// that disagree with the records without the index saying so.
TEST(IoFaults, EveryChangeIsWhollyThereOrAbsentOrTheIndexSaysItNeedsARebuild) {
  const FaultCase faults[] = {{Fault::eio, false, "EIO once", 200},
                              {Fault::enospc, true, "ENOSPC from then on", 50},
                              {Fault::shortWrite, false, "short write", 50},
                              {Fault::eio, true, "EIO from then on", 50}};
  for (const Change& change : changes()) {
    const uint64_t calls = run(change, 0, Fault::eio, false).writeCalls;
    ASSERT_GT(calls, 0u) << change.name;
    for (const FaultCase& f : faults) {
      const uint64_t step = std::max<uint64_t>(1, calls / f.points);
      int runs = 0, marked = 0, inconsistent = 0;
      for (uint64_t n = 1; n <= calls; n += step) {
        const Outcome o = run(change, n, f.fault, f.persistent);
        ++runs;
        marked += o.marked ? 1 : 0;
        if (!o.fault.empty()) {
          ++inconsistent;
          if (inconsistent <= 3)
            ADD_FAILURE() << change.name << ", " << f.name << " at write call " << n << " of " << calls << ": "
                          << o.fault;
        }
      }
      std::printf("[ figures  ] %s, %s: %d runs, %d marked for rebuild, %d inconsistent\n", change.name, f.name, runs,
                  marked, inconsistent);
    }
  }
}

// The machine stops at each write-type call of making or remaking an index
// in turn (and once after the last): whatever reached the disk must be the
// old index, the whole new one, or an index that says it needs a rebuild; a
// change that reported success must be there in full.
TEST(IoFaults, IndexBuildsSurviveALossOfPower) {
  for (const Change* change : {&creating(), &reindexing()}) {
    const uint64_t calls = run(*change, 0, Fault::eio, false).writeCalls;
    ASSERT_GT(calls, 0u) << change->name;
    int marked = 0;
    for (uint64_t n = 1; n <= calls + 1; ++n) {
      // Failing every call from n on is the machine stopping there, except
      // that the program still runs its reactions (which fail too).
      const Outcome o = run(*change, n, Fault::eio, true, Ending::powerLoss);
      marked += o.marked ? 1 : 0;
      EXPECT_EQ(o.fault, "") << change->name << ", power lost at write call " << n << " of " << calls;
    }
    std::printf("[ figures  ] %s, power loss: %llu runs, %d marked for rebuild\n", change->name,
                static_cast<unsigned long long>(calls + 1), marked);
  }
}

// A create or reindex that reported success is on the disk in full: the
// power may go right after it.
TEST(IoFaults, AnIndexBuildThatSucceededSurvivesALossOfPowerRightAfter) {
  for (const Change* change : {&creating(), &reindexing()}) {
    TempDir dir;
    const Files& start = startingFiles();
    testing::writeBytes(dir.file("T.DBF"), start.dbf);
    testing::writeBytes(dir.file("T.DBT"), start.dbt);
    if (!change->startsWithoutIndex) testing::writeBytes(dir.file("T.MDX"), start.mdx);
    {
      io::FaultFileSystem files;
      files.trackUnsynced(true);
      io::ScopedFileSystem use(files);
      std::unique_ptr<Table> t;
      ASSERT_EQ(Table::open(dir.file("T.DBF"), options(ShareMode::denyNone), t), Status::ok);
      std::unique_ptr<ProductionIndex> index;
      if (change == &creating()) {
        ASSERT_EQ(ProductionIndex::create(*t, tags(), index), Status::ok);
      } else {
        ASSERT_EQ(ProductionIndex::open(*t, index), Status::ok);
        ASSERT_EQ(index->rebuild(), Status::ok);
      }
      // The power goes before anything is closed: nothing written later counts.
      files.failAt(files.writeCalls() + 1, Fault::eio, true);
      files.powerLoss();
      index.reset();
      t.reset();
    }
    std::unique_ptr<Table> t;
    ASSERT_EQ(Table::open(dir.file("T.DBF"), options(ShareMode::denyNone), t), Status::ok);
    std::unique_ptr<ProductionIndex> index;
    ASSERT_EQ(ProductionIndex::open(*t, index), Status::ok) << change->name;
    EXPECT_TRUE(index->verify().empty()) << change->name;
    EXPECT_NE(t->header().productionIndex, 0) << change->name;
  }
}

// A bulk append that fails at any write call, or is cut off there by a
// loss of power, leaves the files as they were (a failure the program saw
// is undone at once; what a power cut leaves, the next writer cuts off and
// never takes in) - unless it got past its commit point, and then every
// record is there. The tags agree with the records, or say they need a
// rebuild only where the commit had been reached.
TEST(IoFaults, ABulkAppendIsAllOrNothing) {
  struct Ending {
    Fault fault;
    bool persistent;
    bool powerLoss;
    const char* name;
  };
  const Ending endings[] = {{Fault::eio, false, false, "EIO once"},
                            {Fault::shortWrite, false, false, "a short write"},
                            {Fault::enospc, true, false, "ENOSPC from then on"},
                            {Fault::eio, true, true, "a loss of power"}};
  const uint64_t calls = run(bulkAppending(), 0, Fault::eio, false).writeCalls;
  ASSERT_EQ(bulkReport(), Status::ok);
  ASSERT_GT(calls, 4u);
  const Files& start = startingFiles();
  for (const Ending& e : endings) {
    int whole = 0, none = 0;
    for (uint64_t n = 1; n <= calls + 1; ++n) {
      SCOPED_TRACE(std::string(e.name) + " at write call " + std::to_string(n) + " of " + std::to_string(calls));
      TempDir dir;
      testing::writeBytes(dir.file("T.DBF"), start.dbf);
      testing::writeBytes(dir.file("T.DBT"), start.dbt);
      testing::writeBytes(dir.file("T.MDX"), start.mdx);
      {
        io::FaultFileSystem files;
        files.failAt(n, e.fault, e.persistent);
        files.trackUnsynced(e.powerLoss);
        io::ScopedFileSystem use(files);
        std::unique_ptr<Table> t;
        ASSERT_EQ(Table::open(dir.file("T.DBF"), options(ShareMode::denyAll), t), Status::ok);
        std::unique_ptr<ProductionIndex> index;
        ASSERT_EQ(ProductionIndex::open(*t, index), Status::ok);
        appendInBulk(*t);
        if (e.powerLoss) files.powerLoss();
      }
      const bool reported = bulkReport() == Status::ok;
      // A failure the program saw and could answer leaves the bytes as they were.
      if (!reported && !e.persistent && !e.powerLoss && testing::readBytes(dir.file("T.DBF")) != start.dbf) {
        std::unique_ptr<Table> t;
        ASSERT_EQ(Table::open(dir.file("T.DBF"), options(ShareMode::denyNone), t), Status::ok);
        EXPECT_EQ(t->recordCount(), kOldRecords + kBulkRows) << "only a failure past the commit may leave anything";
      }
      // The next writer, with the tags open, puts right what was left.
      std::unique_ptr<Table> t;
      ASSERT_EQ(Table::open(dir.file("T.DBF"), options(ShareMode::denyNone), t), Status::ok);
      std::unique_ptr<ProductionIndex> index;
      const Status opened = ProductionIndex::open(*t, index);
      ASSERT_EQ(opened, Status::ok) << statusText(opened);
      ASSERT_EQ(t->checkWritable(), Status::ok);
      const uint32_t count = t->recordCount();
      ASSERT_TRUE(count == kOldRecords || count == kOldRecords + kBulkRows) << count;
      if (reported) {
        EXPECT_EQ(count, kOldRecords + kBulkRows) << "an append that reported success is there";
      }
      (count == kOldRecords ? none : whole) += 1;
      std::vector<uint8_t> rec;
      for (uint32_t recNo = 1; recNo <= count; ++recNo) {
        ASSERT_EQ(t->readRecord(recNo, rec), Status::ok) << recNo;
        ASSERT_TRUE(holds(*t, rec, row(recNo))) << "record " << recNo;
      }
      if (count == kOldRecords) {
        const auto dbf = testing::readBytes(dir.file("T.DBF"));
        EXPECT_TRUE(dbf.size() == start.dbf.size() && std::equal(dbf.begin() + 8, dbf.end(), start.dbf.begin() + 8))
            << "the table's records and end as they were";
      }
      const auto problems = index->verify();
      EXPECT_TRUE(problems.empty()) << problems.front().tag << ": " << problems.front().text;
    }
    std::printf("[ figures  ] bulk append, %s: %llu runs, %d whole, %d none\n", e.name,
                static_cast<unsigned long long>(calls + 1), whole, none);
  }
}

// A bulk refused by a unique tag half way (record 151 of 300 repeats a
// name) leaves the table's bytes and its tags as they were.
TEST(IoFaults, ABulkAppendRefusedHalfWayLeavesNothing) {
  TempDir dir;
  const Files& start = startingFiles();
  testing::writeBytes(dir.file("T.DBF"), start.dbf);
  testing::writeBytes(dir.file("T.DBT"), start.dbt);
  testing::writeBytes(dir.file("T.MDX"), start.mdx);
  {
    std::unique_ptr<Table> t;
    ASSERT_EQ(Table::open(dir.file("T.DBF"), options(ShareMode::denyAll), t), Status::ok);
    std::unique_ptr<ProductionIndex> index;
    ASSERT_EQ(ProductionIndex::open(*t, index), Status::ok);
    appendInBulk(*t, 300);
    EXPECT_EQ(bulkReport(), Status::duplicateKey);
    EXPECT_EQ(t->recordCount(), kOldRecords);
  }
  EXPECT_EQ(testing::readBytes(dir.file("T.DBF")), start.dbf);
  EXPECT_EQ(testing::readBytes(dir.file("T.DBT")), start.dbt);
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(dir.file("T.DBF"), options(ShareMode::denyNone), t), Status::ok);
  std::unique_ptr<ProductionIndex> index;
  ASSERT_EQ(ProductionIndex::open(*t, index), Status::ok);
  EXPECT_TRUE(index->verify().empty());
}

}  // namespace
}  // namespace dbase
