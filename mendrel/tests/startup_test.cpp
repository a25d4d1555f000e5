// Start-up failures end the program: each case runs in a child process (a
// death test) from its own current folder, and the parent reads the log.
#include "dbsupport/DBsupport.h"
#include "file_bytes.h"
#include "MendrelConfig.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/core/file_failures.h"
#include "mendrel/core/program_state.h"
#include "mendrel/core/rename_updater.h"
#include "mendrel/core/session.h"
#include "mendrel/tests/fixture.h"
#include "mendrel/ui/Icd10Edit.h"
#include "mendrel/ui/MendrelWindow.h"
#include "io/fault_file_system.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendrel {
namespace {

using okv::test::readText;

// Starts the program's window in this (child) process as main does: the
// current folder is `cwd`, the executable's folder `exeFolder`, the engine's
// files watched for the termination report. Every message box is printed to
// stderr.
MendrelWindow& startWindow(const std::string& cwd, const std::string& exeFolder, std::function<CODE4()> initEngine) {
  if (::chdir(cwd.c_str()) != 0) std::_Exit(99);
  static int argc = 1;
  static char name[] = "mendrel";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  static ProgramState state;
  static ui::ScriptedDialogs dialogs;
  dialogs.onCall = [](const ui::DialogCall& call) { std::fprintf(stderr, "%s\n", ui::describeDialogCall(call).c_str()); };
  state.exeFolder = exeFolder;
  static ScopedFileFailureWitness witness;
  state.witness = &witness.witness();
  installDBsupportPolicy(programPolicy(state, dialogs));
  static shell::RecordingDocumentOpener opener;
  static MendrelWindow window(state, dialogs, opener, std::move(initEngine));
  window.startUp();
  std::fprintf(stderr, "started\n");
  return window;
}

void startUpIn(const std::string& cwd, const std::string& exeFolder, std::function<CODE4()> initEngine) {
  startWindow(cwd, exeFolder, std::move(initEngine));
  std::_Exit(0);
}

CODE4 realEngine() { return code4initVB(); }

struct StartupFailure {
  const char* what;
  std::function<void(test::ProductFolder&)> damage;
  test::RegionTableShape regions;
  std::int16_t errorNumber;
  // The line after the report that names the file and the reason; null where
  // the files themselves are sound (a region table's records).
  const char* details = nullptr;
};

class StartupFailures : public ::testing::TestWithParam<StartupFailure> {};

TEST_P(StartupFailures, EndTheProgramWithTheirNumberInTheLog) {
  const StartupFailure& c = GetParam();
  test::ProductFolder product({test::dx("001.0 ", "A00.0   ", "Cholera", 1)}, c.regions);
  ASSERT_TRUE(product.valid());
  if (c.damage) c.damage(product);
  QTemporaryDir cwd;
  const std::string report = "Termination Error: " + std::to_string(c.errorNumber) + "  Status: ";
  EXPECT_EXIT(startUpIn(cwd.path().toStdString(), product.folder(), realEngine),
              ::testing::ExitedWithCode(terminationExitCode), "MessageBox Stop OK.*" + report);
  const std::string log = readText(product.dataFolder() + "ERROR.TXT");
  EXPECT_NE(log.find(report), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  if (c.details != nullptr) {
    EXPECT_NE(log.find("\rFile " + product.dataFolder() + c.details), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("\rFile "), std::string::npos) << log;
  }
}

void removeTable(test::ProductFolder& p, const char* name) {
  for (const QString& entry : QDir(QString::fromStdString(p.dataFolder())).entryList(QDir::Files)) {
    if (entry.startsWith(QString::fromLatin1(name), Qt::CaseInsensitive)) {
      QFile::remove(QString::fromStdString(p.dataFolder()) + entry);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mendrel, StartupFailures,
    ::testing::Values(
        StartupFailure{"MappingTableMissing", [](test::ProductFolder& p) { removeTable(p, "ICD-10."); }, {}, 2027,
                       "ICD-10.DBF could not be opened: No such file or directory. Next: restore it from a backup"},
        StartupFailure{"ProductionIndexMissing", [](test::ProductFolder& p) { removeTable(p, "ICD-10.MDX"); }, {},
                       2027, "ICD-10.MDX could not be opened: No such file or directory."},
        StartupFailure{"RegionTableMissing", [](test::ProductFolder& p) { removeTable(p, "ICDCAT-10."); }, {}, 2028,
                       "ICDCAT-10.DBF could not be opened: No such file or directory."},
        StartupFailure{"RegionTableEmpty", nullptr, {0, 0}, 2029},
        StartupFailure{"TwelveRegions", nullptr, {12, 0}, 2030},
        StartupFailure{"RegionFiveDeleted", nullptr, {13, 5}, 2030}),
    [](const auto& info) { return std::string(info.param.what); });

// Before the data folder is known the log goes to the current folder.
TEST(Startup, NoEngineLogsInTheCurrentFolder) {
  test::ProductFolder product({});
  QTemporaryDir cwd;
  EXPECT_EXIT(startUpIn(cwd.path().toStdString(), product.folder(), [] { return CODE4{nullptr}; }),
              ::testing::ExitedWithCode(terminationExitCode), "Termination Error: 2026  Status: 0");
  const std::string log = readText(cwd.path().toStdString() + "/ERROR.TXT");
  EXPECT_NE(log.find("   Termination Error: 2026  Status: 0\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("CB error"), std::string::npos);
  EXPECT_EQ(readText(product.dataFolder() + "ERROR.TXT"), "");
}

// Without its data folder the program cannot log there: the entry goes to the
// current folder, where the closing message's claim can be checked.
TEST(Startup, MissingDataFolderLogsInTheCurrentFolder) {
  test::ProductFolder product({});
  ASSERT_TRUE(QDir(QString::fromStdString(product.dataFolder())).removeRecursively());
  QTemporaryDir cwd;
  EXPECT_EXIT(startUpIn(cwd.path().toStdString(), product.folder(), realEngine),
              ::testing::ExitedWithCode(terminationExitCode),
              "An entry into the error log has been made.*Termination Error: 2027");
  const std::string log = readText(cwd.path().toStdString() + "/ERROR.TXT");
  EXPECT_NE(log.find("   Termination Error: 2027  Status: 0"), std::string::npos) << log;
  std::string folder = product.dataFolder();
  folder.pop_back();
  EXPECT_NE(log.find("\rFolder " + folder + " could not be opened: No such file or directory. Next: restore the "
                     "data folder " + folder),
            std::string::npos)
      << log;
}

// Runs `act` as an account that cannot write the data folder: as root, a
// child that has become nobody (root writes everywhere); otherwise the folder
// and its tables lose their write bits.
void withoutWriteAccess(test::ProductFolder& product, const std::function<void()>& act) {
  const bool root = ::geteuid() == 0;
  // nobody must reach the product folder, which the fixture made private, and
  // read, not write, what is in it whatever the umask made of it.
  ::chmod(product.folder().c_str(), 0755);
  QDir data(QString::fromStdString(product.dataFolder()));
  for (const QString& f : data.entryList(QDir::Files))
    ::chmod(data.filePath(f).toLocal8Bit().constData(), root ? 0644 : 0444);
  ::chmod(product.dataFolder().c_str(), root ? 0755 : 0555);
  act();
  ::chmod(product.dataFolder().c_str(), 0755);
}

void becomeAnotherAccount() {
  if (::geteuid() != 0) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(98);
}

// An account that may read but not write the tables looks codes up; the
// maintenance entries stay off and the status line says why and what to do,
// where it used to be ended by the first change it tried.
TEST(Startup, AccountWithoutWriteAccessLooksUpOnly) {
  test::ProductFolder product({test::dx("001.0 ", "A00.0   ", "Cholera", 1)});
  ASSERT_TRUE(product.valid());
  QTemporaryDir cwd;
  ::chmod(cwd.path().toLocal8Bit().constData(), 0777);
  withoutWriteAccess(product, [&] {
    EXPECT_EXIT(
        {
          becomeAnotherAccount();
          MendrelWindow& window = startWindow(cwd.path().toStdString(), product.folder(), realEngine);
          auto* tabs = window.findChild<QTabWidget*>("SSTab1");
          tabs->setCurrentIndex(0);
          tabs->setCurrentIndex(1);
          for (const char* entry : {"mnuAdd", "mnuEdit", "mnuDel"}) {
            if (window.findChild<QAction*>(entry)->isEnabled()) std::fprintf(stderr, "%s enabled\n", entry);
          }
          window.addDiagnosis();  // refused quietly: nothing is written, nothing ends
          tabs->setCurrentIndex(0);
          auto* box = window.findChild<QLineEdit*>("txtICD9");
          box->setCursorPosition(0);
          QTest::keyClicks(box, "0010");
          QTest::keyClick(box, Qt::Key_Return);
          const auto* list = window.findChild<QListWidget*>("listICD10");
          std::fprintf(stderr, "lookup: %s\n", list->count() > 0 ? qPrintable(list->item(0)->text()) : "-");
          const auto* line = window.findChild<QLabel*>("lblReadOnly");
          std::fprintf(stderr, "status: %s\n", line != nullptr && !line->isHidden() ? qPrintable(line->text()) : "-");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "started.*lookup: A00.0     Cholera.*status: Lookups only: this account cannot change .*"
        "\\(Permission denied\\).*(give this account write access to|to the group)");
  });
  EXPECT_EQ(readText(product.dataFolder() + "ERROR.TXT"), "");
}

// A disk that fills up during an Add ends the program as before, and the
// report now says which file could not be written, why, and what to do.
TEST(Startup, FullDiskDuringAnAddNamesTheFileAndTheReason) {
  test::ProductFolder product({test::dx("001.0 ", "A00.0   ", "Cholera", 1)});
  QTemporaryDir cwd;
  static dbase::io::FaultFileSystem disk;
  EXPECT_EXIT(
      {
        dbase::io::ScopedFileSystem full(disk);
        MendrelWindow& window = startWindow(cwd.path().toStdString(), product.folder(), realEngine);
        disk.failAt(disk.writeCalls() + 1, dbase::io::Fault::enospc, true);
        Icd10Edit* edit = window.editDialog();
        edit->setMode(DiagnosisMode::Add);
        edit->txtICD10()->setText(QStringLiteral("J18.9   "));
        edit->txtDesc()->setText(QStringLiteral("Pneumonia"));
        edit->findChild<QPushButton*>("cmdOK")->click();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(terminationExitCode),
      "Termination Error: [0-9]+ .*File " + product.dataFolder() +
          "ICD-10\\.(DBF|MDX) could not be (written|saved to disk): No space left on device\\. Next: free space "
          "on the disk that holds ");
  const std::string log = readText(product.dataFolder() + "ERROR.TXT");
  EXPECT_NE(log.find(": No space left on device. Next: free space on the disk that holds"), std::string::npos)
      << log;
}

// The updater files are looked for in the current folder, not beside the program.
TEST(Startup, RenamesTheUpdaterInTheCurrentFolder) {
  test::ProductFolder product({});
  QTemporaryDir cwd;
  const std::string fresh = executableName("Update");
  for (const std::string& name : {executableName("Updater"), fresh}) {
    QFile f(cwd.path() + "/" + QString::fromStdString(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(name.c_str());
  }
  EXPECT_EXIT(startUpIn(cwd.path().toStdString(), product.folder(), realEngine), ::testing::ExitedWithCode(0),
              "started");
  EXPECT_EQ(QDir(cwd.path()).entryList(QDir::Files), QStringList{QString::fromStdString(updaterName())});
  EXPECT_EQ(readText(cwd.path().toStdString() + "/" + updaterName()), fresh);
}

// In developer mode the tables come from the developer folder, whatever
// folder the program is in; here that folder holds no tables.
TEST(Startup, DeveloperModeOpensTheDeveloperDataFolder) {
  if (QFile::exists(QStringLiteral(MENDREL_DEV_DATA_FOLDER "ICD-10.DBF"))) GTEST_SKIP() << "developer tables present";
  test::ProductFolder product({});
  QTemporaryDir cwd;
  QFile marker(cwd.path() + "/protect.flg");
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  EXPECT_EXIT(startUpIn(cwd.path().toStdString(), product.folder(), realEngine),
              ::testing::ExitedWithCode(terminationExitCode), "Termination Error: 2027");
  EXPECT_EQ(readText(product.dataFolder() + "ERROR.TXT"), "");
}

}  // namespace
}  // namespace mendrel
