/*
 * Checks the CSV and JSON line readers and writers, the Windows-1252 conversion and the field spec
 * parser with literal inputs and expected results. The readers get good input, malformed input
 * that they must refuse, and the output of the matching writer. The tests share no state, so they
 * can run in any order.
 */
#include "text_rows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cp1252.h"
#include "field_spec.h"

namespace dbtool {
namespace {

using Records = std::vector<std::vector<std::string>>;

TEST(Csv, ReadsQuotingAndLineEnds) {
  struct Case {
    const char* input;
    Records expected;
  };
  // The cases in turn: CRLF ends, an empty last cell after a comma, doubled quotes inside a quoted
  // cell, a line break inside quotes with no line end after the last record, and blank lines that
  // yield no record.
  const Case cases[] = {
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,\n", {{"a", "b"}, {"1", ""}}},
      {"x\n\"q, \"\"quoted\"\"\"\n", {{"x"}, {"q, \"quoted\""}}},
      {"x\n\"two\nlines\"", {{"x"}, {"two\nlines"}}},
      {"x\n\n\ny\n", {{"x"}, {"y"}}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    Records records;
    std::string error;
    ASSERT_TRUE(readCsv(in, records, error)) << c.input << ": " << error;
    EXPECT_EQ(records, c.expected) << c.input;
  }
}

TEST(Csv, MalformedInputNamesTheLine) {
  for (const char* input : {"a\n\"open", "a\nb\n\"x\"y\n"}) {
    std::istringstream in(input);
    Records records;
    std::string error;
    EXPECT_FALSE(readCsv(in, records, error)) << input;
    EXPECT_NE(error.find("line"), std::string::npos) << error;
  }
}

TEST(Csv, WrittenCellsReadBack) {
  // The written record ends in a comma, and the empty last cell must still come back as a fifth
  // one.
  const std::vector<std::string> cells = {"plain", "with,comma", "with \"quote\"", "two\nlines", ""};
  std::ostringstream out;
  writeCsvRecord(out, cells);
  std::istringstream in(out.str());
  Records records;
  std::string error;
  ASSERT_TRUE(readCsv(in, records, error));
  EXPECT_EQ(records, Records{cells});
}

TEST(JsonLines, ParsesFlatObjects) {
  Row row;
  std::string error;
  ASSERT_TRUE(
      parseJsonLine(R"( {"A":"x\"y\n\u00e9\ud83d\ude00", "B": -12.5e1, "C":true, "D":null, "E":false} )", row, error))
      << error;
  ASSERT_EQ(row.values.size(), 5u);
  // The escape 00e9 becomes two UTF-8 bytes; the pair d83d, de00 joins into one character,
  // U+1F600, of four bytes.
  EXPECT_EQ(row.values[0].second.text, "x\"y\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(row.values[1].second.kind, Value::Kind::number);
  EXPECT_EQ(row.values[1].second.text, "-12.5e1");
  EXPECT_EQ(row.values[2].second.text, "true");
  EXPECT_EQ(row.values[3].second.kind, Value::Kind::null);
  EXPECT_TRUE(parseJsonLine("{}", row, error));
  EXPECT_TRUE(row.values.empty());
}

TEST(JsonLines, RefusesWhatIsNotAFlatObject) {
  // Refused in turn: an array, a missing closing brace, a nested array, an unknown escape,
  // trailing text, an unquoted name, half a surrogate pair and a raw tab inside a string.
  for (const char* line : {"[1]", "{\"A\":1", "{\"A\":[1]}", "{\"A\":\"\\q\"}", "{\"A\":1} x", "{A:1}",
                           "{\"A\":\"\\ud83d\"}", "{\"A\":\"tab\there\"}"}) {
    Row row;
    std::string error;
    EXPECT_FALSE(parseJsonLine(line, row, error)) << line;
  }
}

TEST(JsonLines, WrittenLinesParseBack) {
  Row row;
  // This text needs the quote, backslash and newline escapes, and the four-digit form for byte 1.
  row.values = {{"T", {Value::Kind::text, "q\"\\\n\x01"}},
                {"N", {Value::Kind::number, "-3"}},
                {"B", {Value::Kind::boolean, "true"}},
                {"Z", {Value::Kind::null, ""}}};
  std::ostringstream out;
  writeJsonLine(out, row);
  Row back;
  std::string error;
  ASSERT_TRUE(parseJsonLine(out.str(), back, error)) << out.str();
  ASSERT_EQ(back.values.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back.values[i].second.kind, row.values[i].second.kind);
    EXPECT_EQ(back.values[i].second.text, row.values[i].second.text);
  }
}

TEST(Cp1252, ConvertsBothWays) {
  // Bytes 1 to 255, including the few to which Windows-1252 assigns no character.
  const std::string all = [] {
    std::string s;
    for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all) << "every byte survives the round trip";
  EXPECT_EQ(cp1252ToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(utf8ToCp1252("\xE2\x82\xAC"), std::string("\x80"));
  EXPECT_EQ(utf8ToCp1252("\xE4\xB8\xAD"), std::nullopt) << "a character the code page lacks";
  EXPECT_EQ(utf8ToCp1252("\xC3"), std::nullopt) << "cut-off UTF-8";
}

TEST(FieldSpec, ParsesListsAndNamesTheFaultyField) {
  std::vector<dbase::FieldDesc> fields;
  std::string error;
  // Also covers a lower-case type letter, a space inside the parentheses and a semicolon after the
  // last field.
  ASSERT_TRUE(parseFieldSpec("NAME C(20); AGE N(3,0); PRICE n(7, 2); JOINED D; ACTIVE L; NOTES M;", fields, error));
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[2].type, 'N');
  EXPECT_EQ(fields[2].length, 7);
  EXPECT_EQ(fields[2].decimals, 2);
  // D and M carry no width in the spec, so the parser must supply 8 and 10.
  EXPECT_EQ(fields[3].length, 8);
  EXPECT_EQ(fields[5].length, 10);
  struct Bad {
    const char* spec;
    const char* mentions;
  };
  for (const Bad& b : {Bad{"NAME", "NAME"}, Bad{"NAME C", "NAME"}, Bad{"A C(20); B C(x)", "B"}, Bad{"A C(20", "A"},
                       Bad{"", "no fields"}, Bad{"A N(300)", "A"}}) {
    EXPECT_FALSE(parseFieldSpec(b.spec, fields, error)) << b.spec;
    EXPECT_NE(error.find(b.mentions), std::string::npos) << b.spec << ": " << error;
  }
}

}  // namespace
}  // namespace dbtool
