// index_random_test.cpp - many random appends, rewrites and deletions against a model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "index/production_index.h"
#include "mdx/mdx.h"
#include "mdx/test_support.h"  // the MDX tests' helpers: countOf, entriesOf
#include "table/field_value.h"
#include "table/table.h"
#include "tests/temp_dir.h"

using dbase::mdx::test::countOf;
using dbase::mdx::test::entriesOf;

namespace dbase {
namespace {

// Drives tables with random appends, rewrites and deletion marks while a plain vector of rows
// models what they should hold. Before each operation the model predicts whether the unique tag
// must refuse it, and the row is changed only when the table accepted. After each batch verify()
// compares the tags with the records, and the unique tag is also checked against the model. The
// first test starts from an empty table, the second from one full of equal codes. The last test
// changes records while no index is attached and expects verify() to name the differences.
TEST(IndexRandom, TagsMatchTheRecordsAfterEveryBatch) {
  testing::TempDir dir;
  TableOptions o;
  o.today = [] { return CivilDate{2024, 3, 15}; };
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("R.DBF"), {{"CODE", 'C', 6, 0, 0}, {"QTY", 'N', 6, 1, 0}, {"DAY", 'D', 8, 0, 0}},
                          true, o, table),
            Status::ok);
  std::unique_ptr<ProductionIndex> index;
  ASSERT_EQ(ProductionIndex::create(*table,
                                    {{"CODE", "CODE", ".NOT.DELETED()", true, false},
                                     {"QTY", "QTY", "", false, true},
                                     {"DAYCODE", "DTOS(DAY)+CODE", "QTY >= 0", false, false}},
                                    index),
            Status::ok);

  // The fixed seed repeats the same numbers on each run, so a failure can be reproduced.
  std::mt19937 rng(20241214);
  // Gives 0 to n-1; n must be above zero, so nothing may pick from an empty model.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  struct Row {
    std::string code;
    bool deleted = false;
  };
  std::vector<Row> model;  // index recNo-1
  // Returns the model position, one less than the record number, or -1. The table began empty and
  // the tag refuses duplicates, so at most one live row has a given code.
  auto liveHolder = [&](const std::string& code) {
    for (size_t i = 0; i < model.size(); ++i)
      if (!model[i].deleted && model[i].code == code) return static_cast<int>(i);
    return -1;
  };
  auto makeRecord = [&](const std::string& code) {
    std::vector<uint8_t> r = table->blankRecord();
    char qty[32];
    // The range is -50.0 to 149.9, so the filter QTY >= 0 sees values on both sides. One record in
    // ten gets a blank quantity instead.
    std::snprintf(qty, sizeof qty, "%6.1f", (pick(2000) - 500) / 10.0);
    storeText(r, table->fields()[0], code);
    storeText(r, table->fields()[1], pick(10) == 0 ? "" : qty);
    char day[32];
    // Days stop at 28 so that the date exists in every month.
    std::snprintf(day, sizeof day, "2024%02d%02d", 1 + pick(12), 1 + pick(28));
    storeText(r, table->fields()[2], pick(8) == 0 ? "" : day);
    return r;
  };

  for (int batch = 0; batch < 6; ++batch) {
    for (int step = 0; step < 300; ++step) {
      const std::string code = "C" + std::to_string(pick(400));
      // 0 appends, 1 rewrites, 2 marks deleted and 3 recalls. An empty model allows only an
      // append.
      const int op = model.empty() ? 0 : pick(4);
      const bool taken = liveHolder(code) >= 0;
      if (op == 0) {
        uint32_t recNo = 0;
        const Status s = table->appendRecord(makeRecord(code), recNo);
        ASSERT_EQ(s, taken ? Status::duplicateKey : Status::ok) << code;
        if (s == Status::ok) model.push_back({code});
      } else if (op == 1) {
        const int at = pick(static_cast<int>(model.size()));
        Row& row = model[size_t(at)];
        // A deleted row is outside the tag's FOR clause and may take a code that is in use. A live
        // row may be rewritten with its own code, since the holder found is then the row itself.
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
        // Recalling a live row changes nothing. For a deleted row any live holder is another
        // record: if C5 was deleted and then appended anew, recalling the old one is refused and
        // it stays deleted.
        const bool clash = recall && row.deleted && liveHolder(row.code) >= 0;
        const Status s = table->setDeleted(uint32_t(at + 1), !recall);
        ASSERT_EQ(s, clash ? Status::duplicateKey : Status::ok);
        if (s == Status::ok) row.deleted = !recall;
      }
    }
    // FAIL() leaves the test at the first problem, because later batches would only build on a tag
    // already wrong.
    for (const auto& p : index->verify()) FAIL() << "batch " << batch << ": " << p.tag << ": " << p.text;
    size_t live = 0;
    for (const Row& r : model) live += r.deleted ? 0 : 1;
    // Each live row has a code of its own here, so the entry count equals the live rows. This ties
    // the tag to the model, where verify() compares it only with the table's own records.
    EXPECT_EQ(countOf(index->findTag("CODE")->mdx()), live);
  }
}

