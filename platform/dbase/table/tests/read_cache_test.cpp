// Reads through the kept blocks: the same bytes as the file, records that
// straddle blocks, a bound smaller than the file, this opener's writes seen
// at once, another opener's only after the run.
#include <gtest/gtest.h>

#include "table/field_value.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

// 3000 records of 22 bytes: 66 KB, so one record straddles the first block edge.
std::unique_ptr<Table> makeNumbered(const std::string& path, TableOptions options, uint32_t records) {
  std::unique_ptr<Table> t;
  if (Table::create(path, {{"CODE", 'C', 9, 0, 0}, {"N", 'N', 12, 0, 0}}, true, options, t) != Status::ok)
    return nullptr;
  for (uint32_t i = 1; i <= records; ++i) {
    std::vector<uint8_t> r = t->blankRecord();
    storeText(r, t->fields()[0], "K" + std::to_string(i));
    storeText(r, t->fields()[1], std::to_string(i * 7));
    uint32_t recNo = 0;
    if (t->appendRecord(r, recNo) != Status::ok) return nullptr;
  }
  return t;
}

std::string codeOf(Table& t, uint32_t recNo) {
  std::vector<uint8_t> r;
  if (t.readRecord(recNo, r) != Status::ok) return "<unreadable>";
  std::string code(r.begin() + 1, r.begin() + 10);
  return code.substr(0, code.find(' '));
}

TEST(ReadCache, ServesTheFileBytesInAnyOrderWithinItsBound) {
  testing::TempDir dir;
  const std::string path = dir.file("R.DBF");
  auto t = makeNumbered(path, testing::fixedDateOptions(), 3000);
  ASSERT_TRUE(t);
  for (const size_t bound : {size_t{1}, Table::kReadCacheBytes}) {  // one block, or the whole file
    SCOPED_TRACE(bound);
    t->setReadCache(true, bound);
    ASSERT_TRUE(t->readCacheOn());
    std::vector<uint8_t> cached, direct;
    for (uint32_t k = 0; k < 3000; ++k) {
      const uint32_t recNo = 1 + (k * 1237) % 3000;  // jumps across blocks
      ASSERT_EQ(t->readRecord(recNo, cached), Status::ok);
      t->setReadCache(false);
      ASSERT_EQ(t->readRecord(recNo, direct), Status::ok);
      t->setReadCache(true, bound);
      ASSERT_EQ(cached, direct) << "record " << recNo;
    }
    std::vector<uint8_t> r;
    EXPECT_EQ(t->readRecord(3001, r), Status::outOfRange);
    t->setReadCache(false);
  }
}

TEST(ReadCache, OwnWritesShowAtOnceOtherOpenersAfterTheRun) {
  testing::TempDir dir;
  const std::string path = dir.file("R.DBF");
  auto mine = makeNumbered(path, testing::fixedDateOptions(), 2000);
  ASSERT_TRUE(mine);
  std::unique_ptr<Table> other;
  ASSERT_EQ(Table::open(path, testing::fixedDateOptions(), other), Status::ok);

  mine->setReadCache(true);
  ASSERT_EQ(codeOf(*mine, 10), "K10");
  std::vector<uint8_t> r;
  ASSERT_EQ(mine->readRecord(10, r), Status::ok);
  storeText(r, mine->fields()[0], "MINE");
  ASSERT_EQ(mine->writeRecord(10, r), Status::ok);
  EXPECT_EQ(codeOf(*mine, 10), "MINE");
  uint32_t appended = 0;
  ASSERT_EQ(mine->appendRecord(r, appended), Status::ok);
  EXPECT_EQ(mine->recordCount(), 2001u);
  EXPECT_EQ(codeOf(*mine, appended), "MINE");
  EXPECT_TRUE(mine->readCacheOn()) << "a write keeps the optimisation on";

  ASSERT_EQ(other->readRecord(11, r), Status::ok);
  storeText(r, other->fields()[0], "OTHER");
  ASSERT_EQ(other->writeRecord(11, r), Status::ok);
  ASSERT_EQ(other->appendRecord(r, appended), Status::ok);
  EXPECT_EQ(codeOf(*mine, 11), "K11") << "the run reads what it started with";
  EXPECT_EQ(mine->recordCount(), 2001u);

  mine->setReadCache(false);
  EXPECT_EQ(codeOf(*mine, 11), "OTHER");
  EXPECT_EQ(mine->recordCount(), 2002u);
}

