// index_deferred_test.cpp - non-unique tags built in one pass after a sole writer's changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "field_value.h"
#include "mdx.h"
#include "production_index.h"
#include "table.h"
#include "temp_dir.h"

namespace dbase {
namespace {

using testing::TempDir;

// CODE is the unique tag, which change() runs into at its end. The other three are the ones whose
// building can be put off.
const std::vector<TagLayout> kTags = {
    {"NAME", "UPPER(NAME)", "", false, false},
    {"AMOUNT", "AMOUNT", ".NOT.DELETED()", false, true},
    {"SEEN", "SEEN", "AMOUNT > 0", false, false},
    {"CODE", "CODE", "", true, false},
};

// Members are destroyed in reverse order: the index first, then the table it works on, then the
// folder that holds their files.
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
    EXPECT_EQ(ProductionIndex::create(*table, kTags, index, &detail), IndexResult::ok) << detail;
  }
  // The values follow from n and variant alone, so two stores given the same calls hold the same
  // records. Record 2 with variant 9 gets C2, "name 22", -17.50 and 20241212. Every third name
  // starts with a capital, which gives UPPER() work to do, and every eleventh date is blank.
  std::vector<uint8_t> record(uint32_t n, uint32_t variant) const {
    std::vector<uint8_t> r = table->blankRecord();
    const auto& f = table->fields();
    storeText(r, f[0], "C" + std::to_string(n));
    storeText(r, f[1], (n % 3 ? "name " : "Name ") + std::to_string((n * 7919 + variant) % 211));
    storeText(r, f[2], std::to_string(static_cast<int>((n * 37 + variant) % 200) - 100) + ".50");
    storeText(r, f[3], n % 11 == 0 ? "" : "2024" + std::to_string(10 + n % 3) + std::to_string(10 + n % 19));
    return r;
  }
  // Appends, rewrites and deletion marks, and a duplicate the unique tag must refuse at once.
  void change(uint32_t records) {
    for (uint32_t n = 1; n <= records; ++n) {
      uint32_t recNo = 0;
      ASSERT_EQ(table->appendRecord(record(n, 0), recNo), Status::ok);
    }
    // The rewrite changes NAME and AMOUNT but keeps CODE, so the unique tag has no reason to
    // refuse it. Record 1 goes from "name 112" to "name 117".
    for (uint32_t n = 1; n <= records; n += 7) ASSERT_EQ(table->writeRecord(n, record(n, 5)), Status::ok);
    for (uint32_t n = 1; n <= records; n += 5) ASSERT_EQ(table->setDeleted(n, true), Status::ok);
    // Every second mark is taken back, so records 6, 16, 26 and so on stay deleted and must be
    // absent from AMOUNT.
    for (uint32_t n = 1; n <= records; n += 10) ASSERT_EQ(table->setDeleted(n, false), Status::ok);
    uint32_t recNo = 0;
    // Record 2 still holds C2. The refusal must come during deferral too, which shows that the
    // unique tag is not put off.
    EXPECT_EQ(table->appendRecord(record(2, 9), recNo), Status::duplicateKey);
  }
  std::vector<okv::mdx::KeyEntry> entries(const std::string& tag) const {
    return index->findTag(tag)->mdx().allEntries();
  }
  void expectSound() {
    for (const auto& p : index->verify()) ADD_FAILURE() << p.tag << ": " << p.text;
  }
};

enum class Ending { explicitCall, flush, verify, closeAndReopen };

class DeferredTags : public ::testing::TestWithParam<Ending> {};

// Two stores get the same changes, one with its tags updated at each change and one deferred.
// Whichever way the deferral ends, the entries must be equal.
TEST_P(DeferredTags, ComeOutAsIfUpdatedPerRecord) {
  constexpr uint32_t kRecords = 1500;
  Store normal(ShareMode::denyAll);
  normal.change(kRecords);

  Store deferred(ShareMode::denyAll);
  deferred.index->setSortMemory(2048);  // many runs
  ASSERT_EQ(deferred.index->deferUpdates(), IndexResult::ok);
  deferred.change(kRecords);
  ASSERT_TRUE(deferred.index->deferring());
  switch (GetParam()) {
    case Ending::explicitCall:
      ASSERT_EQ(deferred.index->endDeferral(), IndexResult::ok);
      break;
    case Ending::flush:
      ASSERT_EQ(deferred.index->flush(), IndexResult::ok);
      break;
    case Ending::verify:
      break;  // verify() below ends it
    case Ending::closeAndReopen: {
      const std::string path = deferred.table->path();
      // The index goes while its table is still open, because closing it has to build the deferred
      // tags. The reopened index then shows what reached the file.
      deferred.index.reset();
      ASSERT_EQ(deferred.table->flush(), Status::ok);
      deferred.table.reset();
      ASSERT_EQ(Table::open(path, TableOptions{}, deferred.table), Status::ok);
      ASSERT_EQ(ProductionIndex::open(*deferred.table, deferred.index), IndexResult::ok);
      break;
    }
  }
  // This must come before the deferring() check: in the verify case it is this call that ends the
  // deferral.
  deferred.expectSound();
  EXPECT_FALSE(deferred.index->deferring());
  for (const auto& tag : kTags) {
    SCOPED_TRACE(tag.name);
    EXPECT_EQ(deferred.entries(tag.name), normal.entries(tag.name));
    EXPECT_EQ(deferred.index->findTag(tag.name)->mdx().verifyStructure(), std::vector<std::string>{});
  }
  EXPECT_TRUE(std::filesystem::exists(deferred.dir.file("T.MDX")));
  // The table has no memo field, so T.DBF and T.MDX are the only files that belong here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deferred.dir.path()), {}), 2)
      << "a sort file is left beside the table";
}

INSTANTIATE_TEST_SUITE_P(Endings, DeferredTags,
                         ::testing::Values(Ending::explicitCall, Ending::flush, Ending::verify, Ending::closeAndReopen));

TEST(DeferredTagsRefused, UnlessTheTableIsOpenedDenyAll) {
  for (ShareMode share : {ShareMode::denyNone, ShareMode::denyWrite}) {
    Store s(share);
    EXPECT_EQ(s.index->deferUpdates(), IndexResult::readOnly);
    EXPECT_FALSE(s.index->deferring());
  }
}

TEST(DeferredTagsFailure, ABuildThatCannotSortIsReportedAndCanBeRepeated) {
  Store s(ShareMode::denyAll);
  // So little memory cannot hold the keys of 300 records, which forces the sort to write to disk.
  s.index->setSortMemory(256);
  ASSERT_EQ(s.index->deferUpdates(), IndexResult::ok);
  s.change(300);
  // The folder is gone for a moment: the sort has nowhere to spill.
  const std::filesystem::path away = s.dir.path().string() + "-away";
  std::filesystem::rename(s.dir.path(), away);
  const IndexResult failed = s.index->endDeferral();
  // The folder gets its name back before any result is checked, so the retry and the cleanup find
  // it.
  std::filesystem::rename(away, s.dir.path());
  EXPECT_EQ(failed, IndexResult::ioError);
  // A failed build leaves the deferral on, and that is what lets the second endDeferral() build
  // the tags.
  EXPECT_TRUE(s.index->deferring());
  ASSERT_EQ(s.index->endDeferral(), IndexResult::ok);
  s.expectSound();
}

}  // namespace
}  // namespace dbase
