/*
 * Checks that replacing a table's files by TEMP work files ends with either the complete old set
 * or the complete new one. swapFiles() does the replacing, and finishPendingSwap() plays the next
 * start, acting on whatever journal the folder holds. layOut() and tableState() share kSteps: one
 * writes recognisable contents, the other reads them back. Interruptions come in two forms, a
 * forked child that exits inside the step hook and a file system that loses unsynced writes. Other
 * tests write journals by hand to pin down which ones are accepted.
 */
#include "fennick/core/SafeSwap.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "file_bytes.h"
#include "temp_folder.h"
#include "io/file_system.h"
#include "power_loss_file_system.h"

namespace fennick {
namespace {


// A missing file yields a text that equals neither the old nor the new contents, so it shows up in
// a comparison or a mix.
std::string readFile(const std::string& path) {
  return std::filesystem::exists(path) ? okv::test::readText(path) : "<missing>";
}

const std::vector<SwapStep> kSteps = {
    {"TEMP.DBF", "patient.dbf"}, {"TEMP.MDX", "patient.mdx"}, {"TEMP.DBT", "patient.dbt"}};

// A work file holds the name of its target, not its own: TEMP.MDX contains "new patient.mdx".
// After the rename, contents and file name therefore agree, and a file renamed to the wrong target
// is noticed.
void layOut(const std::string& folder) {
  for (const auto& s : kSteps) {
    okv::test::writeText(folder + s.to, "old " + s.to);
    okv::test::writeText(folder + s.from, "new " + s.to);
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
  // The 3 is the number of entries in kSteps and has to change with it.
  if (olds == 3) return "old";
  if (news == 3) return "new";
  return mix;
}

TEST(SafeSwap, ReplacesEveryFileAndLeavesNoWorkFiles) {
  okv::test::TempFolder dir;
  layOut(dir.slashed());
  ASSERT_EQ(swapFiles(dir.slashed(), kSteps), SwapResult::Replaced);
  EXPECT_EQ(tableState(dir.slashed()), "new");
  for (const auto& entry : std::filesystem::directory_iterator(dir.slashed()))
    EXPECT_EQ(entry.path().filename().string().rfind("TEMP", 0), std::string::npos) << entry.path();
}

// The process stops dead before each step of the swap (and once after it);
// whatever was left, finishing the pending swap gives all old or all new files,
// and all new ones as soon as the journal was written.
TEST(SafeSwap, StoppedAtAnyStepTheTableIsOldOrNew) {
  std::vector<std::string> stepNames;
  {
    okv::test::TempFolder dir;
    layOut(dir.slashed());
    // The hook holds a reference to stepNames, so it is taken out again below before any other
    // swap runs in this process.
    setSwapStepHook([&](std::string_view s) { stepNames.emplace_back(s); });
    ASSERT_EQ(swapFiles(dir.slashed(), kSteps), SwapResult::Replaced);
    setSwapStepHook(nullptr);
  }
  // A floor on the step count, so that the loop below cannot pass merely because the hook was
  // hardly called.
  ASSERT_GE(stepNames.size(), 8u);

  bool journalWritten = false;
  // The last round has stopAt equal to the number of steps; the hook never matches and the child
  // completes the swap.
  for (std::size_t stopAt = 0; stopAt <= stepNames.size(); ++stopAt) {
    okv::test::TempFolder dir;
    layOut(dir.slashed());
    // The child leaves through _exit(), which runs no destructors, so its copy of dir does not
    // delete the folder the parent is about to inspect.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::size_t seen = 0;
      setSwapStepHook([&](std::string_view) {
        // Compared before counting up: stopAt 0 exits at the first hook call, with no step done.
        if (seen++ == stopAt) _exit(7);
      });
      swapFiles(dir.slashed(), kSteps);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));

    ASSERT_TRUE(finishPendingSwap(dir.slashed()).settled());
    const std::string state = tableState(dir.slashed());
    // The hook runs before its step, so a stop at stopAt means the steps up to stopAt - 1 were
    // done. If "journal" were stepNames[2], rounds 0 to 2 would expect "old" and round 3 onwards
    // "new".
    if (stopAt > 0 && stepNames[stopAt - 1] == "journal") journalWritten = true;
    EXPECT_EQ(state, journalWritten ? "new" : "old") << "stopped before step " << stopAt;
    EXPECT_FALSE(std::filesystem::exists(dir.slashed() + kSwapJournalName));
  }
}

TEST(SafeSwap, TornJournalDraftIsIgnored) {
  okv::test::TempFolder dir;
  layOut(dir.slashed());
  okv::test::writeText(dir.slashed() + "TEMP.SWQ", "TEMP.DBF\tpatient.dbf\n");  // no end line, never renamed
  EXPECT_EQ(finishPendingSwap(dir.slashed()).kind, PendingSwapOutcome::Kind::None);
  EXPECT_EQ(tableState(dir.slashed()), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.slashed() + "TEMP.SWQ"));
}

