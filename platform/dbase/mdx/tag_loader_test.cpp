// Bulk loading a tag against inserting the same entries one at a time.

#include "tag_loader.h"

#include "key_sorter.h"
#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace dbase::mdx {
namespace {

using test::addedTag;
using test::countOf;
using test::createdIndex;
using test::entriesOf;
using test::holds;
using test::openedIndex;

using test::TempDir;

// One parameter set of the load test. distinctKeys is a divisor in entriesFor, so it must be at
// least 1 in any case that has entries.
struct LoadCase {
  const char* name;
  KeyType type;
  std::uint16_t keyLength;  // character keys
  bool unique;
  bool descending;
  std::uint32_t entries;
  std::uint32_t distinctKeys;  // keys repeat when fewer than entries
};

// Turns a small number into a key; equal numbers give equal keys. Numeric keys start at -1000.0,
// so negative values are covered (value 1000 gives 500.0). Character keys are scrambled: value 1
// gives "K7919" and value 2 "K15838", which sorts before it. As 7919 shares no factor with 100000,
// the cases' values, all below 9000, never collide. The text takes up to six characters, so
// keyLength must be at least 6 for the resize to pad and not cut.
std::string keyFor(const LoadCase& c, std::uint32_t value) {
  switch (c.type) {
    case KeyType::Numeric:
      return encodeNumericKey(static_cast<double>(value) * 1.5 - 1000.0);
    case KeyType::Date:
      return encodeDateKey(static_cast<double>(2451545 + value * 3));
    default: {
      std::string k = "K" + std::to_string(value * 7919u % 100000u);
      k.resize(c.keyLength, ' ');
      return k;
    }
  }
}

TagSpec specFor(const LoadCase& c) {
  TagSpec spec;
  spec.name = "T";
  spec.expression = "T";
  spec.type = c.type;
  spec.keyLength = c.type == KeyType::Character ? c.keyLength : 0;
  spec.unique = c.unique;
  spec.descending = c.descending;
  return spec;
}

// Entries in record order, keys in a scrambled order.
std::vector<KeyEntry> entriesFor(const LoadCase& c) {
  std::vector<KeyEntry> out;
  // Seeded from the entry count, so a case draws the same keys on every run, and the three cases
  // of 3000 entries over 300 keys load identical data.
  std::mt19937 rng(c.entries);
  for (std::uint32_t r = 1; r <= c.entries; ++r) out.push_back({keyFor(c, rng() % c.distinctKeys), r});
  return out;
}

class TagLoad : public ::testing::TestWithParam<LoadCase> {};

// Builds the same tag in two files, by sorted inserts and by sorter plus loader, then compares
// them after reopening. The expected entries are read back from the inserted tag, so the unique
// cases also check that both ways drop the same duplicates.
TEST_P(TagLoad, SameTreeContentsAndPagesAsSequentialInserts) {
  const LoadCase& c = GetParam();
  TempDir dir;
  const auto inserted = dir / "INSERTED.MDX";
  const auto loaded = dir / "LOADED.MDX";
  auto entries = entriesFor(c);

  std::vector<KeyEntry> expected;
  std::uint32_t insertedPages = 0;
  {
    // Inserts in tag order are the appends whose packing the loader copies.
    MdxFile mdx = createdIndex(inserted, 0x1B);
    MdxTag& tag = addedTag(mdx, specFor(c));
    auto sorted = entries;
    // The tag's own comparison decides the order, with ties going by record number as the loader
    // demands.
    std::sort(sorted.begin(), sorted.end(), [&](const KeyEntry& a, const KeyEntry& b) {
      const int k = tag.compareKeys(a.key, b.key);
      return k != 0 ? k < 0 : a.recNo < b.recNo;
    });
    for (const KeyEntry& e : sorted) tag.insert(e.key, e.recNo);
    expected = entriesOf(tag);
    mdx.close();
    insertedPages = openedIndex(inserted, OpenMode::ReadOnly).totalPages();
  }
  {
    MdxFile mdx = createdIndex(loaded, 0x1B);
    MdxTag& tag = addedTag(mdx, specFor(c));
    // The limit is far below the data of the larger cases: 3000 keys of 12 bytes are 36000 bytes
    // before any record numbers.
    KeySorter sorter(tag, SortLimits{.memoryBytes = 4096, .spillDirectory = dir.path()});
    for (const KeyEntry& e : entries) sorter.add(e.key, e.recNo);
    MdxTagLoader loader(tag);
    sorter.drain([&](std::string_view k, std::uint32_t r) { loader.add(k, r); });
    loader.finish();
    EXPECT_EQ(countOf(tag), expected.size());
    mdx.close();
  }
  MdxFile mdx = openedIndex(loaded, OpenMode::ReadOnly);
  MdxTag& tag = *mdx.tag("T");
  EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{});
  EXPECT_EQ(entriesOf(tag), expected);
  EXPECT_EQ(countOf(tag), expected.size());
  // Equal contents could still hide looser or tighter nodes; the page total shows them.
  EXPECT_EQ(mdx.totalPages(), insertedPages) << "nodes packed differently from sequential appends";
  if (const auto perl = test::perlEntries(loaded, "T")) {
    EXPECT_EQ(*perl, expected);
  }
  // The empty case has no back() to look up.
  if (!expected.empty()) {
    MdxCursor cursor(tag);
    EXPECT_EQ(cursor.seek(expected.back().key), SeekResult::Found);
    EXPECT_TRUE(cursor.last());
    EXPECT_EQ(cursor.recNo(), expected.back().recNo);
  }
}

