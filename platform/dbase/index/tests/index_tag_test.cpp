// index_tag_test.cpp - tags following appends, rewrites and deletion marks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "index/production_index.h"
#include "mdx/mdx.h"
#include "mdx/test_support.h"  // the MDX tests' helpers: countOf, entriesOf
#include "table/field_value.h"
#include "table/file_locks.h"
#include "table/table.h"
#include "tests/temp_dir.h"

using dbase::mdx::test::countOf;
using dbase::mdx::test::entriesOf;

namespace dbase {
namespace {

using testing::TempDir;

// The widths matter to tests that spell out raw keys or bytes: a NAME key is eight bytes padded
// with spaces, and NAME is the first field, so its descriptor is the first one in the file.
std::vector<FieldDesc> fields() {
  return {{"NAME", 'C', 8, 0, 0}, {"AMOUNT", 'N', 7, 2, 0}, {"SEEN", 'D', 8, 0, 0}};
}

TableOptions options() {
  TableOptions o;
  // A fixed date keeps the run independent of the clock.
  o.today = [] { return CivilDate{2024, 3, 15}; };
  // Bounds the wait for a held lock, so that a test which expects Status::locked gets its answer
  // soon.
  o.lockWait.maxMilliseconds = 50;
  return o;
}

// Changes go through the table alone. While the index object lives it follows them, and it can
// refuse them, which is why append() may return duplicateKey. The members are destroyed in reverse
// order, so the index goes before the table it was created on, and the folder with their files
// goes last.
struct Fixture {
  TempDir dir;
  std::unique_ptr<Table> table;
  std::unique_ptr<ProductionIndex> index;

