#include "platform/fs/safe_replace.h"

#include <gtest/gtest.h>

#include "required_services.h"
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "file_bytes.h"
#include "power_loss_file_system.h"
#include "temp_folder.h"

namespace okv::files {
namespace {

using okv::test::readText;
using okv::test::TempFolder;
using okv::test::writeText;

const JournalRules kRules{"WORK.JNL", "WORK.JNQ", "REPLACE-REJECTED-", {}};

const std::vector<Rename> kRenames = {{"a.new", "A.DAT"}, {"b.new", "B.DAT"}, {"c.new", "C.DAT"}};

// Old files under the targets (on disk for good: written past the file
// layer) and new ones under the work names, written through the file layer so
// that a power loss can take back what was not synced.
void layOut(const TempFolder& dir) {
  for (const auto& r : kRenames) writeText(dir / r.to, "old " + r.to);
  for (const auto& r : kRenames) {
    auto& io = dbase::io::files();
    const int fd = io.open((dir / r.from).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string text = "new " + r.to;
    dbase::io::writeFully(fd, text.data(), text.size(), 0);
    io.close(fd);
  }
}

// "old" or "new" when every target holds its old or its new file, else the mix.
std::string state(const TempFolder& dir) {
  int olds = 0, news = 0;
  std::string mix;
  for (const auto& r : kRenames) {
    const std::string text = readText(dir / r.to);
    olds += text == "old " + r.to;
    news += text == "new " + r.to;
    mix += r.to + "=" + text + " ";
  }
  if (olds == int(kRenames.size())) return "old";
  if (news == int(kRenames.size())) return "new";
  return mix;
}

TEST(SafeReplace, ReplacesEveryTargetAndLeavesNoJournal) {
  TempFolder dir;
  layOut(dir);
  std::string journal;
  setReplaceStepHook([&](std::string_view step) {
    if (step == "rename a.new") journal = readText(dir / kRules.journalName);
  });
  EXPECT_EQ(replaceFiles(dir.path(), kRenames, kRules), ReplaceResult::replaced);
  setReplaceStepHook(nullptr);
  EXPECT_EQ(state(dir), "new");
  // The format journals already on users' disks have.
  EXPECT_EQ(journal, "a.new\tA.DAT\nb.new\tB.DAT\nc.new\tC.DAT\nend\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
  EXPECT_EQ(recoverReplace(dir.path(), kRules).kind, Recovery::Kind::none);
}

struct Stop : std::runtime_error {
  Stop() : std::runtime_error("stopped") {}
};

// The process stops before each step (a hook that throws leaves everything
// as a killed process would), then the next start recovers.
TEST(SafeReplace, AStopAtAnyStepEndsAllOldOrAllNew) {
  for (int stopAt = 0;; ++stopAt) {
    TempFolder dir;
    layOut(dir);
    int steps = 0;
    std::string stoppedAt;
    setReplaceStepHook([&](std::string_view step) {
      if (steps++ == stopAt) {
        stoppedAt = step;
        throw Stop();
      }
    });
    bool stopped = false;
    try {
      replaceFiles(dir.path(), kRenames, kRules);
    } catch (const Stop&) {
      stopped = true;
    }
    setReplaceStepHook(nullptr);
    const bool journalWritten = stoppedAt.rfind("flush", 0) != 0 && stoppedAt != "journal";
    EXPECT_TRUE(recoverReplace(dir.path(), kRules).settled()) << stoppedAt;
    EXPECT_EQ(state(dir), stopped && !journalWritten ? "old" : "new") << stoppedAt;
    EXPECT_FALSE(std::filesystem::exists(dir / kRules.journalName)) << stoppedAt;
    if (!stopped) break;
  }
}

// Each write-type call of the replace fails in turn (once, from then on, as a
// short write); whatever the outcome, the targets hold all old or all new
// files, and the next start leaves no journal when the disk works again.
TEST(SafeReplace, AFailedCallEndsAllOldOrAllNew) {
  struct Case {
    dbase::io::Fault fault;
    bool persistent;
  };
  const Case cases[] = {{dbase::io::Fault::eio, false},
                        {dbase::io::Fault::eio, true},
                        {dbase::io::Fault::enospc, true},
                        {dbase::io::Fault::shortWrite, false}};
  for (const Case& c : cases) {
    for (uint64_t n = 1;; ++n) {
      TempFolder dir;
      layOut(dir);
      testing::PowerLossFileSystem fs;
      dbase::io::ScopedFileSystem use(fs);
      fs.failAt(fs.writeCalls() + n, c.fault, c.persistent);
      const ReplaceResult result = replaceFiles(dir.path(), kRenames, kRules);
      const std::string what = "call " + std::to_string(n) + (c.persistent ? " from then on" : " once");
      if (result == ReplaceResult::replaced) { EXPECT_EQ(state(dir), "new") << what; }
      if (result == ReplaceResult::notWritten) { EXPECT_EQ(state(dir), "old") << what; }
      if (result != ReplaceResult::replaced) { EXPECT_TRUE(fs.injected()) << what; }
      fs.disarm();
      EXPECT_TRUE(recoverReplace(dir.path(), kRules).settled()) << what;
      const std::string after = state(dir);
      EXPECT_TRUE(after == "old" || after == "new") << what << ": " << after;
      if (result == ReplaceResult::interrupted) { EXPECT_EQ(after, "new") << what; }
      if (!fs.injected()) break;
    }
  }
}

// The power fails at each write-type call of the replace (it and every later
// call fail, then all that was not synced, contents and folder entries, is
// lost); the next start finds all old or all new files. Without the folder
// flushes, the lost renames would show here.
TEST(SafeReplace, APowerLossAtAnyCallEndsAllOldOrAllNew) {
  int sawOld = 0, sawNew = 0;
  for (uint64_t n = 1;; ++n) {
    TempFolder dir;
    testing::PowerLossFileSystem fs;
    dbase::io::ScopedFileSystem use(fs);
    fs.trackUnsynced(true);
    layOut(dir);
    fs.failAt(fs.writeCalls() + n, dbase::io::Fault::eio, true);
    const ReplaceResult result = replaceFiles(dir.path(), kRenames, kRules);
    fs.powerLoss();
    fs.disarm();
    const std::string what = "power lost at call " + std::to_string(n);
    EXPECT_TRUE(recoverReplace(dir.path(), kRules).settled()) << what;
    const std::string after = state(dir);
    EXPECT_TRUE(after == "old" || after == "new") << what << ": " << after;
    if (result == ReplaceResult::replaced) { EXPECT_EQ(after, "new") << what; }
    (after == "old" ? sawOld : sawNew)++;
    EXPECT_FALSE(std::filesystem::exists(dir / kRules.journalName)) << what;
    if (!fs.injected()) break;
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
}

// The power fails right after a stop at each step, before anything else is synced.
TEST(SafeReplace, APowerLossAfterAStopAtAnyStepEndsAllOldOrAllNew) {
  for (int stopAt = 0;; ++stopAt) {
    TempFolder dir;
    testing::PowerLossFileSystem fs;
    dbase::io::ScopedFileSystem use(fs);
    fs.trackUnsynced(true);
    layOut(dir);
    int steps = 0;
    setReplaceStepHook([&](std::string_view) {
      if (steps++ == stopAt) throw Stop();
    });
    bool stopped = false;
    try {
      replaceFiles(dir.path(), kRenames, kRules);
    } catch (const Stop&) {
      stopped = true;
    }
    setReplaceStepHook(nullptr);
    fs.powerLoss();
    EXPECT_TRUE(recoverReplace(dir.path(), kRules).settled()) << stopAt;
    const std::string after = state(dir);
    EXPECT_TRUE(after == "old" || after == "new") << stopAt << ": " << after;
    if (!stopped) {
      EXPECT_EQ(after, "new");
      break;
    }
  }
}

TEST(SafeReplace, RefusesRenamesItsJournalCouldNotHold) {
  const JournalRules onlyDat{"WORK.JNL", "WORK.JNQ", "REPLACE-REJECTED-", [](const std::vector<Rename>& renames) {
                               for (const auto& r : renames)
                                 if (r.to.size() < 4 || r.to.substr(r.to.size() - 4) != ".DAT") return false;
                               return true;
                             }};
  const std::vector<std::vector<Rename>> refused = {
      {},
      {{"a.new", "../A.DAT"}},
      {{"a.new", "/tmp/A.DAT"}},
      {{"sub/a.new", "A.DAT"}},
      {{"a.new", "A.DAT"}, {"a.new", "B.DAT"}},
      {{"a.new", "A.DAT"}, {"b.new", "a.dat"}},
      {{"a.new", "A.DAT"}, {"A.DAT", "B.DAT"}},
      {{"a.new", "WORK.JNL"}},
      {{"a.new", "A.TXT"}},
  };
  TempFolder dir;
  layOut(dir);
  for (const auto& renames : refused) {
    EXPECT_EQ(replaceFiles(dir.path(), renames, onlyDat), ReplaceResult::refused) << renames.size();
    EXPECT_FALSE(std::filesystem::exists(dir / onlyDat.journalName));
  }
  EXPECT_EQ(state(dir), "old");
}

struct stat statOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no " + path.string());
  return st;
}

// The new files are written with this process's umask; the files they
// replace keep the bits they had, so whoever could read or write a file before
// still can.
TEST(SafeReplace, ReplacedFilesKeepTheirPermissionBits) {
  TempFolder dir;
  layOut(dir);
  const mode_t modes[] = {0600, 0664, 02750};
  for (std::size_t i = 0; i < kRenames.size(); ++i)
    std::filesystem::permissions(dir / kRenames[i].to, std::filesystem::perms(modes[i]));
  ASSERT_EQ(replaceFiles(dir.path(), kRenames, kRules), ReplaceResult::replaced);
  EXPECT_EQ(state(dir), "new");
  for (std::size_t i = 0; i < kRenames.size(); ++i)
    EXPECT_EQ(statOf(dir / kRenames[i].to).st_mode & 07777, modes[i]) << kRenames[i].to;
}

// A work name that is a second name of some other file (linked in by
// someone who may write the folder) is not given the target's owner or bits:
// that would hand the other file to the target's owner.
TEST(SafeReplace, AWorkFileWithOtherNamesIsNotReplacedOrChanged) {
  TempFolder dir;
  layOut(dir);
  writeText(dir / "elsewhere", "someone's file");
  ASSERT_EQ(::chmod((dir / "elsewhere").c_str(), 0644), 0);
  std::filesystem::remove(dir / kRenames[1].from);
  std::filesystem::create_hard_link(dir / "elsewhere", dir / kRenames[1].from);
  ASSERT_EQ(::chmod((dir / kRenames[1].to).c_str(), 0600), 0);
  EXPECT_EQ(replaceFiles(dir.path(), kRenames, kRules), ReplaceResult::notWritten);
  EXPECT_EQ(state(dir), "old");
  EXPECT_EQ(statOf(dir / "elsewhere").st_mode & 07777, 0644u);
  EXPECT_FALSE(std::filesystem::exists(dir / kRules.journalName));
}

constexpr uid_t kStaff = 4242;  // ids no account on a test machine is likely to have
constexpr uid_t kOther = 4343;

// A program run as root replaces files of the staff accounts: they must stay
// theirs, or their owner can no longer write them.
TEST(SafeReplace, ReplacedFilesKeepTheirOwnerAndGroup) {
  if (::geteuid() != 0) OKV_GTEST_MISSING("only root can hand a file to another account; run the tests as root");
  TempFolder dir;
  layOut(dir);
  for (const auto& r : kRenames) {
    ASSERT_EQ(::chown((dir / r.to).c_str(), kStaff, kOther), 0);
    ASSERT_EQ(::chmod((dir / r.to).c_str(), 0660), 0);
  }
  ASSERT_EQ(replaceFiles(dir.path(), kRenames, kRules), ReplaceResult::replaced);
  EXPECT_EQ(state(dir), "new");
  for (const auto& r : kRenames) {
    const struct stat st = statOf(dir / r.to);
    EXPECT_EQ(st.st_uid, kStaff) << r.to;
    EXPECT_EQ(st.st_gid, kOther) << r.to;
    EXPECT_EQ(st.st_mode & 07777, 0660u) << r.to;
  }
}

// Run by an account that may not hand its files to the old file's owner or
// group, a replace changes nothing and says why, instead of the file silently
// changing hands. Played as root by a child that becomes the staff account.
TEST(SafeReplace, FilesThatCannotKeepTheirOwnerAreNotReplaced) {
  if (::geteuid() != 0) OKV_GTEST_MISSING("playing a second account needs root; run the tests as root");
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
  };
  const Case cases[] = {{"another account's file", kOther, kOther}, {"a group the account is not in", kStaff, kOther}};
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_EQ(::chown(dir.path().c_str(), kStaff, kStaff), 0);
    for (const auto& r : kRenames) {
      writeText(dir / r.to, "old " + r.to);
      ASSERT_EQ(::chown((dir / r.to).c_str(), c.uid, c.gid), 0);
      ASSERT_EQ(::chmod((dir / r.to).c_str(), 0666), 0);  // the staff account may write it, not own it
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kStaff) != 0 || ::setuid(kStaff) != 0) ::_exit(100);
      layOut(dir);
      ::_exit(static_cast<int>(replaceFiles(dir.path(), kRenames, kRules)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ReplaceResult::ownerNotKept)) << c.what;
    EXPECT_EQ(state(dir), "old") << c.what;
    for (const auto& r : kRenames) {
      EXPECT_EQ(statOf(dir / r.to).st_uid, c.uid) << c.what;
      EXPECT_EQ(readText(dir / r.from), "new " + r.to) << c.what << ": the work files stay for the caller";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / kRules.journalName)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / kRules.draftName)) << c.what;
  }
}

