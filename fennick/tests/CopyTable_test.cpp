// The OK operation on real tables: header check, TEMP creation, copy with the
// table rules and memo options, and the swap.
#include <gtest/gtest.h>

#include "required_services.h"
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "fennick/core/ExclusiveFile.h"
#include "fennick/core/FileNames.h"
#include "fennick/core/FileProblems.h"
#include "fennick/core/LeftOutTable.h"
#include "fennick/core/OkOperation.h"
#include "io/fault_file_system.h"
#include "io/file_system.h"
#include "TableFixture.h"
#include "damage.h"
#include "file_bytes.h"
#include "temp_folder.h"

namespace fennick::testing {
namespace {

using okv::test::readText;

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes text into record recNo (1-based) at byte offset within the record.
void overwriteRecordBytes(const std::string& path, int recNo, int offset, const std::string& text) {
  okv::test::patchFile(path, okv::test::dbfRecordOffset(path, recNo, offset), text);
}

// n character fields F1..Fn of width 6 unless given (width 0: a memo).
std::vector<FieldSpec> wideLayout(int n, std::initializer_list<std::pair<int, unsigned>> widths = {}) {
  std::vector<FieldSpec> f;
  for (int j = 1; j <= n; ++j) f.push_back({"F" + std::to_string(j), 'C', 6u});
  for (const auto& [j, w] : widths) {
    auto& field = f[static_cast<std::size_t>(j - 1)];
    field.type = w == 0 ? 'M' : 'C';
    field.len = w == 0 ? 10u : w;
  }
  return f;
}

Row wideRow(int n, std::initializer_list<std::pair<int, std::string>> set, bool deleted = false) {
  Row r;
  for (int j = 1; j <= n; ++j) r.fields.push_back("v" + std::to_string(j));
  for (const auto& [j, text] : set) r.fields[static_cast<std::size_t>(j - 1)] = text;
  r.deleted = deleted;
  return r;
}

class CopyTableTest : public ::testing::Test {
 protected:
  CopyTableTest() : engine_(dialogs) { view.folder = dir.slashed(); }

  void runOk(const std::string& table) {
    view.selected = table;
    runOkOperation(truncate, dialogs, view);
  }
  std::vector<Row> rows(const std::string& file) {
    auto r = readTable(resolveIgnoringCase(dir.slashed(), file));
    EXPECT_TRUE(r.has_value()) << file;
    return r.value_or(std::vector<Row>{});
  }
  bool anyTempFile() {
    for (const auto& name : filesIn(dir.slashed())) {
      if (upperAscii(name).rfind("TEMP.", 0) == 0) return true;
    }
    return false;
  }

  // The side tables of left-out records in the folder.
  std::vector<std::string> leftOutTables() {
    std::vector<std::string> names;
    for (const auto& name : filesIn(dir.slashed()))
      if (name.find("-LEFTOUT-") != std::string::npos && upperAscii(name).ends_with(".DBF")) names.push_back(name);
    return names;
  }
  std::string errorLog() { return readText(dir.slashed() + "ERROR.TXT"); }

  // The last box of a repair that left `count` records out into `side` (a
  // full path): the old words, then how many and where they are.
  static std::string processedLeavingOut(int count, const std::string& side) {
    return "File successfully processed.\r\r" + std::to_string(count) +
           " record(s) were left out of the new table; they are kept in the side table " + side +
           ". ERROR.TXT lists each of them. To put a record back, open both tables in a dBASE tool and copy it "
           "across.";
  }

  okv::test::TempFolder dir;
  ui::ScriptedDialogs dialogs;
  RecordingView view;
  TruncateState truncate;

 private:
  EngineScope engine_;
  // The error log goes into the test's folder.
  bool logHere_ = [this] {
    DBsupportPolicy policy = dbSupportPolicy();
    policy.logFolder = [folder = dir.slashed()] { return folder; };
    installDBsupportPolicy(policy);
    return true;
  }();
};

const std::vector<FieldSpec> kSmall = {{"NAME", 'C', 8}, {"AGE", 'N', 3}, {"NOTE", 'M', 10}};

TEST_F(CopyTableTest, CopiesEveryRecordKeepingDeletedOnesDeleted) {
  createTable(dir.slashed(), "PEOPLE.DBF", kSmall,
              {{{"ann", "31", "first memo"}, false}, {{"bob", "42", ""}, true}, {{"cy", "7", "x"}, false}});
  runOk("PEOPLE.DBF");

  EXPECT_EQ(messageTexts(dialogs), std::vector<std::string>{"File successfully processed."});
  const auto got = rows("PEOPLE.DBF");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].fields, (std::vector<std::string>{"ann", "31", "first memo"}));
  EXPECT_FALSE(got[0].deleted);
  EXPECT_TRUE(got[1].deleted);
  EXPECT_EQ(got[1].fields[0], "bob");
  EXPECT_EQ(got[2].fields[2], "x");
  EXPECT_FALSE(anyTempFile());
  // Back to idle.
  EXPECT_EQ(view.panels[0], kVersionText);
  EXPECT_TRUE(view.inputEnabled);
  EXPECT_FALSE(view.busy);
  EXPECT_EQ(view.progress, 0);
  EXPECT_EQ(view.refreshes, 1);
  EXPECT_NE(std::find(view.panel1History.begin(), view.panel1History.end(), "Record No:          3"),
            view.panel1History.end());
}

