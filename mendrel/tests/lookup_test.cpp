// The lookup's list of codes already shown.
#include "mendrel/core/lookup.h"

#include <gtest/gtest.h>

namespace mendrel {
namespace {

TEST(FxUnique, SlotsOfTheUniqueList) {
  struct Case {
    UniqueList list;
    const char* code;
    int slot;
  };
  const Case cases[] = {
      {UniqueList(500), "A00.0   ", 1},
      {{"A00.0   ", "", ""}, " A00.0", 0},        // compared trimmed
      {{"A00.0   ", "   ", ""}, "B00.    ", 2},   // a blank slot counts as empty
      {{"A00.0   ", ""}, "        ", 2},          // a blank code is never "already shown"
      {{"A", "B"}, "C", 3},                         // full: one past the last slot
      {{"A", "B"}, "", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(fxUnique(c.list, c.code), c.slot) << c.code;
}

}  // namespace
}  // namespace mendrel
