// A scattered list of records read in one go gives every place of the list
// what readRecord gives for that record: across read spans that are split
// for size and for gaps, for repeats, for records still buffered by a sole
// writer, past the count and cut off by a file that ends too soon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "table/field_value.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

constexpr uint32_t kRecords = 3000;

// Records of about 1 KB, so that the list below covers several megabytes.
std::unique_ptr<Table> makeWide(const std::string& path, ShareMode share) {
  TableOptions options = testing::fixedDateOptions();
  options.share = share;
  std::unique_ptr<Table> t;
  if (Table::create(path, {{"CODE", 'C', 9, 0, 0}, {"TEXT", 'C', 250, 0, 0}, {"MORE", 'C', 250, 0, 0},
                           {"REST", 'C', 250, 0, 0}, {"LAST", 'C', 250, 0, 0}},
                    true, options, t) != Status::ok)
    return nullptr;
  for (uint32_t i = 1; i <= kRecords; ++i) {
    std::vector<uint8_t> r = t->blankRecord();
    storeText(r, t->fields()[0], "K" + std::to_string(i));
    storeText(r, t->fields()[4], "end of " + std::to_string(i));
    uint32_t recNo = 0;
    if (t->appendRecord(r, recNo) != Status::ok) return nullptr;
  }
  return t;
}

// Neighbours, repeats (one beside a gap), gaps of a few records and of
// hundreds, a dense run of more than a megabyte, every other record, and
// numbers the table lacks.
std::vector<uint32_t> scatteredList() {
  std::vector<uint32_t> list = {0, 1, 1, 3, 40, 41, 60, 900};
  for (uint32_t n = 901; n <= 2200; ++n) list.push_back(n);
  for (uint32_t n = 2202; n <= 2600; n += 2) list.push_back(n);
  for (uint32_t n = 2601; n <= kRecords; ++n) list.push_back(n);
  list.insert(list.end(), {kRecords + 1, kRecords + 7});
  return list;
}

struct Case {
  const char* label;
  ShareMode share;
  uint32_t cutInside;  // 0: the file is whole; else it ends 100 bytes into this record
};

TEST(ReadRecords, GivesEachPlaceWhatReadRecordGives) {
  const Case cases[] = {
      {"shared table", ShareMode::denyNone, 0},
      {"sole writer, the last records still buffered", ShareMode::denyAll, 0},
      {"file cut off inside a record of every other", ShareMode::denyNone, 2502},
      {"file cut off inside a record of a run", ShareMode::denyNone, 2650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const std::string path = dir.file("W.DBF");
    auto t = makeWide(path, c.share);
    ASSERT_TRUE(t);
    if (c.cutInside != 0) {
      const off_t at = t->header().headerLength + off_t{c.cutInside - 1} * t->recordLength() + 100;
      ASSERT_EQ(::truncate(path.c_str(), at), 0);
    }
    const std::vector<uint32_t> list = scatteredList();
    const size_t length = t->recordLength();
    // Bytes a read that misses a place would leave there.
    std::vector<uint8_t> out(list.size() * length, 0xEE);
    std::vector<Status> statuses(list.size(), Status::ok);
    std::vector<int> failures(list.size(), 0);
    t->readRecords(list, out.data(), [&](size_t place, Status status) {
      ASSERT_LT(place, list.size());
      statuses[place] = status;
      ++failures[place];
    });
    for (size_t place = 0; place < list.size(); ++place) {
      std::vector<uint8_t> expected;
      const Status single = t->readRecord(list[place], expected);
      EXPECT_EQ(statuses[place], single) << "record " << list[place];
      EXPECT_EQ(failures[place], single == Status::ok ? 0 : 1) << "record " << list[place];
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + place * length))
          << "record " << list[place];
    }
  }
}

}  // namespace
}  // namespace dbase
