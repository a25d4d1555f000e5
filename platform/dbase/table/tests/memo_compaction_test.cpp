#include "table/memo_compaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "platform/fs/safe_replace.h"
#include "power_loss_file_system.h"
#include "table/field_value.h"
#include "table/table.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

using testing::TempDir;

constexpr uint32_t kRecords = 6;

std::string finalMemo(uint32_t recNo) {
  return "memo " + std::to_string(recNo) + " " + std::string(600, char('a' + recNo));
}

// A table whose records' memos were each rewritten twice: the memo file holds
// three versions of each, the records point at the last.
void makeTable(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (uint32_t i = 1; i <= kRecords; ++i)
    rows.push_back({"N" + std::to_string(i), " 1", "20200101", "T", i == 3 ? "" : "first " + std::to_string(i)});
  auto t = testing::makeSample(path, rows);
  ASSERT_TRUE(t);
  const FieldDesc& notes = t->fields()[4];
  std::vector<uint8_t> record;
  for (const std::string& version : {std::string("second"), std::string("final")}) {
    for (uint32_t recNo = 1; recNo <= kRecords; ++recNo) {
      if (recNo == 3) continue;  // an empty memo stays empty
      ASSERT_EQ(t->readRecord(recNo, record), Status::ok);
      uint32_t block = 0;
      ASSERT_EQ(t->writeMemo(version == "final" ? finalMemo(recNo) : version, block), Status::ok);
      storeText(record, notes, formatMemoPointer(block));
      ASSERT_EQ(t->writeRecord(recNo, record), Status::ok);
    }
  }
}

// "ok" when the table opens and every record holds its name and its last
// memo; otherwise what is wrong.
std::string pairState(const std::string& path) {
  std::unique_ptr<Table> t;
  if (Status s = Table::open(path, testing::fixedDateOptions(), t); s != Status::ok)
    return std::string("open: ") + statusText(s);
  if (t->recordCount() != kRecords) return "count " + std::to_string(t->recordCount());
  std::vector<uint8_t> record;
  std::string memo;
  for (uint32_t recNo = 1; recNo <= kRecords; ++recNo) {
    if (t->readRecord(recNo, record) != Status::ok) return "record " + std::to_string(recNo) + " unreadable";
    if (std::string(fieldBytes(record, t->fields()[0])).rfind("N" + std::to_string(recNo) + " ", 0) != 0)
      return "record " + std::to_string(recNo) + " changed";
    if (Status s = t->readMemo(record, t->fields()[4], memo); s != Status::ok)
      return "memo " + std::to_string(recNo) + ": " + statusText(s);
    if (memo != (recNo == 3 ? std::string() : finalMemo(recNo)))
      return "memo " + std::to_string(recNo) + " is '" + memo + "'";
  }
  return "ok";
}

uintmax_t memoSize(const TempDir& dir) {
  return std::filesystem::file_size(dir.file("T.DBT"));
}

// Compacts the table at path as the binding does: prepare, close, commit.
Status compact(const std::string& path) {
  std::unique_ptr<Table> t;
  if (Status s = Table::open(path, testing::fixedDateOptions(), t); s != Status::ok) return s;
  MemoCompaction compaction;
  if (Status s = compaction.prepare(*t); s != Status::ok) return s;
  t.reset();
  return compaction.commit();
}

TEST(MemoCompaction, KeepsEveryRecordsMemoInASmallerFile) {
  TempDir dir;
  makeTable(dir.file("T.DBF"));
  const uintmax_t before = memoSize(dir);
  ASSERT_EQ(compact(dir.file("T.DBF")), Status::ok);
  EXPECT_EQ(pairState(dir.file("T.DBF")), "ok");
  EXPECT_LT(memoSize(dir), before * 2 / 3);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "T.DBF" || name == "T.DBT") << name;
  }
}

