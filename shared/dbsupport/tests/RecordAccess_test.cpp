// Field lists in and out of real tables made by the engine.
#include "TableFixture.h"

#include <cstring>
#include <deque>

namespace {

using RecordAccess = TableFixture;

// A record number of 0 makes PutFlds append and write the new number back, so first becomes 1 and
// second becomes 2. Reading back gives each text at its field's width: "Ann" returns with seven
// blanks to fill the ten characters of NAME, while the memo returns at its own length.
TEST_F(RecordAccess, NewRecordsRoundTripAtFullWidth) {
  DATA4 table = createTable();
  std::int32_t first = 0, second = 0;
  PutFlds(table, first, {"Ann", "20240315", "   42", "T", "A memo\r\nof two lines"});
  EXPECT_EQ(cbStatus, 0);
  PutFlds(table, second, {"Bob", "19991231", "    7", "F", ""});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  FieldList fields;
  GetRec(table, 1, fields);
  EXPECT_EQ(cbStatus, 0);
  EXPECT_EQ(fields, (FieldList{"Ann       ", "20240315", "   42", "T", "A memo\r\nof two lines"}));
  GetRec(table, 2, fields);
  EXPECT_EQ(fields, (FieldList{"Bob       ", "19991231", "    7", "F", ""}));  // no memo: empty text
}

TEST_F(RecordAccess, RewriteKeepsTheNumberAndCutsLongTexts) {
  DATA4 table = createTable();
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "20240315", "42", "T", "first"});
  FieldList fields;
  GetRec(table, 1, fields);
  // Entries count from 1, so 1 is NAME and 5 is NOTES.
  fields[1] = "Annabelle-Marie";
  fields[5] = "second, longer memo";
  // With -1 instead of 0, PutFlds stores into the current record, which GetRec has just made
  // record 1. The variable stays -1 and the record count stays 1.
  std::int32_t rewrite = -1;
  PutFlds(table, rewrite, fields);
  EXPECT_EQ(cbStatus, 0);
  EXPECT_EQ(rewrite, -1);
  EXPECT_EQ(d4recCountDo(table), 1);
  GetRec(table, 1, fields);
  // The 15 characters of "Annabelle-Marie" are cut to the field's 10; the memo has no such limit
  // and grows freely.
  EXPECT_EQ(fields[1], "Annabelle-");
  EXPECT_EQ(fields[5], "second, longer memo");
}

TEST_F(RecordAccess, TypesTheProgramsDoNotWriteStayBlank) {
  // The extra integer field becomes the sixth. The "9999" offered for it is not stored, yet
  // GetFlds still gives it an entry, four blanks wide, so later entries would keep their
  // positions.
  DATA4 table = createTable("ODD", 'I', 4);
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "20240315", "42", "T", "", "9999"});
  FieldList fields;
  GetRec(table, number, fields);
  ASSERT_EQ(fields.count(), 6);
  EXPECT_EQ(fields[6], "    ");
}

TEST_F(RecordAccess, AShortListLeavesTheOtherFieldsAlone) {
  DATA4 table = createTable();
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "20240315", "   42", "T", "memo"});
  std::int32_t rewrite = 1;
  GoRec(table, 1);
  // One entry reaches NAME alone; fields 2 to 5 must keep their stored values, the memo included.
  PutFlds(table, rewrite, {"Eve"});
  FieldList fields;
  GetRec(table, 1, fields);
  EXPECT_EQ(fields, (FieldList{"Eve       ", "20240315", "   42", "T", "memo"}));
}

