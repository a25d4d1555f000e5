/*
 * Pins down the per-table corrections that applyTableRules() makes to a record while it is copied.
 * The function edits the field texts in place and returns whether the record is to be marked, so
 * the tests check both the return value and the changed fields. Rules are chosen by exact table
 * name and speak of fields by number from 1, while the vectors count from 0.
 */
#include "TableRules.h"

#include <gtest/gtest.h>

namespace fennick {
namespace {

// A record of n fields, each "f<j>", with the given fields replaced.
FieldTexts record(std::size_t n, std::initializer_list<std::pair<std::size_t, std::string>> set) {
  FieldTexts f(n);
  for (std::size_t j = 1; j <= n; ++j) f[j - 1] = "f" + std::to_string(j);
  // Field numbers start at 1: {22, "T"} sets f[21].
  for (const auto& [j, text] : set) f[j - 1] = text;
  return f;
}

// A record that is already deleted gives false even with a bad number, since there is nothing left
// to mark.
TEST(TableRules, TransactMarksRecordsWithoutUsablePatientNumber) {
  struct Case {
    const char* what;
    FieldTexts fields;
    bool sourceDeleted;
    bool wantMark;
  };
  // Built by count, because a string made from the literal "\0" would end at the NUL and be empty.
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"digits, no blanks", record(30, {{1, "00012"}, {2, "A1"}}), false, false},
      {"blank in field 1", record(30, {{1, " 0012"}, {2, "A1"}}), false, true},
      {"blank in field 2", record(30, {{1, "00012"}, {2, "A "}}), false, true},
      {"field 2 starts with NUL", record(30, {{1, "00012"}, {2, nul + "1"}}), false, true},
      {"field 1 starts with NUL", record(30, {{1, nul + "0012"}, {2, "A1"}}), false, true},
      {"field 1 NUL, already deleted", record(30, {{1, nul + "0012"}, {2, "A1"}}), true, false},
      {"letter in field 1", record(30, {{1, "0A012"}, {2, "A1"}}), false, true},
      {"letter in field 1, already deleted", record(30, {{1, "0A012"}, {2, "A1"}}), true, false},
  };
  // Each case is copied because applyTableRules changes the fields it is given and the table of
  // cases is const.
  for (auto c : cases)
    EXPECT_EQ(applyTableRules("TRANSACT.DBF", c.fields, MemoMode::Compress, c.sourceDeleted), c.wantMark)
        << c.what;
}

TEST(TableRules, TransactClearsFlagsOnlyOnKeptRecords) {
  struct Case { std::string f22, f24, want22, want24; };
  // A "T" in field 22 is cleared. In field 24 a "T" is cleared even beside "N", but a "0" only
  // when field 22 held "T"; an "X" stays.
  const Case cases[] = {
      {"T", "0", "", ""},
      {"T", "X", "", "X"},
      {"N", "T", "N", ""},
      {"N", "0", "N", "0"},
  };
  for (const auto& c : cases) {
    auto f = record(30, {{1, "00012"}, {2, "A1"}, {22, c.f22}, {24, c.f24}});
    EXPECT_FALSE(applyTableRules("TRANSACT.DBF", f, MemoMode::Compress, false));
    EXPECT_EQ(f[21], c.want22);
    EXPECT_EQ(f[23], c.want24);
    EXPECT_EQ(f[27], "");  // field 28 always
  }
  // A marked record keeps its fields as they were.
  auto marked = record(30, {{1, " 0012"}, {2, "A1"}, {22, "T"}, {24, "0"}});
  const auto before = marked;
  EXPECT_TRUE(applyTableRules("TRANSACT.DBF", marked, MemoMode::Compress, false));
  EXPECT_EQ(marked, before);
}

