/*
 * Checks how a typed truncation answer becomes a count and how the data folder is found. The first
 * two tests pass text straight to the parsing functions, while the last goes through
 * findDataFolder with a real locdata.txt in a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "DataFolder.h"
#include "TestFolder.h"
#include "TruncateAnswer.h"

namespace fennick {
namespace {

TEST(TruncateAnswer, ForgivingNumberRoundedHalfToEven) {
  struct Case { const char* answer; int32_t want; };
  const Case cases[] = {
      {"12.5", 12}, {"13.5", 14}, {"7abc", 7}, {"", 0}, {"-5", 0}, {"0", 0},
      {" 1 2\t3", 123},   // blanks and tabs inside the number are skipped
      {"1\n0", 10},       // line feeds too
      {"abc", 0}, {"0.5", 0}, {"1.5", 2}, {"2e2", 200}, {"3e", 3}, {"1.2.3", 1},
      {"99999999999", INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateCountFromAnswer(c.answer), c.want) << '"' << c.answer << '"';
}

TEST(DataFolder, FirstFieldOfLocData) {
  struct Case { const char* content; const char* want; };
  const Case cases[] = {
      {"/srv/okv/\r\nmore", "/srv/okv/"},
      {"  /srv/okv/,second field\n", "/srv/okv/"},
      {"\"/srv/okv, two/\",x", "/srv/okv, two/"},
      {"/srv/okv", "/srv/okv"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(firstLocDataField(c.content), c.want);
}

TEST(DataFolder, LocDataOrProgramFolder) {
  testing::TestFolder dir;
  const std::string program = dir.path().substr(0, dir.path().size() - 1);
  // This must run before locdata.txt is written, since it checks the fallback to the program
  // folder.
  EXPECT_EQ(findDataFolder(program), program + "/data/");

  // The unnamed stream closes at the end of the statement, so the text is on file before
  // findDataFolder reads it.
  std::ofstream(dir.path() + "locdata.txt") << "/srv/okv,ignored\r\n";  // any letter case
  EXPECT_EQ(findDataFolder(program), "/srv/okvdata/");  // no separator is added
  std::ofstream(dir.path() + "locdata.txt", std::ios::trunc) << "/srv/okv/\r\n";
  EXPECT_EQ(findDataFolder(program), "/srv/okv/data/");
}

}  // namespace
}  // namespace fennick