// Each write-type call of the compaction fails in turn (once, from then on,
// as a short write): the data and memo files always pair up when the table
// is opened again, and a failure reported leaves the old pair.
TEST(MemoCompaction, AFailedCallLeavesTheOldPairOrTheNew) {
  struct Case {
    io::Fault fault;
    bool persistent;
  };
  const Case cases[] = {{io::Fault::eio, false}, {io::Fault::enospc, true}, {io::Fault::shortWrite, false}};
  for (const Case& c : cases) {
    for (uint64_t n = 1;; ++n) {
      TempDir dir;
      makeTable(dir.file("T.DBF"));
      const uintmax_t before = memoSize(dir);
      io::FaultFileSystem fs;
      Status result;
      {
        io::ScopedFileSystem use(fs);
        fs.failAt(n, c.fault, c.persistent);
        result = compact(dir.file("T.DBF"));
        fs.disarm();
      }
      const std::string what = "call " + std::to_string(n) + (c.persistent ? " from then on" : " once");
      EXPECT_EQ(pairState(dir.file("T.DBF")), "ok") << what;
      if (result == Status::ok) {
        EXPECT_LT(memoSize(dir), before) << what;
      }
      if (!fs.injected()) break;
    }
  }
}

// The power fails at each write-type call (it and every later one fail, then
// whatever was not synced, contents and folder entries, is lost): the next
// open finds the old pair or the new one.
TEST(MemoCompaction, APowerLossLeavesTheOldPairOrTheNew) {
  int sawOld = 0, sawNew = 0;
  for (uint64_t n = 1;; ++n) {
    TempDir dir;
    makeTable(dir.file("T.DBF"));
    const uintmax_t before = memoSize(dir);
    okv::files::testing::PowerLossFileSystem fs;
    {
      io::ScopedFileSystem use(fs);
      fs.trackUnsynced(true);
      fs.failAt(n, io::Fault::eio, true);
      compact(dir.file("T.DBF"));
      fs.powerLoss();
      fs.disarm();
    }
    EXPECT_EQ(pairState(dir.file("T.DBF")), "ok") << "power lost at call " << n;
    (memoSize(dir) == before ? sawOld : sawNew)++;
    if (!fs.injected()) break;
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

struct Stop : std::runtime_error {
  Stop() : std::runtime_error("stopped") {}
};

// The process stops before each step of the replace; the next open finishes
// a journalled compaction before it reads the pair.
TEST(MemoCompaction, OpenFinishesACompactionThatStopped) {
  for (int stopAt = 0;; ++stopAt) {
    TempDir dir;
    makeTable(dir.file("T.DBF"));
    int steps = 0;
    std::string stoppedAt;
    okv::files::setReplaceStepHook([&](std::string_view step) {
      if (steps++ == stopAt) {
        stoppedAt = step;
        throw Stop();
      }
    });
    bool stopped = false;
    try {
      compact(dir.file("T.DBF"));
    } catch (const Stop&) {
      stopped = true;
    }
    okv::files::setReplaceStepHook(nullptr);
    EXPECT_EQ(pairState(dir.file("T.DBF")), "ok") << stoppedAt;
    EXPECT_FALSE(std::filesystem::exists(dir.file("T.DBF.cmj"))) << stoppedAt;
    if (!stopped) break;
  }
}

TEST(MemoCompaction, OpenSetsAsideAJournalItDidNotWrite) {
  TempDir dir;
  makeTable(dir.file("T.DBF"));
  std::filesystem::copy_file(dir.file("T.DBT"), dir.file("T.DBT.cmp"));
  okv::test::writeText(dir.file("T.DBF.cmj"), "T.DBT.cmp\t../T.DBT\nT.DBF.cmp\tT.DBF\nend\n");
  EXPECT_EQ(pairState(dir.file("T.DBF")), "ok");
  EXPECT_FALSE(std::filesystem::exists(dir.file("T.DBF.cmj")));
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    kept += entry.path().filename().string().rfind("T.DBF-COMPACT-REJECTED-", 0) == 0;
  EXPECT_EQ(kept, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "T.DBT"));
}

TEST(MemoCompaction, RefusesATableOpenedReadOnly) {
  TempDir dir;
  makeTable(dir.file("T.DBF"));
  TableOptions options = testing::fixedDateOptions();
  options.readOnly = true;
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(dir.file("T.DBF"), options, t), Status::ok);
  MemoCompaction compaction;
  EXPECT_EQ(compaction.prepare(*t), Status::readOnly);
  EXPECT_FALSE(compaction.needed());
}

}  // namespace
}  // namespace dbase
