/*
 * Exercises the table calls of the engine (create, open, append, move, rewrite, memos, locking) on
 * real files in a scratch folder. makeCust builds a small table through the normal append
 * sequence, and contents reads a field back by pointer and length. Several tests close and reopen
 * the table, so that their checks see what reached the disk and not the handle's buffer. An error
 * code stays in the engine handle until code4errorCode reads and clears it, so a test that checks
 * one reads it soon after the failing call.
 */
#include "codebase/CodeBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine_fixture.h"

namespace {

class CodeBaseTest : public EngineFixture {
 protected:
  // CUST: NAME C(10), AGE N(3), NOTES M, with the given rows appended.
  DATA4 makeCust(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& name = "CUST") {
    // The entry with a null name ends the list. A record is 24 bytes: the deletion flag, then 10 +
    // 3 + 10; the damage test below depends on these widths.
    const FIELD4INFO fields[] = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 3, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
    DATA4 t = d4create(e_, path(name), fields, nullptr);
    for (const auto& [n, memo] : rows) {
      // The order matters: start the append, blank the record, fill the fields, then d4append
      // writes it. Field numbers count from 1.
      EXPECT_EQ(d4appendStart(t, 0), 0);
      d4blank(t);
      f4assignNVB(d4fieldJ(t, 1), n.data(), int(n.size()));
      f4memoAssign(d4fieldJ(t, 3), memo);
      EXPECT_EQ(d4append(t), 0);
    }
    return t;
  }

  // Works for plain fields as well as memos. A null pointer becomes an empty string, so tests that
  // must tell a failed read from an empty memo call f4memoPtr themselves.
  static std::string contents(FIELD4 f) {
    const char* p = f4memoPtr(f);
    return p ? std::string(p, f4memoLen(f)) : std::string();
  }

};

TEST_F(CodeBaseTest, AppendThenReadEveryFieldBack) {
  DATA4 t = makeCust({});
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4appendStart(t, 0), 0);
  EXPECT_EQ(d4recNoLow(t), 0) << "no record number while the append is pending";
  d4blank(t);
  f4assignNVB(d4fieldJ(t, 1), "Ann Example Longer", 18);
  f4assignNVB(d4fieldJ(t, 2), " 42", 3);
  f4memoAssign(d4fieldJ(t, 3), "memo text");
  EXPECT_EQ(contents(d4fieldJ(t, 3)), "memo text") << "an assigned memo reads back before the append";
  ASSERT_EQ(d4append(t), 0);
  EXPECT_EQ(d4recNoLow(t), 1);
  ASSERT_EQ(d4close(t), 0);

  t = d4open(e_, path("cust"));  // no extension, other letter case
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d4recCountDo(t), 1);
  EXPECT_EQ(d4numFields(t), 3);
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  EXPECT_EQ(contents(d4fieldJ(t, 1)), "Ann Exampl") << "cut to the width";
  EXPECT_EQ(contents(d4fieldJ(t, 2)), " 42");
  EXPECT_EQ(f4type(d4fieldJ(t, 3)), 'M');
  EXPECT_EQ(contents(d4fieldJ(t, 3)), "memo text");
  // The first byte is the deletion flag, blank for a live record; NAME follows it.
  EXPECT_EQ(std::string(d4recordLow(t), 11), " Ann Exampl");
  EXPECT_EQ(d4fileName(t), path("CUST.DBF"));
  EXPECT_EQ(d4fieldJ(t, 4), nullptr);
}

