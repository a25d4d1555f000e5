// maskKey together with the box's own key handling: key scripts and the text
// and caret they leave.
#include "support/MaskKey.h"
#include "MaskTestBox.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Runs key scripts through maskKey and a simulated text box, then compares the text and caret they
// leave. Each row of the two tables gives a mask, a starting state, the keys and the expected
// result, and one parameterized test body plays them all. The box acts only on what maskKey leaves
// of a key, so a row checks the two together. Separate tests cover what a row cannot express: the
// insert flag shared between boxes, caret width, beeps, shift state and a box that throws. The
// fixtures switch insert mode off before and after each test, because it outlives the boxes.
struct KeyScript {
  // Also becomes the test's name, so it must be unique within its table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* mask;
  const char* text;
  // Counted from 0 and cut to the length of the starting text, so a row with an empty text can
  // only start at 0.
  int selStart;
  int selLength;
  const char* keys;
  const char* expectedText;
  int expectedSelStart;
};

// googletest finds this by its name and signature and prints the row's name in reports instead of
// the raw bytes of the struct.
void PrintTo(const KeyScript& s, std::ostream* os) { *os << s.name; }

class MaskKeyScript : public ::testing::TestWithParam<KeyScript> {
protected:
  // A row with {INS} can leave insert mode on, which would change how the next row's keys act.
  void SetUp() override { setMaskInsertMode(false); }
  void TearDown() override { setMaskInsertMode(false); }
};

TEST_P(MaskKeyScript, LeavesTextAndCaret) {
  const KeyScript& s = GetParam();
  MaskTestBox box;
  box.mask = u16(s.mask);
  box.value = u16(s.text);
  // Must follow the text, because select limits the caret and the selection to the length of the
  // current value.
  box.select(s.selStart, s.selLength);
  box.play(s.keys);
  EXPECT_EQ(ascii(box.value), s.expectedText);
  EXPECT_EQ(box.caret, s.expectedSelStart);
}

