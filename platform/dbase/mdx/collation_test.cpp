#include "collation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dbase::mdx {
namespace {

int cmp(const Collation& c, const std::string& a, const std::string& b) {
  return c.compare(reinterpret_cast<const std::uint8_t*>(a.data()), reinterpret_cast<const std::uint8_t*>(b.data()),
                   std::min(a.size(), b.size()));
}

TEST(Collation, ChosenByLanguageDriver) {
  for (std::uint8_t driver : {0x00, 0x01, 0x1B, 0x57}) EXPECT_EQ(Collation::forDriver(driver), &Collation::byteOrder());
  EXPECT_EQ(Collation::forDriver(0x58), &Collation::westernDictionary());
  for (std::uint8_t driver : {0x02, 0x64, 0x65, 0xC8}) EXPECT_EQ(Collation::forDriver(driver), nullptr) << int(driver);
}

TEST(Collation, WesternDictionaryOrder) {
  const Collation& dict = Collation::westernDictionary();
  // Each entry sorts strictly before the next.
  const std::string ordered[] = {
      "\x01", " ",    "!",    "-",    "~",    "\xA9" /* copyright */,
      "0",    "5",    "9",    "a",    "A",    "\xE0",
      "\xC0", "\xE6", "\xC6", "b",    "B",    "c",
      "C",    "\xE7", "\xC7", "e",    "E",    "\xE9",
      "\xC9", "n",    "N",    "\xF1", "\xD1", "o",
      "O",    "\xF6", "\xD6", "s",    "S",    "\xDF",
      "t",    "z",    "Z",    "\xFE", "\xDE",
  };
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) EXPECT_LT(cmp(dict, ordered[i], ordered[i + 1]), 0) << i;
  // One weight per byte: the first differing character decides.
  EXPECT_LT(cmp(dict, "ab", "Ab"), 0);
  EXPECT_LT(cmp(dict, "aZ", "Aa"), 0);
  // Byte order puts every capital first.
  EXPECT_LT(cmp(Collation::byteOrder(), "Z", "a"), 0);
  EXPECT_GT(cmp(dict, "Z", "a"), 0);
}

TEST(Collation, DictionaryWeightsAreAPermutation) {
  // Distinct bytes must never compare equal, or distinct keys would tie.
  std::set<int> weights;
  for (int b = 0; b < 256; ++b) weights.insert(Collation::westernDictionary().weight(static_cast<std::uint8_t>(b)));
  EXPECT_EQ(weights.size(), 256u);
}

}  // namespace
}  // namespace dbase::mdx