  // The index is created while the table is still empty, so the entries a test sees came from
  // later changes, not from a first build. A constructor cannot use ASSERT_EQ, hence EXPECT_EQ
  // with the detail text.
  explicit Fixture(const std::vector<TagLayout>& tags) {
    EXPECT_EQ(Table::create(dir.file("T.DBF"), fields(), true, options(), table), Status::ok);
    std::string detail;
    EXPECT_EQ(ProductionIndex::create(*table, tags, index, &detail), Status::ok) << detail;
  }
  // Values are matched to fields by position. A shorter list leaves the remaining fields blank, so
  // {"X1"} sets NAME alone; a list longer than the table's fields would index past their end.
  std::vector<uint8_t> record(const std::vector<std::string>& values) {
    std::vector<uint8_t> r = table->blankRecord();
    for (size_t i = 0; i < values.size(); ++i) storeText(r, table->fields()[i], values[i]);
    return r;
  }
  // The record number is dropped because it is predictable: in a fresh table the first append is
  // record 1, the next record 2, and the expected lists in the tests rely on that.
  Status append(const std::vector<std::string>& values) {
    uint32_t recNo = 0;
    return table->appendRecord(record(values), recNo);
  }
  // Record numbers of the tag in tag order.
  std::vector<uint32_t> order(const std::string& tag) {
    // The tag must exist, since the result of findTag() is used without a check.
    std::vector<uint32_t> out;
    for (const auto& e : entriesOf(index->findTag(tag)->mdx())) out.push_back(e.recNo);
    return out;
  }
  // verify() returns a list of problems, and an empty list passes. Each problem becomes a failure
  // of its own and the test goes on, so one run shows them all.
  void expectSound() {
    for (const auto& p : index->verify()) ADD_FAILURE() << p.tag << ": " << p.text;
  }
};

// Rows appended in this order to every case: name, amount, date.
const std::vector<std::vector<std::string>> kRows = {
    {"delta", "   3.50", "20240101"},    // 1
    {"alpha", "  -2.00", "        "},    // 2 (blank date)
    {"Charlie", "   0.00", "19991231"},  // 3
    {"bravo", " -10.25", "20240102"},    // 4
    {"", "", "18991231"},                // 5 (blank name and amount)
};

struct OrderCase {
  const char* label;
  // The initializers give name, key expression, FOR filter (empty for none), unique, descending,
  // in that order.
  TagLayout tag;
  // Record numbers, counted from 1 as in the notes beside kRows, in the order the tag should yield
  // them.
  std::vector<uint32_t> expected;
};

class TagOrder : public ::testing::TestWithParam<OrderCase> {};

// Checks two ways of filling a tag against one expected order: entry by entry as rows are
// appended, then all at once by rebuild(). A difference between the two would mean that following
// a change and building from the records compute keys or break ties differently.
TEST_P(TagOrder, HoldsRecordsInKeyOrder) {
  const OrderCase& c = GetParam();
  Fixture f({c.tag});
  for (const auto& row : kRows) ASSERT_EQ(f.append(row), Status::ok);
  EXPECT_EQ(f.order(c.tag.name), c.expected);
  f.expectSound();
  // A rebuild from the records gives the same order.
  ASSERT_EQ(f.index->rebuild(), Status::ok);
  EXPECT_EQ(f.order(c.tag.name), c.expected);
}

// Plain NAME compares bytes, so "Charlie" (C is 0x43) comes before "alpha" (a is 0x61), and the
// blank name, all spaces, comes first: 5, 3, 2, 4, 1. UPPER(NAME) removes the case difference and
// moves record 3 behind "bravo". Records 3 and 5 both have the amount zero and stay in record
// order. The labels become test names, so they must be unique and hold nothing but letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagOrder,
    ::testing::Values(OrderCase{"character_bytes", {"NAME", "NAME", "", false, false}, {5, 3, 2, 4, 1}},
                      OrderCase{"upper_case", {"UNAME", "UPPER(NAME)", "", false, false}, {5, 2, 4, 3, 1}},
                      OrderCase{"descending", {"DNAME", "UPPER(NAME)", "", false, true}, {1, 3, 4, 2, 5}},
                      // Negative amounts first, blank as zero beside the real zero.
                      OrderCase{"numeric_negatives", {"AMOUNT", "AMOUNT", "", false, false}, {4, 2, 3, 5, 1}},
                      OrderCase{"numeric_expression", {"TWICE", "AMOUNT*2", "", false, false}, {4, 2, 3, 5, 1}},
                      // The blank date before every real one, the nineteenth century before the twentieth.
                      OrderCase{"date", {"SEEN", "SEEN", "", false, false}, {2, 5, 3, 1, 4}},
                      OrderCase{"date_text", {"SEENS", "DTOS(SEEN)", "", false, false}, {2, 5, 3, 1, 4}},
                      OrderCase{"filter", {"POS", "NAME", "AMOUNT > 0", false, false}, {1}},
                      OrderCase{"compound", {"MIX", "UPPER(NAME)+DTOS(SEEN)", "", false, false}, {5, 2, 4, 3, 1}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TagUpdate, RewriteMovesTheRecordInEveryTag) {
  // One ascending and one descending tag, so a single rewrite has to move the record in both
  // directions.
  Fixture f({{"NAME", "NAME", "", false, false}, {"AMOUNT", "AMOUNT", "", false, true}});
  for (const auto& row : kRows) ASSERT_EQ(f.append(row), Status::ok);
  // Record 1 changes from "delta", 3.50 to "aaa", -99.00. In NAME it moves from last place to
  // third, behind the blank and the capital C; in AMOUNT, which is descending, it moves from first
  // place to last.
  ASSERT_EQ(f.table->writeRecord(1, f.record({"aaa", "-99.00", "20240101"})), Status::ok);
  EXPECT_EQ(f.order("NAME"), (std::vector<uint32_t>{5, 3, 1, 2, 4}));
  // Equal keys stay in record order in a descending tag too.
  EXPECT_EQ(f.order("AMOUNT"), (std::vector<uint32_t>{3, 5, 2, 4, 1}));
  f.expectSound();
}

// The key is UPPER(NAME), so "Ann", "ANN" and "ann" are one key. The second, non-unique tag is
// there to show that a refusal in one tag leaves the others without an entry for the refused
// record.
TEST(TagUpdate, UniqueTagRefusesDuplicateBeforeAnythingIsWritten) {
  Fixture f({{"NAME", "UPPER(NAME)", "", true, false}, {"AMOUNT", "AMOUNT", "", false, false}});
  ASSERT_EQ(f.append({"Ann", "1"}), Status::ok);
  ASSERT_EQ(f.append({"Bob", "2"}), Status::ok);
  // Comparing the whole file also covers the header, so a changed record count would show as well
  // as a changed record.
  const auto before = testing::readBytes(f.dir.file("T.DBF"));

  EXPECT_EQ(f.append({"ANN", "3"}), Status::duplicateKey);
  // A rewrite is refused like an append: record 2 would take the key that record 1 holds.
  EXPECT_EQ(f.table->writeRecord(2, f.record({"ann", "2"})), Status::duplicateKey);
  EXPECT_EQ(testing::readBytes(f.dir.file("T.DBF")), before);
  EXPECT_EQ(f.table->recordCount(), 2u);
  EXPECT_EQ(f.order("AMOUNT"), (std::vector<uint32_t>{1, 2}));

  // Rewriting a record with its own key is no duplicate.
  EXPECT_EQ(f.table->writeRecord(1, f.record({"Ann", "5"})), Status::ok);
  f.expectSound();
}

// A deletion mark changes no field, yet it changes the value of the filter, so setDeleted() has to
// update the tags too. The unfiltered NAME tag keeps record 3 throughout, because a marked record
// is still in the table.
TEST(TagUpdate, FilterOnDeletionMarkFollowsDeleteAndRecall) {
  Fixture f({{"LIVE", "NAME", ".NOT.DELETED()", false, false}, {"NAME", "NAME", "", false, false}});
  for (const auto& row : kRows) ASSERT_EQ(f.append(row), Status::ok);
  ASSERT_EQ(f.table->setDeleted(3, true), Status::ok);
  EXPECT_EQ(f.order("LIVE"), (std::vector<uint32_t>{5, 2, 4, 1}));
  EXPECT_EQ(f.order("NAME"), (std::vector<uint32_t>{5, 3, 2, 4, 1}));
  f.expectSound();
  ASSERT_EQ(f.table->setDeleted(3, false), Status::ok);
  // The recalled record returns to its place by key, second after the blank name, and not to the
  // end.
  EXPECT_EQ(f.order("LIVE"), (std::vector<uint32_t>{5, 3, 2, 4, 1}));
  f.expectSound();
}

// Uniqueness applies to the records the filter lets in. Once record 1 is marked it leaves the tag
// and its key is free for record 2. Recalling record 1 would then put a second "X1" in the tag, so
// setDeleted() itself returns duplicateKey.
TEST(TagUpdate, UniqueFilteredTagAdmitsDuplicateOfDeletedRecordAndRefusesItsRecall) {
  Fixture f({{"CODE", "NAME", ".NOT.DELETED()", true, false}});
  ASSERT_EQ(f.append({"X1"}), Status::ok);
  ASSERT_EQ(f.table->setDeleted(1, true), Status::ok);
  EXPECT_EQ(f.append({"X1"}), Status::ok);
  EXPECT_EQ(f.table->setDeleted(1, false), Status::duplicateKey);
  f.expectSound();
}

// Keys of numeric expressions are computed in decimal: other dBASE software
// that computes 1.1 finds the entry, and equal values get equal keys.
struct KeyCase {
  const char* label;
  const char* expression;
  std::vector<std::string> row;  // AMT N(8,1), QTY N(5,0), BIG N(20,0)
  const char* key;               // as displayKey() shows it
};

class ExpressionKey : public ::testing::TestWithParam<KeyCase> {};

// Here the record is written before the index exists, so the key comes from building the tag over
// existing records. The key is then checked twice: as displayed text, and by turning that text
// back into a key with seekKey() and comparing it with the stored one.
TEST_P(ExpressionKey, IsExact) {
  const KeyCase& c = GetParam();
  TempDir dir;
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("K.DBF"), {{"AMT", 'N', 8, 1, 0}, {"QTY", 'N', 5, 0, 0}, {"BIG", 'N', 20, 0, 0}},
                          true, options(), table),
            Status::ok);
  std::vector<uint8_t> r = table->blankRecord();
  for (size_t i = 0; i < c.row.size(); ++i) storeText(r, table->fields()[i], c.row[i]);
  uint32_t recNo = 0;
  ASSERT_EQ(table->appendRecord(r, recNo), Status::ok);
  std::unique_ptr<ProductionIndex> index;
  std::string detail;
  ASSERT_EQ(ProductionIndex::create(*table, {{"K", c.expression, "", false, false}}, index, &detail), Status::ok)
      << detail;
  const auto entries = entriesOf(index->findTag("K")->mdx());
  // Must stop the test when it fails, since entries[0] is read below.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(index->findTag("K")->displayKey(entries[0].key), c.key);
  // Seeking the value as text finds it.
  EXPECT_EQ(index->findTag("K")->mdx().compareKeys(index->findTag("K")->seekKey(c.key), entries[0].key), 0);
}

// In binary floating point 6.1-5 and 31.1-30 give slightly different results, neither equal to the
// nearest value to 1.1; in decimal both are exactly 1.1. The 20-digit BIG value is larger than an
// unsigned 64-bit integer can hold, so its last digits survive only if it passes through neither
// that type nor a double. STR(AMT+QTY,10,2) pads "1.10" on the left to ten characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionKey,
    ::testing::Values(
        KeyCase{"sum", "AMT+QTY", {"6.1", "-5"}, "1.1"}, KeyCase{"sum_other_terms", "AMT+QTY", {"31.1", "-30"}, "1.1"},
        KeyCase{"difference", "AMT-QTY", {"0.3", "0"}, "0.3"}, KeyCase{"product", "AMT*3", {"0.1"}, "0.3"},
        KeyCase{"quotient_back", "AMT/3*3", {"1.0"}, "1"},
        KeyCase{"quotient", "QTY/3", {"", "2"}, "0.66666666666666666667"},
        KeyCase{"bare_wide_field", "BIG", {"", "", "53570128129367224140"}, "53570128129367224140"},
        KeyCase{"wide_field_sum", "BIG+1", {"", "", "53570128129367224140"}, "53570128129367224141"},
        KeyCase{"str_keeps_all_digits", "STR(BIG,20)", {"", "", "53570128129367224140"}, "53570128129367224140"},
        KeyCase{"str_of_sum", "STR(AMT+QTY,10,2)", {"6.1", "-5"}, "      1.10"},
        KeyCase{"val_of_text", "VAL(STR(AMT,8,1))*10", {"-0.7"}, "-7"}),
    [](const auto& info) { return std::string(info.param.label); });