TEST(TableRules, PatientMemoFollowsTheMemoOption) {
  struct Case { MemoMode mode; std::string memo, want; };
  // Recover appends one blank to a memo that has text and leaves an empty one empty. Delete
  // empties it, and the two compress modes do not touch it.
  const Case cases[] = {
      {MemoMode::Recover, "abc", "abc "},
      {MemoMode::Recover, "", ""},
      {MemoMode::Delete, "abc", ""},
      {MemoMode::Compress, "abc", "abc"},
      {MemoMode::DontCompress, "abc", "abc"},
  };
  for (const auto& c : cases) {
    auto f = record(90, {{84, c.memo}, {61, "lblAt"}});
    EXPECT_FALSE(applyTableRules("PATIENT.DBF", f, c.mode, false));
    EXPECT_EQ(f[83], c.want);
    EXPECT_EQ(f[60], "");  // "lblAt" is cleared in every mode
  }
  auto kept = record(90, {{61, "lblAt "}});  // compared exactly: blanks count
  applyTableRules("PATIENT.DBF", kept, MemoMode::Compress, false);
  EXPECT_EQ(kept[60], "lblAt ");
}

TEST(TableRules, DiagcondNormalisesShortCodes) {
  // Field 20 holds only a point between blanks and becomes empty. Fields 29 and 32 trim to three
  // and to no characters and become "   .  ", and the texts in 30 and 31 after the short code are
  // emptied. Fields 22 and 39 trim to five characters and stay, as does field 23 behind the full
  // code.
  auto f = record(45, {{20, "  .  "}, {22, " 724.2 "}, {23, "a"}, {24, "b"},
                       {29, "724"}, {30, "c"}, {31, "d"},
                       {32, "    "}, {39, "12345"}});
  applyTableRules("DIAGCOND.DBF", f, MemoMode::Compress, false);
  EXPECT_EQ(f[19], "");
  EXPECT_EQ(f[21], " 724.2 ");  // five characters trimmed: unchanged
  EXPECT_EQ(f[22], "a");
  EXPECT_EQ(f[28], "   .  ");
  EXPECT_EQ(f[29], "");
  EXPECT_EQ(f[30], "");
  EXPECT_EQ(f[31], "   .  ");
  EXPECT_EQ(f[38], "12345");
}

TEST(TableRules, OtherTablesAndShortRecordsAreLeftAlone) {
  // Long enough and filled so that the PATIENT.DBF rules would change it; only the extra S in the
  // name keeps them away.
  auto other = record(90, {{84, "abc"}, {61, "lblAt"}});
  const auto before = other;
  EXPECT_FALSE(applyTableRules("PATIENTS.DBF", other, MemoMode::Delete, false));
  EXPECT_EQ(other, before);
  // A table of the right name with fewer fields than the rules name.
  auto shortRecord = record(3, {{1, "00012"}, {2, "A1"}});
  EXPECT_FALSE(applyTableRules("TRANSACT.DBF", shortRecord, MemoMode::Compress, false));
  // 21 fields include field 20 but end before field 22, so the rules must check the length before
  // they reach further.
  auto shortDiag = record(21, {});
  applyTableRules("DIAGCOND.DBF", shortDiag, MemoMode::Compress, false);
  EXPECT_EQ(shortDiag.size(), 21u);

  // The copy skips the rules of a table without any.
  for (const char* name : {"TRANSACT.DBF", "PATIENT.DBF", "DIAGCOND.DBF"}) EXPECT_TRUE(hasTableRules(name)) << name;
  for (const char* name : {"PATIENTS.DBF", "CAS.DBF", "TRANSACT.DC", "transact.dbf"})
    EXPECT_FALSE(hasTableRules(name)) << name;

  // CAS.DBF has no table rules, as checked above, yet it is a patient number table: the two
  // questions have separate answers.
  EXPECT_TRUE(isPatientNumberTable("CAS.DBF"));
  EXPECT_FALSE(isPatientNumberTable("patient.dbf"));  // callers upper-case first
}

}  // namespace
}  // namespace fennick