// INSURED has no field corrections: its records go across as they are, and
// the panel still shows the patient number of the first and the last.
TEST_F(CopyTableTest, PatientNumberOfATableWithoutRulesIsShown) {
  createTable(dir.slashed(), "INSURED.DBF", {{"PATNO", 'C', 6}, {"NAME", 'C', 8}},
              {{{"004217", "ann"}, false}, {{"012345", "bob"}, false}, {{"009931", "cy"}, false}});
  runOk("INSURED.DBF");
  EXPECT_EQ(messageTexts(dialogs), std::vector<std::string>{"File successfully processed."});
  for (const char* shown : {"Patient No: 00421", "Patient No: 00993"})
    EXPECT_NE(std::find(view.panel2History.begin(), view.panel2History.end(), shown), view.panel2History.end())
        << shown;
  EXPECT_EQ(rows("INSURED.DBF").size(), 3u);
}

TEST_F(CopyTableTest, TruncationDropsRecordsFromTheEnd) {
  struct Case { int32_t truncate; std::size_t left; };
  for (const Case c : {Case{3, 7}, Case{10, 0}, Case{12, 0}}) {
    std::vector<Row> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back({{"r" + std::to_string(i), std::to_string(i), ""}, false});
    createTable(dir.slashed(), "TEN.DBF", kSmall, ten);
    truncate.count = c.truncate;
    dialogs.answers = {ui::Answer::Ok};  // "Truncate n records from the end of this file?"
    runOk("TEN.DBF");
    const auto got = rows("TEN.DBF");
    ASSERT_EQ(got.size(), c.left) << c.truncate;
    if (c.left > 0) {
      EXPECT_EQ(got.back().fields[0], "r7");
    }
    EXPECT_EQ(truncate.count, 0);
    EXPECT_EQ(view.panels[2], "");
  }
}

TEST_F(CopyTableTest, ConfirmationsCanCallTheCopyOff) {
  createTable(dir.slashed(), "ONE.DBF", kSmall, {{{"a", "1", "m"}, false}});
  const std::string before = readText(dir.slashed() + "ONE.DBF");

  // Delete option, Cancel: nothing happens, the truncation stays pending and is not asked.
  view.mode = MemoMode::Delete;
  truncate.count = 5;
  dialogs.answers = {ui::Answer::Cancel};
  runOk("ONE.DBF");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].buttons, ui::Buttons::OkCancel);
  EXPECT_EQ(truncate.count, 5);

  // Truncation question, Cancel: the count is dropped, nothing copied.
  view.mode = MemoMode::DontCompress;
  view.panels[2] = "Truncate 5 records.  ";
  dialogs.answers = {ui::Answer::Cancel};
  runOk("ONE.DBF");
  EXPECT_EQ(dialogs.calls.back().text, "Truncate 5 records from the end of this file?");
  EXPECT_EQ(truncate.count, 0);
  EXPECT_EQ(view.panels[2], "");
  EXPECT_EQ(readText(dir.slashed() + "ONE.DBF"), before);
  EXPECT_FALSE(anyTempFile());
}

TEST_F(CopyTableTest, NothingSelectedCopiesNothing) {
  createTable(dir.slashed(), "ONE.DBF", kSmall, {{{"a", "1", "m"}, false}});
  okv::test::writeText(dir.slashed() + "TEMP.DBF", "left over");
  view.selected = std::nullopt;
  runOkOperation(truncate, dialogs, view);
  ASSERT_EQ(messageTexts(dialogs).size(), 1u);
  EXPECT_NE(messageTexts(dialogs)[0].find("No table is selected"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.slashed() + "TEMP.DBF"));  // not even the work files are touched
  EXPECT_EQ(view.refreshes, 0);
}

// A journal left by an interrupted swap is finished before anything else; one
// that cannot be finished stops the operation without deleting the new files.
TEST_F(CopyTableTest, PendingSwapIsFinishedFirst) {
  createTable(dir.slashed(), "ONE.DBF", kSmall, {{{"old", "1", ""}, false}});
  createTable(dir.slashed(), "TEMP.DBF", kSmall, {{{"new", "1", "m"}, false}, {{"new2", "2", ""}, false}});
  okv::test::writeText(dir.slashed() + "TEMP.SWP", "TEMP.DBF\tONE.DBF\nTEMP.DBT\tONE.DBT\nend\n");
  runOk("ONE.DBF");
  EXPECT_EQ(messageTexts(dialogs), std::vector<std::string>{"File successfully processed."});
  const auto got = rows("ONE.DBF");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].fields[0], "new");
  EXPECT_EQ(got[0].fields[2], "m");

  // A rename over a folder fails: the journal stays, and with it TEMP.DBF.
  std::filesystem::create_directories(dir.slashed() + "TWO.DBF/in");
  okv::test::writeText(dir.slashed() + "TEMP.SWP", "TEMP.DBF\tTWO.DBF\nend\n");
  okv::test::writeText(dir.slashed() + "TEMP.DBF", "the only new copy");
  dialogs.calls.clear();
  runOk("ONE.DBF");
  ASSERT_EQ(messageTexts(dialogs).size(), 1u);
  EXPECT_NE(messageTexts(dialogs)[0].find("could not be finished"), std::string::npos);
  EXPECT_EQ(readText(dir.slashed() + "TEMP.DBF"), "the only new copy");
  EXPECT_TRUE(view.inputEnabled);
}

