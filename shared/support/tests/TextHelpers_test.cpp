// fmtNumber, fmtDate and splitPath.
#include "support/Support.h"

#include <gtest/gtest.h>

namespace {

// One fmtNumber row: the number as text, the picture and the exact result, leading blanks
// included.
struct NumberCase {
  const char* number;
  const char* picture;
  const char* shown;
};

// googletest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// NumberCase. With it a failing row prints its texts, not raw bytes.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << "'" << c.number << "' '" << c.picture << "'"; }

class FmtNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FmtNumber, FillsThePictureWidth) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(fmtNumber(c.number, c.picture), c.shown) << "'" << c.number << "' with '" << c.picture << "'";
}

// The rounding rows fit one rule: cut to the picture's decimals, then add one unit of the last
// place if the next digit is 5 or more. So 1.236 is cut to 1.23 and gives 1.24, while 99.95 in
// ##.# becomes 100.0 and keeps its last four characters, 00.0.
INSTANTIATE_TEST_SUITE_P(Cases, FmtNumber, ::testing::Values(
    NumberCase{"7", "##", " 7"},
    NumberCase{"123", "##########", "       123"},
    NumberCase{"5", "000", "005"},
    NumberCase{"  42 ", "0000", "0042"},
    NumberCase{"5", "0#0", "  5"},              // zero fill only for a picture of zeros alone
    NumberCase{"", "##", " 0"},
    NumberCase{"12345", "###", "345"},          // too long: the leftmost characters go
    NumberCase{"1.236", "###.##", "  1.24"},
    NumberCase{"9.996", "###.##", " 10.00"},
    NumberCase{"1.234", "###.##", "  1.23"},
    NumberCase{"1.235", "###.##", "  1.24"},    // half rounds up, exactly (no binary fractions)
    NumberCase{"2.675", "###.##", "  2.68"},
    NumberCase{"3", "###.##", "  3.00"},
    NumberCase{"3.5", "###.##", "  3.50"},
    NumberCase{".5", "###.##", "  0.50"},
    NumberCase{"-", "###.##", " -0.00"},
    NumberCase{"-1.236", "###.##", " -1.22"},   // the unit is added whatever the sign
    NumberCase{"1..5", "###.##", "  1.50"},
    NumberCase{"12345.678", "###.##", "345.68"},
    NumberCase{"99.95", "##.#", "00.0"},        // rounded past the width: the leftmost go
    NumberCase{"7", "###.", " 7.0"},            // at least one decimal
    NumberCase{"abc.99", "###.#", "abc.9"}));    // no number: nothing to round

struct DateCase {
  const char* stored;
  const char* shown;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << "'" << c.stored << "'"; }

class FmtDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(FmtDate, ShowsMonthDayYear) { EXPECT_EQ(fmtDate(GetParam().stored), GetParam().shown); }

// The row 2024 fits a day taken from the last two characters and a year from the third and fourth,
// with nothing left for the month. An empty date gives the same blanks as eight spaces.
INSTANTIATE_TEST_SUITE_P(Cases, FmtDate, ::testing::Values(
    DateCase{"20240315", "03-15-24"},
    DateCase{"19991231", "12-31-99"},
    DateCase{"", "  -  -  "},
    DateCase{"        ", "  -  -  "},
    DateCase{"2024", "-24-24"}));               // short texts give what they hold, never fail

// The last point of the file name splits base from extension, and the extension keeps that point.
// Points in the folder part do not count.
TEST(SplitPath, SplitsFolderFileBaseAndExtension) {
  struct Case {
    const char* full;
    const char* folder;
    const char* file;
    const char* base;
    const char* extension;
  } cases[] = {
      {"C:\\OKV\\DATA\\PATIENT.DBF", "C:\\OKV\\DATA\\", "PATIENT.DBF", "PATIENT", ".DBF"},
      {"a.b.c", "", "a.b.c", "a.b", ".c"},
      {"data/notes.txt", "data/", "notes.txt", "notes", ".txt"},
      {"C:\\OKV\\", "C:\\OKV\\", "", "(kept)", "(kept)"},
      {"README", "", "README", "(kept)", "(kept)"},
      {"..\\x.", "..\\", "x.", "x", "."},
  };
  for (const Case& c : cases) {
    // Folder and file start as ? because splitPath must overwrite them even with an empty text.
    // Base and extension start as (kept) because a file name without a point must leave them
    // untouched.
    std::string folder = "?", file = "?", base = "(kept)", extension = "(kept)";
    splitPath(c.full, folder, file, base, extension);
    EXPECT_EQ(folder, c.folder) << c.full;
    EXPECT_EQ(file, c.file) << c.full;
    EXPECT_EQ(base, c.base) << c.full;
    EXPECT_EQ(extension, c.extension) << c.full;
  }
}

}  // namespace