// A table that already holds equal keys when its unique tag is made: the tag
// keeps the first record of each key, and whenever that record's key changes
// or it drops out of the FOR clause, the next record with the key takes its
// place. Numeric expression keys and FOR filters follow along; after every
// batch each tag must equal what a rebuild makes (verify compares exactly).
TEST(IndexRandom, UniqueHoldersNumericExpressionsAndFiltersFollowEveryChange) {
  testing::TempDir dir;
  TableOptions o;
  o.today = [] { return CivilDate{2024, 3, 15}; };
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("U.DBF"), {{"CODE", 'C', 4, 0, 0}, {"AMT", 'N', 8, 2, 0}, {"QTY", 'N', 5, 0, 0}},
                          true, o, table),
            Status::ok);
  std::mt19937 rng(16);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  struct Row {
    std::string code;
    // Held as a whole number so the model stays exact: 610 is written as 6.10, right-aligned in
    // eight characters.
    int cents = 0;  // AMT * 100
    int qty = 0;
    bool deleted = false;
  };
  std::vector<Row> model;
  auto randomRow = [&] {
    // Few codes and amounts with one decimal: many equal keys, and sums such
    // as 6.1 + -5 that binary arithmetic gets wrong.
    return Row{"K" + std::to_string(pick(12)), (pick(4000) - 2000) * 10, pick(200) - 100, false};
  };
  auto recordOf = [&](const Row& row) {
    std::vector<uint8_t> r = table->blankRecord();
    char amt[32];
    std::snprintf(amt, sizeof amt, "%8.2f", row.cents / 100.0);
    storeText(r, table->fields()[0], row.code);
    storeText(r, table->fields()[1], amt);
    storeText(r, table->fields()[2], std::to_string(row.qty));
    r[0] = row.deleted ? '*' : ' ';
    return r;
  };
  // With 12 codes for 150 records, at least one code occurs 13 times or more. Nothing refuses them
  // while there is no index.
  for (int i = 0; i < 150; ++i) {  // equal codes before any tag exists
    Row row = randomRow();
    uint32_t recNo = 0;
    ASSERT_EQ(table->appendRecord(recordOf(row), recNo), Status::ok);
    model.push_back(row);
  }
  std::unique_ptr<ProductionIndex> index;
  // Creating the unique tag over equal keys must succeed: it takes the first live record of each
  // code and passes over the rest.
  ASSERT_EQ(ProductionIndex::create(*table,
                                    {{"CODE", "CODE", ".NOT.DELETED()", true, false},
                                     {"SUM", "AMT+QTY", "", false, false},
                                     {"PRODUCT", "AMT*QTY/4", "AMT > QTY", false, true},
                                     {"TEXT", "CODE+STR(AMT-QTY,12,2)", ".NOT.DELETED() .AND. QTY # 0", false, false}},
                                    index),
            Status::ok);
  ASSERT_TRUE(index->verify().empty());

  // A change is refused when the record would newly hold a code that another
  // live record holds.
  auto refused = [&](size_t at, const Row& after) {
    if (after.deleted) return false;
    // A position equal to the model's size stands for an append, which has no earlier state.
    const Row* before = at < model.size() ? &model[at] : nullptr;
    // A live row that keeps its code claims nothing new, even if it shares the code. Suppose rows
    // 4 and 9 are both live with K3: rewriting 9 with K3 is accepted, but once 9 is deleted its
    // recall is refused while 4 is live.
    if (before && !before->deleted && before->code == after.code) return false;
    for (size_t i = 0; i < model.size(); ++i)
      if (i != at && !model[i].deleted && model[i].code == after.code) return true;
    return false;
  };
  for (int batch = 0; batch < 6; ++batch) {
    for (int step = 0; step < 200; ++step) {
      const int op = pick(4);
      if (op == 0) {
        const Row row = randomRow();
        uint32_t recNo = 0;
        const Status s = table->appendRecord(recordOf(row), recNo);
        ASSERT_EQ(s, refused(model.size(), row) ? Status::duplicateKey : Status::ok);
        if (s == Status::ok) model.push_back(row);
        continue;
      }
      // Deletion only marks a row, so the model never shrinks below its first 150 rows and there
      // is always one to pick.
      const auto at = static_cast<size_t>(pick(static_cast<int>(model.size())));
      Row row = model[at];
      if (op == 1) {
        // The fresh row's deletion state is not copied: the rewrite has to carry the mark the
        // record already has.
        const Row fresh = randomRow();
        row.code = fresh.code;
        row.cents = fresh.cents;
        row.qty = fresh.qty;
      } else {
        row.deleted = op == 2;
      }
      const Status s = op == 1 ? table->writeRecord(uint32_t(at + 1), recordOf(row))
                               : table->setDeleted(uint32_t(at + 1), row.deleted);
      ASSERT_EQ(s, refused(at, row) ? Status::duplicateKey : Status::ok) << "record " << at + 1;
      // The row was changed as a copy, so a refused operation leaves the model as it was.
      if (s == Status::ok) model[at] = row;
    }
    for (const auto& p : index->verify()) FAIL() << "batch " << batch << ": " << p.tag << ": " << p.text;
    // The unique tag's holders, counted from the model: one per live code.
    std::map<std::string, size_t> holders;
    // emplace() keeps the value already stored for a code, so going up through the rows leaves the
    // lowest live record number, the holder a rebuild would choose.
    for (size_t i = 0; i < model.size(); ++i)
      if (!model[i].deleted) holders.emplace(model[i].code, i + 1);
    std::vector<uint32_t> expected;
    // The map yields codes in text order, K1, K10, K11, K2, which is also the order of the
    // blank-padded keys in the tag, so the two lists can be compared without sorting.
    for (const auto& [code, recNo] : holders) expected.push_back(static_cast<uint32_t>(recNo));
    std::vector<uint32_t> held;
    for (const auto& e : entriesOf(index->findTag("CODE")->mdx())) held.push_back(e.recNo);
    EXPECT_EQ(held, expected) << "batch " << batch;
  }
}