// A journal naming files outside the folder is no swap of ours: the OK
// operation renames and deletes nothing, says so, and keeps the journal aside.
TEST_F(CopyTableTest, ForeignJournalStopsTheOperation) {
  createTable(dir.slashed(), "ONE.DBF", kSmall, {{{"old", "1", ""}, false}});
  okv::test::writeText(dir.slashed() + "TEMP.DBF", "not ours");
  okv::test::writeText(dir.slashed() + "TEMP.SWP", "TEMP.DBF\t../ONE.DBF\nend\n");
  const std::string table = readText(dir.slashed() + "ONE.DBF");
  runOk("ONE.DBF");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  const std::string& text = dialogs.calls[0].text;
  EXPECT_EQ(text.rfind("The file TEMP.SWP in " + dir.slashed() + " names files that Fennick does not replace", 0), 0u)
      << text;
  EXPECT_NE(text.find("It has been kept as SWAP-REJECTED-"), std::string::npos) << text;
  EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::Exclamation);
  EXPECT_EQ(readText(dir.slashed() + "ONE.DBF"), table);
  EXPECT_EQ(readText(dir.slashed() + "TEMP.DBF"), "not ours");
  EXPECT_FALSE(std::filesystem::exists(dir.slashed() + "TEMP.SWP"));
  EXPECT_TRUE(view.inputEnabled);
}

TEST_F(CopyTableTest, WrongHeaderCountIsRepairedBeforeTheCopy) {
  std::vector<Row> five;
  for (int i = 1; i <= 5; ++i) five.push_back({{"r" + std::to_string(i), std::to_string(i), ""}, false});
  createTable(dir.slashed(), "FIVE.DBF", kSmall, five);
  {
    std::fstream f(dir.slashed() + "FIVE.DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.write("\0\0\0\0", 4);  // the header claims no records
  }
  runOk("FIVE.DBF");
  EXPECT_EQ(rows("FIVE.DBF").size(), 5u);
}

TEST_F(CopyTableTest, HeaderFailureSkipsTheCopyAndKeepsTheTruncation) {
  createTable(dir.slashed(), "BAD.DBF", kSmall, {{{"a", "1", ""}, false}});
  {
    std::fstream f(dir.slashed() + "BAD.DBF", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    f.write("\0\0", 2);  // record length 0
  }
  truncate.count = 2;
  dialogs.answers = {ui::Answer::Ok};
  runOk("BAD.DBF");
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].text, "Error #  11 was generated by Fennick\rDivision by zero\r\rThe header of " +
                                       dir.slashed() +
                                       "BAD.DBF gives a record length of 0, so its records cannot be found. Restore "
                                       "the table from a backup, or give this message to support staff.");
  EXPECT_EQ(dialogs.calls[1].title, "Error");
  EXPECT_EQ(dialogs.calls[1].icon, ui::Icon::None);
  EXPECT_EQ(truncate.count, 2);
  EXPECT_FALSE(anyTempFile());
}

// The disk fills up as the first record is appended: the record routine
// ends the program through its numbered report, as it always has, and the
// report gets a line of its own naming the file the system refused, the
// reason and the disk to free space on, in the box and in ERROR.TXT alike.
TEST_F(CopyTableTest, FullDiskThatEndsTheProgramNamesTheFileInTheReport) {
  // A unique tag follows every append, so the append itself meets the full disk.
  createTable(dir.slashed(), "FILLS.DBF", kSmall, {{{"a", "1", std::string(600, 'm')}, false}, {{"b", "2", "x"}, false}},
              {{"NAME_TAG", "NAME", true}});
  const std::string boxes = dir.slashed() + "boxes.txt";
  const auto fill = [&] {
    // The box, as the user would read it, for the parent to look at.
    dialogs.onCall = [&boxes](const ui::DialogCall& call) { okv::test::writeText(boxes, call.text); };
    dbase::io::FaultFileSystem faulty;
    dbase::io::ScopedFileSystem use(faulty);
    struct FillingView : RecordingView {
      dbase::io::FaultFileSystem* disk = nullptr;
      void setProgress(float fraction) override {
        if (!disk->injected()) disk->failAt(disk->writeCalls() + 1, dbase::io::Fault::enospc, true);
        RecordingView::setProgress(fraction);
      }
    } filling;
    filling.disk = &faulty;
    filling.folder = dir.slashed();
    filling.selected = "FILLS.DBF";
    runOkOperation(truncate, dialogs, filling);
  };
  EXPECT_EXIT(fill(), ::testing::ExitedWithCode(terminationExitCode), "");

  const std::string why = " could not be written: No space left on device. Free space on " + diskOf(dir.slashed()) +
                          ", then try again.";
  const std::string box = readText(boxes);
  EXPECT_EQ(box.rfind("The program has encountered a problem and needs to close.", 0), 0u) << box;
  const auto report = box.find("Termination Error: 379  Status: ");
  ASSERT_NE(report, std::string::npos) << box;
  const auto line = box.find("\r\r" + dir.slashed() + "TEMP.", report);
  ASSERT_NE(line, std::string::npos) << box;
  EXPECT_NE(box.find(why, line), std::string::npos) << box;
  const std::string log = errorLog();
  const auto entry = log.find("Termination Error: 379  Status: ");
  ASSERT_NE(entry, std::string::npos) << log;
  EXPECT_NE(log.find("\r" + dir.slashed() + "TEMP.", entry), std::string::npos) << log;
  EXPECT_NE(log.find(why + "\r\n", entry), std::string::npos) << log;
  EXPECT_EQ(rows("FILLS.DBF").size(), 2u);
}

