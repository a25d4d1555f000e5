// index_deferred_test.cpp - non-unique tags built in one pass after a sole writer's changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "index/production_index.h"
#include "mdx/mdx.h"
#include "mdx/test_support.h"  // the MDX tests' helpers: countOf, entriesOf
#include "table/field_value.h"
#include "table/table.h"
#include "tests/temp_dir.h"

using dbase::mdx::test::entriesOf;

namespace dbase {
namespace {

using testing::TempDir;

// Each tag puts a different demand on a deferred build: NAME needs its expression run, AMOUNT is
// descending and follows deletion marks, and SEEN admits records by a field other than its key.
// CODE is unique, so outside a bulk append it is never deferred and keeps refusing duplicates.
const std::vector<TagLayout> kTags = {
    {"NAME", "UPPER(NAME)", "", false, false},
    {"AMOUNT", "AMOUNT", ".NOT.DELETED()", false, true},
    {"SEEN", "SEEN", "AMOUNT > 0", false, false},
    {"CODE", "CODE", "", true, false},
};

// Members are destroyed in reverse order: the index goes first because it refers to the table, and
// the folder outlives both.
struct Store {
  TempDir dir;
  std::unique_ptr<Table> table;
  std::unique_ptr<ProductionIndex> index;

  explicit Store(ShareMode share) {
    TableOptions o;
    o.share = share;
    o.today = [] { return CivilDate{2024, 3, 15}; };
    const std::vector<FieldDesc> fields = {
        {"CODE", 'C', 6, 0, 0}, {"NAME", 'C', 12, 0, 0}, {"AMOUNT", 'N', 8, 2, 0}, {"SEEN", 'D', 8, 0, 0}};
    EXPECT_EQ(Table::create(dir.file("T.DBF"), fields, true, o, table), Status::ok);
    std::string detail;
    EXPECT_EQ(ProductionIndex::create(*table, kTags, index, &detail), Status::ok) << detail;
  }
  // CODE ignores `variant`, so a rewrite keeps its unique key while the other keys may change.
  // Names repeat after 211 numbers, leaving many equal keys, and their mixed case folds under
  // UPPER. Amounts run from -100.50 to 99.50. Record 35, for example, has -5.50 with variant 0 and
  // 0.50 with variant 5, so rewriting it moves it into SEEN. Every eleventh date is blank.
  std::vector<uint8_t> record(uint32_t n, uint32_t variant) const {
    std::vector<uint8_t> r = table->blankRecord();
    const auto& f = table->fields();
    storeText(r, f[0], "C" + std::to_string(n));
    storeText(r, f[1], (n % 3 ? "name " : "Name ") + std::to_string((n * 7919 + variant) % 211));
    storeText(r, f[2], std::to_string(static_cast<int>((n * 37 + variant) % 200) - 100) + ".50");
    storeText(r, f[3], n % 11 == 0 ? "" : "2024" + std::to_string(10 + n % 3) + std::to_string(10 + n % 19));
    return r;
  }
  // How the table is filled while the tags may be deferred. The keys are
  // taken from the appends as they come while only the last record changes;
  // any other history falls back to a pass over the final records.
  enum class History { appendsOnly, lastRecordChanged, olderRecordsChanged, deferredWhenHalfFull };
  // Appends, rewrites and deletion marks, and a duplicate the unique tag must
  // refuse at once. `startDeferral` runs before the first record, or half way
  // for deferredWhenHalfFull.
  void change(uint32_t records, History history, const std::function<void()>& startDeferral = {}) {
    // With 1500 records the late deferral starts after record 750, when the tags already hold
    // entries.
    const uint32_t deferAfter = history == History::deferredWhenHalfFull ? records / 2 : 0;
    if (deferAfter == 0 && startDeferral) startDeferral();
    for (uint32_t n = 1; n <= records; ++n) {
      uint32_t recNo = 0;
      ASSERT_EQ(table->appendRecord(record(n, 0), recNo), Status::ok);
      if (history == History::lastRecordChanged) {
        if (n % 7 == 0) {
          ASSERT_EQ(table->writeRecord(recNo, record(n, 5)), Status::ok);
        }
        // Multiples of 10 are marked and then recalled, so only 5, 15, 25 and so on stay deleted
        // and out of AMOUNT.
        if (n % 5 == 0) {
          ASSERT_EQ(table->setDeleted(recNo, true), Status::ok);
        }
        if (n % 10 == 0) {
          ASSERT_EQ(table->setDeleted(recNo, false), Status::ok);
        }
      }
      if (n == deferAfter && startDeferral) startDeferral();
    }
    // These changes reach back to records long since appended, so keys taken at append time no
    // longer match the final records.
    if (history == History::olderRecordsChanged || history == History::deferredWhenHalfFull) {
      for (uint32_t n = 1; n <= records; n += 7) ASSERT_EQ(table->writeRecord(n, record(n, 5)), Status::ok);
      for (uint32_t n = 1; n <= records; n += 5) ASSERT_EQ(table->setDeleted(n, true), Status::ok);
      for (uint32_t n = 1; n <= records; n += 10) ASSERT_EQ(table->setDeleted(n, false), Status::ok);
    }
    uint32_t recNo = 0;
    // Record 2 already holds the code C2, so this append must fail even while the other tags are
    // deferred. It needs at least two records in the table.
    EXPECT_EQ(table->appendRecord(record(2, 9), recNo), Status::duplicateKey);
  }
  std::vector<dbase::mdx::KeyEntry> entries(const std::string& tag) const {
    return entriesOf(index->findTag(tag)->mdx());
  }
  // Calling this has a side effect: verify() ends a deferral that is still on.
  void expectSound() {
    for (const auto& p : index->verify()) ADD_FAILURE() << p.tag << ": " << p.text;
  }
};

// The order must match the `endings` array in caseName, which is indexed by the enumerator's
// value.
enum class Ending { explicitCall, flush, verify, closeAndReopen };
using History = Store::History;

class DeferredTags : public ::testing::TestWithParam<std::tuple<Ending, History>> {};

// Two tables get the same changes, one updating its tags per record and the other deferring them;
// every tag must end up with the same entries in the same order.
TEST_P(DeferredTags, ComeOutAsIfUpdatedPerRecord) {
  constexpr uint32_t kRecords = 1500;
  const auto [ending, history] = GetParam();
  Store normal(ShareMode::denyAll);
  normal.change(kRecords, history);

  Store deferred(ShareMode::denyAll);
  // Set before the deferral starts, since on an empty table the gathering of keys begins with it.
  deferred.index->setSortMemory(2048);  // many runs
  deferred.change(kRecords, history, [&] { ASSERT_EQ(deferred.index->deferUpdates(), Status::ok); });
  ASSERT_TRUE(deferred.index->deferring());
  switch (ending) {
    case Ending::explicitCall:
      ASSERT_EQ(deferred.index->endDeferral(), Status::ok);
      break;
    case Ending::flush:
      ASSERT_EQ(deferred.index->flush(), Status::ok);
      break;
    case Ending::verify:
      break;  // verify() below ends it
    case Ending::closeAndReopen: {
      const std::string path = deferred.table->path();
      // The index is closed with the deferral still on, so closing has to build the waiting tags.
      // It goes before the table it refers to, and the table must then let go of its deny-all hold
      // before the path is opened again.
      deferred.index.reset();
      ASSERT_EQ(deferred.table->flush(), Status::ok);
      deferred.table.reset();
      ASSERT_EQ(Table::open(path, TableOptions{}, deferred.table), Status::ok);
      ASSERT_EQ(ProductionIndex::open(*deferred.table, deferred.index), Status::ok);
      break;
    }
  }
  // This comes before the deferring() check because in the verify case nothing else has ended the
  // deferral.
  deferred.expectSound();
  EXPECT_FALSE(deferred.index->deferring());
  for (const auto& tag : kTags) {
    SCOPED_TRACE(tag.name);
    EXPECT_EQ(deferred.entries(tag.name), normal.entries(tag.name));
    EXPECT_EQ(deferred.index->findTag(tag.name)->mdx().verifyStructure(), std::vector<std::string>{});
  }
  EXPECT_TRUE(std::filesystem::exists(deferred.dir.file("T.MDX")));
  // The two files are T.DBF and T.MDX; a leftover scratch file would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deferred.dir.path()), {}), 2)
      << "a sort file is left beside the table";
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Ending, History>>& info) {
  static const char* const endings[] = {"explicitCall", "flush", "verify", "closeAndReopen"};
  static const char* const histories[] = {"appendsOnly", "lastRecordChanged", "olderRecordsChanged",
                                          "deferredWhenHalfFull"};
  // Gives names such as flush_appendsOnly; gtest accepts only letters, digits and underscores
  // here.
  return std::string(endings[static_cast<int>(std::get<0>(info.param))]) + "_" +
         histories[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Endings, DeferredTags,
    ::testing::Combine(::testing::Values(Ending::explicitCall, Ending::flush, Ending::verify, Ending::closeAndReopen),
                       ::testing::Values(History::appendsOnly, History::lastRecordChanged, History::olderRecordsChanged,
                                         History::deferredWhenHalfFull)),
    caseName);

// The deferred tags, and a rebuild of all of them, are built several at a
// time where there are processors for it; the index file must come out as
// it does when they are built one after the other.
TEST(DeferredTagsOnSeveralThreads, LeaveTheIndexFileOfOneThread) {
  for (const History history : {History::appendsOnly, History::olderRecordsChanged}) {
    SCOPED_TRACE(static_cast<int>(history));
    std::vector<std::vector<uint8_t>> files;
    for (const unsigned threads : {1u, 2u, 4u}) {
      Store s(ShareMode::denyAll);
      s.index->setBuildThreads(threads);
      s.index->setSortMemory(4096);
      s.change(1200, history, [&] { ASSERT_EQ(s.index->deferUpdates(), Status::ok); });
      ASSERT_EQ(s.index->endDeferral(), Status::ok);
      // Under deny all, changed pages may stay in the cache, so the file's bytes mean nothing
      // until they are flushed.
      ASSERT_EQ(s.index->flush(), Status::ok);
      files.push_back(dbase::mdx::test::readBytes(s.dir.file("T.MDX")));
      ASSERT_EQ(s.index->rebuild(), Status::ok);
      ASSERT_EQ(s.index->flush(), Status::ok);
      s.expectSound();
      files.push_back(dbase::mdx::test::readBytes(s.dir.file("T.MDX")));
    }
    // Even positions hold files after a deferral, odd ones after a rebuild. Each is compared with
    // the one-thread file of its own kind, so build 4 with build 0 and build 5 with build 1.
    for (size_t i = 2; i < files.size(); ++i) EXPECT_TRUE(files[i] == files[i % 2]) << "build " << i << " differs";
  }
}

TEST(DeferredTagsRefused, UnlessTheTableIsOpenedDenyAll) {
  // Even denyWrite is refused, as other openers could still read the stale tags.
  for (ShareMode share : {ShareMode::denyNone, ShareMode::denyWrite}) {
    Store s(share);
    EXPECT_EQ(s.index->deferUpdates(), Status::readOnly);
    EXPECT_FALSE(s.index->deferring());
  }
}

TEST(DeferredTagsFailure, ABuildThatCannotSortIsReportedAndCanBeRepeated) {
  Store s(ShareMode::denyAll);
  // Far too little for the keys of 300 records, so the sort has to spill.
  s.index->setSortMemory(256);
  ASSERT_EQ(s.index->deferUpdates(), Status::ok);
  // Changing older records forces endDeferral() to sort afresh from the final records, while the
  // folder is away.
  s.change(300, Store::History::olderRecordsChanged);
  // The folder is gone for a moment: the sort has nowhere to spill.
  const std::filesystem::path away = s.dir.path().string() + "-away";
  std::filesystem::rename(s.dir.path(), away);
  const Status failed = s.index->endDeferral();
  // The folder returns before anything is checked, so a failed expectation cannot leave it under
  // the other name.
  std::filesystem::rename(away, s.dir.path());
  EXPECT_EQ(failed, Status::ioError);
  // A failed build keeps the deferral on, which is what lets the second call build the tags in
  // full.
  EXPECT_TRUE(s.index->deferring());
  ASSERT_EQ(s.index->endDeferral(), Status::ok);
  s.expectSound();
}

}  // namespace
}  // namespace dbase
