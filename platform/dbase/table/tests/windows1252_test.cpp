// The tables' Windows-1252 text against Unicode, both ways.
#include "table/windows1252.h"

#include <gtest/gtest.h>

#include <string>

namespace dbase {
namespace {

// The bytes 0x80-0x9F are where Windows-1252 and Latin-1 part: a table that
// holds them means these characters, and typing them must store these bytes.
TEST(Windows1252, HighControlRangeHoldsPunctuation) {
  struct Case {
    unsigned char byte;
    char32_t codePoint;
    const char* utf8;
  };
  const Case cases[] = {
      {0x80, U'\u20AC', "\xE2\x82\xAC"},  // euro sign
      {0x91, U'\u2018', "\xE2\x80\x98"},  // left single quote
      {0x92, U'\u2019', "\xE2\x80\x99"},  // right single quote
      {0x93, U'\u201C', "\xE2\x80\x9C"},  // left double quote
      {0x94, U'\u201D', "\xE2\x80\x9D"},  // right double quote
      {0x96, U'\u2013', "\xE2\x80\x93"},  // en dash
      {0x97, U'\u2014', "\xE2\x80\x94"},  // em dash
      {0x85, U'\u2026', "\xE2\x80\xA6"},  // ellipsis
      {0x9F, U'\u0178', "\xC5\xB8"},      // Y with diaeresis
      {0x81, U'\u0081', "\xC2\x81"},      // unassigned: kept as its C1 control
      {0x9D, U'\u009D', "\xC2\x9D"},
      {0xE9, U'\u00E9', "\xC3\xA9"},  // above 0x9F the code pages agree with Latin-1
      {'A', U'A', "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(cp1252CodePoint(c.byte), c.codePoint);
    EXPECT_EQ(cp1252Byte(c.codePoint), c.byte);
    const std::string stored(1, static_cast<char>(c.byte));
    EXPECT_EQ(cp1252ToUtf8(stored), c.utf8);
    EXPECT_EQ(utf8ToCp1252(c.utf8), stored);
  }
}

TEST(Windows1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(cp1252Byte(cp1252CodePoint(static_cast<unsigned char>(b))), b) << b;
  }
}

// A character the code page has no byte for is refused, never replaced by
// "?" or dropped: the caller tells the user and keeps the text.
TEST(Windows1252, CharactersItCannotHoldAreRefused) {
  const char32_t outside[] = {U'\u0100',       // A with macron (Latin Extended-A)
                              U'\u2212',       // minus sign (the hyphen and dashes are)
                              U'\u4E2D',       // CJK
                              U'\U0001F600'};  // beyond the basic plane
  for (char32_t c : outside) EXPECT_EQ(cp1252Byte(c), std::nullopt) << static_cast<unsigned>(c);
  EXPECT_EQ(utf8ToCp1252("caf\xC3\xA9 \xE4\xB8\xAD"), std::nullopt);
  EXPECT_EQ(utf8ToCp1252("\xC3"), std::nullopt) << "cut-off UTF-8";
  EXPECT_EQ(utf8ToCp1252("\xA9"), std::nullopt) << "a continuation byte without a lead";
  EXPECT_EQ(utf8ToCp1252(""), std::string());
}

}  // namespace
}  // namespace dbase
