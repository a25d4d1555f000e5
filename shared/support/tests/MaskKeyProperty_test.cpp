// Random key sequences on every mask the programs use (and every mask character):
// a masked field keeps its width and its literals, whatever is pressed.
#include "support/MaskKey.h"
#include "MaskTestBox.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

namespace {

// Plays random keys into a MaskTestBox for each mask listed here and checks after each key that
// the text is still as long as the mask and the caret lies within it. For masks that do not hold
// an amount, the literals must also still stand in their places. The keys played so far are
// collected and printed when a check fails.
const char* const masks[] = {
    "###.##", "E###.#", "V##.#U", "UUUUUU", "A#N.NNNN",           // the mapper's fields
    "&&&&", "LLLL", "++++", "qqq-qqqq", "###-pppp", "###-bbbb", "+++ +++",
    "dd-dd-dd", "dd-dd-dddd", "tt:tt", "mm:mm", "#Z#",            // Z: a mask character no rule knows
    "%####", "$#####", "@######", "!###.#", "!###", "~####",
};

bool isLiteral(char c) { return c == '-' || c == '.' || c == ':' || c == ' '; }

class MaskKeyProperty : public ::testing::TestWithParam<const char*> {
protected:
  // Insert mode is shared by all boxes, so a random {INS} would otherwise carry over into the next
  // test.
  void SetUp() override { setMaskInsertMode(false); }
  void TearDown() override { setMaskInsertMode(false); }
};

TEST_P(MaskKeyProperty, RandomKeysKeepWidthAndLiterals) {
  const std::string mask = GetParam();
  // Masks that begin with one of these characters hold right-aligned amounts whose point moves
  // with the typing, so the literal check does not apply to them.
  const bool numeric = std::string("%$@!~").find(mask[0]) != std::string::npos;
  const std::string typed = "0123456789 -.:aAeEuUvVtTxX#@~!%$&*z\x7f";
  const char* const keys[] = {"{BS}", "{ENTER}", "{ESC}", "{LEFT}", "{RIGHT}", "{HOME}", "{END}", "{DEL}", "{INS}", "{^X}"};
  // The fixed seed repeats the same keys on each run, so a failure can be reproduced.
  std::mt19937 random(20240315);

  for (int run = 0; run < 60; ++run) {
    MaskTestBox box;
    box.mask = u16(mask);
    // A new box holds an empty text. Clearing it through the mask brings it to full width, which
    // the length check needs.
    box.play("{^X}");  // start from the blank field
    std::string played;
    for (int step = 0; step < 80; ++step) {
      int pick = static_cast<int>(random() % 100);
      std::string key;
      // About 55 of 100 steps type a character, 40 press a named key and 5 delete a random
      // selection.
      if (pick < 55) {
        key = std::string(1, typed[random() % typed.size()]);
      } else if (pick < 95) {
        key = keys[random() % std::size(keys)];
      } else {
        int width = static_cast<int>(box.value.size());
        int start = static_cast<int>(random() % (width + 1));
        // The length may reach past the end of the text; select cuts it to what is left after
        // start.
        box.select(start, static_cast<int>(random() % (width + 1)));
        key = "{DEL}";
      }
      played += key;
      box.play(key);
      ASSERT_EQ(box.value.size(), mask.size()) << "after " << played << " text '" << ascii(box.value) << "'";
      ASSERT_LE(box.caret, static_cast<int>(mask.size())) << "after " << played;
      if (numeric) continue;
      for (std::size_t i = 0; i < mask.size(); ++i) {
        if (!isLiteral(mask[i])) continue;
        ASSERT_EQ(static_cast<char>(box.value[i]), mask[i])
            << "literal " << i << " after " << played << " text '" << ascii(box.value) << "'";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMask, MaskKeyProperty, ::testing::ValuesIn(masks), [](const auto& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores. "%####" and "~####" both turn into
  // five underscores, so the index is added to keep the names distinct.
  for (char c : std::string(info.param)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name + "_" + std::to_string(info.index);
});

}  // namespace
