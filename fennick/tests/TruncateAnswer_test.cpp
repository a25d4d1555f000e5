#include "TruncateAnswer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fennick {
namespace {

TEST(TruncateAnswer, ForgivingNumberRoundedHalfToEven) {
  struct Case { const char* answer; int32_t want; };
  const Case cases[] = {
      {"12.5", 12}, {"13.5", 14}, {"7abc", 7}, {"", 0}, {"-5", 0}, {"0", 0},
      {" 1 2\t3", 123},   // blanks and tabs inside the number are skipped
      {"1\n0", 10},       // line feeds too
      {"abc", 0}, {"0.5", 0}, {"1.5", 2}, {"2e2", 200}, {"3e", 3}, {"1.2.3", 1},
      {"99999999999", INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateCountFromAnswer(c.answer), c.want) << '"' << c.answer << '"';
}

}  // namespace
}  // namespace fennick