// Exact keys matter most in a unique tag: 6.1-5 and 31.1-30 are different records with the same
// sum, 1.1, so the second must be refused, while 1.2 is a new key.
TEST(TagUpdate, UniqueNumericExpressionTreatsEqualSumsAsOneKey) {
  TempDir dir;
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("S.DBF"), {{"AMT", 'N', 8, 1, 0}, {"QTY", 'N', 5, 0, 0}}, true, options(), table),
            Status::ok);
  std::unique_ptr<ProductionIndex> index;
  ASSERT_EQ(ProductionIndex::create(*table, {{"SUM", "AMT+QTY", "", true, false}}, index), Status::ok);
  auto append = [&](const char* amt, const char* qty) {
    std::vector<uint8_t> r = table->blankRecord();
    storeText(r, table->fields()[0], amt);
    storeText(r, table->fields()[1], qty);
    uint32_t recNo = 0;
    return table->appendRecord(r, recNo);
  };
  EXPECT_EQ(append("6.1", "-5"), Status::ok);
  EXPECT_EQ(append("31.1", "-30"), Status::duplicateKey);
  EXPECT_EQ(append("1.2", "0"), Status::ok);
  EXPECT_TRUE(index->verify().empty());
}

// Records written before the unique tag existed hold equal keys: the tag
// takes the first, and when it leaves (its key changes, it is deleted under
// a FOR on the deletion mark) the next record with the key takes its place,
// exactly as a rebuild would have it.
TEST(TagUpdate, UniqueKeyPassesToTheNextRecordWhenItsHolderLeaves) {
  struct Case {
    const char* label;
    const char* filter;
    int change;  // 0: rewrite record 1 with another name, 1: delete record 1
    // Record numbers left in the tag after the change, in key order.
    std::vector<uint32_t> held;
  };
  // Three records share the name "a" and the tag starts with record 1. Renaming record 1 to "b"
  // hands "a" to record 2, which gives {2, 1}. Deleting it under the filter leaves {2}. Without a
  // filter the deletion mark does not affect membership, so record 1 stays.
  for (const Case& c : {Case{"key_change", "", 0, {2, 1}}, Case{"deleted", ".NOT.DELETED()", 1, {2}},
                        Case{"deleted_unfiltered", "", 1, {1}}}) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::unique_ptr<Table> table;
    ASSERT_EQ(Table::create(dir.file("T.DBF"), fields(), true, options(), table), Status::ok);
    for (const char* name : {"a", "a", "a"}) {
      std::vector<uint8_t> r = table->blankRecord();
      storeText(r, table->fields()[0], name);
      uint32_t recNo = 0;
      ASSERT_EQ(table->appendRecord(r, recNo), Status::ok);
    }
    std::unique_ptr<ProductionIndex> index;
    // The index has to come after the three appends: with it attached, the second "a" would be
    // refused as a duplicate. Creating a unique tag over existing duplicates succeeds and takes
    // the first record of each key.
    ASSERT_EQ(ProductionIndex::create(*table, {{"NAME", "NAME", c.filter, true, false}}, index), Status::ok);
    std::vector<uint8_t> r = table->blankRecord();
    storeText(r, table->fields()[0], "b");
    ASSERT_EQ(c.change == 0 ? table->writeRecord(1, r) : table->setDeleted(1, true), Status::ok);
    std::vector<uint32_t> held;
    for (const auto& e : entriesOf(index->findTag("NAME")->mdx())) held.push_back(e.recNo);
    EXPECT_EQ(held, c.held);
    for (const auto& p : index->verify()) ADD_FAILURE() << p.text;
    // A non-holder with the key changes nothing in the tag.
    storeText(r, table->fields()[0], "c");
    // Record 3 does not hold "a" in any of the cases, so giving it the name "c" must leave the
    // holder of "a" where it is.
    ASSERT_EQ(table->writeRecord(3, r), Status::ok);
    for (const auto& p : index->verify()) ADD_FAILURE() << p.text;
  }
}

