// readInOrder over a table larger than its chunk memory: every record the
// tag holds, once, in the tag's order, with its bytes; an early stop; a
// table cut off by another process in the middle of a record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "index/production_index.h"
#include "mdx/mdx.h"
#include "mdx/test_support.h"  // the MDX tests' helpers: entriesOf
#include "table/field_value.h"
#include "table/table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

constexpr uint32_t kRecords = 200;

struct Visited {
  std::vector<uint32_t> recNos;
  std::vector<std::vector<uint8_t>> records;
};

struct Fixture {
  testing::TempDir dir;
  std::unique_ptr<Table> table;
  std::unique_ptr<ProductionIndex> index;

  Fixture() {
    TableOptions options;
    options.today = [] { return CivilDate{2024, 3, 15}; };
    // Wide records: a small memory holds only a few of them.
    EXPECT_EQ(Table::create(dir.file("O.DBF"), {{"NAME", 'C', 12, 0, 0}, {"FILL", 'C', 200, 0, 0}}, true, options,
                            table),
              Status::ok);
    // Fifty names, each on four records fifty apart in the file, so the
    // tag's order jumps all over it and equal keys cross chunk edges. The
    // name of the last record sorts late.
    for (uint32_t i = 1; i <= kRecords; ++i) {
      std::vector<uint8_t> r = table->blankRecord();
      storeText(r, table->fields()[0], "n" + std::to_string(49 - (i * 37) % 50));
      storeText(r, table->fields()[1], "record " + std::to_string(i));
      uint32_t recNo = 0;
      EXPECT_EQ(table->appendRecord(r, recNo), Status::ok);
    }
    std::string detail;
    EXPECT_EQ(ProductionIndex::create(*table,
                                      {{"NAME", "UPPER(NAME)", "", false, false},
                                       {"SOME", "NAME", "VAL(SUBSTR(NAME, 2)) > 20", false, true}},
                                      index, &detail),
              Status::ok)
        << detail;
  }
  std::vector<uint32_t> tagOrder(const std::string& tag) {
    std::vector<uint32_t> out;
    for (const auto& e : mdx::test::entriesOf(index->findTag(tag)->mdx())) out.push_back(e.recNo);
    return out;
  }
  Status read(const std::string& tag, Visited& seen, size_t stopAfter = SIZE_MAX) {
    return index->readInOrder(*index->findTag(tag), [&](uint32_t recNo, std::span<const uint8_t> record) {
      seen.recNos.push_back(recNo);
      seen.records.emplace_back(record.begin(), record.end());
      return seen.recNos.size() < stopAfter;
    });
  }
  void expectRecordsMatch(const Visited& seen) {
    for (size_t k = 0; k < seen.recNos.size(); ++k) {
      std::vector<uint8_t> expected;
      ASSERT_EQ(table->readRecord(seen.recNos[k], expected), Status::ok);
      EXPECT_EQ(seen.records[k], expected) << "record " << seen.recNos[k];
    }
  }
};

struct Memory {
  const char* label;
  size_t bytes;
};

// One record a chunk, a few, and the whole table in one.
const Memory kMemories[] = {
    {"one record", 1},
    {"a few records", 5 * 213},
    {"everything", ProductionIndex::kOrderedReadBytes},
};

TEST(OrderedRead, VisitsEveryRecordOfTheTagInItsOrder) {
  Fixture f;
  for (const char* tag : {"NAME", "SOME"}) {
    const std::vector<uint32_t> expected = f.tagOrder(tag);
    ASSERT_GT(expected.size(), 10u);
    for (const Memory& m : kMemories) {
      SCOPED_TRACE(std::string(tag) + ", " + m.label);
      f.index->setOrderedReadMemory(m.bytes);
      Visited seen;
      ASSERT_EQ(f.read(tag, seen), Status::ok);
      EXPECT_EQ(seen.recNos, expected);
      f.expectRecordsMatch(seen);
    }
  }
}

TEST(OrderedRead, StopsWhenTheVisitSaysSo) {
  Fixture f;
  const std::vector<uint32_t> expected = f.tagOrder("NAME");
  for (const Memory& m : kMemories) {
    for (const size_t stopAfter : {size_t{1}, size_t{7}, size_t{kRecords - 1}}) {
      SCOPED_TRACE(std::string(m.label) + ", stop after " + std::to_string(stopAfter));
      f.index->setOrderedReadMemory(m.bytes);
      Visited seen;
      ASSERT_EQ(f.read("NAME", seen, stopAfter), Status::ok);
      EXPECT_EQ(seen.recNos, std::vector<uint32_t>(expected.begin(), expected.begin() + stopAfter));
    }
  }
}

TEST(OrderedRead, EndsAtACutOffRecordAfterTheOnesBeforeItInTheTag) {
  Fixture f;
  // Another process cut the file 50 bytes into a record: it and every later
  // record are unreadable. The walk gives the tag's records up to the first
  // of them and says why it ended there. The cut is the first record that
  // leaves at least ten readable ones at the head of the tag (more than a
  // chunk of a few records).
  const std::vector<uint32_t> order = f.tagOrder("NAME");
  const auto readableHead = [&](uint32_t cut) {
    return std::vector<uint32_t>(order.begin(),
                                 std::find_if(order.begin(), order.end(), [&](uint32_t r) { return r >= cut; }));
  };
  uint32_t cut = 1;
  while (cut < kRecords && readableHead(cut).size() < 10) ++cut;
  ASSERT_LT(cut, kRecords);
  const std::vector<uint32_t> expected = readableHead(cut);
  const off_t at = f.table->header().headerLength + off_t{cut - 1} * f.table->recordLength() + 50;
  ASSERT_EQ(::truncate(f.dir.file("O.DBF").c_str(), at), 0);
  for (const Memory& m : kMemories) {
    SCOPED_TRACE(m.label);
    f.index->setOrderedReadMemory(m.bytes);
    Visited seen;
    EXPECT_EQ(f.read("NAME", seen), Status::recordUnreadable);
    EXPECT_EQ(seen.recNos, expected);
    f.expectRecordsMatch(seen);
  }
}

}  // namespace
}  // namespace dbase
