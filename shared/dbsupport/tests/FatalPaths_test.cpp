// The record routines' fatal paths: which number ends the program, what the log
// holds before it, and what the user is told.
#include "TableFixture.h"

#include <csignal>
#include <deque>
#include <regex>
#include <sys/resource.h>

namespace {

// Splits ERROR.TXT into its entries (each ends in CR LF).
std::vector<std::string> entries(const std::string& log) {
  // Only CR LF ends an entry. A bare CR stays inside, so the many-line dump counts as one entry,
  // and text after the last CR LF is left out.
  std::vector<std::string> result;
  std::size_t at = 0;
  for (std::size_t end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2)
    result.push_back(log.substr(at, end - at));
  return result;
}

// The report part of a termination entry (after "MM-DD-YY HH:MM   ").
std::string report(const std::string& entry) { return entry.size() > 17 ? entry.substr(17) : entry; }

// Lets file writes fail once a file would grow past `bytes`, as on a full disk.
void limitFileSize(std::uintmax_t bytes) {
  // By default SIGXFSZ would kill the process; ignored, it lets the write fail with an error the
  // engine can report. The hard limit is lowered as well and cannot be raised again by an ordinary
  // process, so this is called only inside EXPECT_EXIT, whose statement runs in a child process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Replaces the engine's append start for as long as the object lives: each call takes the next
// scripted result, and once they run out the real d4appendStart is called. The installed lambda
// holds this object's address, so the object must stay where it was built until its destructor
// puts the engine's function back.
class ScriptedAppendStart {
public:
  ScriptedAppendStart(std::deque<int> results, std::function<void()> onLast = {})
      : results_(std::move(results)), onLast_(std::move(onLast)) {
    dbsupport::appendStartCall = [this](DATA4 table, int useMemos) {
      if (results_.empty()) return d4appendStart(table, useMemos);
      int result = results_.front();
      results_.pop_front();
      // Runs before the last scripted result is returned, so what it changes is already in place
      // when the retry code reacts to that result.
      if (results_.empty() && onLast_) onLast_();
      return result;
    };
  }
  ~ScriptedAppendStart() { dbsupport::appendStartCall = d4appendStart; }

private:
  std::deque<int> results_;
  std::function<void()> onLast_;
};

// The wording for a termination whose log entry was written; a failed log write would give another
// second sentence and break the comparison.
const std::string closingText =
    "The program has encountered a problem and needs to close.\r\r"
    "An entry into the error log has been made about this problem.\r\r"
    "Most errors can be corrected by running 'fix data files' - File | Utility | Fix Data Files ...\r\r";

using RecordFatalDeathTest = TableFixture;

TEST_F(RecordFatalDeathTest, NoCurrentRecord377MapperWarnsFirst) {
  std::string dataFolder;
  bool devMode = false;
  installDBsupportPolicy(mapperPolicy(dataFolder, devMode, dialogs));
  DATA4 table = createTable();
  FieldList fields;
  // GetFlds must find no current record, or it would read fields instead of ending with 377.
  ASSERT_LT(d4recNoLow(table), 1);
  EXPECT_EXIT(GetFlds(table, fields), ::testing::ExitedWithCode(terminationExitCode), "");
  auto log = entries(errorLog());
  // terminateForTable writes the file name as an entry of its own, and terminationError adds the
  // second.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], d4fileName(table));
  // The status is 0 because the check clears cbStatus before it looks at the record number.
  EXPECT_EQ(report(log[1]), "Termination Error: 377  Status: 0");
  EXPECT_EQ(dialogLog(), messageLine("Update Utilities", ui::Icon::Stop, ui::Buttons::Ok, "Tolvane") +
                             messageLine(closingText + "Termination Error: 377  Status: 0", ui::Icon::Stop));
}

TEST_F(RecordFatalDeathTest, NoCurrentRecord377UtilityOnlyTerminates) {
  DATA4 table = createTable();
  FieldList fields;
  EXPECT_EXIT(GetFlds(table, fields), ::testing::ExitedWithCode(terminationExitCode), "");
  // The policy in force here has no warning for a missing record, so the closing box stands alone.
  EXPECT_EQ(dialogLog(), messageLine(closingText + "Termination Error: 377  Status: 0", ui::Icon::Stop));
}

TEST_F(RecordFatalDeathTest, NoFields375) {
  // A null table has no field count to give, which takes AssignFlds into its 375 branch before it
  // touches any field.
  EXPECT_EXIT(AssignFlds(nullptr, FieldList{"x"}), ::testing::ExitedWithCode(terminationExitCode), "");
  auto log = entries(errorLog());
  ASSERT_EQ(log.size(), 2u);
  // The failed count itself becomes the status, so the report shows the engine's e4parm.
  EXPECT_EQ(report(log[1]), "Termination Error: 375  Status: " + std::to_string(e4parm));
}

TEST_F(RecordFatalDeathTest, UnsupportedFieldType601OrDeveloperHalt) {
  DATA4 table = createTable("FLOATS", 'F', 8);
  std::int32_t number = 0;
  // The sixth entry is for the F field, but the type is checked before the length of the list, so
  // a shorter list would end with 601 too.
  FieldList fields{"Ann", "", "", "", "", "1.5"};
  EXPECT_EXIT(PutFlds(table, number, fields), ::testing::ExitedWithCode(terminationExitCode), "");
  auto log = entries(errorLog());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], d4fileName(table));
  EXPECT_EQ(report(log[1]), "Termination Error: 601  Status: 0");

