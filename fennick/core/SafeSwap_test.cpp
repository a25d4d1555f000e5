#include "SafeSwap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestFolder.h"

namespace fennick {
namespace {

using testing::TestFolder;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<SwapStep> kSteps = {
    {"TEMP.DBF", "patient.dbf"}, {"TEMP.MDX", "patient.mdx"}, {"TEMP.DBT", "patient.dbt"}};

void layOut(const std::string& folder) {
  for (const auto& s : kSteps) {
    std::ofstream(folder + s.to) << "old " << s.to;
    std::ofstream(folder + s.from) << "new " << s.to;
  }
}

// "old" when every table file is the old one, "new" when every one is new,
// otherwise a description of the mix.
std::string tableState(const std::string& folder) {
  int olds = 0, news = 0;
  std::string mix;
  for (const auto& s : kSteps) {
    const std::string text = readFile(folder + s.to);
    if (text == "old " + s.to) ++olds;
    else if (text == "new " + s.to) ++news;
    mix += s.to + "=" + text + " ";
  }
  if (olds == 3) return "old";
  if (news == 3) return "new";
  return mix;
}

TEST(SafeSwap, ReplacesEveryFileAndLeavesNoWorkFiles) {
  TestFolder dir;
  layOut(dir.path());
  ASSERT_TRUE(swapFiles(dir.path(), kSteps));
  EXPECT_EQ(tableState(dir.path()), "new");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind("TEMP", 0), std::string::npos) << entry.path();
}

// The process stops dead before each step of the swap (and once after it);
// whatever was left, finishing the pending swap gives all old or all new files,
// and all new ones as soon as the journal was written.
TEST(SafeSwap, StoppedAtAnyStepTheTableIsOldOrNew) {
  std::vector<std::string> stepNames;
  {
    TestFolder dir;
    layOut(dir.path());
    setSwapStepHook([&](std::string_view s) { stepNames.emplace_back(s); });
    ASSERT_TRUE(swapFiles(dir.path(), kSteps));
    setSwapStepHook(nullptr);
  }
  ASSERT_GE(stepNames.size(), 8u);

  bool journalWritten = false;
  for (std::size_t stopAt = 0; stopAt <= stepNames.size(); ++stopAt) {
    TestFolder dir;
    layOut(dir.path());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::size_t seen = 0;
      setSwapStepHook([&](std::string_view) {
        if (seen++ == stopAt) _exit(7);
      });
      swapFiles(dir.path(), kSteps);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    ASSERT_TRUE(finishPendingSwap(dir.path()));
    const std::string state = tableState(dir.path());
    if (stopAt > 0 && stepNames[stopAt - 1] == "journal") journalWritten = true;
    EXPECT_EQ(state, journalWritten ? "new" : "old") << "stopped before step " << stopAt;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + kSwapJournalName));
  }
}

TEST(SafeSwap, TornJournalDraftIsIgnored) {
  TestFolder dir;
  layOut(dir.path());
  std::ofstream(dir.path() + "TEMP.SWQ") << "TEMP.DBF\tpatient.dbf\n";  // no end line, never renamed
  ASSERT_TRUE(finishPendingSwap(dir.path()));
  EXPECT_EQ(tableState(dir.path()), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "TEMP.SWQ"));
}

}  // namespace
}  // namespace fennick
