// Starting the memo checker: which program is started with which arguments,
// and what the user is told when it cannot be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "fennick/core/CopyFile.h"
#include "TableFixture.h"
#include "FennickConfig.h"
#include "ui/testing/ScriptedDialogs.h"
#include "file_bytes.h"
#include "temp_folder.h"
#include "platform/process/RecordingProgramStarter.h"

namespace fennick::testing {
namespace {

// Turns std::string paths into the list type that the starter records, so that expected arguments
// can be compared in one step.
QStringList strings(std::initializer_list<std::string> items) {
  QStringList out;
  for (const auto& s : items) out << QString::fromStdString(s);
  return out;
}

// Gives each test a fresh program folder holding data/patient.dbf and a separate, empty current
// folder. Keeping the two apart shows which one a file is looked for in. The dialogs and the
// starter only record, so a test reads back what the user was told and what would have been
// started.
class MemoCheckTest : public ::testing::Test {
 protected:
  MemoCheckTest() {
    std::filesystem::create_directories(data());
    // The table must be there before a check, which refuses a missing one. One byte is enough, as
    // these checks pass without a real table header.
    okv::test::writeText(data() + "patient.dbf", "x");
    setup.programFolder = program.slashed();
    setup.currentFolder = current.slashed();
  }
  std::string data() const { return program.slashed() + "data/"; }

  okv::test::TempFolder program;
  okv::test::TempFolder current;
  MemoCheckSetup setup;
  ui::ScriptedDialogs dialogs;
  process::RecordingProgramStarter starter;
};

TEST_F(MemoCheckTest, EmulatorIsStartedWithTheTableFolderMounted) {
  // The second argument forces the emulator. No checker file was put into the current folder, so
  // this also shows that the emulator path does not ask for one.
  ASSERT_TRUE(runMemoCheck(data() + "patient.dbf", true, setup, dialogs, starter));
  ASSERT_EQ(starter.starts.size(), 1);
  EXPECT_EQ(starter.starts[0].program.toStdString(), program.slashed() + "dosbox/dosbox");
  // Each argument is a separate list item, so the double quotes of the written command line are
  // gone. The single quotes stay, because they belong to the mount command that the emulator
  // itself reads.
  EXPECT_EQ(starter.starts[0].arguments,
            strings({"-noconsole", "-conf", "dosbox/scpak.cfg", "-c", "mount x '" + program.slashed() + "pak' -t cdrom",
                     "-c", "mount y '" + data() + "'", "-c", "X:\\LAUNCH.BAT patient"}));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(MemoCheckTest, DirectCheckerGetsTheUpperCaseFolderAndTheBaseName) {
  // The direct checker has to be found in the current folder before it is started. The content
  // does not matter, since the recording starter never runs it.
  okv::test::writeText(current.slashed() + FENNICK_DBTCHECK_PROGRAM, "MZ");
  ASSERT_TRUE(runMemoCheck(data() + "patient.dbf", false, setup, dialogs, starter));
  ASSERT_EQ(starter.starts.size(), 1);
  // The program is started by its bare name, although it was looked for under the full path of the
  // current folder.
  EXPECT_EQ(starter.starts[0].program, FENNICK_DBTCHECK_PROGRAM);
  std::string upper = data();
  // The cast keeps toupper defined for path bytes above 127, which would be negative where char is
  // signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(starter.starts[0].arguments, strings({upper + "patient", "/B"}));
}

TEST_F(MemoCheckTest, ProblemsAreToldAndNothingStarts) {
  struct Case {
    const char* what;
    std::string path;
    bool force;
    std::string message;  // the start of the expected text
    ui::Icon icon;
  };
  // The mount command wraps the folder in single quotes, so an apostrophe in the name would end
  // the quoted part early. The table is really created here, so that the refusal comes from the
  // folder name and not from a missing file.
  std::filesystem::create_directories(program.slashed() + "it's/");
  okv::test::writeText(program.slashed() + "it's/patient.dbf", "x");
  const std::string checker = FENNICK_DBTCHECK_PROGRAM;
  const Case cases[] = {
      {"missing table", data() + "nothere.dbf", true,
       "Unable to locate: " + data() + "nothere.dbf\r\r" + data() + "nothere.dbf: No such file or directory. Check that " +
           data() + "nothere.dbf is there",
       ui::Icon::None},
      // The checker as this platform names its programs, and where it was looked for.
      {"no checker", data() + "patient.dbf", false,
       "Can't find " + checker + " - update utilities.\r\r" + checker + " was looked for in " + current.slashed() +
           ": No such file or directory. Install it there, or check \"force dosbox DBT check method\"",
       ui::Icon::None},
      {"apostrophe in folder", program.slashed() + "it's/patient.dbf", true, "The folder name holds characters",
       ui::Icon::Exclamation},
  };
  for (const auto& c : cases) {
    // The recorder is shared by the cases; without clearing it, the count of one below would fail
    // from the second case on.
    dialogs.calls.clear();
    EXPECT_FALSE(runMemoCheck(c.path, c.force, setup, dialogs, starter)) << c.what;
    ASSERT_EQ(dialogs.calls.size(), 1u) << c.what;
    // rfind with position 0 matches only at the start, so this compares a prefix and leaves the
    // rest of the advice open.
    EXPECT_EQ(dialogs.calls[0].text.rfind(c.message, 0), 0u) << c.what << ": " << dialogs.calls[0].text;
    EXPECT_EQ(dialogs.calls[0].icon, c.icon) << c.what;
  }
  // Checked once after the loop, as the starter gathers the starts of all three cases.
  EXPECT_TRUE(starter.starts.empty());
}

// The old words, then the program's own path and what to do about it.
TEST_F(MemoCheckTest, StartFailuresKeepTheirNumbers) {
  const std::string checker = current.slashed() + FENNICK_DBTCHECK_PROGRAM;
  okv::test::writeText(checker, "MZ");
  // Scripted results are keyed by the program exactly as it is handed to the starter: the bare
  // name here, the full path for the emulator below. With another key the scripted failure would
  // not apply.
  starter.results[FENNICK_DBTCHECK_PROGRAM] = {process::kCannotRun, "Fennick", "cannot run"};
  EXPECT_FALSE(runMemoCheck(data() + "patient.dbf", false, setup, dialogs, starter));
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].text.rfind("Invalid procedure call or argument (Error 5)\r\nThis process may not work "
                                        "on Win7 and above - Update to DosBox.\r\n\r\n" +
                                            checker + " may not be run by ",
                                        0),
            0u)
      << dialogs.calls[0].text;
  EXPECT_NE(dialogs.calls[0].text.find("(as root: chmod a+x " + checker + ")"), std::string::npos);
  EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::Exclamation);