int refusal = 0;
int refusingOpen(const char*, int) {
  errno = refusal;
  return -1;
}

// A table the system will not let us write is not "in use": the user gets the
// generic error box with the system's own words, and nothing is copied.
TEST_F(CopyTableTest, RefusedPermissionGivesTheSystemsReason) {
  createTable(dir.slashed(), "RO.DBF", kSmall, {{{"a", "1", ""}, false}});
  for (const int error : {EACCES, EPERM}) {
    dialogs.calls.clear();
    refusal = error;
    setOpenCallForTest(refusingOpen);
    runOk("RO.DBF");
    setOpenCallForTest(nullptr);
    ASSERT_EQ(dialogs.calls.size(), 1u) << error;
    // The old words, then the file, the reason again and what to do.
    const std::string& text = dialogs.calls[0].text;
    EXPECT_EQ(text.rfind(std::string("Error #  70 was generated by Fennick\r") + std::strerror(error) + "\r\r" +
                             dir.slashed() + "RO.DBF could not be opened for writing: " + std::strerror(error) + ". ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("write access to "), std::string::npos) << text;
    EXPECT_EQ(dialogs.calls[0].title, "Error");
    EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::None);
    EXPECT_FALSE(anyTempFile());
  }
}

TEST_F(CopyTableTest, TransactRulesOnALowerCaseName) {
  const int n = 28;
  createTable(dir.slashed(), "transact.dbf", wideLayout(n, {{1, 5}, {2, 2}, {22, 1}, {24, 1}}),
              {wideRow(n, {{1, "00012"}, {2, "AB"}, {22, "T"}, {24, "0"}, {28, "zz"}}),
               wideRow(n, {{1, "00X12"}, {2, "AB"}}, true),
               wideRow(n, {{1, " 0012"}, {2, "AB"}, {22, "T"}, {28, "zz"}})});
  runOk("transact.dbf");
  const auto got = rows("transact.dbf");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].deleted);
  EXPECT_EQ(got[0].fields[21], "");
  EXPECT_EQ(got[0].fields[23], "");
  EXPECT_EQ(got[0].fields[27], "");
  EXPECT_TRUE(got[1].deleted);  // deleted already; kept deleted
  EXPECT_TRUE(got[2].deleted);  // a blank in the patient number
  EXPECT_EQ(got[2].fields[21], "T");
  EXPECT_EQ(got[2].fields[27], "zz");
  // The last record's number is always shown, untrimmed.
  EXPECT_NE(std::find(view.panel2History.begin(), view.panel2History.end(), "Patient No:  0012"),
            view.panel2History.end());
}

TEST_F(CopyTableTest, PatientMemoOptions) {
  const int n = 84;
  struct Case { MemoMode mode; std::vector<std::string> wantMemos; std::vector<std::string> wantMessages; };
  const Case cases[] = {
      {MemoMode::Compress, {"abc", ""}, {"File successfully processed."}},
      {MemoMode::DontCompress, {"abc", ""}, {"File successfully processed."}},
      {MemoMode::Recover, {"abc ", ""},
       {"The program will attempt to recover your memo file by adding a space to each memo.",
        "File successfully processed."}},
      {MemoMode::Delete, {"", ""},
       {"Click OK to confirm that you want to delete all memo records in this file (if any).",
        "File successfully processed."}},
  };
  for (const auto& c : cases) {
    createTable(dir.slashed(), "patient.dbf", wideLayout(n, {{84, 0}, {61, 5}}),
                {wideRow(n, {{84, "abc"}, {61, "lblAt"}}), wideRow(n, {{84, ""}})}, {{"F1_TAG", "F1", false}});
    dialogs.calls.clear();
    // The deletion's confirmation has Cancel as its default: confirm it.
    if (c.mode == MemoMode::Delete) dialogs.answers = {ui::Answer::Ok};
    view.mode = c.mode;
    runOk("patient.dbf");
    EXPECT_EQ(messageTexts(dialogs), c.wantMessages);
    const auto got = readTable(resolveIgnoringCase(dir.slashed(), "patient.dbf"), false).value();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].fields[83], c.wantMemos[0]);
    EXPECT_EQ(got[1].fields[83], c.wantMemos[1]);
    EXPECT_EQ(got[0].fields[60], std::string(5, ' '));  // "lblAt" cleared in every mode
    EXPECT_FALSE(anyTempFile());
  }
  // Data, index and memo file all replaced under their lower-case names.
  EXPECT_EQ(filesIn(dir.slashed()), (std::vector<std::string>{"patient.dbf", "patient.dbt", "patient.mdx"}));
}

TEST_F(CopyTableTest, DiagcondRules) {
  const int n = 41;
  createTable(dir.slashed(), "DIAGCOND.DBF", wideLayout(n),
              {wideRow(n, {{20, "  .  "}, {22, "724.2"}, {23, "a"}, {29, "724"}, {30, "b"}, {31, "c"}})});
  runOk("DIAGCOND.DBF");
  const auto got = readTable(dir.slashed() + "DIAGCOND.DBF", false).value();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].fields[19], "      ");
  EXPECT_EQ(got[0].fields[21], "724.2 ");
  EXPECT_EQ(got[0].fields[22], "a     ");
  EXPECT_EQ(got[0].fields[28], "   .  ");
  EXPECT_EQ(got[0].fields[29], "      ");
  EXPECT_EQ(got[0].fields[30], "      ");
}

