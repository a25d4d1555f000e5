// Real files written by other software open and read.
#include <gtest/gtest.h>

#include "table/field_value.h"
#include "table/table.h"

namespace dbase {
namespace {

const std::string kPeer = OKV_DBASE_PEER_DIR;

struct PeerTable {
  const char* file;
  uint8_t version;
  uint32_t records;
  size_t fields;
  uint32_t deletedRecord;  // 0: none
  // One field value to spot-check: record, field index, stored bytes (trailing blanks trimmed).
  uint32_t spotRecord;
  int spotField;
  const char* spotValue;
  int nonEmptyMemos;
};

std::string trimmedField(const std::vector<uint8_t>& rec, const FieldDesc& f) {
  std::string s(fieldBytes(rec, f));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(PeerFiles, OpenAndReadEveryRecordAndMemo) {
  const PeerTable tables[] = {
      {"TEST.DBF", 0x03, 3, 2, 0, 3, 0, "0test3", 0},
      {"TDBF_DEMO.DBF", 0x8B, 17, 4, 0, 1, 0, "a5", 17},
      {"DBASE4.dbf", 0x8B, 4, 6, 0, 1, 1, "               1.000", 0},
      {"DBASE3+.dbf", 0x83, 3, 5, 0, 1, 1, "   123456789012.123", 2},
      {"disco.DBF", 0x03, 1561, 10, 1561, 1561, 8, "20010101", 0},
  };
  for (const PeerTable& p : tables) {
    SCOPED_TRACE(p.file);
    std::unique_ptr<Table> t;
    TableOptions readOnly;
    readOnly.readOnly = true;
    ASSERT_EQ(Table::open(kPeer + "/" + p.file, readOnly, t), Status::ok);
    EXPECT_EQ(t->header().version, p.version);
    EXPECT_EQ(t->fields().size(), p.fields);
    ASSERT_EQ(t->recordCount(), p.records);
    EXPECT_EQ(t->memoStatus(), Status::ok);
    std::vector<uint8_t> rec;
    int memos = 0;
    for (uint32_t n = 1; n <= p.records; ++n) {
      ASSERT_EQ(t->readRecord(n, rec), Status::ok) << "record " << n;
      EXPECT_EQ(rec[0] == '*', n == p.deletedRecord) << "record " << n;
      for (const auto& f : t->fields()) {
        EXPECT_TRUE(storedValueValid(f, fieldBytes(rec, f))) << "record " << n << " field " << f.name;
        if (!isMemoField(f)) continue;
        std::string memo;
        EXPECT_EQ(t->readMemo(rec, f, memo), Status::ok) << "record " << n << " field " << f.name;
        memos += memo.empty() ? 0 : 1;
      }
    }
    ASSERT_EQ(t->readRecord(p.spotRecord, rec), Status::ok);
    EXPECT_EQ(trimmedField(rec, t->fields()[size_t(p.spotField)]), p.spotValue);
    EXPECT_EQ(memos, p.nonEmptyMemos);
  }
}

TEST(PeerFiles, MemoTextsEndWhereTheirWritersEndedThem) {
  TableOptions readOnly;
  readOnly.readOnly = true;
  std::unique_ptr<Table> t;
  std::vector<uint8_t> rec;
  std::string memo;
  // dBASE III: text up to the 0x1A mark, across a block boundary.
  ASSERT_EQ(Table::open(kPeer + "/DBASE3+.dbf", readOnly, t), Status::ok);
  ASSERT_EQ(t->readRecord(1, rec), Status::ok);
  ASSERT_EQ(t->readMemo(rec, t->fields()[4], memo), Status::ok);
  EXPECT_EQ(memo, "Dbase 3+ Record1\r\nDbase 3+ Record1\r\nDbase 3+ Record1\r\nDbase 3+ Record1");
  // dBASE IV with 1024-byte blocks: length from the block header. This writer
  // stored a NUL after each RTF text; it belongs to the memo's bytes.
  ASSERT_EQ(Table::open(kPeer + "/TDBF_DEMO.DBF", readOnly, t), Status::ok);
  ASSERT_EQ(t->memoFile().blockSize(), 1024u);
  for (uint32_t n = 1; n <= t->recordCount(); ++n) {
    ASSERT_EQ(t->readRecord(n, rec), Status::ok);
    ASSERT_EQ(t->readMemo(rec, t->fields()[2], memo), Status::ok);
    EXPECT_EQ(memo.rfind("{\\rtf1", 0), 0u) << "record " << n;
    EXPECT_EQ(memo.rfind("}\r\n"), memo.size() - 4) << "record " << n;
    EXPECT_EQ(memo.back(), '\0') << "record " << n;
  }
}

}  // namespace
}  // namespace dbase
