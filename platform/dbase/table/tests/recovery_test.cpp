// What a writer that stopped half way leaves at the end of a table, and how
// the next writer on the shared path puts it right without any tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/engine_log.h"
#include "io/fault_file_system.h"
#include "io/le_bytes.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

using Bytes = std::vector<uint8_t>;

size_t headerLength(const Bytes& dbf) { return readLe16(&dbf[8]); }
size_t recordLength(const Bytes& dbf) { return readLe16(&dbf[10]); }

// Collects the engine's log lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    old_ = io::setLogSink([this](std::string_view line) { text_ += std::string(line) + "\n"; });
  }
  ~LogCapture() { io::setLogSink(std::move(old_)); }
  const std::string& text() const { return text_; }

 private:
  io::LogSink old_;
  std::string text_;
};

struct TailCase {
  const char* name;
  void (*leave)(Bytes& dbf);  // turns the sample's 3 records into what a stopped writer left
  uint32_t countAfter;        // the records the table holds once put right
  const char* logged;         // what the engine's log says of it ("" for nothing)
};

const TailCase kTails[] = {
    {"a record written, the count not raised", [](Bytes& f) { writeLe32(&f[4], 2); }, 3, "took in 1 record"},
    {"two records written, the count not raised", [](Bytes& f) { writeLe32(&f[4], 1); }, 3, "took in 2 record"},
    {"a record cut off half way after the last one counted",
     [](Bytes& f) {
       f.pop_back();  // the end mark
       f.insert(f.end(), recordLength(f) / 2, 'x');
       f[f.size() - recordLength(f) / 2] = ' ';
     },
     3, "cut off"},
    {"a stray byte where the end mark belongs", [](Bytes& f) { f.back() = ' '; }, 3, ""},
    {"bytes past the count that start like no record",
     [](Bytes& f) {
       writeLe32(&f[4], 2);
       f[headerLength(f) + 2 * recordLength(f)] = 0;
     },
     2, "cut off"},
};

TEST(StoppedWriter, TheNextWriterPutsTheTailRight) {
  enum class Next { append, rewrite };
  for (const Next next : {Next::append, Next::rewrite}) {
    for (const TailCase& c : kTails) {
      SCOPED_TRACE(std::string(c.name) + (next == Next::append ? ", then an append" : ", then a rewrite"));
      testing::TempDir dir;
      const std::string path = dir.file("T.DBF");
      ASSERT_TRUE(testing::makeSample(path, testing::sampleRows()));
      const Bytes original = testing::readBytes(path);
      Bytes left = original;
      c.leave(left);
      ASSERT_TRUE(testing::writeBytes(path, left));

      LogCapture log;
      std::unique_ptr<Table> t;
      ASSERT_EQ(Table::open(path, testing::fixedDateOptions(), t), Status::ok);
      uint32_t expectedCount = c.countAfter;
      if (next == Next::append) {
        uint32_t recNo = 0;
        ASSERT_EQ(t->appendRecord(testing::makeRecord(*t, {"New"}), recNo), Status::ok);
        EXPECT_EQ(recNo, c.countAfter + 1);
        expectedCount = recNo;
      } else {
        ASSERT_EQ(t->writeRecord(1, testing::makeRecord(*t, {"Changed"})), Status::ok);
      }
      const FileFacts f = t->facts();
      EXPECT_EQ(f.count, expectedCount);
      EXPECT_EQ(f.recordsInFile, expectedCount);
      EXPECT_FALSE(f.partialRecord);
      EXPECT_TRUE(f.endMark);
      // What was there before the writer stopped is there still.
      std::vector<uint8_t> rec;
      const size_t length = recordLength(original);
      for (uint32_t n = 2; n <= c.countAfter; ++n) {
        ASSERT_EQ(t->readRecord(n, rec), Status::ok);
        EXPECT_EQ(rec, Bytes(original.begin() + long(headerLength(original) + (n - 1) * length),
                             original.begin() + long(headerLength(original) + n * length)))
            << "record " << n;
      }
      if (*c.logged) {
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
      }
    }
  }
}

TEST(StoppedWriter, ACountLargerThanTheFileStaysForTheRepair) {
  testing::TempDir dir;
  const std::string path = dir.file("T.DBF");
  ASSERT_TRUE(testing::makeSample(path, testing::sampleRows()));
  Bytes dbf = testing::readBytes(path);
  writeLe32(&dbf[4], 4);
  ASSERT_TRUE(testing::writeBytes(path, dbf));
  std::unique_ptr<Table> t;
  ASSERT_EQ(Table::open(path, testing::fixedDateOptions(), t), Status::ok);
  uint32_t recNo = 0;
  EXPECT_EQ(t->appendRecord(t->blankRecord(), recNo), Status::damaged);
  EXPECT_EQ(t->writeRecord(1, t->blankRecord()), Status::damaged);
  t.reset();
  EXPECT_EQ(testing::readBytes(path), dbf) << "a record nobody can read back is no one's to guess";
}

// The undo of an append whose write failed puts back the end-of-file mark
// the record took the place of, so the file is as it was, byte for byte.
TEST(StoppedWriter, AFailedAppendLeavesTheFileAsItWas) {
  for (uint64_t call = 1; call <= 2; ++call) {
    SCOPED_TRACE("write call " + std::to_string(call) + " fails");
    testing::TempDir dir;
    const std::string path = dir.file("T.DBF");
    ASSERT_TRUE(testing::makeSample(path, testing::sampleRows()));
    const Bytes before = testing::readBytes(path);
    {
      std::unique_ptr<Table> t;
      ASSERT_EQ(Table::open(path, testing::fixedDateOptions(), t), Status::ok);
      const std::vector<uint8_t> record = t->blankRecord();
      io::FaultFileSystem faults;
      io::ScopedFileSystem installed(faults);
      faults.failAt(call, io::Fault::eio);
      uint32_t recNo = 0;
      EXPECT_EQ(t->appendRecord(record, recNo), Status::ioError);
      EXPECT_TRUE(faults.injected());
    }
    EXPECT_EQ(testing::readBytes(path), before);
  }
}

}  // namespace
}  // namespace dbase
