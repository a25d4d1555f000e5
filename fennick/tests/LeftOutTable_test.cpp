// The side table's name: always a name the file system takes, always with the
// repair's date and time.
#include "fennick/core/LeftOutTable.h"

#include <gtest/gtest.h>

#include <string>

namespace fennick {
namespace {

std::tm december14() {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 14;
  when.tm_hour = 19;
  when.tm_min = 15;
  when.tm_sec = 0;
  return when;
}

// True when text does not end inside a UTF-8 character.
bool endsOnACharacter(const std::string& text) {
  std::size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return start == text.size();
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  const std::size_t want = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  return text.size() - (start - 1) == want;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(LeftOutTableName, FitsAFileNameAndKeepsTheDateAndTime) {
  struct Case {
    const char* what;
    std::string table;
    int attempt;
    std::string start;  // the table's part as it must begin
    std::string end;    // the date, time and try as they must end the name
  };
  const std::string stamp = "-LEFTOUT-20261214-191500";
  const Case cases[] = {
      {"a short name, upper-cased", "patient.dbf", 1, "PATIENT", stamp + ".DBF"},
      {"a later try of the same second", "patient.dbf", 3, "PATIENT", stamp + "-3.DBF"},
      {"no extension", "NOTES", 1, "NOTES", stamp + ".DBF"},
      {"only the last extension goes", "old.list.dc", 1, "OLD.LIST", stamp + ".DBF"},
      {"a 247-character table name", repeated("a", 243) + ".dbf", 1, repeated("A", 200), stamp + ".DBF"},
      {"a 247-character name, last try", repeated("a", 243) + ".dbf", 99, repeated("A", 200), stamp + "-99.DBF"},
      {"two-byte characters", repeated("\xC3\xA9", 120) + ".dbf", 1, repeated("\xC3\xA9", 100), stamp + ".DBF"},
      {"three-byte characters", repeated("\xE2\x82\xAC", 80) + ".dbf", 1, repeated("\xE2\x82\xAC", 70),
       stamp + ".DBF"},
  };
  for (const Case& c : cases) {
    const std::string name = leftOutTableName(c.table, december14(), c.attempt);
    EXPECT_LE(name.size(), kMaxFileNameBytes) << c.what;
    EXPECT_EQ(name.rfind(c.start, 0), 0u) << c.what << ": " << name;
    ASSERT_GE(name.size(), c.end.size()) << c.what;
    EXPECT_EQ(name.substr(name.size() - c.end.size()), c.end) << c.what << ": " << name;
    const std::string tablePart = name.substr(0, name.size() - c.end.size());
    EXPECT_TRUE(endsOnACharacter(tablePart)) << c.what << ": " << name;
    // A name cut short is cut no shorter than it has to be.
    if (c.table.size() - 4 + c.end.size() > kMaxFileNameBytes) {
      EXPECT_GT(name.size() + 4, kMaxFileNameBytes) << c.what << ": " << name;
    }
  }
}

}  // namespace
}  // namespace fennick