// In "Empty" finish() comes without any add and writes one empty leaf as the root. The name
// function supplies the test's suffix, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagLoad,
    ::testing::Values(LoadCase{"Empty", KeyType::Character, 10, false, false, 0, 1},
                      LoadCase{"OneEntry", KeyType::Character, 10, false, false, 1, 1},
                      LoadCase{"OneFullLeaf", KeyType::Character, 20, false, false, 42, 1000},
                      LoadCase{"CharacterDuplicates", KeyType::Character, 12, false, false, 3000, 300},
                      LoadCase{"CharacterDescending", KeyType::Character, 12, false, true, 3000, 300},
                      LoadCase{"UniqueKeepsLowestRecord", KeyType::Character, 12, true, false, 3000, 300},
                      LoadCase{"Numeric", KeyType::Numeric, 0, false, false, 4000, 4000},
                      LoadCase{"NumericDescendingUnique", KeyType::Numeric, 0, true, true, 4000, 1000},
                      LoadCase{"Date", KeyType::Date, 0, false, false, 4000, 500},
                      LoadCase{"FourLevelsOfLongKeys", KeyType::Character, 100, false, false, 9000, 9000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TagLoad, RefusesEntriesOutOfOrderAndLeavesASoundTag) {
  TempDir dir;
  MdxFile mdx = createdIndex(dir / "O.MDX", 0x1B);
  TagSpec spec;
  spec.name = "T";
  spec.expression = "T";
  spec.keyLength = 4;
  MdxTag& tag = addedTag(mdx, spec);
  tag.insert("old ", 9);
  {
    MdxTagLoader loader(tag);
    // This first add empties the tag, so "old " is gone from here on.
    loader.add("bbbb", 1);
    EXPECT_EQ(loader.add("aaaa", 2), Status::badValue);
    // Refused for its length, two bytes where the tag takes four, before its order is looked at.
    EXPECT_EQ(loader.add("bb", 3), Status::badValue);
  }
  EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{});
  // finish() was never called, so "bbbb" stayed in the loader's leaf buffer and never reached the
  // tree.
  EXPECT_EQ(countOf(tag), 0u);
}

TEST(TagLoad, RebuildTakesAnyOrderAndReusesTheOldPages) {
  TempDir dir;
  const auto path = dir / "R.MDX";
  MdxFile mdx = createdIndex(path, 0x1B);
  TagSpec spec;
  spec.name = "T";
  spec.expression = "T";
  spec.keyLength = 8;
  MdxTag& tag = addedTag(mdx, spec);
  std::vector<KeyEntry> model;
  // 5003 is prime and r stays below it, so all 5000 keys differ: r = 1 gives "2916", r = 2 gives
  // "829".
  for (std::uint32_t r = 1; r <= 5000; ++r) model.push_back({std::to_string(r * 7919u % 5003u), r});
  const auto load = [&] {
    std::size_t next = model.size();
    tag.rebuild([&](std::string& k, std::uint32_t& r) {
      if (next == 0) return false;
      --next;  // backwards: the loader never sees this order
      k = model[next].key;
      r = model[next].recNo;
      return true;
    });
  };
  load();
  mdx.flush();
  const std::uint32_t pages = mdx.totalPages();
  load();
  mdx.flush();
  // The second load frees the first tree's blocks and needs just as many for the same entries, so
  // the file must not grow.
  EXPECT_EQ(mdx.totalPages(), pages);
  auto expected = model;
  // The model's keys have at most four digits; the tag holds them padded with spaces to its key
  // length.
  for (auto& e : expected) e.key.resize(8, ' ');
  std::sort(expected.begin(), expected.end(),
            [](const KeyEntry& a, const KeyEntry& b) { return a.key != b.key ? a.key < b.key : a.recNo < b.recNo; });
  EXPECT_EQ(entriesOf(tag), expected);
  EXPECT_EQ(tag.verifyStructure(), std::vector<std::string>{});
}

}  // namespace
}  // namespace dbase::mdx
