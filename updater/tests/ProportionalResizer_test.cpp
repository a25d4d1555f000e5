// Controls keep their proportions as the window resizes.
#include "updater/ui/ProportionalResizer.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(ProportionalResizer, KeepsProportions) {
  EXPECT_EQ(ProportionalResizer::scaled({10, 20, 100, 50}, {200, 100}, {400, 300}), QRect(20, 60, 200, 150));
  EXPECT_EQ(ProportionalResizer::scaled({10, 20, 100, 50}, {200, 100}, {100, 50}), QRect(5, 10, 50, 25));
  EXPECT_EQ(ProportionalResizer::scaled({10, 20, 100, 50}, {0, 0}, {100, 50}), QRect(10, 20, 100, 50));
}

}  // namespace
}  // namespace updater
