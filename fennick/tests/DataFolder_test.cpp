/*
 * Checks how the data folder is derived: the first field is cut out of the LOCDATA text, and
 * findDataFolder appends data/ to that field, or to the program folder when no such file is there.
 */
#include "DataFolder.h"

#include <gtest/gtest.h>


#include "file_bytes.h"
#include "temp_folder.h"

namespace fennick {
namespace {

TEST(DataFolder, FirstFieldOfLocData) {
  struct Case { const char* content; const char* want; };
  // Quotes protect a comma inside the field, while an unquoted comma ends it.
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
  okv::test::TempFolder dir;
  const std::string program = dir.path().string();
  EXPECT_EQ(findDataFolder(program), program + "/data/");

  okv::test::writeText(dir.slashed() + "locdata.txt", "/srv/okv,ignored\r\n");  // any letter case
  EXPECT_EQ(findDataFolder(program), "/srv/okvdata/");  // no separator is added
  // Rewriting the file between calls shows that its content is read anew.
  okv::test::writeText(dir.slashed() + "locdata.txt", "/srv/okv/\r\n");
  EXPECT_EQ(findDataFolder(program), "/srv/okv/data/");
}

}  // namespace
}  // namespace fennick
