// Damaged tables are normal input: each damage, made here from a good table,
// must give a status the caller can act on and leave the files' bytes as they were.
#include <gtest/gtest.h>

#include <optional>

#include "io/le_bytes.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

using Bytes = std::vector<uint8_t>;

// Both files of one sample table as bytes in memory, for a damage to change before they go back to
// disk. record() takes both lengths from the header bytes, so it must run before a damage alters
// those. n counts from 1: with 33-byte records (the deletion flag plus 32 bytes of fields), record
// 3 starts 66 bytes after the header.
struct Files {
  Bytes dbf;
  Bytes dbt;
  bool removeDbt = false;
  // Offsets of the sample layout: record n, field NAME(10) AGE(3) JOINED(8) ACTIVE(1) NOTES(10).
  size_t record(uint32_t n) const { return readLe16(&dbf[8]) + size_t(n - 1) * readLe16(&dbf[10]); }
  // Overwrites in place and never grows the file, so at plus the length of s must stay within dbf.
  void put(size_t at, std::string_view s) { std::copy(s.begin(), s.end(), dbf.begin() + long(at)); }
};

// One damage and what the calls must answer after it. The expectations past open go unused when no
// table comes back.
struct DamageCase {
  const char* name;
  void (*damage)(Files&);
  Status open = Status::ok;
  std::vector<Status> records;                     // read status of records 1, 2, ...
  std::vector<std::pair<uint32_t, Status>> memos;  // memo read status by record
  // 0-based and ascending. Compared for every case that opens, so an empty list demands that all
  // fields of record 1 are valid.
  std::vector<int> invalidFieldsOfRecord1;         // fields whose bytes are garbage
  // Also the status expected from checkWritable and from rewriting record 1.
  std::optional<Status> append;                    // a refused append; nullopt: not tried
};

const Status kOk = Status::ok;
const Status kUnreadable = Status::recordUnreadable;
const Status kMemoBad = Status::memoUnreadable;

// The sample has three records and an end mark. The 12 bytes cut off in the truncated case are
// that mark and the last 11 bytes of record 3, which leaves 22 of its 33.
const DamageCase kCases[] = {
    {"header count larger than the file",
     [](Files& f) { writeLe32(&f.dbf[4], 5); },
     kOk,
     {kOk, kOk, kOk, kUnreadable, kUnreadable},
     {},
     {},
     Status::damaged},
    {"header count far larger than the file",
     [](Files& f) { writeLe32(&f.dbf[4], 0xFFFFFFFFu); },
     kOk,
     {kOk, kOk, kOk, kUnreadable},
     {},
     {},
     Status::damaged},
    // Whole records past the count are what a writer that stopped leaves:
    // the next writer takes them in (recovery_test.cpp); reading leaves them be.
    {"header count smaller than the file",
     [](Files& f) { writeLe32(&f.dbf[4], 2); },
     kOk,
     {kOk, kOk, Status::outOfRange},
     {},
     {},
     std::nullopt},
    {"truncated last record",
     [](Files& f) { f.dbf.resize(f.dbf.size() - 12); },
     kOk,
     {kOk, kOk, kUnreadable},
     {},
     {},
     Status::damaged},
    {"missing end-of-file mark",
     [](Files& f) { f.dbf.pop_back(); },
     kOk,
     {kOk, kOk, kOk},
     {{1, kOk}},
     {},
     std::nullopt},
    {"garbage bytes in fields",
     [](Files& f) {
       // Past the flag byte, NAME takes offsets 1 to 10, so AGE starts at 11, JOINED at 14, ACTIVE
       // at 22 and NOTES at 23. Each text is exactly as long as its field, so the neighbours stay
       // valid and only fields 1, 2 and 3 are expected as invalid.
       const size_t r = f.record(1);
       f.put(r + 11, "a\x01#");
       f.put(r + 14, "2024ab99");
       f.put(r + 22, "Z");
     },
     kOk,
     {kOk, kOk, kOk},
     {},
     {1, 2, 3},
     std::nullopt},
    {"memo pointer beyond the memo file",
     [](Files& f) { f.put(f.record(1) + 23, "     99999"); },
     kOk,
     {kOk},
     {{1, kMemoBad}, {3, kOk}},
     {},
     std::nullopt},
    {"memo pointer of garbage",
     [](Files& f) { f.put(f.record(1) + 23, "   12ab\x02  "); },
     kOk,
     {kOk},
     {{1, kMemoBad}},
     {4},
     std::nullopt},
    {"memo pointer to the header block",
     [](Files& f) { f.put(f.record(1) + 23, "         0"); },
     kOk,
     {kOk},
     {{1, kOk}},
     {},
     std::nullopt},
    {"memo pointer into a free block",
     [](Files& f) {
       // Block 1 rewritten as a free run: next free run 9, one block long.
       writeLe32(&f.dbt[512], 9);
       writeLe32(&f.dbt[516], 1);
     },
     kOk,
     {kOk},
     {{1, kMemoBad}, {3, kOk}},
     {},
     std::nullopt},
    {"memo length past the end of the memo file",
     [](Files& f) { writeLe32(&f.dbt[512 + 4], 1u << 30); },
     kOk,
     {kOk},
     {{1, kMemoBad}},
     {},
     std::nullopt},
    {"memo file cut inside a memo",
     [](Files& f) { f.dbt.resize(f.dbt.size() - 700); },
     kOk,
     {kOk},
     {{1, kOk}, {3, kMemoBad}},
     {},
     std::nullopt},
    {"memo file missing",
     [](Files& f) { f.removeDbt = true; },
     kOk,
     {kOk},
     {{1, kMemoBad}, {2, kOk}},
     {},
     std::nullopt},
    {"memo file header with a bad block size",
     [](Files& f) { writeLe16(&f.dbt[20], 100); },
     kOk,
     {kOk},
     {{1, kMemoBad}},
     {},
     std::nullopt},
    {"zero record length", [](Files& f) { writeLe16(&f.dbf[10], 0); }, Status::badHeader, {}, {}, {}, std::nullopt},
    {"header length beyond the file",
     [](Files& f) { writeLe16(&f.dbf[8], 60000); },
     Status::badHeader,
     {},
     {},
     {},
     std::nullopt},
    {"file shorter than a header", [](Files& f) { f.dbf.resize(20); }, Status::badHeader, {}, {}, {}, std::nullopt},
};

