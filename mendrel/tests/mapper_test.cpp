#include "mendrel/core/mapper/mapper.h"

#include <gtest/gtest.h>

namespace mendrel {
namespace {

TEST(Mapper, BlanksAndPeriodsAreNeverShifted) {
  EXPECT_EQ(icdUp("   .    "), "   .    ");
  EXPECT_EQ(icdDn("   .    "), "   .    ");
  EXPECT_EQ(icdUp(""), "");
}

TEST(Mapper, EncodedCodeIsShiftedAndPrintable) {
  const std::string stored = icdUp("A00.0   ");
  EXPECT_EQ(stored.size(), 8u);
  EXPECT_EQ(stored[0], 'A' + kIcdOffset);
  EXPECT_EQ(stored[1], '0' + kIcdOffset);
  EXPECT_EQ(stored.substr(3), ".D   ");
  for (char c : icdUp("Z9Z.ZZZZ")) EXPECT_LT(static_cast<unsigned char>(c), 127u);
}

// Every character the ICD-10 box can hold (mask "A#N.NNNN": blank, digits,
// capitals other than U, and the period) must come back unchanged.
TEST(Mapper, RoundTripsEveryCharacterOfTheIcd10Box) {
  std::string alphabet = " .0123456789";
  for (char c = 'A'; c <= 'Z'; ++c) alphabet.push_back(c);
  for (char a : alphabet) {
    for (char b : alphabet) {
      const std::string text{a, b, '9', '.', b, a, ' ', 'Z'};
      EXPECT_EQ(icdDn(icdUp(text)), text);
    }
  }
}

// The ICD10_TAG orders stored codes; encoding must keep the order of the
// plain codes so "icd 10" sorting reads as sorted after decoding.
TEST(Mapper, EncodingKeepsTheOrderOfCodes) {
  const char* ascending[] = {"A00.    ", "A00.0   ", "A00.1   ", "B99.9   ", "S06.816D", "Z99.89  "};
  for (size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LT(icdUp(ascending[i - 1]), icdUp(ascending[i])) << ascending[i];
  }
}

}  // namespace
}  // namespace mendrel