// Directory iteration has no fixed order, so the names are sorted to make two listings comparable.
// Subfolders are listed too.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    names.push_back(std::filesystem::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A journal that is not what a swap writes renames nothing at all: every file
// inside and outside the folder stays as it was, and the journal is kept aside
// under a name the next OK does not delete.
TEST(SafeSwap, ForeignJournalRenamesNothingAndIsKeptAside) {
  struct Case {
    const char* what;
    std::string journal;
  };
  // A journal line is source, tab, target; a line "end" closes the list. The "torn" case lacks
  // that line: under the journal's real name it is rejected, whereas the same text in the TEMP.SWQ
  // draft above counts as no journal.
  const Case cases[] = {
      {"moves a file from outside in", "../../outside/victim.txt\tstolen.txt\nend\n"},
      {"replaces a file outside", "TEMP.DBF\t../../outside/victim.txt\nend\n"},
      {"absolute target", "TEMP.DBF\t/tmp/victim.dbf\nend\n"},
      {"target in a subfolder", "TEMP.DBF\tsub/patient.dbf\nend\n"},
      {"source is not a work file", "patient.dbf\tpatient.dbt\nend\n"},
      {"work file over another extension", "TEMP.DBF\tpatient.txt\nend\n"},
      {"memo file over a data file", "TEMP.DBT\tpatient.dbf\nend\n"},
      {"work file over a work file", "TEMP.DBF\tTEMP.SWP\nend\n"},
      {"files of two tables", "TEMP.DBF\tpatient.dbf\nTEMP.MDX\tother.mdx\nend\n"},
      {"one work file twice", "TEMP.DBF\tpatient.dbf\nTEMP.DBF\tpatient.dbf\nend\n"},
      {"no steps", "end\n"},
      {"torn", "TEMP.DBF\tpatient.dbf\n"},
  };
  for (const auto& c : cases) {
    okv::test::TempFolder root;
    // Two levels deep, so that "../../outside" in the journals leads to the outside folder under
    // the same root.
    const std::string folder = root.slashed() + "prod/data/";
    std::filesystem::create_directories(folder + "sub");
    std::filesystem::create_directories(root.slashed() + "outside");
    okv::test::writeText(root.slashed() + "outside/victim.txt", "victim");
    layOut(folder);
    okv::test::writeText(folder + kSwapJournalName, c.journal);
    const auto before = namesIn(root.slashed());

    const PendingSwapOutcome outcome = finishPendingSwap(folder);
    EXPECT_EQ(outcome.kind, PendingSwapOutcome::Kind::Rejected) << c.what;
    EXPECT_FALSE(outcome.settled()) << c.what;
    EXPECT_EQ(readFile(root.slashed() + "outside/victim.txt"), "victim") << c.what;
    EXPECT_EQ(tableState(folder), "old") << c.what;
    for (const auto& s : kSteps) EXPECT_EQ(readFile(folder + s.from), "new " + s.to) << c.what;
    ASSERT_EQ(outcome.keptAs.rfind("SWAP-REJECTED-", 0), 0u) << c.what << ": " << outcome.keptAs;
    EXPECT_EQ(readFile(folder + outcome.keptAs), c.journal) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder + kSwapJournalName)) << c.what;

    // The only change allowed in the whole tree is the journal's new name. It can sort to another
    // place, hence the second sort.
    auto after = before;
    std::replace(after.begin(), after.end(), std::string("prod/data/") + kSwapJournalName,
                 "prod/data/" + outcome.keptAs);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(namesIn(root.slashed()), after) << c.what;
  }
}

// Two rejections in a row: the second journal must not overwrite the one kept before it.
TEST(SafeSwap, RejectedJournalsKeepDistinctNames) {
  okv::test::TempFolder dir;
  std::string kept[2];
  for (auto& name : kept) {
    okv::test::writeText(dir.slashed() + kSwapJournalName, "junk");
    name = finishPendingSwap(dir.slashed()).keptAs;
  }
  EXPECT_NE(kept[0], kept[1]);
  EXPECT_EQ(readFile(dir.slashed() + kept[0]), "junk");
  EXPECT_EQ(readFile(dir.slashed() + kept[1]), "junk");
}

