/*
 * Checks that a table header survives being built and parsed back, and that damaged headers and
 * unusable field lists are refused. One small two-field header feeds the parsing tests: it is laid
 * out, turned into bytes, then parsed either as built or after a few bytes are changed. The field
 * list test works on layoutFields alone, without header bytes. The byte offsets used for the
 * damage depend on that two-field layout, so a change to the sample fields means reworking them.
 */
#include "table/dbf_header.h"

#include <gtest/gtest.h>

#include "io/le_bytes.h"

namespace dbase {
namespace {

std::vector<uint8_t> goodHeader() {
  TableHeader h;
  h.fields = {{"NAME", 'C', 10, 0, 0}, {"AGE", 'N', 3, 0, 0}};
  // Layout runs before the build because its result is the record length to store: 1 flag byte +
  // 10 + 3 = 14.
  h.recordLength = static_cast<uint16_t>(layoutFields(h.fields));
  h.lastUpdate = {2024, 3, 15};
  h.recordCount = 7;
  return buildHeader(h);
}

TEST(DbfHeader, BuildsAndParsesBack) {
  TableHeader h;
  ASSERT_EQ(parseHeader(goodHeader(), h), Status::ok);
  EXPECT_EQ(h.version, 0x03);
  EXPECT_EQ(h.recordCount, 7u);
  EXPECT_EQ(h.headerLength, 32 + 2 * 32 + 1);
  EXPECT_EQ(h.recordLength, 14);
  ASSERT_EQ(h.fields.size(), 2u);
  EXPECT_EQ(h.fields[1].name, "AGE");
  // AGE follows the deletion flag and the 10 bytes of NAME: 1 + 10 = 11.
  EXPECT_EQ(h.fields[1].offset, 11);
  EXPECT_EQ(h.lastUpdate.year, 2024);
}

TEST(DbfHeader, YearByteReadEitherWay) {
  auto bytes = goodHeader();
  TableHeader h;
  bytes[1] = 124;  // year - 1900
  ASSERT_EQ(parseHeader(bytes, h), Status::ok);
  EXPECT_EQ(h.lastUpdate.year, 2024);
  // Counted from 1900 this would be 1926, so small values must land in 20xx while 124 still gives
  // 1900 + 124.
  bytes[1] = 26;  // year mod 100, as one writer stores it
  ASSERT_EQ(parseHeader(bytes, h), Status::ok);
  EXPECT_EQ(h.lastUpdate.year, 2026);
}

struct BadHeaderCase {
  const char* what;
  void (*damage)(std::vector<uint8_t>&);
};

TEST(DbfHeader, RefusesDamagedHeaders) {
  // The sound header is 32 + 2 * 32 + 1 = 97 bytes, with its own length at 8, the record length at
  // 10, the first descriptor at 32 and the terminator at 96. So 500 runs past the end and 40
  // leaves no room for two descriptors.
  const BadHeaderCase cases[] = {
      {"zero record length", [](std::vector<uint8_t>& b) { writeLe16(&b[10], 0); }},
      {"record length not the sum of the fields", [](std::vector<uint8_t>& b) { writeLe16(&b[10], 99); }},
      {"level 7 version byte", [](std::vector<uint8_t>& b) { b[0] = 0x04; }},
      {"header length past the bytes", [](std::vector<uint8_t>& b) { writeLe16(&b[8], 500); }},
      {"header length too small", [](std::vector<uint8_t>& b) { writeLe16(&b[8], 40); }},
      {"no terminator", [](std::vector<uint8_t>& b) { b[96] = 'X'; }},
      {"zero field length", [](std::vector<uint8_t>& b) { b[32 + 16] = 0; }},
      {"empty field name", [](std::vector<uint8_t>& b) { b[32] = 0; }},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(20); }},
  };
  for (const auto& c : cases) {
    auto bytes = goodHeader();
    c.damage(bytes);
    TableHeader h;
    EXPECT_EQ(parseHeader(bytes, h), Status::badHeader) << c.what;
  }
}

TEST(DbfHeader, FieldListChecks) {
  struct Case {
    std::vector<FieldDesc> fields;
    bool usable;
  };
  // The long list comes to 1 + 16 * 254 = 4065 bytes.
  const Case cases[] = {
      {{{"name", 'c', 20, 0, 0}}, true},  // names and types are upper-cased
      {{{"NAME", 'C', 20, 0, 0}, {"NAME", 'N', 3, 0, 0}}, false},
      {{{"TOOLONGNAME1", 'C', 20, 0, 0}}, false},
      {{{"1ST", 'C', 20, 0, 0}}, false},
      {{{"D", 'D', 6, 0, 0}}, false},
      {{{"N", 'N', 21, 0, 0}}, false},
      {{{"N", 'N', 5, 4, 0}}, false},
      {{{"N", 'N', 7, 2, 0}}, true},
      {{{"M", 'M', 10, 0, 0}, {"L", 'L', 1, 0, 0}, {"I", 'I', 4, 0, 0}}, true},
      {{{"BIG", 'C', 254, 0, 0},
        {"BIG2", 'C', 254, 0, 0},
        {"BIG3", 'C', 254, 0, 0},
        {"BIG4", 'C', 254, 0, 0},
        {"BIG5", 'C', 254, 0, 0},
        {"BIG6", 'C', 254, 0, 0},
        {"BIG7", 'C', 254, 0, 0},
        {"BIG8", 'C', 254, 0, 0},
        {"BIG9", 'C', 254, 0, 0},
        {"BIG10", 'C', 254, 0, 0},
        {"BIG11", 'C', 254, 0, 0},
        {"BIG12", 'C', 254, 0, 0},
        {"BIG13", 'C', 254, 0, 0},
        {"BIG14", 'C', 254, 0, 0},
        {"BIG15", 'C', 254, 0, 0},
        {"BIG16", 'C', 254, 0, 0}},
       false},  // over 4000 bytes
      {{}, false},
  };
  for (const auto& c : cases) {
    // layoutFields modifies the list it is given, so it gets a copy of the const case.
    auto fields = c.fields;
    EXPECT_EQ(layoutFields(fields) > 0, c.usable) << (c.fields.empty() ? "(none)" : c.fields[0].name);
  }
}

}  // namespace
}  // namespace dbase