// Each case starts from a fresh sample in its own folder, and the files are compared at the end
// with the damaged bytes, not the good ones. A failed ASSERT ends the whole loop, so later cases
// do not run; a failed EXPECT lets the case go on.
TEST(DamagedTables, EachDamageGivesItsStatusAndNoWrite) {
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string dbfPath = dir.file("T.DBF"), dbtPath = dir.file("T.DBT");
    ASSERT_TRUE(testing::makeSample(dbfPath, testing::sampleRows()));
    Files files{testing::readBytes(dbfPath), testing::readBytes(dbtPath)};
    c.damage(files);
    testing::writeBytes(dbfPath, files.dbf);
    if (files.removeDbt)
      std::filesystem::remove(dbtPath);
    else
      testing::writeBytes(dbtPath, files.dbt);

    {
      // The inner scope closes the table before the files are read again, so a write made on
      // closing would show too.
      std::unique_ptr<Table> t;
      ASSERT_EQ(Table::open(dbfPath, testing::fixedDateOptions(), t), c.open);
      if (t) {
        std::vector<uint8_t> rec;
        for (size_t i = 0; i < c.records.size(); ++i)
          EXPECT_EQ(t->readRecord(uint32_t(i + 1), rec), c.records[i]) << "record " << i + 1;
        for (const auto& [recNo, expected] : c.memos) {
          ASSERT_EQ(t->readRecord(recNo, rec), Status::ok);
          std::string memo;
          EXPECT_EQ(t->readMemo(rec, t->fields()[4], memo), expected) << "memo of record " << recNo;
        }
        // The loops above leave rec holding whichever record they read last, or nothing, so record
        // 1 is fetched again.
        t->readRecord(1, rec);
        std::vector<int> invalid;
        for (size_t i = 0; i < t->fields().size(); ++i)
          if (!storedValueValid(t->fields()[i], fieldBytes(rec, t->fields()[i]))) invalid.push_back(int(i));
        EXPECT_EQ(invalid, c.invalidFieldsOfRecord1);
        // Even rewriting record 1, which is intact in these cases, must be refused while the
        // file's length and count disagree.
        if (c.append) {
          uint32_t recNo = 0;
          EXPECT_EQ(t->checkWritable(), *c.append);
          EXPECT_EQ(t->appendRecord(t->blankRecord(), recNo), *c.append);
          EXPECT_EQ(t->writeRecord(1, t->blankRecord()), *c.append);
        }
      }
    }
    EXPECT_EQ(testing::readBytes(dbfPath), files.dbf) << "the table file was written";
    if (!files.removeDbt) {
      EXPECT_EQ(testing::readBytes(dbtPath), files.dbt) << "the memo file was written";
    }
  }
}

// A memo file cut short (its header's next free block lies past the end)
// takes no new memos: growing it again would make a cut-off memo look whole.
TEST(DamagedTables, NoMemoWrittenIntoAMemoFileCutShort) {
  testing::TempDir dir;
  const std::string dbt = dir.file("T.DBT");
  ASSERT_TRUE(testing::makeSample(dir.file("T.DBF"), testing::sampleRows()));
  auto bytes = testing::readBytes(dbt);
  // The cut reaches into record 3's memo; the cases above show record 1's memo surviving the same
  // 700 bytes.
  bytes.resize(bytes.size() - 700);
  testing::writeBytes(dbt, bytes);
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(dir.file("T.DBF"), testing::fixedDateOptions(), t), Status::ok);
  uint32_t block = 0;
  EXPECT_EQ(t->writeMemo(std::string(2000, 'n'), block), Status::damaged);
  // The refusal must come before anything is stored, and record 3's memo must still read as cut
  // off afterwards.
  EXPECT_EQ(testing::readBytes(dbt), bytes);
  std::vector<uint8_t> rec;
  ASSERT_EQ(t->readRecord(3, rec), Status::ok);
  std::string memo;
  EXPECT_EQ(t->readMemo(rec, t->fields()[4], memo), Status::memoUnreadable);
}

TEST(DamagedTables, MissingEndMarkIsRestoredByTheNextAppend) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::makeSample(dir.file("T.DBF"), testing::sampleRows()));
  auto bytes = testing::readBytes(dir.file("T.DBF"));
  bytes.pop_back();
  testing::writeBytes(dir.file("T.DBF"), bytes);
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(dir.file("T.DBF"), testing::fixedDateOptions(), t), Status::ok);
  uint32_t recNo = 0;
  ASSERT_EQ(t->appendRecord(t->blankRecord(), recNo), Status::ok);
  // The sample's three records are followed directly by the new one.
  EXPECT_EQ(recNo, 4u);
  const FileFacts facts = t->facts();
  EXPECT_TRUE(facts.endMark);
  // expectedSize leaves the mark out: it is the header plus 4 records of 33 bytes. Exactly one
  // byte more means the append left neither a gap nor leftover bytes.
  EXPECT_EQ(uint64_t(facts.fileSize), facts.expectedSize + 1);
}

}  // namespace
}  // namespace dbase