// verify holds a unique tag to the rebuild's choice: the first record of each key.
TEST(TagUpdate, VerifyNamesAUniqueKeyHeldByTheWrongRecord) {
  TempDir dir;
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("T.DBF"), fields(), true, options(), table), Status::ok);
  std::unique_ptr<ProductionIndex> index;
  ASSERT_EQ(ProductionIndex::create(*table, {{"NAME", "NAME", "", true, false}}, index), Status::ok);
  index.reset();  // records written past the index
  for (const char* name : {"a", "a"}) {
    std::vector<uint8_t> r = table->blankRecord();
    storeText(r, table->fields()[0], name);
    uint32_t recNo = 0;
    ASSERT_EQ(table->appendRecord(r, recNo), Status::ok);
  }
  ASSERT_EQ(ProductionIndex::open(*table, index), Status::ok);
  // Puts the entry in by hand, bypassing the choice of the first record. The key must have the
  // full field width, "a" and seven spaces, to equal the key computed from the record.
  ASSERT_EQ(index->findTag("NAME")->mdx().insert(std::string("a       "), 2), Status::ok);
  const auto problems = index->verify();
  // One wrong holder yields two problems: record 2 is there without a right to be, and record 1,
  // the first with the key, is absent.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].text, "record 2 is in the tag but should not be");
  EXPECT_EQ(problems[1].text, "record 1 is missing from the tag");
}

