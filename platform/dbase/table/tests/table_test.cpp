/*
 * Exercises a table through its public calls and then checks the result twice: through the table
 * and, in several tests, in the raw bytes of the record and memo files. Records travel as byte
 * vectors whose first byte is the deletion mark, and a memo column holds only a pointer, so memo
 * text takes a readRecord followed by a readMemo on the same bytes. Tests that care about what
 * reached the disk close the table before opening it again. A recording index maintainer shows the
 * order in which changes are announced, refused and applied.
 */
#include "table/table.h"

#include <gtest/gtest.h>

#include "io/le_bytes.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

using testing::TempDir;

// Gives the column as stored, padding included, which is why expected values below carry their
// trailing blanks.
std::string text(const std::vector<uint8_t>& record, const FieldDesc& f) {
  return std::string(fieldBytes(record, f));
}

TEST(Table, CreateAppendAndReadBack) {
  TempDir dir;
  auto t = testing::makeSample(dir.file("T.DBF"), testing::sampleRows());
  ASSERT_TRUE(t);
  // Closing first makes the values below come from the files and not from anything the writing
  // table still held.
  t.reset();

  std::unique_ptr<Table> r;
  ASSERT_EQ(Table::open(dir.file("T.DBF"), testing::fixedDateOptions(), r), Status::ok);
  EXPECT_EQ(r->header().version, 0x8B);
  ASSERT_EQ(r->recordCount(), 3u);
  std::vector<uint8_t> rec;
  ASSERT_EQ(r->readRecord(3, rec), Status::ok);
  EXPECT_EQ(rec[0], ' ');
  // The accented letter is one stored byte, so two bytes and eight blanks fill the 10-byte column;
  // as UTF-8 it would take two.
  EXPECT_EQ(text(rec, r->fields()[0]), "C\xE9        ");
  EXPECT_EQ(text(rec, r->fields()[1]), "120");
  std::string memo;
  ASSERT_EQ(r->readMemo(rec, r->fields()[4], memo), Status::ok);
  EXPECT_EQ(memo, testing::sampleRows()[2][4]);
  ASSERT_EQ(r->readRecord(2, rec), Status::ok);
  EXPECT_EQ(text(rec, r->fields()[4]), "          ") << "an empty memo has no block";
  ASSERT_EQ(r->readMemo(rec, r->fields()[4], memo), Status::ok);
  EXPECT_EQ(memo, "");
}

// The table is still open when its files are read, so count, date, end mark and memo header must
// be right before any close.
TEST(Table, HeaderKeptInStep) {
  TempDir dir;
  auto t = testing::makeSample(dir.file("T.DBF"), testing::sampleRows());
  ASSERT_TRUE(t);
  const auto bytes = testing::readBytes(dir.file("T.DBF"));
  EXPECT_EQ(readLe32(&bytes[4]), 3u);
  // The date of last change is stored as year less 1900, month and day: 124, 3, 15 is 15 March
  // 2024, the date the fixed options supply.
  EXPECT_EQ(bytes[1], 124);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 15);
  EXPECT_EQ(bytes.size(), size_t(t->header().headerLength) + 3u * t->recordLength() + 1);
  EXPECT_EQ(bytes.back(), kEofMark);
  const auto dbt = testing::readBytes(dir.file("T.DBT"));
  EXPECT_EQ(dbt.size() % 512, 0u);
  // Blocks are 512 bytes and numbered from 0, so the number of blocks in the file is also the
  // number of the next free one.
  EXPECT_EQ(readLe32(&dbt[0]), dbt.size() / 512) << "next free block follows the last memo";
}