TEST_F(CopyTableTest, DcTableIsReplacedUnderItsOwnName) {
  createTable(dir.slashed(), "CODES.DC", {{"CODE", 'C', 4}}, {{{"A1"}, false}, {{"B2"}, true}});
  runOk("CODES.DC");
  const auto got = rows("CODES.DC");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].deleted);
  EXPECT_EQ(filesIn(dir.slashed()), std::vector<std::string>{"CODES.DC"});
}

TEST_F(CopyTableTest, TornLastRecordIsReportedAndLeftOut) {
  std::vector<Row> five;
  for (int i = 1; i <= 5; ++i) five.push_back({{"r" + std::to_string(i), std::to_string(i), ""}, false});
  createTable(dir.slashed(), "TORN.DBF", {{"NAME", 'C', 8}, {"AGE", 'N', 3}}, five);
  const auto size = std::filesystem::file_size(dir.slashed() + "TORN.DBF");
  std::filesystem::resize_file(dir.slashed() + "TORN.DBF", size - 1 - 3);  // mark and 3 of 12 bytes gone
  runOk("TORN.DBF");
  const auto texts = messageTexts(dialogs);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(rows("TORN.DBF").size(), 4u);

  // What could be read of it is kept beside the table, and the log says where.
  const auto side = leftOutTables();
  ASSERT_EQ(side.size(), 1u);
  EXPECT_EQ(texts[0], "Error retrieving record - Status: -70\r\rRecord 5 of " + dir.slashed() +
                          "TORN.DBF could not be read: it is damaged or cut short. The copy goes on without it; it is "
                          "kept in the side table " +
                          dir.slashed() + side[0] + ".");
  EXPECT_EQ(texts[1], processedLeavingOut(1, dir.slashed() + side[0]));
  EXPECT_EQ(side[0].rfind("TORN-LEFTOUT-", 0), 0u) << side[0];
  const auto kept = rows(side[0]);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].fields, (std::vector<std::string>{"r5", ""}));  // the name was read, the age was cut off
  EXPECT_FALSE(kept[0].deleted);
  const std::string log = errorLog();
  EXPECT_NE(log.find("   Records left out of " + dir.slashed() + "TORN.DBF are kept in " + dir.slashed() + side[0] +
                     ":\rside record 1: record 5, cut short: 9 of 12 bytes read\r\n"),
            std::string::npos)
      << log;
}

// Each record left out is kept, whatever the reason, in side-table order, with
// the deletion flag it had; the log lists them in the same order.
TEST_F(CopyTableTest, EveryLeftOutRecordIsKeptInOneSideTable) {
  createTable(dir.slashed(), "MIX.DBF", kSmall,
              {{{"a", "1", "m1"}, false}, {{"b", "2", "m2"}, true}, {{"c", "3", "m3"}, false},
               {{"d", "4", ""}, false}},
              {{"NAME_TAG", "NAME", true}});
  overwriteRecordBytes(dir.slashed() + "MIX.DBF", 2, 1, "a");  // refused, and marked deleted
  overwriteRecordBytes(dir.slashed() + "MIX.DBF", 3, 1, "a");  // refused
  const auto size = std::filesystem::file_size(dir.slashed() + "MIX.DBF");
  std::filesystem::resize_file(dir.slashed() + "MIX.DBF", size - 1 - 2);  // record 4 loses its memo pointer's end
  dialogs.answers = {ui::Answer::Ok, ui::Answer::Yes};
  runOk("MIX.DBF");
  const auto side = leftOutTables();
  ASSERT_EQ(side.size(), 1u);
  EXPECT_EQ(dialogs.calls.back().text, processedLeavingOut(3, dir.slashed() + side[0]));
  const auto kept = rows(side[0]);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].fields, (std::vector<std::string>{"a", "2", "m2"}));
  EXPECT_TRUE(kept[0].deleted);
  EXPECT_EQ(kept[1].fields, (std::vector<std::string>{"a", "3", "m3"}));
  EXPECT_FALSE(kept[1].deleted);
  EXPECT_EQ(kept[2].fields, (std::vector<std::string>{"d", "4", ""}));
  const std::string log = errorLog();
  EXPECT_NE(log.find(":\rside record 1: record 2, refused by a unique tag\rside record 2: record 3, refused by a "
                     "unique tag\rside record 3: record 4, cut short: 20 of 22 bytes read\r\n"),
            std::string::npos)
      << log;
}