// Upper and lower case both pass, a TEMP.DBF may replace a .MD or .DC file as well as a .dbf, and
// a table may come without index or memo file.
TEST(SafeSwap, OwnStepsOfEveryTableKindAreAccepted) {
  const std::vector<std::vector<SwapStep>> journals = {
      {{"TEMP.DBF", "patient.dbf"}, {"TEMP.MDX", "patient.mdx"}, {"TEMP.DBT", "patient.dbt"}},
      {{"temp.dbf", "CODES.MD"}, {"temp.dbt", "CODES.DBT"}},
      {{"TEMP.DBF", "LIST.DC"}},
  };
  for (const auto& steps : journals) {
    okv::test::TempFolder dir;
    for (const auto& s : steps) {
      okv::test::writeText(dir.slashed() + s.to, "old");
      okv::test::writeText(dir.slashed() + s.from, "new");
    }
    std::string journal;
    for (const auto& s : steps) journal += s.from + '\t' + s.to + '\n';
    okv::test::writeText(dir.slashed() + kSwapJournalName, journal + "end\n");
    EXPECT_EQ(finishPendingSwap(dir.slashed()).kind, PendingSwapOutcome::Kind::Finished) << steps[0].to;
    for (const auto& s : steps) EXPECT_EQ(readFile(dir.slashed() + s.to), "new") << s.to;
  }
}

// The power fails at each write-type call of a swap (that call and every later
// one fail, then whatever was not synced, file contents and folder entries, is
// lost), the TEMP files having been written just before: at the next start the
// table's names hold all old or all new files.
TEST(SafeSwap, APowerLossAtAnyCallLeavesAllOldOrAllNew) {
  // Both counters must end above zero, which proves that the failing call moved across the point
  // where the result turns from old to new.
  int sawOld = 0, sawNew = 0;
  for (uint64_t n = 1;; ++n) {
    okv::test::TempFolder dir;
    okv::files::testing::PowerLossFileSystem fs;
    // Declared after fs, so it is destroyed first and the file system is no longer in use when fs
    // goes away.
    dbase::io::ScopedFileSystem use(fs);
    fs.trackUnsynced(true);
    for (const auto& s : kSteps) {
      okv::test::writeText(dir.slashed() + s.to, "old " + s.to);  // long on disk
      const std::string text = "new " + s.to;
      // Nothing here syncs the work files, so their contents outlast the power loss only if the
      // swap itself syncs them.
      const int fd = fs.open((dir.slashed() + s.from).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dbase::io::writeFully(fd, text.data(), text.size(), 0);
      fs.close(fd);
    }
    // Calls made during the setup are already counted, so n starts at the swap: after 6 earlier
    // calls, n = 1 fails the seventh.
    fs.failAt(fs.writeCalls() + n, dbase::io::Fault::eio, true);
    const bool swapped = swapFiles(dir.slashed(), kSteps) == SwapResult::Replaced;
    fs.powerLoss();
    // The recovery below runs on a disk that works again.
    fs.disarm();
    ASSERT_TRUE(finishPendingSwap(dir.slashed()).settled()) << n;
    const std::string state = tableState(dir.slashed());
    EXPECT_TRUE(state == "old" || state == "new") << "power lost at call " << n << ": " << state;
    // A swap that reported success must already be durable, not merely consistent.
    if (swapped) {
      EXPECT_EQ(state, "new") << n;
    }
    (state == "old" ? sawOld : sawNew)++;
    // Reached once n is larger than the number of write calls in the swap. The test sits at the
    // end so that this undisturbed round is checked as well.
    if (!fs.injected()) break;
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

// A target outside the folder and an empty list are both refused with no journal left behind that
// a later start would act on.
TEST(SafeSwap, RefusesToJournalForeignSteps) {
  okv::test::TempFolder dir;
  layOut(dir.slashed());
  EXPECT_EQ(swapFiles(dir.slashed(), {{"TEMP.DBF", "../patient.dbf"}}), SwapResult::NotReplaced);
  EXPECT_EQ(swapFiles(dir.slashed(), {}), SwapResult::NotReplaced);
  EXPECT_EQ(tableState(dir.slashed()), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.slashed() + kSwapJournalName));
}

}  // namespace
}  // namespace fennick