TEST(Table, TableWithoutMemoHasNoMemoFile) {
  TempDir dir;
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::create(dir.file("P.dbf"), {{"A", 'C', 5, 0, 0}}, false, testing::fixedDateOptions(), t), Status::ok);
  EXPECT_EQ(t->header().version, 0x03);
  EXPECT_FALSE(std::filesystem::exists(dir.file("P.dbt")));
  std::unique_ptr<Table> again;
  // With false as the third argument, create refuses a path that is already there instead of
  // replacing the table.
  EXPECT_EQ(Table::create(dir.file("P.dbf"), {{"A", 'C', 5, 0, 0}}, false, testing::fixedDateOptions(), again),
            Status::exists);
}

TEST(Table, RewriteDeleteRecallAndNewMemoBlocks) {
  TempDir dir;
  auto t = testing::makeSample(dir.file("T.DBF"), testing::sampleRows());
  ASSERT_TRUE(t);
  std::vector<uint8_t> rec;
  ASSERT_EQ(t->readRecord(1, rec), Status::ok);
  // The memo column's text is the block pointer, kept here to compare with the one the rewrite
  // stores.
  const std::string oldPointer = text(rec, t->fields()[4]);
  auto changed = testing::makeRecord(*t, {"Annie", " 35", "20200131", "T", "Second memo"});
  ASSERT_EQ(t->writeRecord(1, changed), Status::ok);
  ASSERT_EQ(t->setDeleted(1, true), Status::ok);
  ASSERT_EQ(t->readRecord(1, rec), Status::ok);
  EXPECT_EQ(rec[0], '*');
  EXPECT_EQ(text(rec, t->fields()[0]), "Annie     ");
  EXPECT_NE(text(rec, t->fields()[4]), oldPointer) << "a changed memo never reuses its old blocks";
  std::string memo;
  ASSERT_EQ(t->readMemo(rec, t->fields()[4], memo), Status::ok);
  EXPECT_EQ(memo, "Second memo");
  ASSERT_EQ(t->setDeleted(1, false), Status::ok);
  ASSERT_EQ(t->readRecord(1, rec), Status::ok);
  EXPECT_EQ(rec[0], ' ');
  EXPECT_EQ(t->recordCount(), 3u);
  // A rewrite cannot extend the table: with 3 records, number 4 is out of range and only
  // appendRecord could create it.
  EXPECT_EQ(t->writeRecord(4, changed), Status::outOfRange);
}

// Records what the table tells its index, and refuses keys it is told to.
class RecordingMaintainer : public IndexMaintainer {
 public:
  std::vector<std::string> log;
  // A name beginning with this text is refused; while it is empty, nothing is.
  std::string refuseName;
  // The name is taken from bytes 1 to 10, after the deletion mark, so the change must carry at
  // least 11 bytes. A refusal returns before logging, so the log holds only the checks that
  // passed.
  Status check(const RecordChange& c) override {
    const std::string name(reinterpret_cast<const char*>(c.after.data()) + 1, 10);
    if (!refuseName.empty() && name.rfind(refuseName, 0) == 0) return Status::duplicateKey;
    log.push_back("check " + describe(c));
    return Status::ok;
  }
  Status apply(const RecordChange& c) override {
    log.push_back("apply " + describe(c));
    return Status::ok;
  }
  // The suffix appears only when the table could not be left as it was, so a plain abandon line
  // also proves that tableUnchanged was true.
  void abandon(const RecordChange& c, bool tableUnchanged) override {
    log.push_back("abandon " + describe(c) + (tableUnchanged ? "" : " table changed"));
  }

 private:
  // The change kind serves as an index into kinds, so the names must stay in the order of the
  // enum's values: append 0, rewrite 1, mark 2.
  static std::string describe(const RecordChange& c) {
    const char* kinds[] = {"append", "rewrite", "mark"};
    return std::string(kinds[int(c.kind)]) + " " + std::to_string(c.recNo) +
           " before=" + std::to_string(c.before.size()) + " after=" + std::to_string(c.after.size());
  }
};