// A unique tag refuses the second of two equal keys: the user is asked, and No
// leaves the table as it was while TEMP stays for inspection.
TEST_F(CopyTableTest, UniqueRefusalsAreCountedAndAsked) {
  for (ui::Answer answer : {ui::Answer::No, ui::Answer::Yes}) {
    createTable(dir.slashed(), "KEYS.DBF", kSmall,
                {{{"a", "1", "m1"}, false}, {{"b", "2", "m2"}, false}, {{"c", "3", "m3"}, false}},
                {{"NAME_TAG", "NAME", true}});
    // Two equal keys under a unique tag only arise in a damaged table: write
    // record 2's name over with record 1's, behind the engine's back.
    overwriteRecordBytes(dir.slashed() + "KEYS.DBF", 2, 1, "a");
    const std::string dbfBefore = readText(dir.slashed() + "KEYS.DBF");
    dialogs.calls.clear();
    dialogs.answers = {answer};
    runOk("KEYS.DBF");
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls[0].text,
              "1 record(s) failed to transfer. Do you wish to accept the new file with the missing record?");
    EXPECT_EQ(dialogs.calls[0].buttons, ui::Buttons::YesNo);
    if (answer == ui::Answer::No) {
      EXPECT_EQ(readText(dir.slashed() + "KEYS.DBF"), dbfBefore);
      EXPECT_TRUE(std::filesystem::exists(dir.slashed() + "TEMP.DBF"));
      // The table keeps every record: nothing is set aside.
      for (const auto& name : filesIn(dir.slashed())) EXPECT_EQ(name.find("LEFTOUT"), std::string::npos) << name;
      EXPECT_FALSE(std::filesystem::exists(dir.slashed() + "ERROR.TXT"));
    } else {
      EXPECT_EQ(rows("KEYS.DBF").size(), 2u);
      EXPECT_FALSE(anyTempFile());
      const auto side = leftOutTables();
      ASSERT_EQ(side.size(), 1u);
      const auto kept = rows(side[0]);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].fields, (std::vector<std::string>{"a", "2", "m2"}));
      EXPECT_NE(errorLog().find("side record 1: record 2, refused by a unique tag"), std::string::npos);
    }
  }
}

// Every file of a table (data, index, memo) by extension, as bytes.
std::map<std::string, std::string> tableFiles(const std::string& folder, const std::string& base) {
  std::map<std::string, std::string> files;
  for (const char* ext : {".DBF", ".MDX", ".DBT"})
    if (std::filesystem::exists(folder + base + ext)) files[ext] = readText(folder + base + ext);
  return files;
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The repairs below run at one known second, so a test knows the side
// table's names beforehand and can put something under them.
class SideTableTest : public CopyTableTest {
 protected:
  static constexpr std::time_t kWhen = 1797275700;

  SideTableTest() { setLeftOutClockForTest([] { return kWhen; }); }
  ~SideTableTest() override { setLeftOutClockForTest(nullptr); }

  static std::string sideName(const std::string& table, int attempt = 1) {
    std::tm local{};
    localtime_r(&kWhen, &local);
    return leftOutTableName(table, local, attempt);
  }

  // folder + table (with a memo and a unique tag) whose record 2 carries
  // record 1's key, as only a damaged table can: the copy leaves it out.
  void createTableWithARefusal(const std::string& folder, const std::string& table) {
    createTable(folder, table, kSmall, {{{"a", "1", "m1"}, false}, {{"b", "2", "m2"}, false}, {{"c", "3", ""}, false}},
                {{"NAME_TAG", "NAME", true}});
    overwriteRecordBytes(folder + table, 2, 1, "a");
  }

  bool anyTempFileIn(const std::string& folder) {
    for (const auto& name : filesIn(folder))
      if (upperAscii(name).rfind("TEMP.", 0) == 0) return true;
    return false;
  }
};

// Whatever someone put under the side table's name (the data folder is every
// staff account's, and the repair may run as root) is passed over, never
// written through; the records go into the next free name.
TEST_F(SideTableTest, WhatLiesUnderItsNameIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    std::string planted;  // the name taken
    bool link;            // a symbolic link to "victim" (else a file of its own)
    bool victimExists;
  };
  const Case cases[] = {
      {"a link at the data file's name", sideName("KEYS.DBF"), true, true},
      {"a link at the memo file's name", sideName("KEYS.DBF").substr(0, sideName("KEYS.DBF").size() - 4) + ".DBT",
       true, true},
      {"a link that leads nowhere", sideName("KEYS.DBF"), true, false},
      {"a file of the name in other letters", "keys" + sideName("KEYS.DBF").substr(4), false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = dir.slashed() + "case" + std::to_string(++n) + "/";
    std::filesystem::create_directory(folder);
    createTableWithARefusal(folder, "KEYS.DBF");
    if (c.victimExists) okv::test::writeText(folder + "victim", "not the side table's");
    if (c.link)
      std::filesystem::create_symlink(folder + "victim", folder + c.planted);
    else
      okv::test::writeText(folder + c.planted, "someone's file");
    view.folder = folder;
    dialogs.calls.clear();
    dialogs.answers = {ui::Answer::Yes};
    runOk("KEYS.DBF");

    EXPECT_EQ(dialogs.calls.back().text, processedLeavingOut(1, folder + sideName("KEYS.DBF", 2))) << c.what;
    EXPECT_EQ(readTable(folder + "KEYS.DBF").value_or(std::vector<Row>{}).size(), 2u) << c.what;
    if (c.victimExists) {
      EXPECT_EQ(readText(folder + "victim"), "not the side table's") << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(folder + "victim")) << c.what;
    }
    EXPECT_EQ(std::filesystem::is_symlink(folder + c.planted), c.link) << c.what;
    if (!c.link) {
      EXPECT_EQ(readText(folder + c.planted), "someone's file") << c.what;
    }
    const auto kept = readTable(folder + sideName("KEYS.DBF", 2));
    ASSERT_TRUE(kept.has_value()) << c.what;
    ASSERT_EQ(kept->size(), 1u) << c.what;
    EXPECT_EQ((*kept)[0].fields, (std::vector<std::string>{"a", "2", "m2"})) << c.what;
  }
}

