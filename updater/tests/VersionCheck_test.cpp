// The published version file and the verdict on it.
#include "updater/core/VersionCheck.h"
#include "LogicHelpers.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using namespace updater::testing;

TEST(ReadVersion, FirstValueOfTheFirstLine) {
  const std::pair<QByteArray, QString> cases[] = {
      {"2.2\r\n", "2.2"},          {"2.2,beta\r\n", "2.2"},   {" 2.2\n", "2.2"},
      {"\t 2.2,x", "2.2"},         {"\"2.2, b\",c", "2.2, b"}, {"\"2.2", "2.2"},
      {"", ""},                    {"\r\n2.2\r\n", ""},        {",2.2", ""},
      {"2.2 \r\n", "2.2 "},  // trailing blanks are kept; the verdict judges blankness itself
  };
  for (const auto& [content, version] : cases) EXPECT_EQ(s(readVersion(content)), s(version)) << content.toStdString();
}

TEST(VersionVerdict, ComparesAsPlainText) {
  struct Case {
    QString installed, web, line;
  };
  const Case cases[] = {
      {"2.2", "2.2", "You have the latest version of Tolvane installed - 2.2"},
      {"2.1", "2.2", "You have version 2.1 installed. Click the 'Update' button to update to version 2.2"},
      {"2.3", "2.2", "You are currently running version 2.3 of Tolvane"},
      // Text order, not numbers: "1.9" sorts after "1.10".
      {"1.9", "1.10", "You are currently running version 1.9 of Tolvane"},
      {"1.10", "1.9", "You have version 1.10 installed. Click the 'Update' button to update to version 1.9"},
      // Letter case counts: "B" (66) sorts before "a" (97).
      {"2.2B", "2.2a", "You have version 2.2B installed. Click the 'Update' button to update to version 2.2a"},
      {"", "2.2", "2.2 is the current version of Tolvane on the web"},
      {"   ", "2.2", "2.2 is the current version of Tolvane on the web"},
      {"2.2", "", "You are currently running version 2.2 of Tolvane"},
      {"2.2", "  ", "You are currently running version 2.2 of Tolvane"},
      {"", "", ""},
      {" ", "\t", ""},
      // Blanks count in the comparison of two non-blank versions.
      {"2.2 ", "2.2", "You are currently running version 2.2  of Tolvane"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s(versionVerdict(c.installed, c.web)), s(c.line)) << s(c.installed) << " / " << s(c.web);
}

}  // namespace
}  // namespace updater