// The verify routine itself notices a tag that no longer matches its records.
TEST(IndexRandom, VerifyReportsRecordsChangedBehindTheIndex) {
  testing::TempDir dir;
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("V.DBF"), {{"CODE", 'C', 4, 0, 0}}, true, {}, table), Status::ok);
  std::unique_ptr<ProductionIndex> index;
  ASSERT_EQ(ProductionIndex::create(*table, {{"CODE", "CODE", "", false, false}}, index), Status::ok);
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
  // Record 2 changes from "a" to "z" while the tag keeps its old key, and the append below adds a
  // record 4 the tag has never seen.
  ASSERT_EQ(table->writeRecord(2, r), Status::ok);
  uint32_t recNo = 0;
  ASSERT_EQ(table->appendRecord(r, recNo), Status::ok);
  // The open succeeds because no tag update was cut short; the mismatch shows only when the
  // records are compared.
  ASSERT_EQ(ProductionIndex::open(*table, index), Status::ok);
  const auto problems = index->verify();
  // verify() walks the tag's entries before it lists missing records, which fixes the order of the
  // two messages. The old key is shown padded to the field's four characters.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].text.find("record 2 has key 'a   '"), std::string::npos) << problems[0].text;
  EXPECT_NE(problems[1].text.find("record 4 is missing"), std::string::npos) << problems[1].text;
  ASSERT_EQ(index->rebuild(), Status::ok);
  EXPECT_TRUE(index->verify().empty());
}

}  // namespace
}  // namespace dbase
