/*
 * Checks the option answers with a table of command lines, each with whether it is answered and
 * the exact text written, and checks that the version looks like a release number. The expected
 * texts hold a placeholder that withVersion fills in, so a new version needs no change to the
 * table.
 */
#include "platform/cli/InfoOptions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "okv_version.h"

namespace {

const cli::ProgramText kTool{"Tool", "usage: Tool [--help|--version]\n"};

struct Case {
  std::vector<const char*> args;  // after the program name
  bool answered;
  std::string output;  // "@" stands for the version
};

std::string withVersion(std::string text) {
  const auto at = text.find('@');
  return at == std::string::npos ? text : text.replace(at, 1, okv::kVersion);
}

TEST(InfoOptions, AnswersOnlyAFirstHelpOrVersion) {
  const Case cases[] = {
      {{}, false, ""},
      {{"--version"}, true, "Tool @\n"},
      {{"--help"}, true, "Tool @\nusage: Tool [--help|--version]\n"},
      {{"-h"}, true, "Tool @\nusage: Tool [--help|--version]\n"},
      {{"--version", "ignored"}, true, "Tool @\n"},
      {{"TABLE.DBF", "--version"}, false, ""},  // a command's argument, not ours
      {{"--versions"}, false, ""},
      {{"-help"}, false, ""},
      {{"-platform", "offscreen"}, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"tool"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The list ends with a null pointer, as main's argv does, and argc leaves it out: the case
    // with no arguments passes an argc of 1.
    argv.push_back(nullptr);
    std::ostringstream out;
    const auto code = cli::answerInfoOption(static_cast<int>(argv.size() - 1), argv.data(), kTool, out);
    const std::string where = c.args.empty() ? "(no arguments)" : c.args[0];
    EXPECT_EQ(code.has_value(), c.answered) << where;
    if (code) {
      EXPECT_EQ(*code, 0) << where;
    }
    EXPECT_EQ(out.str(), withVersion(c.output)) << where;
  }
}

TEST(InfoOptions, VersionIsAReleaseNumber) {
  const std::string version = okv::kVersion;
  ASSERT_FALSE(version.empty());
  EXPECT_NE(version.find('.'), std::string::npos) << version;
  // Digits and dots only: 1.2 passes, 1.2-rc1 would not.
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

}  // namespace