// The file system refusing what the side table needs, as a full or failing
// disk would; everything else passes.
class SideTableFaults : public dbase::io::FileSystem {
 public:
  enum class Fault { create, flush };
  explicit SideTableFaults(Fault fault) : fault_(fault) {}

  int open(const char* path, int flags, mode_t mode) override {
    const bool side = std::strstr(path, "-LEFTOUT-") != nullptr;
    if (side && fault_ == Fault::create && (flags & O_CREAT)) {
      errno = ENOSPC;
      return -1;
    }
    const int fd = FileSystem::open(path, flags, mode);
    if (side && fd >= 0) sideFiles_.insert(fd);
    return fd;
  }
  int close(int fd) override {
    sideFiles_.erase(fd);
    return FileSystem::close(fd);
  }
  int fsync(int fd) override {
    if (fault_ == Fault::flush && sideFiles_.count(fd) != 0) {
      errno = EIO;
      return -1;
    }
    return FileSystem::fsync(fd);
  }

 private:
  Fault fault_;
  std::set<int> sideFiles_;
};

// When the records the copy leaves out cannot be kept, the table is not
// replaced: it still holds them. TEMP, which lacks them, is removed, and the
// user is told where the records are and why.
TEST_F(SideTableTest, WhenTheSideTableCannotBeKeptTheTableStaysAsItWas) {
  struct Case {
    const char* what;
    std::optional<SideTableFaults::Fault> fault;
    bool everyNameTaken;
    std::string why;   // what the message says after the side table's name
    std::string next;  // the line it ends with: the system's refusal and what to do
  };
  const Case cases[] = {
      {"every name taken by a link", std::nullopt, true,
       "could not be made: that name and the next ones up to " + sideName("KEYS.DBF", 99) +
           " are all taken in the folder",
       "Try again; if it fails again, give this message to support staff."},
      {"the disk refuses the new files", SideTableFaults::Fault::create, false,
       "could not be created: A file could not be created (error -20)",
       sideName("KEYS.DBF") + " could not be created: No space left on device. Free space on "},
      {"the disk cannot keep what was written", SideTableFaults::Fault::flush, false,
       "could not be put on disk: Input/output error",
       sideName("KEYS.DBF") + " could not be put on disk: Input/output error. The disk reported a fault: check "},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = dir.slashed() + "case" + std::to_string(++n) + "/";
    std::filesystem::create_directory(folder);
    createTableWithARefusal(folder, "KEYS.DBF");
    okv::test::writeText(folder + "victim", "not the side table's");
    if (c.everyNameTaken)
      for (int attempt = 1; attempt <= 99; ++attempt)
        std::filesystem::create_symlink(folder + "victim", folder + sideName("KEYS.DBF", attempt));
    const auto before = tableFiles(folder, "KEYS");
    ASSERT_EQ(before.size(), 3u);
    const auto namesBefore = filesIn(folder);

    view.folder = folder;
    dialogs.calls.clear();
    dialogs.answers = {ui::Answer::Yes};  // never asked: there is nothing to accept
    {
      std::optional<SideTableFaults> faults;
      std::optional<dbase::io::ScopedFileSystem> use;
      if (c.fault) use.emplace(faults.emplace(*c.fault));
      runOk("KEYS.DBF");
    }

    ASSERT_EQ(messageTexts(dialogs).size(), 1u) << c.what;
    const std::string& text = dialogs.calls[0].text;
    EXPECT_EQ(text.rfind("The records this repair left out could not be kept: the side table " + folder +
                             sideName("KEYS.DBF") + " " + c.why,
                         0),
              0u)
        << c.what << ": " << text;
    EXPECT_NE(text.find("the table was not replaced: " + folder + "KEYS.DBF still holds every record it held before "
                        "the repair."),
              std::string::npos)
        << c.what << ": " << text;
    EXPECT_NE(text.find("the repair.\r\r"), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(c.next, text.find("the repair.\r\r")), std::string::npos) << c.what << ": " << text;
    EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::Stop) << c.what;
    EXPECT_EQ(tableFiles(folder, "KEYS"), before) << c.what;
    EXPECT_EQ(readText(folder + "victim"), "not the side table's") << c.what;
    EXPECT_FALSE(anyTempFileIn(folder)) << c.what;
    EXPECT_EQ(filesIn(folder), namesBefore) << c.what << ": nothing left behind";
    EXPECT_TRUE(view.inputEnabled) << c.what;
  }
}

// A 247-character table name would give a side table name past the 255 bytes
// a file name may have: the table's part is cut short, the date and time stay.
TEST_F(SideTableTest, AVeryLongTableNameStillKeepsItsLeftOutRecords) {
  const std::string table = std::string(243, 'L') + ".DBF";
  createTableWithARefusal(dir.slashed(), table);
  dialogs.answers = {ui::Answer::Yes};
  runOk(table);

  EXPECT_EQ(dialogs.calls.back().text, processedLeavingOut(1, dir.slashed() + sideName(table)));
  EXPECT_EQ(rows(table).size(), 2u);
  EXPECT_FALSE(anyTempFile());
  const auto side = leftOutTables();
  ASSERT_EQ(side.size(), 1u);
  EXPECT_EQ(side[0], sideName(table));
  EXPECT_EQ(side[0].size(), kMaxFileNameBytes);
  EXPECT_NE(side[0].find("-LEFTOUT-"), std::string::npos) << side[0];
  const auto kept = rows(side[0]);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].fields, (std::vector<std::string>{"a", "2", "m2"}));
  EXPECT_NE(errorLog().find(" are kept in " + dir.slashed() + side[0] + ":"), std::string::npos);
}