TEST_F(CodeBaseTest, RecordOrderMovesAndFlags) {
  DATA4 t = makeCust({{"A", ""}, {"B", ""}, {"C", ""}});
  ASSERT_EQ(d4top(t), 0);
  EXPECT_EQ(d4recNoLow(t), 1);
  EXPECT_EQ(d4skip(t, 1), 0);
  EXPECT_EQ(d4recNoLow(t), 2);
  EXPECT_EQ(d4skip(t, 5), r4eof);
  EXPECT_EQ(d4eof(t), 1);
  // Past the end the record number is the count plus one, here 3 + 1.
  EXPECT_EQ(d4recNoLow(t), 4);
  EXPECT_EQ(d4skip(t, 1), r4eof);
  EXPECT_EQ(d4bottom(t), 0);
  EXPECT_EQ(d4recNoLow(t), 3);
  EXPECT_EQ(d4eof(t), 0);
  EXPECT_EQ(d4skip(t, -5), r4bof);
  EXPECT_EQ(d4bof(t), 1);
  EXPECT_EQ(d4recNoLow(t), 1);

  DATA4 empty = makeCust({}, "EMPTY");
  EXPECT_EQ(d4top(empty), r4eof);
  EXPECT_EQ(d4eof(empty), 1);
  EXPECT_EQ(d4bof(empty), 1);
}

TEST_F(CodeBaseTest, OutOfRangeRecordIsAResultOrAnError) {
  DATA4 t = makeCust({{"A", ""}});
  // With 0, a missing record is a plain result (r4entry) and leaves no error code; with -1 below,
  // it is an error that does.
  code4errGo(e_, 0);
  EXPECT_EQ(d4goLow(t, 7, 1), r4entry);
  EXPECT_EQ(code4errorCode(e_, 0), 0);
  code4errGo(e_, -1);
  EXPECT_EQ(d4goLow(t, 0, 1), e4entry);
  EXPECT_EQ(code4errorCode(e_, 0), e4entry);
  EXPECT_EQ(code4errorCode(e_, 0), 0) << "reading the code clears it";
}

TEST_F(CodeBaseTest, ChangesAreWrittenOnRewriteOrWhenMovingOn) {
  DATA4 t = makeCust({{"A", "one"}, {"B", "two"}});
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  d4delete(t);
  ASSERT_EQ(d4skip(t, 1), 0);  // moving on writes the deletion mark
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  EXPECT_EQ(d4deleted(t), 1);
  d4recall(t);
  f4memoAssign(d4fieldJ(t, 3), "one, changed");
  ASSERT_EQ(d4writeVB(t, -1), 0);
  EXPECT_EQ(d4recNoLow(t), 1);
  ASSERT_EQ(d4close(t), 0);

  t = d4open(e_, path("CUST.DBF"));
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  EXPECT_EQ(d4deleted(t), 0);
  EXPECT_EQ(contents(d4fieldJ(t, 3)), "one, changed");
  ASSERT_EQ(d4goLow(t, 2, 1), 0);
  EXPECT_EQ(contents(d4fieldJ(t, 3)), "two");
}

TEST_F(CodeBaseTest, AppendStartCopiesOrDropsMemos) {
  DATA4 t = makeCust({{"A", "memo of A"}});
  for (int useMemos : {1, 0}) {
    // Each pass must return to record 1, because d4append leaves the new record current.
    ASSERT_EQ(d4goLow(t, 1, 1), 0);
    ASSERT_EQ(d4appendStart(t, useMemos), 0);
    ASSERT_EQ(d4append(t), 0);
    EXPECT_EQ(contents(d4fieldJ(t, 1)), "A         ");
    EXPECT_EQ(contents(d4fieldJ(t, 3)), useMemos ? "memo of A" : "");
  }
}

TEST_F(CodeBaseTest, LayoutCopiedIntoANewTable) {
  DATA4 t = makeCust({});
  FIELD4INFO* info = d4fieldInfo(t);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info[2].name, "NOTES");
  EXPECT_EQ(info[1].type, 'N');
  EXPECT_EQ(info[1].len, 3u);
  EXPECT_EQ(info[3].name, nullptr);
  EXPECT_EQ(d4create(e_, path("CUST"), info, nullptr), nullptr) << "safety keeps existing files";
  EXPECT_EQ(code4errorCode(e_, 0), e4create);
  DATA4 copy = d4create(e_, path("TEMP"), info, i4tagInfo(i4open(t, "")));
  // The caller frees the layout; the new table stays usable without it.
  u4freeDefault(info);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(d4numFields(copy), 3);
  // Closes the open tables, so that TEMP can be replaced once safety is off.
  EXPECT_EQ(code4close(e_), 0);
  code4safety(e_, 0);
  EXPECT_NE(d4create(e_, path("TEMP"), std::vector<FIELD4INFO>{{"X", 'C', 4, 0}, {nullptr, 0, 0, 0}}.data(), nullptr),
            nullptr);
}