  // The log of the first half has to go, or the check below could not show that the halt wrote
  // none.
  fs::remove(root / "ERROR.TXT");
  // With this marker in place developerTrap ends the process itself, before terminateForTable can
  // log.
  okv::test::writeText(root / "Protect.flg", "");
  EXPECT_EXIT(PutFlds(table, number, fields), ::testing::ExitedWithCode(developerHaltExitCode), "developer trap");
  EXPECT_FALSE(fs::exists(root / "ERROR.TXT")) << "a developer halt leaves no log entry";
}

TEST_F(RecordFatalDeathTest, RewriteOfAnEmptyTable532) {
  DATA4 table = createTable();
  // An empty table stands at its end, so PutFlds tries d4top once more; that gives r4eof again,
  // the 3 in the expected status.
  ASSERT_EQ(d4top(table), r4eof);
  // Any number but 0 selects the rewrite path; 0 would start an append and succeed.
  std::int32_t number = -1;
  EXPECT_EXIT(PutFlds(table, number, {"Ann"}), ::testing::ExitedWithCode(terminationExitCode), "");
  auto log = entries(errorLog());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], d4fileName(table));
  EXPECT_EQ(report(log[1]), "Termination Error: 532  Status: 3");
}

TEST_F(RecordFatalDeathTest, AppendThatCannotBeWritten379) {
  DATA4 table = createTable();
  std::int32_t number = 0;
  // With the limit at the present size, the new record cannot make the table file grow. The limit
  // holds for every file of the child, so the log entries get through only because ERROR.TXT stays
  // below it.
  std::uintmax_t size = fs::file_size(root / "PEOPLE.DBF");
  EXPECT_EXIT(
      {
        limitFileSize(size);
        PutFlds(table, number, {"Ann", "", "", "", ""});
      },
      ::testing::ExitedWithCode(terminationExitCode), "");
  auto log = entries(errorLog());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], d4fileName(table));
  // Only the sign is fixed: 379 is reached for negative results, whichever code the engine gives.
  EXPECT_TRUE(report(log[1]).starts_with("Termination Error: 379  Status: -")) << log[1];
}

TEST_F(RecordFatalDeathTest, RewriteThatCannotBeWritten533) {
  DATA4 table = createTable();
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "", "", "", "short"});
  // Standing on record 1 keeps PutFlds out of its d4top branch and makes storeBuffer rewrite
  // rather than append.
  GoRec(table, 1);
  // The larger of the two sizes leaves room to rewrite the record in place, while the 2000-byte
  // memo needs the memo file to grow. AssignFlds does not look at the result of storing a memo, so
  // the failure shows at d4writeVB, as 533.
  std::uintmax_t limit = std::max(fs::file_size(root / "PEOPLE.DBF"), fs::file_size(root / "PEOPLE.DBT"));
  std::int32_t rewrite = 1;
  EXPECT_EXIT(
      {
        limitFileSize(limit);
        PutFlds(table, rewrite, {"Ann", "", "", "", std::string(2000, 'm')});
      },
      ::testing::ExitedWithCode(terminationExitCode), "");
  auto log = entries(errorLog());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(report(log[1]).starts_with("Termination Error: 533  Status: -")) << log[1];
}

TEST_F(RecordFatalDeathTest, MapperAppendStartFailureDumps2075) {
  std::string dataFolder;
  bool devMode = false;
  installDBsupportPolicy(mapperPolicy(dataFolder, devMode, dialogs));
  DATA4 table = createTable();
  ScriptedAppendStart failing({e4read});
  code4errorCode(engineHandle, e4read);  // as the failed start leaves it
  std::int32_t number = 0;
  EXPECT_EXIT(PutFlds(table, number, {"Ann"}), ::testing::ExitedWithCode(terminationExitCode), "");
  auto log = entries(errorLog());
  // Heading, dump and termination. The file name has no entry of its own here, since the dump
  // carries it.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "<- PutFlds Error ->");
  const std::string dumpStart = "file name: " + d4fileName(table) +
                                "\r            error code: -70"
                                "\r         error message: A file or a record could not be read"
                                "\r    transaction status: inactive"
                                "\r     bottom record set: false"
                                "\r                record: 0"
                                "\rbottom of file pointer:  0"
                                "\r current record number:  0"
                                "\rcurrent record pointer:  ";
  EXPECT_TRUE(log[1].starts_with(dumpStart)) << log[1];
  // The record's address differs from run to run, so only its form is checked: decimal digits
  // after the fixed text.
  EXPECT_TRUE(std::regex_match(log[1].substr(dumpStart.size()), std::regex("[0-9]+"))) << log[1];
  EXPECT_EQ(report(log[2]), "Termination Error: 2075  Status: -70");  // the dump took the engine error
}