  const QString dosbox = QString::fromStdString(program.slashed() + "dosbox/dosbox");
  starter.results[dosbox] = {process::kFileNotFound, "Fennick", "File not found"};
  EXPECT_FALSE(runMemoCheck(data() + "patient.dbf", true, setup, dialogs, starter));
  // The calls were not cleared after the first failure, so the message of this second one is the
  // last entry.
  EXPECT_EQ(dialogs.calls.back().text, "Error #  53 was generated.\r\nFile not found\r\n\r\n" + program.slashed() +
                                           "dosbox/dosbox was looked for in " + current.slashed() +
                                           " and on the program path: No such file or directory. Install the "
                                           "utilities again, then try again.");
}

TEST_F(MemoCheckTest, RepairFormLogsEachCommandOnce) {
  okv::test::writeText(data() + "app.note.dbf", "x");
  const std::string log = "SHELLCMD.TXT";
  // Running the same command twice shows that the log is appended to: a log that was overwritten
  // would hold one line, and one that skipped repeats would too.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(runRepairFormCommand(data() + "app.note.dbf", program.slashed(), log, dialogs, starter));
  const std::string text = okv::test::readText(program.slashed() + log);
  const std::string line = "\"" + program.slashed() + "dosbox/dosbox\" -noconsole -conf dosbox/scpak.cfg -c \"mount x '" +
                           program.slashed() + "pak' -t cdrom\" -c \"mount y '" + data() + "'\" -c \"X:\\LAUNCH.BAT app\"\r\n";
  EXPECT_EQ(text, line + line);  // the base name ends at the first full stop
  EXPECT_EQ(starter.starts.size(), 2);
}