TEST(IndexFile, HeaderFlagsAndReopen) {
  TempDir dir;
  {
    Fixture f({{"NAME", "NAME", "", false, false}, {"UAMT", "AMOUNT*2", "", false, false}});
    ASSERT_EQ(f.append(kRows[0]), Status::ok);
    const auto bytes = testing::readBytes(f.dir.file("T.DBF"));
    // Byte 28 of the DBF header flags a production index. Field descriptors start at byte 32 and
    // take 32 bytes each, and the last byte of each flags a tag on that field: byte 63 for NAME,
    // byte 95 for AMOUNT.
    EXPECT_EQ(bytes[28], 1);
    EXPECT_EQ(bytes[32 + 31], 1);       // NAME has a tag of its own name
    EXPECT_EQ(bytes[32 + 32 + 31], 0);  // AMOUNT only inside an expression
    // The index file is made of whole 512-byte blocks.
    EXPECT_EQ(testing::readBytes(f.dir.file("T.MDX")).size() % 512, 0u);

    // Reopened through the table, the index has the tags and keeps following.
    f.index.reset();
    std::unique_ptr<ProductionIndex> again;
    ASSERT_EQ(ProductionIndex::open(*f.table, again), Status::ok);
    ASSERT_EQ(again->tags().size(), 2u);
    // Handing the reopened index to the fixture lets order() and expectSound() work on it. The
    // move transfers the pointer, not the object, so the index goes on following the table.
    f.index = std::move(again);
    ASSERT_EQ(f.append(kRows[1]), Status::ok);
    EXPECT_EQ(f.order("NAME"), (std::vector<uint32_t>{2, 1}));
    f.expectSound();
  }
}

