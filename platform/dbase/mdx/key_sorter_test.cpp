// The external sort: order, many runs under a tiny memory bound, scratch file.

#include "key_sorter.h"

#include "key_codec.h"
#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// Sorters built with this function carry no weights, so every slot ties and less() has to ask the
// callback about the keys.
int byBytes(std::string_view a, std::string_view b) {
  return a.compare(b);
}

// The key is copied inside the callback because the view points into the sorter's buffer, which a
// merge refills from the scratch file as it goes.
std::vector<std::pair<std::string, std::uint32_t>> drained(KeySorter& sorter) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  sorter.drain([&](std::string_view k, std::uint32_t r) { out.emplace_back(std::string(k), r); });
  return out;
}

struct SortCase {
  const char* name;
  std::size_t memoryBytes;
  std::size_t entries;
  bool spills;
};

class KeySort : public ::testing::TestWithParam<SortCase> {};

TEST_P(KeySort, OrdersByKeyThenRecordNumber) {
  const SortCase& c = GetParam();
  TempDir dir;
  KeySorter sorter(6, byBytes, SortLimits{.memoryBytes = c.memoryBytes, .spillDirectory = dir.path()});
  std::mt19937 rng(3);
  std::vector<std::pair<std::string, std::uint32_t>> expected;
  for (std::uint32_t r = 1; r <= c.entries; ++r) {
    char key[8];
    // Zero padding makes byte order match number order. Only 997 keys are possible, so 5000
    // entries must contain duplicates, whose order the record number settles.
    std::snprintf(key, sizeof key, "%06u", static_cast<unsigned>(rng() % 997));
    sorter.add(key, r);
    expected.emplace_back(key, r);
  }
  // Has to come before the drain, which clears runs_.
  EXPECT_EQ(sorter.runs() > 0, c.spills);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drained(sorter), expected);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the scratch file is left behind";
  // Drained means empty: the sorter can be used again.
  sorter.add("000001", 1);
  EXPECT_EQ(drained(sorter).size(), 1u);
}

// With a 32-byte Slot an entry costs 42 bytes here: 6 of key, 4 of record number and the slot. So
// 1 MiB holds 24966 entries and 5000 stay in memory; 200 bytes hold 4, which makes 1250 runs by
// the merge; 1 byte is raised to a capacity of one entry.
INSTANTIATE_TEST_SUITE_P(Cases, KeySort,
                         ::testing::Values(SortCase{"Empty", 1u << 20, 0, false},
                                           SortCase{"InMemory", 1u << 20, 5000, false},
                                           SortCase{"ManyRuns", 200, 5000, true},
                                           SortCase{"OneEntryPerRun", 1, 300, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeySort, UsesTheGivenComparison) {
  // 16 bytes leave room for one entry, so the four letters become four runs and the reversed order
  // has to come out of the merge. With an empty directory the scratch file goes to ".".
  KeySorter sorter(
      1, [](std::string_view a, std::string_view b) { return b.compare(a); },
      SortLimits{.memoryBytes = 16, .spillDirectory = {}});
  for (char c : std::string("cabd")) sorter.add(std::string(1, c), static_cast<std::uint32_t>(c));
  std::string order;
  sorter.drain([&](std::string_view k, std::uint32_t) { order += k; });
  EXPECT_EQ(order, "dcba");
}

TEST(KeySort, FollowsTheTagsCollationAndDirection) {
  struct Case {
    const char* name;
    std::uint16_t keyLength;
    std::string letters;
    bool shuffled;  // record numbers out of order
  };
  // Ten-byte keys fit the 24 bytes of weights, so with rising record numbers the buffer sort
  // breaks ties by index alone. Shuffled records clear recNosRising_ and thirty-byte keys leave
  // weightsCoverKey_ false; either one sends ties through less().
  const Case cases[] = {
      {"mixed letters", 10, "aAbB \xe1\xc1zZ09.", false},
      // Few letters: long runs of equal keys, ordered by record number.
      {"equal keys", 10, "aA", false},
      {"equal keys, records shuffled", 10, "aA", true},
      {"long keys", 30, "aA", false},
      {"long keys, records shuffled", 30, "aA", true},
  };
  TempDir dir;
  int file = 0;
  for (const Case& c : cases) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (descending ? ", descending" : ", ascending"));
      MdxFile mdx = createdIndex(dir / ("F" + std::to_string(file++) + ".MDX"), 0x58);  // dictionary order
      TagSpec spec;
      spec.name = "T";
      spec.expression = "T";
      spec.keyLength = c.keyLength;
      spec.descending = descending;
      // The sorter keeps a reference to this tag and a pointer to its collation's weights, so mdx
      // is declared first and outlives it.
      MdxTag& tag = addedTag(mdx, spec);
      KeySorter sorter(tag, SortLimits{.memoryBytes = 4000, .spillDirectory = dir.path()});
      // Seeded anew each time, so both directions of a case get the same keys in the same order of
      // arrival.
      std::mt19937 rng(5);
      std::vector<std::uint32_t> recNos(2000);
      for (std::uint32_t r = 0; r < recNos.size(); ++r) recNos[r] = r + 1;
      if (c.shuffled) std::shuffle(recNos.begin(), recNos.end(), rng);
      std::vector<std::pair<std::string, std::uint32_t>> expected;
      for (std::uint32_t r : recNos) {
        std::string key(c.keyLength, ' ');
        // Keys differ only in their first ten bytes and their last one.
        for (int i = 0; i < 10; ++i) key[i] = c.letters[rng() % c.letters.size()];
        // In a 30-byte key this is byte 29, past the weights: two keys can have equal slots and
        // still differ.
        key.back() = c.letters[rng() % c.letters.size()];
        sorter.add(key, r);
        expected.emplace_back(key, r);
      }
      // Plain string order would not serve: it puts A before a, the dictionary a before A. A
      // descending tag flips only the key order; equal keys still rise by record number.
      std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        const int cmp = tag.compareKeys(a.first, b.first);
        return cmp != 0 ? cmp < 0 : a.second < b.second;
      });
      EXPECT_EQ(drained(sorter), expected);
    }
  }
}