TEST(Table, IndexMaintainersSeeEveryChangeAndCanRefuse) {
  TempDir dir;
  auto t = testing::makeSample(dir.file("T.DBF"), {});
  ASSERT_TRUE(t);
  RecordingMaintainer first, second;
  t->addIndexMaintainer(&first);
  t->addIndexMaintainer(&second);
  uint32_t recNo = 0;
  ASSERT_EQ(t->appendRecord(testing::makeRecord(*t, {"Ann"}), recNo), Status::ok);
  ASSERT_EQ(t->writeRecord(1, testing::makeRecord(*t, {"Anne"})), Status::ok);
  ASSERT_EQ(t->setDeleted(1, true), Status::ok);
  // Each change is checked before it is applied. An append has no earlier record, hence before=0,
  // while a mark passes the whole 33 bytes both times although one byte differs.
  const std::vector<std::string> expected = {"check append 1 before=0 after=33",   "apply append 1 before=0 after=33",
                                             "check rewrite 1 before=33 after=33", "apply rewrite 1 before=33 after=33",
                                             "check mark 1 before=33 after=33",    "apply mark 1 before=33 after=33"};
  EXPECT_EQ(first.log, expected);

  const auto before = testing::readBytes(dir.file("T.DBF"));
  second.refuseName = "Dup";
  first.log.clear();
  EXPECT_EQ(t->appendRecord(testing::makeRecord(*t, {"Dup"}), recNo), Status::duplicateKey);
  EXPECT_EQ(t->writeRecord(1, testing::makeRecord(*t, {"Dup"})), Status::duplicateKey);
  EXPECT_EQ(testing::readBytes(dir.file("T.DBF")), before) << "a refused change leaves the table unchanged";
  // The first maintainer had agreed before the second refused, so it must be told to abandon and
  // must see no apply. An index that prepared something in check can drop it there.
  EXPECT_EQ(first.log,
            (std::vector<std::string>{"check append 2 before=0 after=33", "abandon append 2 before=0 after=33",
                                      "check rewrite 1 before=33 after=33", "abandon rewrite 1 before=33 after=33"}));
  t->removeIndexMaintainer(&second);
  EXPECT_EQ(t->appendRecord(testing::makeRecord(*t, {"Dup"}), recNo), Status::ok);
  // The refused append was announced as record 2 but did not use the number up.
  EXPECT_EQ(recNo, 2u);
}

TEST(Table, CompanionFilesFoundIgnoringCase) {
  TempDir dir;
  ASSERT_TRUE(testing::makeSample(dir.file("MIX.DBF"), testing::sampleRows()));
  std::filesystem::rename(dir.file("MIX.DBT"), dir.file("mix.dbt"));
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(dir.file("MIX.DBF"), testing::fixedDateOptions(), t), Status::ok);
  // The memo file's state is reported apart from the result of open, so it is checked separately
  // before a memo is read.
  EXPECT_EQ(t->memoStatus(), Status::ok);
  std::vector<uint8_t> rec;
  ASSERT_EQ(t->readRecord(1, rec), Status::ok);
  std::string memo;
  EXPECT_EQ(t->readMemo(rec, t->fields()[4], memo), Status::ok);
  EXPECT_EQ(memo, "First memo");
}

}  // namespace
}  // namespace dbase

namespace dbase {
namespace {

TEST(Table, OtherTypesCarriedByteForByte) {
  testing::TempDir dir;
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::create(dir.file("RAW.DBF"), {{"ID", 'I', 4, 0, 0}, {"RAW", 'B', 8, 0, 0}, {"STAMP", 'T', 8, 0, 0}},
                          false, testing::fixedDateOptions(), t),
            Status::ok);
  EXPECT_EQ(t->header().version, 0x03) << "an 8-byte B field is not a memo";
  std::vector<uint8_t> rec(t->recordLength());
  // Gives the 20 data bytes varied values, many of them no readable text: byte 1 is 37 + 26 = 63,
  // and byte 7 is 285, which wraps to 29.
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 37 + 0x1A);
  // The first byte is the deletion mark, not data, so the pattern must not stay there.
  rec[0] = ' ';
  uint32_t recNo = 0;
  ASSERT_EQ(t->appendRecord(rec, recNo), Status::ok);
  t.reset();
  ASSERT_EQ(Table::open(dir.file("RAW.DBF"), testing::fixedDateOptions(), t), Status::ok);
  std::vector<uint8_t> back;
  ASSERT_EQ(t->readRecord(1, back), Status::ok);
  EXPECT_EQ(back, rec);
  for (const auto& f : t->fields()) EXPECT_TRUE(storedValueValid(f, fieldBytes(back, f))) << f.name;
}

}  // namespace
}  // namespace dbase

