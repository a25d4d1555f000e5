/*
 * Checks the path from the published code files to the rows of the mapping table: codes are
 * reformatted for the edit boxes, mapping lines parsed, billable titles read from a gzip file, and
 * both joined into rows that carry a body region. Input files are written to temporary folders
 * that vanish with their owners, so the tests share no state and can run in any order. Malformed
 * input is covered too: a bad line is refused by the line parser and makes the file reader throw.
 */
#include "mendrel/core/cms/cms_codes.h"
#include "mendrel/core/cms/regions.h"
#include "mendrel/core/cms/tables.h"
#include "mendrel/core/mapper/mapper.h"

#include "file_bytes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace mendrel::cms {
namespace {

namespace fs = std::filesystem;

// A file holding `bytes` in a folder of its own, removed with it.
struct TempFile {
  explicit TempFile(const std::string& name, const std::string& bytes) : path(folder / name) {
    okv::test::writeText(path, bytes);
  }
  // Must stay declared before path: members are initialised in declaration order, and path is
  // built from folder.
  okv::test::TempFolder folder{"mendrel-cms"};
  fs::path path;
};

// The point follows three characters, or four for E codes, and blanks fill up to six: 0010 becomes
// "001.0 " and E8000 becomes "E800.0". A code without decimals keeps its point, as in "311.  ".
TEST(CmsCodes, Icd9InTheFormsOfTheIcd9Box) {
  const std::pair<const char*, const char*> cases[] = {
      {"0010", "001.0 "}, {"311", "311.  "}, {"00320", "003.20"},
      {"E8000", "E800.0"}, {"E849", "E849. "}, {"V0181", "V01.81"}, {"V01", "V01.  "},
  };
  for (auto [cms, box] : cases) EXPECT_EQ(formatIcd9(cms), box) << cms;
}

// Here the point always follows the third character and the width is eight, so A70 gets four
// trailing blanks and S06816D fills the box exactly.
TEST(CmsCodes, Icd10InTheFormOfTheIcd10Box) {
  const std::pair<const char*, const char*> cases[] = {
      {"A70", "A70.    "}, {"A000", "A00.0   "}, {"A0100", "A01.00  "}, {"S06816D", "S06.816D"},
  };
  for (auto [cms, box] : cases) EXPECT_EQ(formatIcd10(cms), box) << cms;
}

TEST(CmsCodes, GemLinesWithAndWithoutCrLf) {
  auto row = parseGemLine("0730  J17     10112\r\n");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->icd9, "0730");
  EXPECT_EQ(row->icd10, "J17");
  EXPECT_EQ(row->flags, "10112");
  EXPECT_FALSE(row->noMap());
  auto none = parseGemLine("7796  NoDx    11000");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->noMap());
  // In turn: an empty line, missing flags, a point inside the ICD-9 column, and a flag that is not
  // a digit.
  for (const char* bad : {"", "0730  J17", "07.0  J17     10112", "0730  J17     1011x"}) {
    EXPECT_FALSE(parseGemLine(bad)) << bad;
  }
}

TEST(CmsCodes, ReadsAGemFileAndRefusesABrokenOne) {
  TempFile good("gem.txt", "0010  A000    00000\r\n0730  A70     10111\r\n0730  J17     10112\r\n");
  const auto rows = readGemFile(good.path.string());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].icd10, "J17");
  TempFile broken("broken.txt", "0010  A000    00000\r\nnot a row\r\n");
  // One bad line rejects the whole file, even after a good row, so a caller never gets a partial
  // mapping.
  EXPECT_THROW(readGemFile(broken.path.string()), std::runtime_error);
  EXPECT_THROW(readGemFile("/nonexistent/gem.txt"), std::runtime_error);
}

// The order file lists headers (flag 0) beside billable codes (flag 1); only
// the latter carry titles. The real file is shipped gzip-compressed.
TEST(CmsCodes, ShortTitlesOfBillableCodesFromAGzipOrderFile) {
  const std::string text =
      "00001 A00     0 Cholera                                                      Cholera\r\n"
      "00002 A000    1 Cholera due to Vibrio cholerae 01, biovar cholerae           Cholera due to\r\n";
  const okv::test::TempFolder folder("mendrel-cms");
  const fs::path gz = folder / "order.gz";
  gzFile out = gzopen(gz.string().c_str(), "wb");
  gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
  // Closing writes out the remaining compressed data and the gzip trailer; the reader would
  // otherwise meet a truncated file.
  gzclose(out);
  const auto titles = readIcd10ShortTitles(gz.string());
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles.at("A000"), "Cholera due to Vibrio cholerae 01, biovar cholerae");
}

// Four rows shrink to two: the second 66602/O720 pair differs only in its flags, and NoDx has no
// target code. The remaining rows keep their input order.
TEST(CmsCodes, MappingRowsSkipNoMapAndRepeatedPairsAndCutTitles) {
  const std::vector<GemRow> gem = {
      {"66602", "O720", "10000"}, {"66602", "O720", "10111"}, {"7796", "NoDx", "11000"}, {"0010", "A000", "00000"},
  };
  const std::map<std::string, std::string> titles = {
      {"O720", "Third-stage hemorrhage"},
      {"A000", "Cholera due to Vibrio cholerae 01, biovar cholerae"},
  };
  const auto rows = mappingRowsFromGem(gem, titles);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].icd9, "666.02");
  // Rows hold the ICD-10 code in its shifted stored form, so icdDn must undo the shift before the
  // padded text can be compared.
  EXPECT_EQ(icdDn(rows[0].icd10), "O72.0   ");
  EXPECT_EQ(rows[0].region, 8);
  EXPECT_EQ(rows[1].desc, std::string("Cholera due to Vibrio cholerae 01, biovar cholerae").substr(0, kDescWidth));
  EXPECT_EQ(rows[1].desc.size(), kDescWidth);
}

// The letter alone does not settle the region: E039 goes to 3 but E119 to 13, N390 to 6 but N400
// to 7, and S codes spread from S09 in 1 to S9990 in 12. Codes work with or without the point, and
// whatever fits no rule, the empty text included, lands in 13.
TEST(Regions, FilingRuleByChapterAndInjuryBlock) {
  const std::pair<const char*, int> cases[] = {
      {"F329", 1},  {"G40.909", 1}, {"S0600", 1},  {"S09", 1},   {"H5789", 2}, {"H9190", 2},
      {"K0889", 3}, {"J029", 3},    {"J3089", 3},  {"E039", 3},  {"S1190", 3}, {"I10", 4},
      {"J189", 4},  {"S2220", 4},   {"K219", 5},   {"S3210", 5}, {"N390", 6},  {"N400", 7},
      {"O720", 8},  {"P0700", 8},   {"L309", 9},   {"M545", 10}, {"S525", 11}, {"S6990", 11},
      {"S7200", 12}, {"S9990", 12}, {"A000", 13},  {"C50919", 13}, {"E119", 13}, {"R69", 13},
      {"T7840", 13}, {"Z0000", 13}, {"", 13},      {"?", 13},
  };
  for (auto [code, region] : cases) EXPECT_EQ(regionForIcd10(code), region) << code;
  for (std::string_view name : kRegionNames) {
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 40u);
  }
}

}  // namespace
}  // namespace mendrel::cms
