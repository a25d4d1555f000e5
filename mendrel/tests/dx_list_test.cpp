// The diagnosis list's lines, built from field lists and from the table.
#include "dbsupport/DBsupport.h"
#include "mendrel/core/dx_list.h"
#include "mendrel/core/mapper/mapper.h"
#include "mendrel/tests/fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace mendrel {
namespace {

TEST(DxList, LinesJoinUntrimmedFieldsInTheSortsOrder) {
  const FieldList record{"311.  ", icdUp("F32.9   "), "Major depressive disorder" + std::string(15, ' '), " 1"};
  const std::string desc = record[3];
  EXPECT_EQ(dxLine(DxSort::Alphabetical, record), desc + "  F32.9     311.  ");
  EXPECT_EQ(dxLine(DxSort::Icd10, record), "F32.9     311.    " + desc);
  EXPECT_EQ(dxLine(DxSort::Icd9, record), "311.    F32.9     " + desc);
  EXPECT_STREQ(dxTag(DxSort::Alphabetical), "DESC_TAG");
  EXPECT_STREQ(dxTag(DxSort::Icd10), "ICD10_TAG");
  EXPECT_STREQ(dxTag(DxSort::Icd9), "ICD9_TAG");
}

// Lines of every length, across several growths of the block, after a
// clear, and in the block a move leaves behind.
TEST(DxLines, KeepEachLineWhateverItsLengthAndTheGrowths) {
  const size_t lengths[] = {0, 1, 58, 0, 4000, 96, 1, 4096, 58, 0, 12000, 3, 58, 58};
  std::vector<std::string> expected;
  for (int round = 0; round < 3; ++round) {
    for (size_t length : lengths) expected.push_back(std::string(length, static_cast<char>('a' + expected.size() % 26)));
  }
  DxLines lines;
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& line : expected) lines.addLine(line);
    ASSERT_EQ(lines.size(), expected.size()) << "pass " << pass;
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << "pass " << pass << ", line " << i;
    lines.clear();
    EXPECT_TRUE(lines.empty());
  }
  lines.addLine("kept");
  DxLines moved = std::move(lines);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], "kept");
  EXPECT_TRUE(lines.empty());  // a block moved from is empty and can be filled again
  lines.addLine("again");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "again");
}

TEST(DxList, RegionNumberReadsAsAtoi) {
  const char* const texts[] = {" 1", "13", " 0", "00", "09", "99", "  ", "", "7", "-1", "+5", "1 ", " x",
                               "x1", "\t7", "\n3", "1x", "123", " 12", "  4", "- 1", "\xa0" "5", "5\xa0"};
  for (const char* text : texts) EXPECT_EQ(regionNumber(text), std::atoi(text)) << '"' << text << '"';
}

// Field contents a line builder could get wrong: empty and blank texts, full
// widths, bytes above 127, codes whose every character icdDn changes.
struct StoredDx {
  std::string icd9, storedIcd10, desc;
  int region;
};
const StoredDx kTrickyDx[] = {
    {"311.  ", icdUp("F32.9   "), "Major depressive disorder", 1},
    {"", "", "", 1},
    {"      ", icdUp("        "), std::string(40, ' '), 2},
    {"E800.0", icdUp("Z99.8999"), std::string(40, 'x'), 1},
    {"V01.81", icdUp("   .    "), "Caf\xe9-au-lait spots \xff", 0},
    {"003.20", icdUp("A01.00  "), "  leading blanks kept", 14},
    {"001.0 ", icdUp("B00.0   "), "Twelfth of region one", 1},
};

TEST(DxList, LinesBuiltInPlaceEqualTheFieldListLines) {
  for (DxSort sort : {DxSort::Alphabetical, DxSort::Icd10, DxSort::Icd9}) {
    DxLines lines;
    for (const StoredDx& d : kTrickyDx) addDxLine(lines, sort, d.icd9, d.storedIcd10, d.desc);
    ASSERT_EQ(lines.size(), std::size(kTrickyDx));
    for (size_t i = 0; i < lines.size(); ++i) {
      const StoredDx& d = kTrickyDx[i];
      EXPECT_EQ(lines[i], dxLine(sort, FieldList{d.icd9, d.storedIcd10, d.desc, " 1"}))
          << "sort " << static_cast<int>(sort) << ", case " << i;
    }
  }
}