constexpr uid_t kStaff = 4242;  // ids no account on a test machine is likely to have
constexpr uid_t kOther = 4343;

// The repaired table's files are new files; each keeps the permission bits
// of the file it replaces, or its users could lose access to it.
TEST_F(CopyTableTest, RepairKeepsThePermissionBitsOfEveryFile) {
  createTable(dir.slashed(), "BITS.DBF", kSmall, {{{"a", "1", "m"}, false}}, {{"NAME_TAG", "NAME", false}});
  const std::map<std::string, mode_t> modes = {{"BITS.DBF", 0660}, {"BITS.MDX", 0640}, {"BITS.DBT", 0604}};
  for (const auto& [name, mode] : modes) ASSERT_EQ(::chmod((dir.slashed() + name).c_str(), mode), 0);
  runOk("BITS.DBF");
  ASSERT_EQ(messageTexts(dialogs), std::vector<std::string>{"File successfully processed."});
  for (const auto& [name, mode] : modes) EXPECT_EQ(statOf(dir.slashed() + name).st_mode & 07777, mode) << name;
}

// A staff account's table repaired by root stays the staff account's, so its
// next append still works.
TEST_F(CopyTableTest, RepairKeepsTheOwnerAndGroupOfEveryFile) {
  if (::geteuid() != 0) OKV_GTEST_MISSING("only root can give a table to another account; run the tests as root");
  createTable(dir.slashed(), "OWNED.DBF", kSmall, {{{"a", "1", "m"}, false}}, {{"NAME_TAG", "NAME", false}});
  for (const char* name : {"OWNED.DBF", "OWNED.MDX", "OWNED.DBT"}) {
    ASSERT_EQ(::chown((dir.slashed() + name).c_str(), kStaff, kOther), 0);
    ASSERT_EQ(::chmod((dir.slashed() + name).c_str(), 0640), 0);
  }
  runOk("OWNED.DBF");
  ASSERT_EQ(messageTexts(dialogs), std::vector<std::string>{"File successfully processed."});
  for (const char* name : {"OWNED.DBF", "OWNED.MDX", "OWNED.DBT"}) {
    const struct stat st = statOf(dir.slashed() + name);
    EXPECT_EQ(st.st_uid, kStaff) << name;
    EXPECT_EQ(st.st_gid, kOther) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// Run by an account that may write the table but not give a file to its
// owner, the repair does not hand the table to itself: nothing is replaced,
// TEMP goes, and the user is told why. Played as root by a child process that
// becomes a staff account.
TEST_F(CopyTableTest, RepairByAnAccountThatCannotKeepTheOwnerChangesNothing) {
  if (::geteuid() != 0) OKV_GTEST_MISSING("playing a second account needs root; run the tests as root");
  ASSERT_EQ(::chown(dir.path().c_str(), kStaff, kStaff), 0);
  createTable(dir.slashed(), "THEIRS.DBF", kSmall, {{{"a", "1", "m"}, false}}, {{"NAME_TAG", "NAME", false}});
  for (const char* name : {"THEIRS.DBF", "THEIRS.MDX", "THEIRS.DBT"}) {
    ASSERT_EQ(::chown((dir.slashed() + name).c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod((dir.slashed() + name).c_str(), 0666), 0);  // the staff account may write it
  }
  const auto before = tableFiles(dir.slashed(), "THEIRS");

  int messages[2];
  ASSERT_EQ(::pipe(messages), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(messages[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kStaff) != 0 || ::setuid(kStaff) != 0) ::_exit(100);
    runOk("THEIRS.DBF");
    std::string all;
    for (const auto& text : messageTexts(dialogs)) all += text + "\n";
    const bool sent = ::write(messages[1], all.data(), all.size()) == static_cast<ssize_t>(all.size());
    ::_exit(sent ? 0 : 101);
  }
  ::close(messages[1]);
  std::string told;
  char buffer[4096];
  for (ssize_t got; (got = ::read(messages[0], buffer, sizeof buffer)) > 0;) told.append(buffer, std::size_t(got));
  ::close(messages[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(told.rfind("The new file could not be put in place of the table: " + dir.slashed() +
                           "THEIRS.DBF belongs to ",
                       0),
            0u)
      << told;
  EXPECT_NE(told.find("The table was not changed."), std::string::npos) << told;
  EXPECT_EQ(told.find("File successfully processed."), std::string::npos) << told;
  EXPECT_EQ(tableFiles(dir.slashed(), "THEIRS"), before);
  for (const char* name : {"THEIRS.DBF", "THEIRS.MDX", "THEIRS.DBT"})
    EXPECT_EQ(statOf(dir.slashed() + name).st_uid, kOther) << name;
  EXPECT_FALSE(anyTempFile());
}

}  // namespace
}  // namespace fennick::testing
