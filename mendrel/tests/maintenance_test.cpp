// The diagnosis dialog's checks and record, and the region table.
#include "dbsupport/DBsupport.h"
#include "mendrel/core/maintenance.h"
#include "mendrel/core/mapper/mapper.h"
#include "mendrel/tests/fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mendrel {
namespace {

TEST(Maintenance, SaveIsRefusedWithoutCodeOrDescription) {
  EXPECT_EQ(saveRefusal("   .    ", "Cholera"), "There is no ICD code.");
  // The category places must all be filled, wherever the blank stands.
  for (const char* partial : {"   . R10", " 10.9   ", "R 0.9   ", "R1 .9   ", "R1", ""}) {
    EXPECT_EQ(saveRefusal(partial, "Cholera"), "There is no ICD code.") << '"' << partial << '"';
  }
  EXPECT_EQ(saveRefusal("R10.    ", "Abdominal pain"), "");
  EXPECT_EQ(saveRefusal("A00.0   ", "   "), "There is no icd description.");
  EXPECT_EQ(saveRefusal("A00.0   ", ""), "There is no icd description.");
  EXPECT_EQ(saveRefusal("A00.0   ", "  Cholera"), "");
}

TEST(Maintenance, RecordWrittenBySave) {
  struct Case {
    const char* icd9Box;
    int regionIndex;
    const char* icd9;
    const char* region;
  };
  const Case cases[] = {
      {"   .  ", 0, "", " 1"},       // the blank form saves no ICD-9 code
      {"      ", 12, "", "13"},      // nor does the free form left blank
      {"311.  ", 6, "311.", " 7"},
      {"V01.81", -1, "V01.81", " 0"},  // no region selected
  };
  for (const Case& c : cases) {
    const FieldList record = diagnosisRecord(6, c.icd9Box, "A00.0   ", "  Cholera", c.regionIndex);
    ASSERT_EQ(record.count(), 6);
    EXPECT_EQ(record[1], c.icd9) << c.icd9Box;
    EXPECT_EQ(icdDn(record[2]), "A00.0   ");
    EXPECT_EQ(record[3], "  Cholera");  // leading blanks kept
    EXPECT_EQ(record[4], c.region);
    EXPECT_EQ(record[5], "");
    EXPECT_EQ(record[6], "");
  }
}

// --- region table --------------------------------------------------------

TEST(RegionTable, ThirteenReadableRecordsAreNeeded) {
  struct Case {
    test::RegionTableShape shape;
    int result;
  };
  const Case cases[] = {
      {{13, 0}, 0},
      {{14, 0}, 0},   // only the first 13 are used
      {{12, 0}, 2030},
      {{13, 5}, 2030},  // a deleted region record
      {{0, 0}, 2029},
  };
  for (const Case& c : cases) {
    test::ProductFolder product({}, c.shape);
    ASSERT_TRUE(product.valid());
    CODE4 engine = code4initVB();
    std::vector<std::string> names;
    EXPECT_EQ(readRegionNames(engine, product.dataFolder(), names), c.result) << c.shape.records;
    if (c.result == 0) {
      EXPECT_EQ(names, test::regionNames(13));
    }
    code4initUndo(engine);
  }
  CODE4 engine = code4initVB();
  std::vector<std::string> names;
  EXPECT_EQ(readRegionNames(engine, "/nonexistent/", names), 2028);
  code4initUndo(engine);
}

}  // namespace
}  // namespace mendrel
