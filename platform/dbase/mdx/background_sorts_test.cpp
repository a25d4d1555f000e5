// Sorting on the worker thread: the same order as a sort in place, errors
// carried back, and no hang when the caller gives up half way.

#include "background_sorts.h"

#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace dbase::mdx {
namespace {

using test::TempDir;
using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

int byBytes(std::string_view a, std::string_view b) {
  return a.compare(b);
}

std::vector<std::unique_ptr<KeySorter>> twoSorters(const std::filesystem::path& spill, std::size_t memoryBytes) {
  std::vector<std::unique_ptr<KeySorter>> sorters;
  for (std::size_t keyLength : {6u, 20u})
    sorters.push_back(std::make_unique<KeySorter>(keyLength, byBytes,
                                                  SortLimits{.memoryBytes = memoryBytes, .spillDirectory = spill}));
  return sorters;
}

// A record for the tests' RecordKeys: a 6-byte key, a 20-byte key, whether
// the second counts, and padding that makes some records larger than a batch.
std::vector<std::uint8_t> testRecord(std::string_view small, std::string_view large, bool hasLarge,
                                     std::size_t padding) {
  std::vector<std::uint8_t> record(small.begin(), small.end());
  record.insert(record.end(), large.begin(), large.end());
  record.push_back(hasLarge ? 'Y' : 'N');
  record.resize(record.size() + padding, '.');
  return record;
}

BackgroundSorts::RecordKeys testRecordKeys() {
  return [](std::span<const std::uint8_t> record, std::uint32_t, const BackgroundSorts::Emit& emit) {
    const std::string_view text(reinterpret_cast<const char*>(record.data()), record.size());
    emit(0, text.substr(0, 6));
    if (text[26] == 'Y') emit(1, text.substr(6, 20));
  };
}

TEST(BackgroundSort, SortsLikeASortInPlace) {
  struct Case {
    const char* name;
    std::size_t memoryBytes;
    std::uint32_t records;
    bool asRecords;  // whole records whose keys the worker makes
  };
  // Enough entries for many batches; small memory makes the worker spill.
  for (const Case& c :
       {Case{"in memory", 64u << 20, 30000, false}, Case{"spilling", 50000, 30000, false}, Case{"none", 1000, 0, false},
        Case{"records, in memory", 64u << 20, 30000, true}, Case{"records, spilling", 50000, 30000, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BackgroundSorts sorts(twoSorters(dir.path(), c.memoryBytes), testRecordKeys());
    std::vector<Entries> expected(2);
    std::mt19937 rng(11);
    for (std::uint32_t r = 1; r <= c.records; ++r) {
      char small[8];
      std::snprintf(small, sizeof small, "%06u", static_cast<unsigned>(rng() % 5000));
      std::string large(20, ' ');
      std::snprintf(large.data(), large.size(), "k%09u", static_cast<unsigned>(rng()));
      const bool hasLarge = r % 3 != 0;  // not every record has a key in every tag
      expected[0].emplace_back(small, r);
      if (hasLarge) expected[1].emplace_back(large, r);
      if (c.asRecords) {
        sorts.addRecord(testRecord(small, large, hasLarge, r % 10000 == 0 ? 300000 : 0), r);
        continue;
      }
      sorts.add(0, small, r);
      if (hasLarge) sorts.add(1, large, r);
    }
    sorts.finish();
    for (std::size_t i = 0; i < 2; ++i) {
      std::sort(expected[i].begin(), expected[i].end());
      Entries got;
      sorts.sorter(i).drain([&](std::string_view k, std::uint32_t r) { got.emplace_back(std::string(k), r); });
      EXPECT_EQ(got, expected[i]) << "sorter " << i;
    }
  }
}

TEST(BackgroundSort, AFailedSpillIsRaisedByFinish) {
  TempDir dir;
  BackgroundSorts sorts(twoSorters(dir / "missing", 1000));
  for (std::uint32_t r = 1; r <= 50000; ++r) sorts.add(0, "abcdef", r);
  EXPECT_EQ(sorts.finish(), Status::ioError);
}

TEST(BackgroundSort, AKeyTheRecordsGiveWrongIsReportedByFinish) {
  TempDir dir;
  BackgroundSorts sorts(twoSorters(dir.path(), 1000),
                        [](std::span<const std::uint8_t>, std::uint32_t recNo, const BackgroundSorts::Emit& emit) {
                          emit(0, recNo == 7 ? "short" : "abcdef");
                        });
  for (std::uint32_t r = 1; r <= 20; ++r) sorts.addRecord(testRecord("abcdef", "", false, 0), r);
  EXPECT_EQ(sorts.finish(), Status::badValue);
}

TEST(BackgroundSort, GivingUpHalfWayStopsTheWorker) {
  TempDir dir;
  {
    BackgroundSorts sorts(twoSorters(dir.path(), 1000));
    for (std::uint32_t r = 1; r <= 50000; ++r) sorts.add(1, std::string(20, 'x'), r);
  }  // destroyed without finish(): must return
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a scratch file is left behind";
}

TEST(BackgroundSort, RefusesAKeyOfTheWrongLength) {
  TempDir dir;
  BackgroundSorts sorts(twoSorters(dir.path(), 1000));
  EXPECT_EQ(sorts.add(0, "abc", 1), Status::badValue);
  EXPECT_EQ(sorts.add(2, "abcdef", 1), Status::badValue);
  EXPECT_EQ(sorts.addRecord(testRecord("abcdef", "", false, 0), 1), Status::badValue);  // nothing makes keys
}

}  // namespace
}  // namespace dbase::mdx
