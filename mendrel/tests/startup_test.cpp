// Start-up failures end the program: each case runs in a child process (a
// death test) from its own current folder, and the parent reads the log.
#include "dbsupport/DBsupport.h"
#include "file_bytes.h"
#include "MendrelConfig.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/core/program_state.h"
#include "mendrel/core/rename_updater.h"
#include "mendrel/tests/fixture.h"
#include "mendrel/ui/MendrelWindow.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace mendrel {
namespace {

using okv::test::readText;

// Runs start-up in this (child) process: the current folder is `cwd`, the
// executable's folder `exeFolder`. Every message box is printed to stderr.
void startUpIn(const std::string& cwd, const std::string& exeFolder, std::function<CODE4()> initEngine) {
  if (::chdir(cwd.c_str()) != 0) std::_Exit(99);
  static int argc = 1;
  static char name[] = "mendrel";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  static ProgramState state;
  static ui::ScriptedDialogs dialogs;
  dialogs.onCall = [](const ui::DialogCall& call) { std::fprintf(stderr, "%s\n", ui::describeDialogCall(call).c_str()); };
  state.exeFolder = exeFolder;
  installDBsupportPolicy(mapperPolicy(state.dataFolder, state.devMode, dialogs));
  static shell::RecordingDocumentOpener opener;
  static MendrelWindow window(state, dialogs, opener, std::move(initEngine));
  window.startUp();
  std::fprintf(stderr, "started\n");
  std::_Exit(0);
}

CODE4 realEngine() { return code4initVB(); }

struct StartupFailure {
  const char* what;
  std::function<void(test::ProductFolder&)> damage;
  test::RegionTableShape regions;
  std::int16_t errorNumber;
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
        StartupFailure{"MappingTableMissing", [](test::ProductFolder& p) { removeTable(p, "ICD-10."); }, {}, 2027},
        StartupFailure{"ProductionIndexMissing", [](test::ProductFolder& p) { removeTable(p, "ICD-10.MDX"); }, {},
                       2027},
        StartupFailure{"RegionTableMissing", [](test::ProductFolder& p) { removeTable(p, "ICDCAT-10."); }, {}, 2028},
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
