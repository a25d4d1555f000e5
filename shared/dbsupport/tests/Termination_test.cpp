// The error log and terminationError, observed from outside the process it ends.
#include "TableFixture.h"

#include <ctime>
#include <regex>

namespace {

const std::string closingText =
    "The program has encountered a problem and needs to close.\r\r"
    "An entry into the error log has been made about this problem.\r\r"
    "Most errors can be corrected by running 'fix data files' - File | Utility | Fix Data Files ...\r\r";

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%m-%d-%y", &local);
  return stamp;
}

// "MM-DD-YY HH:MM   <report>\r\n", dated today (or yesterday, just after midnight);
// the report may hold bare carriage returns.
void expectEntry(const std::string& entry, const std::string& report) {
  std::smatch m;
  ASSERT_TRUE(std::regex_match(entry, m, std::regex("(\\d\\d-\\d\\d-\\d\\d) ([0-2]\\d:[0-5]\\d)   ([\\s\\S]*)\r\n")))
      << "entry: " << entry;
  EXPECT_EQ(m[3].str(), report);
  if (m[2].str() != "00:00") {
    EXPECT_EQ(m[1].str(), today());
  }
}

using ErrorLog = TableFixture;

TEST_F(ErrorLog, AppendsEntriesWithCrLf) {
  writeErrorLog("first");
  writeErrorLog("two\rvisual lines");
  EXPECT_EQ(errorLog(), "first\r\ntwo\rvisual lines\r\n");
}

TEST_F(ErrorLog, MapperWritesIntoItsDataFolderOnceKnown) {
  std::string dataFolder;
  bool devMode = false;
  installDBsupportPolicy(mapperPolicy(dataFolder, devMode, dialogs));
  writeErrorLog("before");
  fs::create_directory(root / "Data");
  dataFolder = (root / "DATA").string() + "\\";  // the program's spelling: any case, backslash
  writeErrorLog("after");
  EXPECT_EQ(errorLog(), "before\r\n");
  EXPECT_EQ(okv::test::readText(root / "Data" / "ERROR.TXT"), "after\r\n");
}

// A data folder that is gone (or holds something else under the log's name)
// does not lose the entry: it goes to the current folder instead.
TEST_F(ErrorLog, MapperFallsBackToTheCurrentFolder) {
  std::string dataFolder = (root / "missing").string() + "/";
  bool devMode = false;
  installDBsupportPolicy(mapperPolicy(dataFolder, devMode, dialogs));
  EXPECT_TRUE(writeErrorLog("into the current folder"));
  fs::create_directories(root / "data" / "ERROR.TXT");
  dataFolder = (root / "data").string() + "/";
  EXPECT_TRUE(writeErrorLog("again"));
  EXPECT_EQ(errorLog(), "into the current folder\r\nagain\r\n");
}

TEST_F(ErrorLog, AppendsToTheLogWhateverItsLetterCase) {
  okv::test::writeText(root / "error.txt", "old\r\n");
  writeErrorLog("new");
  EXPECT_EQ(okv::test::readText(root / "error.txt"), "old\r\nnew\r\n");
}

using TerminationDeathTest = TableFixture;

TEST_F(TerminationDeathTest, LogsReportsAndEndsWithoutEngine) {
  code4initUndo(engineHandle);
  engineHandle = nullptr;
  EXPECT_EXIT(terminationError(2026), ::testing::ExitedWithCode(terminationExitCode), "");
  expectEntry(errorLog(), "Termination Error: 2026  Status: 0");
  EXPECT_EQ(dialogLog(), messageLine(closingText + "Termination Error: 2026  Status: 0", ui::Icon::Stop));
}

