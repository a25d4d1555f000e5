// A writer of a shared table stopped at each write of an append – killed
// there, or held there while other processes work – and what the others
// see: never a false alarm while it is held, and once it is gone, a table
// and index that the next writer puts right without any tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "index/production_index.h"
#include "io/engine_log.h"
#include "io/fault_file_system.h"
#include "mdx/mdx.h"
#include "table/field_value.h"
#include "table/table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

constexpr int kSeedRows = 20;

TableOptions sharedOptions(bool readOnly = false) {
  TableOptions o;
  o.readOnly = readOnly;
  o.lockWait.maxMilliseconds = 10000;
  return o;
}

struct Opened {
  std::unique_ptr<Table> table;
  std::unique_ptr<ProductionIndex> index;
  Status status = Status::ok;
};

Opened openShared(const std::string& path, bool readOnly = false) {
  Opened o;
  o.status = Table::open(path, sharedOptions(readOnly), o.table);
  if (o.status == Status::ok) o.status = ProductionIndex::open(*o.table, o.index);
  return o;
}

Status appendRow(Table& t, const std::string& id, int n) {
  std::vector<uint8_t> r = t.blankRecord();
  uint32_t block = 0;
  if (Status s = t.writeMemo("memo of " + id, block); s != Status::ok) return s;
  storeText(r, t.fields()[0], id);
  storeText(r, t.fields()[1], std::to_string(n));
  storeText(r, t.fields()[2], formatMemoPointer(block));
  uint32_t recNo = 0;
  return t.appendRecord(r, recNo);
}

// A table with a memo and three tags (one unique, one with a FOR clause),
// holding kSeedRows records.
std::string makeSeedTable(testing::TempDir& dir) {
  const std::string path = dir.file("T.DBF");
  std::unique_ptr<Table> t;
  EXPECT_EQ(Table::create(path, {{"ID", 'C', 10, 0, 0}, {"N", 'N', 6, 0, 0}, {"NOTE", 'M', 10, 0, 0}}, true,
                          sharedOptions(), t),
            Status::ok);
  std::unique_ptr<ProductionIndex> index;
  EXPECT_EQ(ProductionIndex::create(*t,
                                    {{"UID", "ID", "", true, false},
                                     {"NUM", "STR(N,6)", "", false, false},
                                     {"LIVE", "ID", ".NOT. DELETED()", false, false}},
                                    index),
            Status::ok);
  for (int i = 0; i < kSeedRows; ++i) EXPECT_EQ(appendRow(*t, "S" + std::to_string(i), i), Status::ok);
  return path;
}

// The IDs of the records, in record order.
std::vector<std::string> idsOf(Table& t) {
  std::vector<std::string> ids;
  std::vector<uint8_t> rec;
  for (uint32_t n = 1; n <= t.recordCount(); ++n) {
    if (t.readRecord(n, rec) != Status::ok) return {"unreadable record " + std::to_string(n)};
    std::string id(fieldBytes(rec, t.fields()[0]));
    id.erase(id.find_last_not_of(' ') + 1);
    std::string memo;
    if (t.readMemo(rec, t.fields()[2], memo) != Status::ok || memo != "memo of " + id) id += " (memo lost)";
    ids.push_back(id);
  }
  return ids;
}

// Everything that must hold of a shared table between changes.
void expectSound(const std::string& path) {
  Opened o = openShared(path, true);
  ASSERT_EQ(o.status, Status::ok);
  for (const IndexProblem& p : o.index->verify()) ADD_FAILURE() << p.tag << ": " << p.text;
  const FileFacts f = o.table->facts();
  EXPECT_EQ(f.recordsInFile, f.count);
  EXPECT_FALSE(f.partialRecord);
  EXPECT_TRUE(f.endMark);
}

// The number of write-type calls one append with a memo makes.
uint64_t writeCallsOfOneAppend(const std::string& seed) {
  testing::TempDir dir;
  const std::string path = dir.file("T.DBF");
  for (const char* ext : {".DBF", ".DBT", ".MDX"})
    std::filesystem::copy_file(seed.substr(0, seed.size() - 4) + ext, path.substr(0, path.size() - 4) + ext);
  Opened o = openShared(path);
  io::FaultFileSystem counting;
  io::ScopedFileSystem installed(counting);
  EXPECT_EQ(appendRow(*o.table, "DRY", 1), Status::ok);
  return counting.writeCalls();
}

class StoppedWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_ = makeSeedTable(seedDir_);
    calls_ = writeCallsOfOneAppend(seed_);
    ASSERT_GE(calls_, 5u) << "memo, index mark, record, count and index pages at least";
  }
  // A fresh copy of the seed table for one case.
  std::string freshCopy(testing::TempDir& dir) {
    const std::string path = dir.file("T.DBF");
    for (const char* ext : {".DBF", ".DBT", ".MDX"})
      std::filesystem::copy_file(seed_.substr(0, seed_.size() - 4) + ext, path.substr(0, path.size() - 4) + ext);
    return path;
  }
  testing::TempDir seedDir_;
  std::string seed_;
  uint64_t calls_ = 0;
};

