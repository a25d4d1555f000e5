// Random inserts and removes against an ordered in-memory model, with the
// structure verified after every batch. A small cache forces evictions.

#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

namespace dbase::mdx {
namespace {

using test::addedTag;
using test::countOf;
using test::createdIndex;
using test::entriesOf;
using test::holds;
using test::openedIndex;

struct TagModel {
  MdxTag* tag;
  std::vector<KeyEntry> sorted() const {
    std::vector<KeyEntry> out(entries.begin(), entries.end());
    std::stable_sort(out.begin(), out.end(), [&](const KeyEntry& a, const KeyEntry& b) {
      const int c = tag->compareKeys(a.key, b.key);
      return c != 0 ? c < 0 : a.recNo < b.recNo;
    });
    return out;
  }
  std::vector<KeyEntry> entries;
  std::multiset<std::string> keys;
};

struct RandomCase {
  const char* name;
  KeyType type;
  std::uint16_t keyLength;
  bool unique;
  bool descending;
  int distinctKeys;      // few distinct keys: long runs of equal keys
  bool inOrder = false;  // keys mostly follow the record numbers (appends in key order)
};

std::string makeKey(const RandomCase& c, int value) {
  if (c.inOrder) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08d", value);
    std::string k = digits;
    k.resize(c.keyLength, ' ');
    return k;
  }
  switch (c.type) {
    case KeyType::Numeric:
      return encodeNumericKey((value - c.distinctKeys / 2) / 4.0);
    case KeyType::Date:
      return encodeDateKey(value == 0 ? 0.0 : 2451545.0 + value);
    case KeyType::Character:
      break;
  }
  std::string k = "K" + std::to_string(value * 7919 % 100003);
  k.resize(c.keyLength, ' ');
  return k;
}

TEST(RandomMdx, MatchesModelAfterEveryBatch) {
  const RandomCase cases[] = {
      {"ASC", KeyType::Character, 40, false, false, 300},
      {"DESC", KeyType::Character, 40, false, true, 300},
      {"UNIQ", KeyType::Character, 40, true, false, 2000},
      {"NUM", KeyType::Numeric, 12, false, false, 500},
      {"DUPS", KeyType::Date, 8, false, false, 5},
      // Mostly appends at the end of the tree, some equal to the last key,
      // some behind it: the path kept to the last leaf must stay right.
      {"SEQ", KeyType::Character, 10, false, false, 0, true},
      {"SEQUNIQ", KeyType::Character, 10, true, false, 0, true},
      {"SEQDESC", KeyType::Character, 10, false, true, 0, true},
  };
  test::TempDir dir;
  const auto path = dir / "RANDOM.MDX";
  MdxOptions options;
  options.cacheBytes = 16 * 1024;  // smaller than the trees
  std::optional<MdxFile> mdx(createdIndex(path, 0x1B, options));
  std::vector<TagModel> models;
  for (const auto& c : cases) {
    TagSpec spec;
    spec.name = c.name;
    spec.expression = c.name;
    spec.type = c.type;
    spec.keyLength = c.keyLength;
    spec.unique = c.unique;
    spec.descending = c.descending;
    models.push_back({&addedTag(*mdx, spec), {}, {}});
  }
  std::mt19937 rng(20241214);
  std::uint32_t nextRec = 1;
  const auto check = [&](int batch) {
    for (std::size_t t = 0; t < models.size(); ++t) {
      SCOPED_TRACE(std::string(cases[t].name) + " after batch " + std::to_string(batch));
      ASSERT_EQ(models[t].tag->verifyStructure(), std::vector<std::string>{});
      ASSERT_EQ(entriesOf(*models[t].tag), models[t].sorted());
      ASSERT_EQ(countOf(*models[t].tag), models[t].entries.size());
    }
  };
  for (int batch = 0; batch < 20; ++batch) {
    // Batches 12..16 remove far more than they add, emptying the trees;
    // the later ones grow them again.
    const int removePercent = batch >= 12 && batch < 17 ? 95 : 35;
    for (int op = 0; op < 300; ++op) {
      const bool removing = static_cast<int>(rng() % 100) < removePercent;
      const std::uint32_t rec = nextRec++;
      for (std::size_t t = 0; t < models.size(); ++t) {
        auto& m = models[t];
        const RandomCase& c = cases[t];
        if (removing) {
          if (m.entries.empty()) continue;
          const std::size_t victim = rng() % m.entries.size();
          const KeyEntry e = m.entries[victim];
          ASSERT_EQ(m.tag->remove(e.key, e.recNo), Status::ok) << c.name;
          m.entries.erase(m.entries.begin() + static_cast<std::ptrdiff_t>(victim));
          m.keys.erase(m.keys.find(e.key));
          ASSERT_EQ(m.tag->remove(e.key, e.recNo), Status::notFound) << c.name << ": removed twice";
        } else {
          int value = 0;
          if (!c.inOrder) {
            value = static_cast<int>(rng() % static_cast<unsigned>(c.distinctKeys));
          } else {
            // Half steps make equal neighbours; one in eight goes back a little.
            value = static_cast<int>(rec / 2);
            if (rng() % 8 == 0) value -= static_cast<int>(rng() % 40);
          }
          const std::string key = makeKey(c, std::max(value, 0));
          const bool expected = !(c.unique && m.keys.count(key) > 0);
          ASSERT_EQ(m.tag->insert(key, rec), expected ? Status::ok : Status::duplicateKey) << c.name;
          if (expected) {
            m.entries.push_back({key, rec});
            m.keys.insert(key);
          }
        }
      }
    }
    check(batch);
    if (batch == 16) {
      for (const auto& m : models) EXPECT_TRUE(m.entries.empty()) << "the removal batches should empty the tags";
    }
    if (batch % 8 == 7) {  // through the disk and back
      mdx->close();
      mdx.emplace(openedIndex(path, OpenMode::ReadWrite, options));
      for (std::size_t t = 0; t < models.size(); ++t) models[t].tag = mdx->tag(cases[t].name);
      check(batch);
    }
  }
  mdx->close();
  for (std::size_t t = 0; t < models.size(); ++t) {
    if (const auto perl = test::perlEntries(path, cases[t].name)) {
      MdxFile reread = openedIndex(path, OpenMode::ReadOnly);
      models[t].tag = reread.tag(cases[t].name);
      EXPECT_EQ(*perl, models[t].sorted()) << cases[t].name;
    }
  }
}

}  // namespace
}  // namespace dbase::mdx