TEST_F(CodeBaseTest, EngineSettingsAndTexts) {
  EXPECT_EQ(code4tranStatusCB(e_), r4inactive);
  EXPECT_EQ(code4tranRollback(e_), 0);
  EXPECT_EQ(error4text(e_, -12345), "Invalid or Unknown Error Code");
  EXPECT_NE(error4text(e_, e4read), "Invalid or Unknown Error Code");
  // The call returns the previous setting: first the default e4unique, then the 20 just set.
  EXPECT_EQ(code4errDefaultUnique(e_, 20), e4unique);
  EXPECT_EQ(code4errDefaultUnique(e_, 20), 20);
  EXPECT_EQ(d4open(e_, path("NOPE")), nullptr);
  EXPECT_EQ(code4errorCode(e_, 0), e4open);
}

TEST_F(CodeBaseTest, WithoutAnIndexTheIndexCallsFailQuietly) {
  DATA4 t = makeCust({{"A", ""}});
  EXPECT_EQ(d4tag(t, "ICD9_TAG"), nullptr);
  d4tagSelect(t, nullptr);
  EXPECT_LT(d4seek(t, "A"), 0);
  EXPECT_EQ(i4open(t, ""), nullptr);
  EXPECT_EQ(d4memoCompress(t), 0);
}

TEST_F(CodeBaseTest, DenyAllKeepsOtherOpenersOut) {
  ASSERT_EQ(d4close(makeCust({})), 0);
  code4accessMode(e_, OPEN4DENY_RW);
  DATA4 first = d4open(e_, path("CUST"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(d4open(e_, path("CUST")), nullptr);
  EXPECT_EQ(code4errorCode(e_, 0), e4lock);
}

TEST_F(CodeBaseTest, DamageReportedAsReadAndMemoErrors) {
  ASSERT_EQ(d4close(makeCust({{"A", "memo"}, {"B", ""}})), 0);
  {
    // Memo pointer of record 1 beyond the memo file; record 2 cut short.
    std::fstream f(path("CUST.DBF"), std::ios::in | std::ios::out | std::ios::binary);
    // 32 * 4 skips the file header and three field descriptors, + 1 the header terminator, + 1 the
    // deletion flag, + 13 NAME and AGE: offset 143, where the NOTES pointer of record 1 starts.
    f.seekp(32 * 4 + 1 + 1 + 13);
    f.write("      9999", 10);
  }
  // Ten bytes are fewer than one 24-byte record, so the cut falls within record 2 and record 1
  // stays whole.
  std::filesystem::resize_file(path("CUST.DBF"), std::filesystem::file_size(path("CUST.DBF")) - 10);
  DATA4 t = d4open(e_, path("CUST"));
  ASSERT_NE(t, nullptr);
  // Moving to the record succeeds despite the bad pointer; the damage shows only when the memo
  // itself is asked for.
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  EXPECT_EQ(f4memoPtr(d4fieldJ(t, 3)), nullptr);
  EXPECT_EQ(code4errorCode(e_, 0), e4memo);
  EXPECT_EQ(d4goLow(t, 2, 1), e4read);
  EXPECT_EQ(code4errorCode(e_, 0), e4read);
  // The refusal may come from either step: a failed start counts as -1, otherwise d4append must
  // return a negative code.
  EXPECT_LT(d4appendStart(t, 0) == 0 ? d4append(t) : -1, 0) << "no append to a damaged table";
}

}  // namespace