TEST_F(StoppedWriter, KilledAtAnyWriteOfAnAppendTheNextWriterPutsItRight) {
  for (uint64_t k = 1; k <= calls_; ++k) {
    SCOPED_TRACE("killed before write call " + std::to_string(k) + " of " + std::to_string(calls_));
    testing::TempDir dir;
    const std::string path = freshCopy(dir);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Opened o = openShared(path);
      if (o.status != Status::ok) _exit(2);
      io::FaultFileSystem stopping;
      stopping.beforeWriteCall([k](uint64_t call) {
        if (call == k) raise(SIGKILL);
      });
      io::ScopedFileSystem installed(stopping);
      _exit(appendRow(*o.table, "KILLED", 999) == Status::ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not stopped; status " << status;

    std::string logged;
    const io::LogSink old = io::setLogSink([&](std::string_view line) { logged += std::string(line) + "\n"; });
    {
      Opened o = openShared(path);
      ASSERT_EQ(o.status, Status::ok) << logged;
      EXPECT_EQ(appendRow(*o.table, "AFTER", 1000), Status::ok) << logged;
    }
    io::setLogSink(old);
    expectSound(path);

    Opened o = openShared(path, true);
    ASSERT_EQ(o.status, Status::ok);
    const std::vector<std::string> ids = idsOf(*o.table);
    std::vector<std::string> expected;
    for (int i = 0; i < kSeedRows; ++i) expected.push_back("S" + std::to_string(i));
    // The killed append never said it succeeded: it may be there (all of it)
    // or not, but never in part.
    if (ids.size() == size_t(kSeedRows) + 2) expected.push_back("KILLED");
    expected.push_back("AFTER");
    EXPECT_EQ(ids, expected) << logged;
  }
}

TEST_F(StoppedWriter, WhileOneIsHeldInItsAppendOthersWaitAndSeeNoDamage) {
  for (uint64_t k = 1; k <= calls_; ++k) {
    SCOPED_TRACE("held before write call " + std::to_string(k) + " of " + std::to_string(calls_));
    testing::TempDir dir;
    const std::string path = freshCopy(dir);
    int held[2], goOn[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(goOn), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Opened o = openShared(path);
      if (o.status != Status::ok) _exit(2);
      io::FaultFileSystem holding;
      holding.beforeWriteCall([&](uint64_t call) {
        if (call != k) return;
        char c = 'h';
        (void)!write(held[1], &c, 1);
        (void)!read(goOn[0], &c, 1);
      });
      io::ScopedFileSystem installed(holding);
      _exit(appendRow(*o.table, "HELD", 999) == Status::ok ? 0 : 3);
    }
    char c = 0;
    ASSERT_EQ(read(held[0], &c, 1), 1);
    // Let the held writer go on a little later: whatever waits for it
    // meanwhile must then succeed, not report what it saw half done.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      char go = 'g';
      (void)!write(goOn[1], &go, 1);
    });
    {
      Opened reader = openShared(path, true);
      EXPECT_EQ(reader.status, Status::ok);
      if (reader.status == Status::ok) {
        const FileFacts f = reader.table->facts();
        EXPECT_EQ(f.recordsInFile, f.count) << "records past the count of an append under way";
        for (const IndexProblem& p : reader.index->verify()) ADD_FAILURE() << p.tag << ": " << p.text;
      }
      Opened other = openShared(path);
      EXPECT_EQ(other.status, Status::ok);
      if (other.status == Status::ok) {
        EXPECT_EQ(appendRow(*other.table, "OTHER", 1000), Status::ok);
      }
    }
    release.join();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the held writer's append failed: " << status;
    for (int fd : {held[0], held[1], goOn[0], goOn[1]}) close(fd);
    expectSound(path);
    Opened o = openShared(path, true);
    ASSERT_EQ(o.status, Status::ok);
    const std::vector<std::string> ids = idsOf(*o.table);
    const std::set<std::string> added(ids.begin() + kSeedRows, ids.end());
    EXPECT_EQ(added, (std::set<std::string>{"HELD", "OTHER"}));
  }
}

// An opener that read the update mark while another process was in the
// middle of an update follows the file once that process clears it; a mark
// the opener set itself (a change it could not undo) it keeps.
TEST(UpdateMark, AReReadFollowsTheFileButKeepsAMarkSetHere) {
  testing::TempDir dir;
  const std::string path = makeSeedTable(dir);
  const std::string mdxPath = path.substr(0, path.size() - 4) + ".MDX";
  std::unique_ptr<mdx::MdxFile> writer, watcher;
  ASSERT_EQ(mdx::MdxFile::open(mdxPath, mdx::OpenMode::ReadWrite, writer), Status::ok);
  ASSERT_EQ(writer->beginUpdate(), Status::ok);
  ASSERT_EQ(mdx::MdxFile::open(mdxPath, mdx::OpenMode::ReadWrite, watcher), Status::ok);
  EXPECT_TRUE(watcher->needsRebuild()) << "the mark is on the disk";
  ASSERT_EQ(writer->flush(), Status::ok);  // the update is done: the mark goes
  ASSERT_EQ(watcher->discardChanges(), Status::ok);
  EXPECT_FALSE(watcher->needsRebuild()) << "a mark seen once is not kept against the file";

  ASSERT_EQ(watcher->markNeedsRebuild(), Status::ok);
  ASSERT_EQ(watcher->discardChanges(), Status::ok);
  EXPECT_TRUE(watcher->needsRebuild()) << "a mark set here stays until a rebuild";
}

}  // namespace
}  // namespace dbase