// Masks with fixed positions, followed by a few that are not. A refused key leaves text and caret
// alone, so one script can mix refused and accepted keys. In date_month_digits, "2132" loses the 2
// (no month starts with it), takes 1, loses 3 (no month 13) and takes 2; the caret then steps over
// the "-" to 3. In time_rules, "213265" gives "12:5 " in the same way. Starting texts may be
// shorter than the mask; the first accepted key fills them up to its width. For mask "X", Delete
// reaches the box, which removes the character itself.
const KeyScript positionalScripts[] = {
    // Mask "A#N.NNNN" of the diagnosis editor.
    {"A_refuses_u", "A#N.NNNN", "", 0, 0, "u", "", 0},
    {"A_upper_cases_e", "A#N.NNNN", "", 0, 0, "e", "E  .    ", 1},
    {"N_before_point_steps_over_it", "A#N.NNNN", "E1", 2, 0, "5", "E15.    ", 4},
    // Mask "V##.#U" of the lookup.
    {"V_takes_only_v", "V##.#U", "", 0, 0, "xv", "V  .  ", 1},
    {"U_takes_any_upper_cased", "V##.#U", "V12.3", 5, 0, "z", "V12.3Z", 6},
    // Mask "###.##": navigation and editing around the point.
    {"typing_fills_and_steps_over_point", "###.##", "", 0, 0, "12345", "123.45", 6},
    {"typing_beyond_the_end_refused", "###.##", "123.45", 6, 0, "9", "123.45", 6},
    {"hash_refuses_letter", "###.##", "", 0, 0, "a", "", 0},
    {"hash_takes_blank", "###.##", "123.45", 0, 0, " ", " 23.45", 1},
    {"left_steps_over_point", "###.##", "123.45", 4, 0, "{LEFT}", "123.45", 2},
    {"left_at_start_stays", "###.##", "123.45", 0, 0, "{LEFT}", "123.45", 0},
    {"right_steps_over_point", "###.##", "123.45", 2, 0, "{RIGHT}", "123.45", 4},
    {"right_at_end_stays", "###.##", "123.45", 6, 0, "{RIGHT}", "123.45", 6},
    {"backspace_after_point_blanks_before_it", "###.##", "123.45", 4, 0, "{BS}", "12 .45", 2},
    {"backspace_blanks_in_place", "###.##", "123.45", 6, 0, "{BS}{BS}", "123.  ", 4},
    {"backspace_at_start_does_nothing", "###.##", "123.45", 0, 0, "{BS}", "123.45", 0},
    {"delete_blanks_in_place", "###.##", "123.45", 1, 0, "{DEL}", "1 3.45", 1},
    {"delete_on_the_point_keeps_it", "###.##", "123.45", 3, 0, "{DEL}", "123.45", 3},
    {"delete_at_end_changes_nothing", "###.##", "123.45", 6, 0, "{DEL}", "123.45", 6},
    {"delete_selection_blanks_around_point", "###.##", "123.45", 1, 4, "{DEL}", "1  . 5", 1},
    {"ctrl_x_clears_to_literals", "###.##", "123.45", 3, 0, "{^X}", "   .  ", 0},
    {"insert_key_keeps_overwrite", "###.##", "123.45", 2, 0, "{INS}9", "129.45", 4},
    {"literal_under_caret_refuses", "##-##", "12-34", 2, 0, "5", "12-34", 2},
    {"colon_is_kept_and_skipped", "##:##", "", 0, 0, "1234", "12:34", 5},
    // Mask "UUUUUU": no literals, so characters close up and insert mode works.
    {"U_upper_cases", "UUUUUU", "", 0, 0, "a1", "A1    ", 2},
    {"insert_mode_inserts", "UUUUUU", "AB", 1, 0, "{INS}x", "AXB   ", 2},
    {"insert_mode_full_field_refuses", "UUUUUU", "ABCDEF", 2, 0, "{INS}G", "ABCDEF", 2},
    {"backspace_closes_up", "UUUUUU", "ABCDEF", 3, 0, "{BS}", "ABDEF ", 2},
    {"delete_closes_up", "UUUUUU", "ABCDEF", 2, 0, "{DEL}", "ABDEF ", 2},
    {"delete_selection_closes_up", "UUUUUU", "ABCDEF", 1, 2, "{DEL}", "ADEF  ", 1},
    {"enter_and_escape_consumed", "UUUUUU", "ABC", 1, 0, "{ENTER}{ESC}", "ABC", 1},
    // The other mask characters.
    {"L_lower_cases", "LL", "", 0, 0, "Ab", "ab", 2},
    {"plus_takes_digits_only", "++", "", 0, 0, " x5", "5 ", 1},
    {"N_refuses_u_upper_cases_rest", "NNN", "", 0, 0, "u7x", "7X ", 2},
    {"A_takes_blank", "AA", "", 0, 0, " b", " B", 2},
    {"E_takes_only_e", "E##", "", 0, 0, "xe", "E  ", 1},
    {"b_takes_1_to_8", "bb", "", 0, 0, "93", "3 ", 1},
    {"m_limits_positions_1_and_3", "m#m#", "", 0, 0, "32965", "295 ", 3},
    {"p_refuses_repeat_after_prefix", "###-pppp", "555-1", 5, 0, "1e", "555-1E  ", 6},
    {"p_prefix_000_refuses", "###-pppp", "000-", 4, 0, "5", "000-", 4},
    {"p_prefix_001_takes_plain_digits", "###-pppp", "001-1", 5, 0, "1", "001-11  ", 6},
    // Dates "dd-dd-dddd" (month, day, year).
    {"date_month_digits", "dd-dd-dddd", "", 0, 0, "2132", "12-  -    ", 3},
    {"date_month_00_refused", "dd-dd-dddd", "", 0, 0, "00", "0 -  -    ", 1},
    {"date_february_day_3x_refused", "dd-dd-dddd", "02-", 3, 0, "3", "02-", 3},
    {"date_april_31_refused", "dd-dd-dddd", "04-3", 4, 0, "10", "04-30-    ", 6},
    {"date_31_in_long_month", "dd-dd-dddd", "01-3", 4, 0, "21", "01-31-    ", 6},
    {"date_day_00_refused", "dd-dd-dddd", "01-0", 4, 0, "0", "01-0", 4},
    {"date_century_19_or_20", "dd-dd-dddd", "01-01-", 6, 0, "3189", "01-01-19  ", 8},
    {"date_leap_day_needs_leap_year", "dd-dd-dddd", "02-29-202", 9, 0, "34", "02-29-2024", 10},
    {"date_short_mask_leap_day", "dd-dd-dd", "02-29-2", 7, 0, "14", "02-29-24", 8},
    // Times "tt:tt".
    {"time_rules", "tt:tt", "", 0, 0, "213265", "12:5 ", 4},
    // Masks that are not positional.
    {"X_consumes_typing_and_backspace", "X", "AB", 1, 0, "c{BS}", "AB", 1},
    {"X_lets_delete_through", "X", "AB", 0, 0, "{DEL}", "B", 0},
    {"empty_mask_leaves_box_alone", "", "ab", 2, 0, "c{BS}{LEFT}", "ab", 1},
};
// Names each test after its row, so a failing script can be found, or run alone, by name.
INSTANTIATE_TEST_SUITE_P(Positional, MaskKeyScript, ::testing::ValuesIn(positionalScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// Amounts are right-aligned and typed at the end, so the expected caret is mostly the field width,
// wherever the row starts it. In key_down_puts_caret_at_end_first the caret goes from 0 to 5, and
// the box's own Left then moves it to 4. In the "$#####" row with "-12345.45", the minus is
// refused, 123 is taken, 4 and 5 are refused because a point and two decimals must still fit, and
// ".45" completes "123.45". The "!###.#" mask keeps room for one decimal only, so "12345.67" ends
// as "1234.6".
const KeyScript numericScripts[] = {
    {"percent_replaces_lone_zero", "%####", "    0", 0, 0, "7", "    7", 5},
    {"percent_backspace_to_blank", "%####", "    7", 5, 0, "{BS}{BS}", "     ", 5},
    {"percent_full_refuses", "%##", "123", 0, 0, "4", "123", 3},
    {"percent_refuses_letters", "%####", "   12", 0, 0, "a", "   12", 5},
    {"key_down_puts_caret_at_end_first", "%####", "   12", 0, 0, "{LEFT}", "   12", 4},
    {"at_negative_amount", "@######", "", 0, 0, "-1.555-", "  -1.55", 7},
    {"at_minus_only_into_blank_field", "@######", "", 0, 0, "1-", "      1", 7},
    {"at_without_minus_keeps_five_free", "@######", "", 0, 0, "1234", "    123", 7},
    {"dollar_refuses_minus_keeps_room_for_cents", "$#####", "", 0, 0, "-12345.45", "123.45", 6},
    {"dollar_clears_zero_amount", "$#####", "  0.00", 0, 0, "7", "     7", 6},
    {"dollar_no_zero_onto_zero", "$#####", "     0", 0, 0, "0", "     0", 6},
    {"dollar_one_point_only", "$#####", "", 0, 0, "1..", "    1.", 6},
    {"ctrl_x_blanks_numeric_field", "$#####", "123.45", 0, 0, "{^X}", "      ", 6},
    {"bang_one_decimal", "!###.#", "", 0, 0, "12345.67", "1234.6", 6},
    {"bang_clears_zero_point_zero", "!###.#", "   0.0", 0, 0, "5", "     5", 6},
    {"bang_without_point_in_mask_refuses", "!###", "", 0, 0, "5", "    ", 4},
    {"tilde_signed_integer", "~####", "", 0, 0, "-12-", "  -12", 5},
    {"tilde_replaces_lone_zero", "~####", "    0", 0, 0, "5", "    5", 5},
};
INSTANTIATE_TEST_SUITE_P(Numeric, MaskKeyScript, ::testing::ValuesIn(numericScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// These tests look at state that a KeyScript row does not hold, so they drive the boxes directly.
class MaskKeyState : public ::testing::Test {
protected:
  void SetUp() override { setMaskInsertMode(false); }
  void TearDown() override { setMaskInsertMode(false); }
};

TEST_F(MaskKeyState, InsertKeyTogglesOnlyWithoutLiteralsAndReshapesCaret) {
  MaskTestBox code;
  code.mask = u"###.##";
  code.play("{INS}");
  EXPECT_FALSE(maskInsertMode());
  // The caret is 2 wide while typing overwrites and 8 wide in insert mode.
  EXPECT_EQ(code.caretWidth, 2);

  MaskTestBox letters;
  letters.mask = u"UUUUUU";
  letters.play("{INS}");
  EXPECT_TRUE(maskInsertMode());
  EXPECT_EQ(letters.caretWidth, 8);

  letters.value = u"ABCDEF";
  // The field is full, so in insert mode there is no room for another character and the key is
  // refused.
  letters.play("G");
  // keyPress calls maskKey twice, for the key-down and for the character, yet a refused key must
  // beep just once.
  EXPECT_EQ(letters.beeps, 1);
  EXPECT_EQ(ascii(letters.value), "ABCDEF");

  // The flag is shared: the next key in a field with literals turns it off.
  code.play("1");
  EXPECT_FALSE(maskInsertMode());
  EXPECT_EQ(code.caretWidth, 2);
  // Off again after the other field's key, so the first {INS} turns it on and the second one off.
  letters.play("{INS}");
  EXPECT_TRUE(maskInsertMode());
  letters.play("{INS}");
  EXPECT_FALSE(maskInsertMode());
}

TEST_F(MaskKeyState, CtrlXClearsOnlyWithCtrlShiftState) {
  MaskTestBox box;
  box.mask = u"###.##";
  box.value = u"123.45";
  // Without the Ctrl state the key-down does not clear the field. Character 24 lies below 32, so
  // the box does not insert it either.
  box.keyPress(24, maskKeyX, 0);  // the mapper passes shift 0
  EXPECT_EQ(ascii(box.value), "123.45");
}

// A box whose properties cannot be read, as a control without a tag.
class BrokenBox : public MaskTestBox {
public:
  // Only this reader throws; the mask can still be read, so maskKey gets as far as asking for the
  // text.
  std::u16string text() const override { throw std::runtime_error("no text"); }
};

TEST_F(MaskKeyState, AFailingBoxConsumesTheKeyAndKeepsItsText) {
  BrokenBox box;
  box.mask = u"UUUUUU";
  box.value = u"ABC";
  std::int16_t charCode = 'x', keyCode = 0, shift = 0;
  // Called directly rather than through keyPress, so that the changed charCode can be checked.
  maskKey(box, charCode, keyCode, shift);
  // 0 tells the box that the key is used up. The exception must not reach the caller, or the test
  // would fail at the call.
  EXPECT_EQ(charCode, 0);
  // Reads the member itself, since text() would throw here.
  EXPECT_EQ(ascii(box.value), "ABC");
}

}  // namespace