// The utility's append-start retry: every way it gives up.
struct GiveUpCase {
  const char* name;
  const char* table;
  // One result for each attempt, in order. They must be enough to end the program, since the
  // attempt after the last one goes to the engine and may succeed.
  std::deque<int> results;
  // One answer for each Retry/Cancel box, in the order the boxes appear.
  std::deque<ui::Answer> answers;
  bool removeTableOnLastFailure;
  std::vector<std::string> log;      // entries before the termination entry; "*" = the file name
  std::string report;
  std::vector<std::string> dialogs;  // before the closing box
};

// Names the case in test output instead of a dump of the struct's bytes.
void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

const char* const readErrorText = "A file 'read' error has occured.\r\nAttempt a retry.";
const char* const readErrorAgainText = "The file 'read' error has occured again.\r\nAttempt a second retry.";

class AppendRetryDeathTest : public TableFixture, public ::testing::WithParamInterface<GiveUpCase> {};

TEST_P(AppendRetryDeathTest, GivesUpWith) {
  const GiveUpCase& c = GetParam();
  DATA4 table = createTable(c.table);
  const std::string fileName = d4fileName(table);
  ScriptedAppendStart failing(c.results, [&] {
    // Runs in the child process, inside PutFlds: the files vanish after the table was opened but
    // before the reopen, which then fails with 1604.
    if (c.removeTableOnLastFailure)
      for (const char* ext : {".DBF", ".DBT"}) fs::remove(root / (std::string(c.table) + ext));
  });
  dialogs.answers = c.answers;
  std::int32_t number = 0;
  EXPECT_EXIT(PutFlds(table, number, {"Ann"}), ::testing::ExitedWithCode(terminationExitCode), "");

  auto log = entries(errorLog());
  // The extra entry is the termination itself, compared apart because it starts with a time stamp.
  ASSERT_EQ(log.size(), c.log.size() + 1);
  for (std::size_t i = 0; i < c.log.size(); ++i) EXPECT_EQ(log[i], c.log[i] == "*" ? fileName : c.log[i]);
  EXPECT_EQ(report(log.back()), c.report);
  std::string expectedDialogs;
  for (const std::string& line : c.dialogs) expectedDialogs += line;
  // The whole transcript is compared, so an extra, missing or misplaced box fails the case.
  EXPECT_EQ(dialogLog(), expectedDialogs + messageLine(closingText + c.report, ui::Icon::Stop));
}

const std::string readBox = messageLine(readErrorText, ui::Icon::Stop, ui::Buttons::RetryCancel);
const std::string readAgainBox = messageLine(readErrorAgainText, ui::Icon::Stop, ui::Buttons::RetryCancel);

// Seven results of -120 use up the attempts and end with 1591. A read error ends with 1606 on
// Cancel; a second Retry ends with 1605 unless the table is TRANSACT. The 1604 case has no file
// name entry, because the reopen calls terminationError directly. Its status is still -70 from the
// last append start, while the -60 beside it comes from the failed open.
INSTANTIATE_TEST_SUITE_P(
    Utility, AppendRetryDeathTest,
    ::testing::Values(
        GiveUpCase{"seven_failures_1591", "PEOPLE", {-120, -120, -120, -120, -120, -120, -120}, {}, false,
                   {"*"}, "Termination Error: 1591  Status: -120",
                   {messageLine("A file writing error has occurred. The solution is to add a /G switch to the "
                                "start-up icon.",
                                ui::Icon::Exclamation)}},
        GiveUpCase{"cancelled_read_retry_1606", "PEOPLE", {e4read}, {ui::Answer::Cancel}, false, {"*"},
                   "Termination Error: 1606  Status: -70", {readBox}},
        GiveUpCase{"second_read_retry_other_table_1605", "PEOPLE", {e4read, e4read},
                   {ui::Answer::Retry, ui::Answer::Retry}, false, {"*"}, "Termination Error: 1605  Status: -70",
                   {readBox, readAgainBox}},
        GiveUpCase{"cancelled_second_read_retry_1606", "PEOPLE", {e4read, e4read},
                   {ui::Answer::Retry, ui::Answer::Cancel}, false, {"*"}, "Termination Error: 1606  Status: -70",
                   {readBox, readAgainBox}},
        GiveUpCase{"transaction_table_gone_1604", "TRANSACT", {e4read, e4read},
                   {ui::Answer::Retry, ui::Answer::Retry}, true, {}, "Termination Error: 1604  Status: -70  CB error: -60   A file could not be opened",
                   {readBox, readAgainBox}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordFatalDeathTest, SeekRecTrapHaltsOnAFailedTagWithMarker) {
  DATA4 table = createTable();
  // The other trap test spells the marker Protect.flg; both spellings are expected to halt. The
  // halt comes right after the failed tag selection, before any seek.
  okv::test::writeText(root / "PROTECT.FLG", "");
  EXPECT_EXIT(SeekRec(table, "NO_SUCH_TAG", 0, "X"), ::testing::ExitedWithCode(developerHaltExitCode), "");
  EXPECT_FALSE(fs::exists(root / "ERROR.TXT"));
}

}  // namespace