// The command log lies in the program folder, which other accounts may be
// able to write: a link under its name is not followed (a file outside must
// not change or appear), a pipe is not waited on, and the user is told that
// the command was not recorded, and why; the checker is started all the same.
TEST_F(MemoCheckTest, RepairFormLogThatIsNotAPlainFileIsNotWrittenThrough) {
  enum class Plant { linkToFile, linkToNothing, pipe, folder };
  struct Case {
    const char* what;
    Plant plant;
    std::string reason;
  };
  const Case cases[] = {
      {"a link to a file outside", Plant::linkToFile, "it is a symbolic link"},
      {"a link to a missing file outside", Plant::linkToNothing, "it is a symbolic link"},
      {"a pipe", Plant::pipe, "it is not a plain file"},
      {"a folder", Plant::folder, "Is a directory"},
  };
  // A folder of its own, so that a write through a planted link would land where the test can see
  // it.
  okv::test::TempFolder outside;
  const std::string victim = outside.slashed() + "victim";
  const std::string log = program.slashed() + "SHELLCMD.TXT";
  for (const Case& c : cases) {
    // Written anew for each case, so a change made in one round cannot hide or cause a failure in
    // the next.
    okv::test::writeText(victim, "not the command log\r\n");
    // Clears the previous plant, whatever its kind. remove_all deletes a symbolic link itself and
    // not the file it points to, so the victim survives, and unlike remove it would also take a
    // folder that is not empty.
    std::filesystem::remove_all(log);
    std::filesystem::remove(outside.slashed() + "nothing-here");
    switch (c.plant) {
      case Plant::linkToFile: std::filesystem::create_symlink(victim, log); break;
      case Plant::linkToNothing: std::filesystem::create_symlink(outside.slashed() + "nothing-here", log); break;
      // Opening a pipe for writing normally blocks until a reader appears, and none ever does
      // here. This is the case that the time limit below is for.
      case Plant::pipe: ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0); break;
      case Plant::folder: std::filesystem::create_directory(log); break;
    }
    // The command runs in a child process so that a hang can be ended and reported. What the child
    // records stays in the child, so the outcome and the messages come back as text, and the
    // dialogs here are still empty when the next case begins.
    const ChildRun run = runInChild(
        [&] {
          const bool started = runRepairFormCommand(data() + "patient.dbf", program.slashed(), "SHELLCMD.TXT", dialogs,
                                                    starter);
          std::string told = started ? "started\n" : "not started\n";
          for (const auto& call : dialogs.calls) told += call.text + "\n";
          return told;
        },
        std::chrono::seconds(30));
    // Stops the test at once, because the text of a child that did not finish says nothing about
    // the remaining checks.
    ASSERT_TRUE(run.finished) << c.what << ": still running";
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(okv::test::readText(victim), "not the command log\r\n") << c.what;
    // The link's target is looked up directly, so a file created by writing through the dangling
    // link would be found here.
    EXPECT_FALSE(std::filesystem::exists(outside.slashed() + "nothing-here")) << c.what;
    // The leading "started" shows that the refused log did not hold back the checker; the message
    // after it must name the log's full path.
    EXPECT_EQ(run.told.rfind("started\nThe command was not recorded in the log of memo checks. " + log, 0), 0u)
        << c.what << ": " << run.told;
    EXPECT_NE(run.told.find(c.reason), std::string::npos) << c.what << ": " << run.told;
  }
}

TEST_F(MemoCheckTest, RepairFormNeedsAnExistingFile) {
  // An empty path and a path to a missing file are told apart: the first asks for a choice, the
  // second names the file and the system's reason.
  EXPECT_FALSE(runRepairFormCommand("", program.slashed(), "SHELLCMD.TXT", dialogs, starter));
  EXPECT_FALSE(runRepairFormCommand(data() + "gone.dbf", program.slashed(), "SHELLCMD.TXT", dialogs, starter));
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[0].text, "Pick file first!");
  EXPECT_EQ(dialogs.calls[1].text.rfind("File does not exist: " + data() + "gone.dbf\r\r" + data() +
                                            "gone.dbf: No such file or directory. ",
                                        0),
            0u)
      << dialogs.calls[1].text;
  for (const auto& call : dialogs.calls) EXPECT_EQ(call.icon, ui::Icon::None) << call.text;
  // A refused command leaves no log behind, so the file is checked before anything is recorded.
  EXPECT_FALSE(std::filesystem::exists(program.slashed() + "SHELLCMD.TXT"));
  EXPECT_TRUE(starter.starts.empty());
}

}  // namespace
}  // namespace fennick::testing