TEST_F(RecordAccess, DeletedAndMissingRecordsAreResults) {
  DATA4 table = createTable();
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "20240315", "42", "T", ""});
  GoRec(table, 1);
  d4delete(table);
  // d4delete marks the record in the buffer, and this write puts the mark into record 1 of the
  // table before GetRec goes there.
  ASSERT_EQ(d4writeVB(table, 1), 0);

  FieldList untouched{"keep"};
  GetRec(table, 1, untouched);
  EXPECT_EQ(cbStatus, cbDeletedRecord);
  // A failed read leaves the caller's list as it was, so old values can still be in it; cbStatus
  // is what tells the two outcomes apart.
  EXPECT_EQ(untouched, FieldList{"keep"});

  GetRec(table, 99, untouched);
  EXPECT_EQ(cbStatus, r4entry);
  EXPECT_EQ(untouched, FieldList{"keep"});
  EXPECT_EQ(code4errorCode(engineHandle, 0), 0) << "GoRec leaves no engine error behind";
}

TEST_F(RecordAccess, SeekRecMovesByDirection) {
  DATA4 table = createTable();
  for (const char* name : {"A", "B", "C"}) {
    std::int32_t number = 0;
    PutFlds(table, number, {name, "", "", "", ""});
  }
  // The steps build on each other's position: -2 goes to the first record, -1 back, 1 forward, 2
  // to the last, and 5 stays put. The final step moves on from record 3 and ends at 4, one past
  // the count, with r4eof.
  struct Step {
    int direction;
    int status;
    long record;
  } steps[] = {{-2, 0, 1}, {1, 0, 2}, {2, 0, 3}, {-1, 0, 2}, {5, 0, 2}, {2, 0, 3}, {1, r4eof, 4}};
  for (const Step& step : steps) {
    SeekRec(table, "", step.direction, "");
    EXPECT_EQ(cbStatus, step.status) << "direction " << step.direction;
    EXPECT_EQ(d4recNoLow(table), step.record) << "direction " << step.direction;
  }
}