// A table of `layout` holding `records` (the texts of its fields), with the
// description tag; null when it cannot be made.
DATA4 dxTable(const std::string& path, const FIELD4INFO* layout, const std::vector<FieldList>& records) {
  const TAG4INFO tags[] = {{"DESC_TAG", "DESCRIPT", ".NOT.DELETED()", 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  DATA4 table = d4create(engineHandle, path, layout, tags);
  for (const FieldList& record : records) {
    if (table == nullptr) break;
    std::int32_t recNo = 0;
    PutFlds(table, recNo, record);
  }
  return table;
}

// Every line of a refresh is the line of the record its recNos entry names,
// read back through the shared field list, whatever the table's layout: the
// product's, a memo ICD-10 field (read through the engine, an empty memo
// too), no region field (every record is of region 0). The lines of the
// refresh before do not survive in the reused block.
TEST(DxList, RefreshLinesAreTheirRecordsLines) {
  const FIELD4INFO memoCode[] = {{"ICD9", 'C', 6, 0}, {"ICD10", 'M', 10, 0}, {"DESCRIPT", 'C', 40, 0},
                                 {"REGION", 'N', 2, 0}, {nullptr, 0, 0, 0}};
  const FIELD4INFO noRegion[] = {{"ICD9", 'C', 6, 0}, {"ICD10", 'C', 8, 0}, {"DESCRIPT", 'C', 40, 0},
                                 {nullptr, 0, 0, 0}};
  const std::pair<const char*, const FIELD4INFO*> layouts[] = {
      {"product", cms::kMappingFields}, {"memo code", memoCode}, {"no region", noRegion}};
  std::vector<FieldList> records;
  for (const StoredDx& d : kTrickyDx) {
    records.push_back({d.icd9, d.storedIcd10, d.desc, (d.region < 10 ? " " : "") + std::to_string(d.region)});
  }
  for (int i = 0; i < 12; ++i) records.push_back({"001.0 ", icdUp("C00.0   "), "Filler " + std::to_string(i), " 1"});

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  engineHandle = code4initVB();
  for (const auto& [name, layout] : layouts) {
    std::vector<FieldList> rows = records;
    if (layout == noRegion) {
      for (FieldList& row : rows) row.resize(3);
    }
    DATA4 table = dxTable(dir.filePath(QString::fromLatin1(name).remove(' ')).toStdString(), layout, rows);
    ASSERT_NE(table, nullptr) << name;
    ASSERT_NE(d4tag(table, "DESC_TAG"), nullptr) << name;
    DxRecords out;
    for (DxSort sort : {DxSort::Alphabetical, DxSort::Icd9, DxSort::Icd10}) {
      for (int region : {kAllRegions, 1, 2, 0, 14, 7}) {
        const std::string where = std::string(name) + ", sort " + std::to_string(static_cast<int>(sort)) +
                                  ", region " + std::to_string(region);
        // The product's tables alone have the code tags; the others walk in description order.
        d4tagSelect(table, d4tag(table, layout == cms::kMappingFields ? dxTag(sort) : "DESC_TAG"));
        readDxRecords(table, sort, region, {}, {}, out);
        const auto wanted = std::count_if(rows.begin(), rows.end(), [region](const FieldList& r) {
          return region == kAllRegions || (r.count() >= 4 ? std::atoi(r[4].c_str()) : 0) == region;
        });
        ASSERT_EQ(out.lines.size(), static_cast<size_t>(wanted)) << where;
        EXPECT_EQ(out.recNos.size(), std::max<size_t>(11, out.lines.size())) << where;
        std::set<std::int32_t> seen;
        for (size_t j = 0; j < out.lines.size(); ++j) {
          FieldList record;
          GetRec(table, out.recNos[j], record);
          ASSERT_EQ(cbStatus, 0) << where << ", line " << j;
          EXPECT_EQ(out.lines[j], dxLine(sort, record)) << where << ", line " << j;
          EXPECT_TRUE(seen.insert(out.recNos[j]).second) << where << ", line " << j;
        }
      }
    }
  }
  code4initUndo(engineHandle);
  engineHandle = nullptr;
}

}  // namespace
}  // namespace mendrel