// With no place to write the log, the box does not claim an entry was made.
TEST_F(TerminationDeathTest, LogThatCannotBeWrittenIsNotClaimed) {
  std::string dataFolder = (root / "missing").string() + "/";
  bool devMode = false;
  installDBsupportPolicy(mapperPolicy(dataFolder, devMode, dialogs));
  fs::create_directories(root / "ERROR.TXT");  // the current folder's log name is taken by a folder
  code4initUndo(engineHandle);
  engineHandle = nullptr;
  EXPECT_EXIT(terminationError(2027), ::testing::ExitedWithCode(terminationExitCode), "");
  const std::string report = "Termination Error: 2027  Status: 0";
  EXPECT_EQ(dialogLog(), messageLine("The program has encountered a problem and needs to close.\r\r"
                                     "The error log could not be written; please note the report below.\r\r"
                                     "Most errors can be corrected by running 'fix data files' - File | Utility | "
                                     "Fix Data Files ...\r\r" +
                                         report,
                                     ui::Icon::Stop));
  EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(TerminationDeathTest, ReportCarriesStatusAndTheEngineError) {
  ASSERT_EQ(d4open(engineHandle, "MISSING"), nullptr);  // leaves the engine's error code set
  cbStatus = cbDeletedRecord;
  EXPECT_EXIT(terminationError(2027), ::testing::ExitedWithCode(terminationExitCode), "");
  const std::string report = "Termination Error: 2027  Status: -3000  CB error: -60   A file could not be opened";
  expectEntry(errorLog(), report);
  EXPECT_EQ(dialogLog(), messageLine(closingText + report, ui::Icon::Stop));
}

// The program's own knowledge of the failure stands on a line of its own after
// the report, in the box and in the log alike; the report's words stay as they are.
TEST_F(TerminationDeathTest, ProgramDetailsFollowTheReport) {
  DBsupportPolicy policy = utilityPolicy(dialogs);
  policy.failureDetails = [](std::int16_t number) {
    return "File /data/ICD-10.DBF could not be written: No space left on device (" + std::to_string(number) + ").";
  };
  installDBsupportPolicy(policy);
  code4initUndo(engineHandle);
  engineHandle = nullptr;
  EXPECT_EXIT(terminationError(379), ::testing::ExitedWithCode(terminationExitCode), "");
  const std::string report = "Termination Error: 379  Status: 0";
  const std::string details = "File /data/ICD-10.DBF could not be written: No space left on device (379).";
  expectEntry(errorLog(), report + "\r" + details);
  EXPECT_EQ(dialogLog(), messageLine(closingText + report + "\r\r" + details, ui::Icon::Stop));
}

TEST_F(TerminationDeathTest, UnknownEngineErrorTextLeavesTheCbPartOut) {
  code4errorCode(engineHandle, -12345);
  EXPECT_EXIT(terminationError(1980), ::testing::ExitedWithCode(terminationExitCode), "");
  expectEntry(errorLog(), "Termination Error: 1980  Status: 0");
}

// Whether termination releases the engine shows in a changed record buffer:
// releasing closes the table, which writes the change; ending without release loses it.
struct ReleaseCase {
  const char* name;
  bool mapper;
  bool devMode;
  bool released;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class TerminationReleaseDeathTest : public TableFixture, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(TerminationReleaseDeathTest, ReleasesTheEngineAsTheProgramDoes) {
  const ReleaseCase& c = GetParam();
  std::string dataFolder;  // empty: the mapper logs in the current directory
  bool devMode = c.devMode;
  if (c.mapper) installDBsupportPolicy(mapperPolicy(dataFolder, devMode, dialogs));
  DATA4 table = createTable();
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "", "", "", ""});
  GoRec(table, 1);

  EXPECT_EXIT(
      {
        f4assignNVB(d4fieldJ(table, 1), "CHANGED", 7);
        terminationError(2030);
      },
      ::testing::ExitedWithCode(terminationExitCode), "");

  expectEntry(errorLog(), "Termination Error: 2030  Status: 0");
  code4initUndo(engineHandle);
  engineHandle = code4initVB();
  DATA4 reopened = d4open(engineHandle, "PEOPLE");
  ASSERT_NE(reopened, nullptr);
  FieldList fields;
  GetRec(reopened, 1, fields);
  EXPECT_EQ(fields[1], c.released ? "CHANGED   " : "Ann       ");
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminationReleaseDeathTest,
                         ::testing::Values(ReleaseCase{"utility", false, false, true},
                                           ReleaseCase{"mapper", true, false, true},
                                           ReleaseCase{"mapper_in_developer_mode", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