TEST_F(RecordAccess, SeekRecFindsByTagAndKeepsTheOrder) {
  FIELD4INFO layout[] = {{"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
  TAG4INFO tags[] = {{"NAME_TAG", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  DATA4 table = d4create(engineHandle, "NAMES", layout, tags);
  ASSERT_NE(table, nullptr);
  // The names go in out of alphabetical order, so record order (Cid, Ann, Bob) and tag order (Ann,
  // Bob, Cid) differ. Moving forward from Bob reaches Cid by tag, but would reach the end of the
  // file by record number.
  for (const char* name : {"Cid", "Ann", "Bob"}) {
    std::int32_t number = 0;
    PutFlds(table, number, {name});
  }
  // Direction 0 seeks the key; the other steps move from wherever the step before stopped. "Bx"
  // sorts between "Bob" and "Cid", hence r4after on Cid, and "Zed" sorts behind every name, hence
  // r4eof.
  struct Step {
    const char* tag;
    int direction;
    const char* key;
    int status;
    const char* name;  // the current record's NAME afterwards
  } steps[] = {
      {"NAME_TAG", 0, "Bob", 0, "Bob"},
      {"", 1, "", 0, "Cid"},           // an empty tag name keeps the tag order
      {"", -2, "", 0, "Ann"},
      {"", 0, "Bx", r4after, "Cid"},   // not found: positioned after
      {"NAME_TAG", 0, "Zed", r4eof, ""},
  };
  for (const Step& step : steps) {
    SeekRec(table, step.tag, step.direction, step.key);
    EXPECT_EQ(cbStatus, step.status) << step.tag << " " << step.direction << " " << step.key;
    FieldList fields;
    // After a seek that ends at the end of the file there is no record to read, so the list stays
    // empty and is compared with an empty name.
    if (d4recNoLow(table) >= 1 && !d4eof(table)) GetFlds(table, fields);
    // The seven blanks fill the three-letter names up to the ten characters of NAME.
    EXPECT_EQ(fields.count() ? fields[1] : "", step.name[0] ? (step.name + std::string(7, ' ')) : "")
        << step.tag << " " << step.direction << " " << step.key;
  }
}

TEST_F(RecordAccess, SeekRecWithAnUnknownTagLeavesTheEngineErrorInStatus) {
  DATA4 table = createTable();
  SeekRec(table, "NO_SUCH_TAG", 5, "");  // no marker: the program goes on
  EXPECT_EQ(cbStatus, e4tagName);
  // code4errorCode with 0 returns the stored code and resets it. A result of 0 here means SeekRec
  // had already moved the error out of the engine and into cbStatus.
  EXPECT_EQ(code4errorCode(engineHandle, 0), 0);
}

TEST_F(RecordAccess, CbFailedTakesAndClearsTheEngineError) {
  EXPECT_FALSE(cbFailed());
  EXPECT_EQ(cbStatus, 0);
  // Plants an error code without a real failure. The first cbFailed reports it and clears it, so
  // the second finds nothing.
  code4errorCode(engineHandle, e4read);
  EXPECT_TRUE(cbFailed());
  EXPECT_EQ(cbStatus, e4read);
  EXPECT_FALSE(cbFailed());
}

// Records as a damaged or foreign table may hold them, written byte for byte
// over a good record: CopyFlds must store exactly what GetFlds then PutFlds
// would, into the data file and the memo file alike.
TEST_F(RecordAccess, CopyFldsStoresWhatGetFldsThenPutFldsWould) {
  // The fields' bytes as they stand in the record (NAME 10, BORN 8, COUNT 5,
  // OK 1, NOTES 10); an empty NOTES keeps the memo PutFlds stored.
  struct Case {
    const char* name;
    std::vector<std::string> bytes;  // empty: as PutFlds wrote it
    bool deleted;
  };
  // The COUNT bytes are written as two adjacent literals because a hex escape takes in every hex
  // digit that follows, and c and d are hex digits.
  const Case cases[] = {
      {"as written", {}, false},
      {"deleted", {}, true},
      {"NUL inside a text", {std::string("Ann\0Bob   ", 10), "20240315", "   42", "T", ""}, false},
      {"garbage number and date", {"Carl      ", "2024X3  ", "ab\x01" "cd", "T", ""}, false},
      {"blank logical and date", {"Dora      ", "        ", "    7", " ", ""}, false},
      {"memo pointer past the end", {"Eve       ", "20240101", "    1", "T", "     99999"}, false},
      {"memo pointer not a number", {"Fay       ", "20240101", "    1", "T", "abcdefghij"}, false},
  };
  const std::size_t widths[] = {10, 8, 5, 1, 10};
  DATA4 source = createTable("SOURCE");
  for (const Case& c : cases) {
    std::int32_t number = 0;
    PutFlds(source, number, {"Gil", "19991231", "5", "T", std::string("memo of ") + c.name});
    ASSERT_EQ(cbStatus, 0);
    GoRec(source, number);
    // The record's first byte is the deletion flag, so the fields start one byte later.
    char* at = d4recordLow(source) + 1;
    // The pointer advances in the loop header, so a field skipped by continue still moves it on by
    // that field's width.
    for (std::size_t f = 0; f < c.bytes.size(); at += widths[f], ++f) {
      if (c.bytes[f].empty()) continue;
      ASSERT_EQ(c.bytes[f].size(), widths[f]) << c.name << ", field " << f + 1;
      std::memcpy(at, c.bytes[f].data(), widths[f]);
    }
    if (c.deleted) d4delete(source);
    ASSERT_EQ(d4writeVB(source, number), 0) << c.name;
  }
  // The handle of the new BYLIST is not kept here; the next line opens the table by name to get
  // one.
  ASSERT_TRUE(SameFieldLayout(source, createTable("BYLIST")));
  DATA4 byList = d4open(engineHandle, "BYLIST");
  DATA4 asIs = createTable("ASIS");
  ASSERT_NE(byList, nullptr);
  // Records count from 1 and cases from 0: record 3 belongs to cases[2].
  for (std::int32_t i = 1; i <= d4recCountDo(source); ++i) {
    SCOPED_TRACE(cases[i - 1].name);
    GoRec(source, i);
    // Clears what positioning or an earlier round left, so the code read after PutFlds belongs to
    // this route. The same is done before CopyFlds.
    code4errorCode(engineHandle, 0);
    FieldList fields;
    GetFlds(source, fields);
    std::int32_t listed = 0;
    PutFlds(byList, listed, fields);
    const int listedStatus = cbStatus;
    const int listedError = code4errorCode(engineHandle, 0);

    // Positions the source again so that both routes start from the same stored record.
    GoRec(source, i);
    code4errorCode(engineHandle, 0);
    std::int32_t copied = 0;
    CopyFlds(source, asIs, copied);
    EXPECT_EQ(cbStatus, listedStatus);
    EXPECT_EQ(code4errorCode(engineHandle, 0), listedError);
    EXPECT_EQ(copied, listed);
    // 35 is the deletion flag plus the field widths 10 + 8 + 5 + 1 + 10.
    EXPECT_EQ(std::string(d4recordLow(asIs), 35), std::string(d4recordLow(byList), 35));
  }
  // Closing writes out what the engine still holds in memory; the files are read directly
  // afterwards.
  d4close(byList);
  d4close(asIs);
  const std::string listedData = okv::test::readText(root / "BYLIST.DBF");
  const std::string copiedData = okv::test::readText(root / "ASIS.DBF");
  ASSERT_EQ(listedData.size(), copiedData.size());
  // The header's length stands in bytes 8 and 9, low byte first: 0xC1 and 0x00 give 193. Without
  // the casts a byte above 0x7F could turn negative and spoil the result.
  const std::size_t headerBytes = static_cast<unsigned char>(listedData[8]) | static_cast<unsigned char>(listedData[9]) << 8;
  EXPECT_EQ(copiedData.substr(headerBytes), listedData.substr(headerBytes));
  // The memo files differ only in the table name some writers put in the header.
  const std::string listedMemos = okv::test::readText(root / "BYLIST.DBT");
  const std::string copiedMemos = okv::test::readText(root / "ASIS.DBT");
  ASSERT_EQ(listedMemos.size(), copiedMemos.size());
  EXPECT_EQ(copiedMemos.substr(512), listedMemos.substr(512));
}

TEST_F(RecordAccess, CopyFldsWithinOneTableAppendsACopy) {
  DATA4 table = createTable();
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "20240315", "   42", "T", "memo"});
  GoRec(table, 1);
  std::int32_t copy = 0;
  // Source and target share one handle and so one record buffer, yet the appended record must
  // carry all five values, the memo included.
  CopyFlds(table, table, copy);
  EXPECT_EQ(cbStatus, 0);
  EXPECT_EQ(copy, 2);
  FieldList fields;
  GetRec(table, 2, fields);
  EXPECT_EQ(fields, (FieldList{"Ann       ", "20240315", "   42", "T", "memo"}));
}

TEST_F(RecordAccess, SameFieldLayoutWantsEqualFieldsOfTheTypesCopiedAsTheyAre) {
  struct Case {
    const char* name;
    // A type of 0 leaves the extra field out, and the length beside it is then ignored.
    char extraA, extraB;
    unsigned lengthA, lengthB;
    bool same;
  };
  const Case cases[] = {
      {"same fields", 0, 0, 4, 4, true},
      {"same extra text", 'C', 'C', 4, 4, true},
      {"other width", 'C', 'C', 4, 5, false},
      {"other type of the same width", 'C', 'N', 4, 4, false},
      {"one field more", 'C', 0, 4, 4, false},
      {"a type GetFlds and PutFlds do not carry across", 'I', 'I', 4, 4, false},
      {"a float field", 'F', 'F', 8, 8, false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New names for each pair (A1 and B1, then A2 and B2) keep it clear of the tables earlier
    // cases left in the folder.
    const std::string a = "A" + std::to_string(++serial);
    const std::string b = "B" + std::to_string(serial);
    DATA4 first = createTable(a.c_str(), c.extraA, c.lengthA);
    DATA4 second = createTable(b.c_str(), c.extraB, c.lengthB);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SameFieldLayout(first, second), c.same);
    // Asked both ways because a check that walked just the shorter table's fields would miss the
    // additional one.
    EXPECT_EQ(SameFieldLayout(second, first), c.same);
  }
}

// d4appendStart answering from a script first, then as the engine does.
class ScriptedAppendStart {
public:
  explicit ScriptedAppendStart(std::deque<int> results) : results_(std::move(results)) {
    // The hook holds this object's address, so the object must stay where it is while the hook is
    // installed. Scripted results are returned without touching the table; once they run out,
    // calls go through to the engine.
    dbsupport::appendStartCall = [this](DATA4 table, int useMemos) {
      ++calls;
      if (results_.empty()) return d4appendStart(table, useMemos);
      int result = results_.front();
      results_.pop_front();
      return result;
    };
  }
  // Puts back the engine's function, not whatever hook was there before, so these objects do not
  // nest.
  ~ScriptedAppendStart() { dbsupport::appendStartCall = d4appendStart; }
  int calls = 0;

private:
  std::deque<int> results_;
};

const char* const readErrorText = "A file 'read' error has occured.\r\nAttempt a retry.";
const char* const readErrorAgainText = "The file 'read' error has occured again.\r\nAttempt a second retry.";

TEST_F(RecordAccess, UtilitySurvivesSixFailedAppendStartsWaitingLonger) {
  DATA4 table = createTable();
  ScriptedAppendStart appendStart({e4write, e4write, e4lock, e4write, e4write, e4write});
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "", "", "", ""});
  EXPECT_EQ(number, 1);
  EXPECT_EQ(appendStart.calls, 7);
  // The wait grows by 200 ms with each failure, a lock error counting like a write error. The
  // seventh call reaches the engine. The fixture's policy records the waits instead of sleeping.
  EXPECT_EQ(waits, (std::vector<int>{200, 400, 600, 800, 1000, 1200}));
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(RecordAccess, ReadErrorsAskAndNeitherWaitNorCount) {
  DATA4 table = createTable();
  ScriptedAppendStart appendStart({e4read, e4write, e4write, e4write, e4write, e4write, e4write});
  dialogs.answers = {ui::Answer::Retry};
  std::int32_t number = 0;
  PutFlds(table, number, {"Ann", "", "", "", ""});
  EXPECT_EQ(number, 1);
  // All six waits belong to the write errors; the read error before them used a dialog answer and
  // no attempt.
  EXPECT_EQ(waits.size(), 6u);
  EXPECT_EQ(dialogLog(), messageLine(readErrorText, ui::Icon::Stop, ui::Buttons::RetryCancel));
}

TEST_F(RecordAccess, SecondReadErrorReopensTheTransactionTableForTheRetry) {
  DATA4 table = createTable("TRANSACT");
  std::int32_t existing = 0;
  PutFlds(table, existing, {"Ann", "", "", "", ""});
  // Installed after the first record is stored, so both failures hit the second append and the
  // third call reaches the engine.
  ScriptedAppendStart appendStart({e4read, e4read});
  dialogs.answers = {ui::Answer::Retry, ui::Answer::Retry};
  std::int32_t number = 0;
  PutFlds(table, number, {"Bob", "", "", "", ""});
  EXPECT_EQ(cbStatus, 0);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(dialogLog(), messageLine(readErrorText, ui::Icon::Stop, ui::Buttons::RetryCancel) +
                             messageLine(readErrorAgainText, ui::Icon::Stop, ui::Buttons::RetryCancel));
  // The caller's handle is the reopened table: it reads what the retried append wrote.
  FieldList fields;
  GetRec(table, 2, fields);
  EXPECT_EQ(fields[1], "Bob       ");
  // Two records, so the failed attempts added none of their own.
  EXPECT_EQ(d4recCountDo(table), 2);
}

}  // namespace
