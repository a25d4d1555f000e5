/*
 * Checks the conversions between numbers and their stored little-endian bytes, two bytes for
 * convIntgr and four for convLong and makeLong.
 */
#include "okvconv.h"

#include <gtest/gtest.h>

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(OkvConv, IntegerFromTwoBytesIsLittleEndianAndSigned) {
  struct Case { std::string text; int16_t want; };
  const Case cases[] = {
      {bytes({0x41, 0x01}), 0x0141},      // a header length of 321
      {bytes({0xFF, 0x7F}), 32767},
      {bytes({0x00, 0x80}), -32768},      // read as signed, as the check does
      {bytes({0xFF, 0xFF}), -1},
      {bytes({0x05}), 5},                 // a short text counts missing bytes as 0
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a conversion that leaves v alone fails.
    int16_t v = 99;
    okv::convIntgr(c.text, v);
    EXPECT_EQ(v, c.want);
  }
}

TEST(OkvConv, LongRoundTripsThroughFourBytes) {
  // Covers zero, byte boundaries and both ends of the signed range.
  for (int32_t n : {0, 1, 5, 255, 256, 65536, 1000000, INT32_MAX, -1, INT32_MIN}) {
    std::string text;
    okv::makeLong(n, text);
    ASSERT_EQ(text.size(), 4u);
    int32_t back = 0;
    okv::convLong(text, back);
    EXPECT_EQ(back, n);
  }
  std::string five;
  okv::makeLong(5, five);
  EXPECT_EQ(five, bytes({5, 0, 0, 0}));
  int32_t v = 0;
  // 0x40 + 0x42 * 256 + 0x0F * 65536 = 64 + 16896 + 983040 = 1000000.
  okv::convLong(bytes({0x40, 0x42, 0x0F, 0x00}), v);
  EXPECT_EQ(v, 1000000);
}

}  // namespace