namespace dbase {
namespace {

// A deny-write opener buffers appends and memos: it must read them back at
// once, and the files must be whole (count, end mark, next-free block) after
// close, including records flushed early because the buffer filled.
TEST(Table, SoleWriterBuffersAndFlushes) {
  testing::TempDir dir;
  TableOptions options = testing::fixedDateOptions();
  options.share = ShareMode::denyWrite;
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::create(dir.file("S.DBF"), testing::sampleFields(), false, options, t), Status::ok);
  // With 33-byte records this is 307200 / 33 = 9309 records.
  const uint32_t total = 300u * 1024 / t->recordLength();  // past one buffer
  for (uint32_t i = 1; i <= total; ++i) {
    // Records 1, 1001 and so on up to 9001 get a memo, ten in all, so memo writes fall between
    // long runs of plain appends.
    const std::string memo = i % 1000 == 1 ? "memo " + std::to_string(i) : "";
    auto rec = testing::makeRecord(*t, {"N" + std::to_string(i), "1", "20240101", "T", memo});
    uint32_t recNo = 0;
    ASSERT_EQ(t->appendRecord(rec, recNo), Status::ok);
    ASSERT_EQ(recNo, i);
  }
  EXPECT_EQ(t->recordCount(), total);
  std::vector<uint8_t> rec;
  ASSERT_EQ(t->readRecord(total, rec), Status::ok);
  const std::string lastName = "N" + std::to_string(total);
  EXPECT_EQ(std::string(fieldBytes(rec, t->fields()[0])), lastName + std::string(10 - lastName.size(), ' '));
  // Picks the last record with a memo: 9309 - 309 + 1 = 9001. This needs a total that is no
  // multiple of 1000, or the number would lie one past the end.
  ASSERT_EQ(t->readRecord(total - total % 1000 + 1, rec), Status::ok);
  std::string memo;
  ASSERT_EQ(t->readMemo(rec, t->fields()[4], memo), Status::ok);
  EXPECT_EQ(memo, "memo " + std::to_string(total - total % 1000 + 1));
  // Marks the last record while the table is still open, so the change has to survive the close
  // along with the appends.
  ASSERT_EQ(t->setDeleted(total, true), Status::ok);
  t.reset();

  const auto bytes = testing::readBytes(dir.file("S.DBF"));
  std::unique_ptr<Table> r;
  ASSERT_EQ(Table::open(dir.file("S.DBF"), testing::fixedDateOptions(), r), Status::ok);
  EXPECT_EQ(readLe32(&bytes[4]), total);
  EXPECT_EQ(bytes.size(), size_t(r->header().headerLength) + size_t(total) * r->recordLength() + 1);
  EXPECT_EQ(bytes.back(), kEofMark);
  ASSERT_EQ(r->readRecord(total, rec), Status::ok);
  EXPECT_EQ(rec[0], '*');
  const auto dbt = testing::readBytes(dir.file("S.DBT"));
  EXPECT_EQ(readLe32(&dbt[0]), dbt.size() / 512);
  ASSERT_EQ(r->readRecord(total - total % 1000 + 1, rec), Status::ok);
  ASSERT_EQ(r->readMemo(rec, r->fields()[4], memo), Status::ok);
  EXPECT_EQ(memo, "memo " + std::to_string(total - total % 1000 + 1));
}

}  // namespace
}  // namespace dbase