// Numeric keys sort by value through weights of their own: signs, zeros
// written in other ways, the same value with another digit count, and
// magnitudes that differ only in the last digit byte must all come out as
// the tag orders them, ties by record number.
TEST(KeySort, OrdersNumericKeysByValue) {
  // numericSlot() looks for a nonzero digit from byte 2 on, so both zeros get the prefix 1 << 56
  // whatever bytes 0 and 1 hold.
  std::string otherZero(kNumericKeyLength, '\0');
  otherZero[0] = 0x40;  // a zero from a writer that keeps an exponent
  otherZero[1] = 0x51;
  // The two 1234567890 values agree through byte 7, so their prefixes tie and `more`, built from
  // bytes 8 to 11, decides. The two sevens differ only in byte 1, which the weights leave out.
  const std::vector<std::string> values = {
      encodeNumericKey(-1e30),          encodeNumericKey(-12.5),
      encodeNumericKey(-12.25),         encodeNumericKey(-0.001),
      encodeNumericKey(0),              otherZero,
      encodeNumericKey(0.001),          encodeNumericKey(7, 10),
      encodeNumericKey(7, 20),          encodeNumericKey(12.25),
      encodeNumericKey(12.5),           encodeNumericKey(1e30),
      encodeNumericKey(1234567890.123), encodeNumericKey(1234567890.124),
      encodeNumericKey(12345678901234567.0),
  };
  struct Case {
    const char* name;
    std::size_t memoryBytes;
    bool shuffled;  // record numbers out of order
  };
  // At 48 bytes an entry, 3000 bytes hold 62, so 1500 records make 25 runs, merged through
  // compareNumericKeys() instead of the slot weights.
  const Case cases[] = {
      {"in memory", 1u << 20, false},
      {"in memory, records shuffled", 1u << 20, true},
      {"many runs", 3000, false},
      {"many runs, records shuffled", 3000, true},
  };
  TempDir dir;
  int file = 0;
  for (const Case& c : cases) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (descending ? ", descending" : ", ascending"));
      MdxFile mdx = createdIndex(dir / ("N" + std::to_string(file++) + ".MDX"), 0x57);
      TagSpec spec;
      spec.name = "N";
      spec.expression = "N";
      spec.type = KeyType::Numeric;
      spec.descending = descending;
      MdxTag& tag = addedTag(mdx, spec);
      KeySorter sorter(tag, SortLimits{.memoryBytes = c.memoryBytes, .spillDirectory = dir.path()});
      std::mt19937 rng(11);
      std::vector<std::uint32_t> recNos(1500);
      for (std::uint32_t r = 0; r < recNos.size(); ++r) recNos[r] = r + 1;
      if (c.shuffled) std::shuffle(recNos.begin(), recNos.end(), rng);
      std::vector<std::pair<std::string, std::uint32_t>> expected;
      for (std::uint32_t r : recNos) {
        const std::string& key = values[rng() % values.size()];
        sorter.add(key, r);
        expected.emplace_back(key, r);
      }
      std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
        const int cmp = tag.compareKeys(a.first, b.first);
        return cmp != 0 ? cmp < 0 : a.second < b.second;
      });
      // Keys are matched byte for byte, so two spellings of zero or seven in the wrong record
      // order would show.
      EXPECT_EQ(drained(sorter), expected);
    }
  }
}

TEST(KeySort, AScratchFileThatCannotBeMadeIsAnIoError) {
  TempDir dir;
  KeySorter sorter(4, byBytes, SortLimits{.memoryBytes = 1, .spillDirectory = dir / "missing"});
  // Fills the one-entry buffer without touching the disk; the next add() has to spill first and
  // fails there.
  sorter.add("aaaa", 1);
  EXPECT_EQ(sorter.add("bbbb", 2), Status::ioError);
  EXPECT_NE(sorter.lastError().find("sort file"), std::string::npos) << sorter.lastError();
}

TEST(KeySort, RefusesAKeyOfTheWrongLength) {
  KeySorter sorter(4, byBytes);
  // The length is checked before anything is stored, since entries sit at fixed offsets in the
  // buffer.
  EXPECT_EQ(sorter.add("abc", 1), Status::badValue);
}

}  // namespace
}  // namespace dbase::mdx
