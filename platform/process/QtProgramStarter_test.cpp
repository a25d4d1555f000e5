/*
 * Runs small shell scripts from a temporary folder through a real starter and reads back the trace
 * they leave, then checks failures by number, source and text. Each fixture test gets a fresh
 * folder with one runnable and one non-runnable program. A start returns before the program has
 * done its work, so the tests poll for the trace instead of reading it once. The last test starts
 * no process and checks the recording double.
 */
#include "platform/process/QtProgramStarter.h"

#include "platform/process/ProgramLocator.h"
#include "platform/process/RecordingProgramStarter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& text, bool executable) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();
  if (executable) f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// The started program is not ours to wait for; poll for its trace with a deadline.
QByteArray waitForFile(const QString& path) {
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
      QByteArray text = f.readAll();
      // The shell creates ran.txt before echo fills it, so text without the final newline is a
      // trace still being written.
      if (text.endsWith('\n')) return text;
    }
    QThread::msleep(20);
  }
  return {};
}

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Writes its working folder and arguments, so the test sees both.
    writeFile(dir.filePath("tool"), "#!/bin/sh\necho \"$(pwd) $*\" > \"$(pwd)/ran.txt\"\n", true);
    writeFile(dir.filePath("plain.exe"), "#!/bin/sh\n", false);
  }
  QTemporaryDir dir;
  process::QtProgramStarter starter{"Updater"};
};

TEST_F(ProgramStart, FindsTheProgramInTheFolderIgnoringCaseAndExe) {
  for (const QString& name : {QString("tool"), QString("TOOL.EXE"), QString("Tool.exe")}) {
    // A trace left by the previous name would satisfy the wait before the new process wrote its
    // own.
    QFile::remove(dir.filePath("ran.txt"));
    const process::StartResult result = starter.start(name, {"a b", "c"}, dir.path());
    ASSERT_TRUE(result.ok()) << name.toStdString() << ": " << result.description.toStdString();
    EXPECT_EQ(waitForFile(dir.filePath("ran.txt")), (dir.path() + " a b c\n").toUtf8());
  }
}

TEST_F(ProgramStart, CommandLineSplitsWordsWithoutAShell) {
  const process::StartResult result = starter.startCommandLine("tool \"x y\" $HOME;", dir.path());
  ASSERT_TRUE(result.ok()) << result.description.toStdString();
  // The quotes group "x y" and are dropped, while $HOME; arrives as typed. A shell would have
  // expanded the variable and taken the semicolon as the end of the command.
  EXPECT_EQ(waitForFile(dir.filePath("ran.txt")), (dir.path() + " x y $HOME;\n").toUtf8());
}

TEST_F(ProgramStart, FailuresCarryTheirNumbers) {
  struct Case {
    QString program;
    int number;
  };
  const Case cases[] = {
      {"missing.exe", process::kFileNotFound},
      {"", process::kFileNotFound},
      {"plain.exe", process::kCannotRun},  // found, but without the right to run
      {"./nowhere/tool", process::kFileNotFound},
  };
  for (const Case& c : cases) {
    const process::StartResult result = starter.start(c.program, {}, dir.path());
    EXPECT_EQ(result.number, c.number) << c.program.toStdString();
    EXPECT_EQ(result.source, "Updater");
    EXPECT_FALSE(result.description.isEmpty());
  }
  EXPECT_EQ(starter.startCommandLine("   ", dir.path()).number, process::kFileNotFound);
}

TEST_F(ProgramStart, FolderMatchIgnoresSubfoldersAndPrefersExactName) {
  ASSERT_TRUE(QDir(dir.path()).mkdir("Viewer.exe"));
  EXPECT_TRUE(process::findInFolder(dir.path(), "viewer.exe").isEmpty());
  // Both tool from SetUp and this tool.exe fit "TOOL.exe" once case and the extension are ignored;
  // the one that has the extension must win.
  writeFile(dir.filePath("tool.exe"), "#!/bin/sh\n", true);
  EXPECT_EQ(process::findInFolder(dir.path(), "TOOL.exe"), dir.filePath("tool.exe"));
  EXPECT_TRUE(process::locateProgram("sh", dir.path()).endsWith("/sh"));  // from PATH
}

TEST(RecordingProgramStarter, RemembersStartsAndAnswersPerProgram) {
  process::RecordingProgramStarter fake;
  // Only this name has a chosen answer; fennick.exe gets a default StartResult, which counts as
  // started.
  fake.results.insert("Upload.exe", {process::kFileNotFound, "Updater", "File not found"});
  EXPECT_TRUE(fake.startCommandLine("fennick.exe").ok());
  EXPECT_EQ(fake.start("Upload.exe").number, process::kFileNotFound);
  ASSERT_EQ(fake.starts.size(), 2);
  EXPECT_EQ(fake.starts[0].program, "fennick.exe");
}

}  // namespace