// A journal that a replace would not write renames nothing and is kept aside.
TEST(SafeReplace, RecoveryRejectsJournalsItWouldNotWrite) {
  const std::string outside = "outside-victim.txt";
  const std::string journals[] = {
      "a.new\tA.DAT\nb.new\tB.DAT\n",              // torn: no end line
      "a.new\tA.DAT\nb.new",                        // torn mid-line
      "a.new\t../" + outside + "\nend\n",          // a name outside the folder
      "a.new\tA.DAT\na.new\tB.DAT\nend\n",          // one work file twice
      "a.new A.DAT\nend\n",                         // no tab
      "end\n",                                      // nothing to do
      "",                                           // empty
  };
  for (const std::string& text : journals) {
    TempFolder parent;
    std::filesystem::create_directory(parent / "data");
    const std::string folder = parent / "data";
    for (const auto& r : kRenames) {
      writeText(folder + "/" + r.to, "old " + r.to);
      writeText(folder + "/" + r.from, "new " + r.to);
    }
    writeText(parent / outside, "victim");
    writeText(folder + "/" + kRules.journalName, text);
    const Recovery outcome = recoverReplace(folder, kRules);
    EXPECT_EQ(outcome.kind, Recovery::Kind::rejected) << text;
    EXPECT_EQ(outcome.keptAs.rfind("REPLACE-REJECTED-", 0), 0u) << text;
    EXPECT_EQ(readText(folder + "/" + outcome.keptAs), text);
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + kRules.journalName));
    EXPECT_EQ(readText(parent / outside), "victim") << text;
    for (const auto& r : kRenames) EXPECT_EQ(readText(folder + "/" + r.to), "old " + r.to) << text;
  }
}

TEST(SafeReplace, RecoveryFinishesAJournalWhoseRenamesWereCutShort) {
  TempFolder dir;
  layOut(dir);
  writeText(dir / kRules.journalName, "a.new\tA.DAT\nb.new\tB.DAT\nc.new\tC.DAT\nend\n");
  std::filesystem::rename(dir / "a.new", dir / "A.DAT");  // taken before the stop
  writeText(dir / kRules.draftName, "a draft never takes effect");
  EXPECT_EQ(recoverReplace(dir.path(), kRules).kind, Recovery::Kind::finished);
  EXPECT_EQ(state(dir), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / kRules.draftName));
}

}  // namespace
}  // namespace okv::files