TEST(IndexFile, ChangeWhileAnotherHoldsTheIndexLockIsRefusedUntouched) {
  Fixture f({{"NAME", "NAME", "", false, false}});
  ASSERT_EQ(f.append(kRows[0]), Status::ok);
  // A second descriptor plays the other program. This works within one process only because the
  // lock belongs to the open file and not to the process.
  const int fd = ::open(f.dir.file("T.MDX").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(tryLockRange(fd, kLockBase, 1, LockKind::exclusive));
  const auto before = testing::readBytes(f.dir.file("T.DBF"));
  // The index lock has to be obtained before the table is touched; otherwise the record would be
  // in the DBF without its entry in the tag. The unchanged bytes below confirm that order.
  EXPECT_EQ(f.append(kRows[1]), Status::locked);
  EXPECT_EQ(testing::readBytes(f.dir.file("T.DBF")), before);
  unlockRange(fd, kLockBase, 1);
  ::close(fd);
  // The same append succeeds once the lock is gone, so the refusal left no state behind that
  // blocks a later change.
  EXPECT_EQ(f.append(kRows[1]), Status::ok);
  f.expectSound();
}

struct BadTagCase {
  const char* label;
  TagLayout tag;
  Status expected;
};

class BadTag : public ::testing::TestWithParam<BadTagCase> {};

// A failed create() must leave no trace: the pointer stays null and pathFor() finds no index for
// the table, even though the table itself exists.
TEST_P(BadTag, IsAStatusAndLeavesNoIndex) {
  TempDir dir;
  std::unique_ptr<Table> table;
  ASSERT_EQ(Table::create(dir.file("T.DBF"), fields(), true, options(), table), Status::ok);
  std::unique_ptr<ProductionIndex> index;
  std::string detail;
  EXPECT_EQ(ProductionIndex::create(*table, {GetParam().tag}, index, &detail), GetParam().expected);
  EXPECT_EQ(index, nullptr);
  EXPECT_EQ(ProductionIndex::pathFor(*table), "");
}

// A logical expression is valid as a filter but not as a key, so "AMOUNT > 1" is refused here
// while "AMOUNT > 0" serves as a filter above. "ELEVENCHARS" has eleven characters, one more than
// a tag name may have, and that is reported as badTag because the expression itself is fine.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTag,
    ::testing::Values(BadTagCase{"syntax", {"T", "UPPER(NAME", "", false, false}, Status::badExpression},
                      BadTagCase{"unknown_field", {"T", "NOSUCH", "", false, false}, Status::badExpression},
                      BadTagCase{"logical_key", {"T", "AMOUNT > 1", "", false, false}, Status::badExpression},
                      BadTagCase{"bad_filter", {"T", "NAME", "NAME +", false, false}, Status::badExpression},
                      BadTagCase{"long_name", {"ELEVENCHARS", "NAME", "", false, false}, Status::badTag}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IndexFile, DamagedExpressionInFileIsAStatusAtOpen) {
  Fixture f({{"NAME", "NAME", "", false, false}});
  f.index.reset();
  // Another program's field list no longer has the field the tag reads.
  auto bytes = testing::readBytes(f.dir.file("T.DBF"));
  // Byte 32 is the first letter of the first field's name, so NAME becomes XAME while the tag in
  // the index file still reads NAME.
  bytes[32] = 'X';
  testing::writeBytes(f.dir.file("T.DBF"), bytes);
  std::unique_ptr<Table> reopened;
  ASSERT_EQ(Table::open(f.dir.file("T.DBF"), options(), reopened), Status::ok);
  std::unique_ptr<ProductionIndex> index;
  std::string detail;
  // The table opens normally; the mismatch appears when the index resolves the tag's expression
  // against the field list. The detail must name what could not be resolved.
  EXPECT_EQ(ProductionIndex::open(*reopened, index, &detail), Status::badExpression);
  EXPECT_NE(detail.find("NAME"), std::string::npos);
}

// Two tables and two indexes are open on the same files, as two programs would have them. Each
// side calls resync() before its tag is read directly, because that read by itself does not
// promise to show the other side's changes.
TEST(IndexFile, SecondOpenerSeesChangesOfTheFirst) {
  Fixture f({{"NAME", "NAME", "", false, false}});
  std::unique_ptr<Table> other;
  ASSERT_EQ(Table::open(f.dir.file("T.DBF"), options(), other), Status::ok);
  std::unique_ptr<ProductionIndex> otherIndex;
  ASSERT_EQ(ProductionIndex::open(*other, otherIndex), Status::ok);
  ASSERT_EQ(f.append({"mike"}), Status::ok);
  ASSERT_EQ(otherIndex->resync(), Status::ok);
  EXPECT_EQ(countOf(otherIndex->findTag("NAME")->mdx()), 1u);
  uint32_t recNo = 0;
  std::vector<uint8_t> r = other->blankRecord();
  storeText(r, other->fields()[0], "kilo");
  // The other side appends after the first one's record, so "kilo" becomes record 2 and sorts
  // before "mike", record 1.
  ASSERT_EQ(other->appendRecord(r, recNo), Status::ok);
  ASSERT_EQ(f.index->resync(), Status::ok);
  EXPECT_EQ(f.order("NAME"), (std::vector<uint32_t>{2, 1}));
  f.expectSound();
}

}  // namespace
}  // namespace dbase
