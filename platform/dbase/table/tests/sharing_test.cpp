// Open modes between openers, and appends from several processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

struct Opener {
  ShareMode mode;
  bool readOnly;
};

// The refused cases depend on the first opener still holding the table, so first stays open until
// the second attempt has been judged.
TEST(Sharing, OpenModesBetweenOpeners) {
  const Opener none{ShareMode::denyNone, false}, denyWrite{ShareMode::denyWrite, false},
      denyAll{ShareMode::denyAll, false}, reader{ShareMode::denyNone, true},
      readerDenyWrite{ShareMode::denyWrite, true};
  struct Case {
    const char* name;
    Opener first, second;
    Status expected;
  };
  // A deny-write opener clashes with a holder that can write, in either order, but not with a
  // read-only one. Being read-only itself does not exempt it, as the sixth case shows. Deny-all
  // clashes even with a plain reader, whichever comes first.
  const Case cases[] = {
      {"two sharing writers", none, none, Status::ok},
      {"deny write while a writer has it", none, denyWrite, Status::locked},
      {"writer while deny write holds it", denyWrite, none, Status::locked},
      {"reader while deny write holds it", denyWrite, reader, Status::ok},
      {"deny write while only a reader has it", reader, denyWrite, Status::ok},
      {"reader denying writes while a writer has it", none, readerDenyWrite, Status::locked},
      {"anyone while deny all holds it", denyAll, reader, Status::locked},
      {"deny all while anyone has it", reader, denyAll, Status::locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.file("S.DBF");
    // The handle makeSample returns is dropped at the end of this statement, so it cannot clash
    // with the two openers below.
    ASSERT_TRUE(testing::makeSample(path, {}));
    auto options = [](const Opener& o) {
      TableOptions t = testing::fixedDateOptions();
      t.share = o.mode;
      t.readOnly = o.readOnly;
      // With no waiting allowed, a clash comes back as locked at once instead of holding up the
      // test.
      t.lockWait.maxMilliseconds = 0;
      return t;
    };
    std::unique_ptr<Table> first, second;
    ASSERT_EQ(Table::open(path, options(c.first), first), Status::ok);
    EXPECT_EQ(Table::open(path, options(c.second), second), c.expected);
    first.reset();
    second.reset();
    EXPECT_EQ(Table::open(path, options(c.second), second), Status::ok) << "closing frees the table";
  }
}

TEST(Sharing, TellsWhetherAnotherOpenerHoldsTheTable) {
  testing::TempDir dir;
  const std::string path = dir.file("S.DBF");
  ASSERT_TRUE(testing::makeSample(path, {}));
  EXPECT_FALSE(tableOpenedElsewhere(path));
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(path, testing::fixedDateOptions(), t), Status::ok);
  EXPECT_TRUE(tableOpenedElsewhere(path));
  // The table's own method leaves its own opening out, while the free function counts it even
  // though it belongs to this same process.
  EXPECT_FALSE(t->openedElsewhere());
  t.reset();
  EXPECT_FALSE(tableOpenedElsewhere(path));
  // A missing file gives true as well, so true alone is no proof of another opener.
  EXPECT_TRUE(tableOpenedElsewhere(dir.file("NONE.DBF"))) << "fails safe when it cannot look";
}

// Appends from one child process; exit status 0 when every append succeeded.
int appendInChild(const std::string& path, int child, int count) {
  TableOptions o = testing::fixedDateOptions();
  // Five processes compete for the table; the long wait keeps an ordinary clash from ending as a
  // failed append.
  o.lockWait.maxMilliseconds = 60000;
  std::unique_ptr<Table> t;
  if (Table::open(path, o, t) != Status::ok) return 2;
  for (int i = 0; i < count; ++i) {
    // Names run from P0-0 to P3-59 without repeats, and the memo repeats the name so that the
    // parent can match each record with its memo.
    const std::string name = "P" + std::to_string(child) + "-" + std::to_string(i);
    uint32_t recNo = 0;
    if (t->appendRecord(testing::makeRecord(*t, {name, "", "", "", "memo " + name}), recNo) != Status::ok) return 3;
  }
  return 0;
}

// Rewrites record 1 over and over while others append.
int rewriteInChild(const std::string& path, int count) {
  TableOptions o = testing::fixedDateOptions();
  o.lockWait.maxMilliseconds = 60000;
  std::unique_ptr<Table> t;
  if (Table::open(path, o, t) != Status::ok) return 2;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> rec;
    if (t->readRecord(1, rec) != Status::ok) return 3;
    // Only the deletion mark changes; the name and the memo pointer go back as they were read, so
    // record 1 must still pass the parent's checks as SEED.
    rec[0] = i % 2 ? '*' : ' ';
    if (t->writeRecord(1, rec) != Status::ok) return 4;
  }
  return 0;
}

TEST(Sharing, ConcurrentAppendersLoseNothing) {
  testing::TempDir dir;
  const std::string path = dir.file("APP.DBF");
  ASSERT_TRUE(testing::makeSample(path, {{"SEED", "", "", "", "memo SEED"}}));
  constexpr int kChildren = 4, kEach = 60;
  std::vector<pid_t> pids;
  for (int c = 0; c <= kChildren; ++c) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The last of the five children rewrites, 120 times; the others append 60 records each. _exit
    // keeps a child from running on into the test framework or destroying its copy of dir, while
    // its table is already closed because the helper has returned.
    if (pid == 0) _exit(c == kChildren ? rewriteInChild(path, 2 * kEach) : appendInChild(path, c, kEach));
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(path, testing::fixedDateOptions(), t), Status::ok);
  ASSERT_EQ(t->recordCount(), uint32_t(kChildren * kEach + 1));
  std::set<std::string> seen;
  std::vector<uint8_t> rec;
  for (uint32_t n = 1; n <= t->recordCount(); ++n) {
    ASSERT_EQ(t->readRecord(n, rec), Status::ok);
    std::string name(fieldBytes(rec, t->fields()[0]));
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    std::string memo;
    ASSERT_EQ(t->readMemo(rec, t->fields()[4], memo), Status::ok);
    EXPECT_EQ(memo, "memo " + name) << "memo blocks of concurrent writers overlap";
  }
  EXPECT_EQ(seen.size(), size_t(kChildren * kEach + 1));
  const FileFacts facts = t->facts();
  // expectedSize does not count the end mark, hence the one byte more.
  EXPECT_EQ(uint64_t(facts.fileSize), facts.expectedSize + 1);
  EXPECT_TRUE(facts.endMark);
}

}  // namespace
}  // namespace dbase
