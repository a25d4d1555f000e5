// Twips to pixels rounds to the nearest pixel, so a laid-out edge lands where
// 96 dpi puts it rather than up to a pixel short.
#include "ui/Twips.h"

#include <gtest/gtest.h>

namespace {

TEST(TwipsTest, RoundsToTheNearestPixel) {
  struct Case {
    int twips;
    int pixels;
  };
  const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {22, 1}, {23, 2}, {1425, 95}, {5250, 350},
                        {9487, 632}, {-7, 0}, {-8, -1}};
  for (const Case& c : cases) EXPECT_EQ(ui::px(c.twips), c.pixels) << c.twips;
}

TEST(TwipsTest, RectanglesAndSizesConvertEachPart) {
  EXPECT_EQ(ui::twipRect(105, 120, 2910, 2565), QRect(7, 8, 194, 171));
  EXPECT_EQ(ui::twipSize(11475, 6480), QSize(765, 432));
}

}  // namespace
