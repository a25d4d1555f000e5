// index_random_test.cpp - many random appends, rewrites and deletions against a model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "field_value.h"
#include "mdx.h"
#include "production_index.h"
#include "table.h"
#include "temp_dir.h"

namespace dbase {
namespace {

// Each step works out from the model which status the table must return, and the model changes
// only when the table accepted the change. After each batch the tags are checked against the
// records themselves.
TEST(IndexRandom, TagsMatchTheRecordsAfterEveryBatch) {
  testing::TempDir dir;
  TableOptions o;
  o.today = [] { return CivilDate{2024, 3, 15}; };
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("R.DBF"), {{"CODE", 'C', 6, 0, 0}, {"QTY", 'N', 6, 1, 0}, {"DAY", 'D', 8, 0, 0}},
                          true, o, table),
            Status::ok);
  std::unique_ptr<ProductionIndex> index;
  // CODE is unique among undeleted records only. A deleted record gives its code free, and a later
  // recall can therefore clash.
  ASSERT_EQ(ProductionIndex::create(*table,
                                    {{"CODE", "CODE", ".NOT.DELETED()", true, false},
                                     {"QTY", "QTY", "", false, true},
                                     {"DAYCODE", "DTOS(DAY)+CODE", "QTY >= 0", false, false}},
                                    index),
            IndexResult::ok);

  // The fixed seed gives the same steps on the next run, so a failure can be repeated.
  std::mt19937 rng(20241214);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  struct Row {
    std::string code;
    bool deleted = false;
  };
  std::vector<Row> model;  // index recNo-1
  // Gives the model index of the undeleted row with this code, or -1. The unique tag allows one
  // such row at most, so the first match is the only one.
  auto liveHolder = [&](const std::string& code) {
    for (size_t i = 0; i < model.size(); ++i)
      if (!model[i].deleted && model[i].code == code) return static_cast<int>(i);
    return -1;
  };
  // Quantities run from -50.0 to 149.9, so the QTY >= 0 clause both takes and leaves records. Days
  // stop at 28 to be valid in every month, and some quantities and days are left blank.
  auto makeRecord = [&](const std::string& code) {
    std::vector<uint8_t> r = table->blankRecord();
    char qty[32];
    std::snprintf(qty, sizeof qty, "%6.1f", (pick(2000) - 500) / 10.0);
    storeText(r, table->fields()[0], code);
    storeText(r, table->fields()[1], pick(10) == 0 ? "" : qty);
    char day[32];
    std::snprintf(day, sizeof day, "2024%02d%02d", 1 + pick(12), 1 + pick(28));
    storeText(r, table->fields()[2], pick(8) == 0 ? "" : day);
    return r;
  };

  for (int batch = 0; batch < 6; ++batch) {
    for (int step = 0; step < 300; ++step) {
      const std::string code = "C" + std::to_string(pick(400));
      // 0 appends, 1 rewrites, 2 deletes and 3 recalls. An empty model can only append, since
      // pick(0) would divide by zero.
      const int op = model.empty() ? 0 : pick(4);
      const bool taken = liveHolder(code) >= 0;
      if (op == 0) {
        uint32_t recNo = 0;
        const Status s = table->appendRecord(makeRecord(code), recNo);
        ASSERT_EQ(s, taken ? Status::duplicateKey : Status::ok) << code;
        // A refused append must not use up a record number, or model index and recNo would drift
        // apart.
        if (s == Status::ok) model.push_back({code});
      } else if (op == 1) {
        const int at = pick(static_cast<int>(model.size()));
        Row& row = model[size_t(at)];
        // A live record may be rewritten with its own code, and a deleted one with any code, as it
        // is outside the tag. Only a live record taking another live record's code is refused.
        const bool clash = !row.deleted && taken && liveHolder(code) != at;
        std::vector<uint8_t> record = makeRecord(code);
        record[0] = row.deleted ? '*' : ' ';  // a rewrite keeps the deletion mark
        const Status s = table->writeRecord(uint32_t(at + 1), record);
        ASSERT_EQ(s, clash ? Status::duplicateKey : Status::ok);
        if (s == Status::ok) row.code = code;
      } else {
        const int at = pick(static_cast<int>(model.size()));
        Row& row = model[size_t(at)];
        const bool recall = op == 3;
        // While a record was deleted, another may have taken its code: delete record 5 with C12,
        // append C12 as record 9, and recalling 5 must fail. Deleting never clashes, and repeating
        // a mark the record already has must succeed.
        const bool clash = recall && row.deleted && liveHolder(row.code) >= 0;
        const Status s = table->setDeleted(uint32_t(at + 1), !recall);
        ASSERT_EQ(s, clash ? Status::duplicateKey : Status::ok);
        if (s == Status::ok) row.deleted = !recall;
      }
    }
    for (const auto& p : index->verify()) FAIL() << "batch " << batch << ": " << p.tag << ": " << p.text;
    size_t live = 0;
    for (const Row& r : model) live += r.deleted ? 0 : 1;
    // The tag's FOR clause leaves out deleted records, so it must hold exactly one entry for each
    // live row.
    EXPECT_EQ(index->findTag("CODE")->mdx().count(), live);
  }
}

// The verify routine itself notices a tag that no longer matches its records.
TEST(IndexRandom, VerifyReportsRecordsChangedBehindTheIndex) {
  testing::TempDir dir;
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("V.DBF"), {{"CODE", 'C', 4, 0, 0}}, true, {}, table), Status::ok);
  std::unique_ptr<ProductionIndex> index;
  ASSERT_EQ(ProductionIndex::create(*table, {{"CODE", "CODE", "", false, false}}, index), IndexResult::ok);
  for (const char* code : {"b", "a", "c"}) {
    std::vector<uint8_t> r = table->blankRecord();
    storeText(r, table->fields()[0], code);
    uint32_t recNo = 0;
    ASSERT_EQ(table->appendRecord(r, recNo), Status::ok);
  }
  EXPECT_TRUE(index->verify().empty());
  // Write past the index: drop it from the table's maintainers by closing it.
  index.reset();
  std::vector<uint8_t> r = table->blankRecord();
  storeText(r, table->fields()[0], "z");
  // The closed index misses both writes: its tag keeps the old key "a" for record 2 and has no
  // entry for record 4.
  ASSERT_EQ(table->writeRecord(2, r), Status::ok);
  uint32_t recNo = 0;
  ASSERT_EQ(table->appendRecord(r, recNo), Status::ok);
  // Opening succeeds although the tag is out of date; it takes verify() to find the difference.
  ASSERT_EQ(ProductionIndex::open(*table, index), IndexResult::ok);
  const auto problems = index->verify();
  ASSERT_EQ(problems.size(), 2u);
  // The key appears padded to the field's width of 4. Records 1 and 3 were not touched and must
  // not be reported.
  EXPECT_NE(problems[0].text.find("record 2 has key 'a   '"), std::string::npos) << problems[0].text;
  EXPECT_NE(problems[1].text.find("record 4 is missing"), std::string::npos) << problems[1].text;
  // The tag is not unique, so the rebuild can take in "z" for both record 2 and record 4.
  ASSERT_EQ(index->rebuild(), IndexResult::ok);
  EXPECT_TRUE(index->verify().empty());
}

}  // namespace
}  // namespace dbase