TEST(ReadCache, SoleWriterFlushesAreReadBack) {
  testing::TempDir dir;
  TableOptions options = testing::fixedDateOptions();
  options.share = ShareMode::denyAll;
  auto t = makeNumbered(dir.file("S.DBF"), options, 100);
  ASSERT_TRUE(t);
  t->setReadCache(true);
  ASSERT_EQ(codeOf(*t, 100), "K100");  // keeps the short last block
  std::vector<uint8_t> r;
  ASSERT_EQ(t->readRecord(1, r), Status::ok);
  uint32_t recNo = 0;
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(t->appendRecord(r, recNo), Status::ok);
  ASSERT_EQ(t->flush(), Status::ok);
  EXPECT_EQ(codeOf(*t, 5100), "K1");
  EXPECT_EQ(codeOf(*t, 101), "K1");
}

TEST(ReadCache, MemosReadInARunAndOwnNewMemosToo) {
  testing::TempDir dir;
  for (const ShareMode share : {ShareMode::denyNone, ShareMode::denyWrite}) {
    SCOPED_TRACE(static_cast<int>(share));
    TableOptions options = testing::fixedDateOptions();
    options.share = share;
    std::unique_ptr<Table> t;
    ASSERT_EQ(Table::create(dir.file("M.DBF"), testing::sampleFields(), true, options, t), Status::ok);
    std::vector<std::string> memos;
    for (int i = 0; i < 300; ++i) {
      memos.push_back(std::string(size_t(i * 37 % 1500), char('a' + i % 26)) + std::to_string(i));
      uint32_t recNo = 0;
      ASSERT_EQ(t->appendRecord(testing::makeRecord(*t, {"N", "1", "", "T", memos.back()}), recNo), Status::ok);
    }
    t->setReadCache(true, 1);  // one block: the run keeps moving its window
    const FieldDesc& notes = t->fields()[4];
    std::vector<uint8_t> r;
    std::string text;
    for (uint32_t recNo = 1; recNo <= 300; ++recNo) {
      ASSERT_EQ(t->readRecord(recNo, r), Status::ok);
      ASSERT_EQ(t->readMemo(r, notes, text), Status::ok);
      ASSERT_EQ(text, memos[recNo - 1]) << recNo;
    }
    uint32_t added = 0;
    ASSERT_EQ(t->appendRecord(testing::makeRecord(*t, {"N", "1", "", "T", "written in the run"}), added), Status::ok);
    ASSERT_EQ(t->readRecord(added, r), Status::ok);
    ASSERT_EQ(t->readMemo(r, notes, text), Status::ok);
    EXPECT_EQ(text, "written in the run");
    t->setReadCache(false);
  }
}

// Another opener rewrites a record during the run with a new memo, written
// after the run took the memo file's length: read from a block the run had
// not kept yet, the record points past that length, and its memo reads all
// the same.
TEST(ReadCache, AMemoWrittenElsewhereDuringTheRunReads) {
  testing::TempDir dir;
  std::unique_ptr<Table> reader, writer;
  ASSERT_EQ(Table::create(dir.file("M.DBF"), testing::sampleFields(), true, testing::fixedDateOptions(), reader),
            Status::ok);
  // 2500 records of 33 bytes: the last one lies in the file's second block.
  for (int i = 0; i < 2500; ++i) {
    uint32_t recNo = 0;
    ASSERT_EQ(reader->appendRecord(testing::makeRecord(*reader, {"N", "1", "", "T", "first " + std::to_string(i)}),
                                   recNo),
              Status::ok);
  }
  ASSERT_EQ(Table::open(dir.file("M.DBF"), testing::fixedDateOptions(), writer), Status::ok);
  reader->setReadCache(true);
  const FieldDesc& notes = reader->fields()[4];
  std::vector<uint8_t> r;
  std::string text;
  ASSERT_EQ(reader->readRecord(1, r), Status::ok);
  ASSERT_EQ(reader->readMemo(r, notes, text), Status::ok);
  EXPECT_EQ(text, "first 0");
  ASSERT_EQ(writer->writeRecord(2500, testing::makeRecord(*writer, {"N", "1", "", "T", "written meanwhile"})),
            Status::ok);
  ASSERT_EQ(reader->readRecord(2500, r), Status::ok);
  ASSERT_EQ(reader->readMemo(r, notes, text), Status::ok);
  EXPECT_EQ(text, "written meanwhile");
  reader->setReadCache(false);
}

}  // namespace
}  // namespace dbase
