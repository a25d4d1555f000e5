// optimize_write_test.cpp - deferred tags of a table filled by its sole writer.
#include <gtest/gtest.h>

#include <string>

#include "codebase/CodeBase.h"
#include "engine_fixture.h"

namespace {

// Checks that tag updates held back by d4optimizeWrite reach the tags before anyone reads by them,
// and that the mode is refused to a table others may share. SetUp creates an empty ITEMS table for
// each test, which opens it in a chosen deny mode, adds records through append and reads them back
// with byName. Because byName walks the NAME tag, reading is itself the event that must bring the
// held-back changes in.
class OptimizeWrite : public EngineFixture {
 protected:
  static constexpr FIELD4INFO kFields[] = {{"CODE", 'C', 6, 0}, {"NAME", 'C', 10, 0}, {nullptr, 0, 0, 0}};
  // CODE holds deleted records too, while NAME filters them out, so one deletion shows up
  // differently in the two tags.
  static constexpr TAG4INFO kTags[] = {{"CODE", "CODE", nullptr, r4unique, 0},
                                       {"NAME", "NAME", ".NOT.DELETED()", 0, 0},
                                       {nullptr, nullptr, nullptr, 0, 0}};

  void SetUp() override {
    EngineFixture::SetUp();
    code4errDefaultUnique(e_, r4unique);
    code4safety(e_, 0);
    makeTable();
  }

  void makeTable() {
    DATA4 t = d4create(e_, path("ITEMS"), kFields, kTags);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(d4close(t), 0);
  }

  DATA4 open(int mode) {
    // The access mode belongs to the engine, not the table, so the old value goes back once the
    // open is done.
    const int old = code4accessMode(e_, mode);
    DATA4 t = d4open(e_, path("ITEMS"));
    code4accessMode(e_, old);
    return t;
  }

  static int append(DATA4 t, const std::string& code, const std::string& name) {
    EXPECT_EQ(d4appendStart(t, 0), 0);
    d4blank(t);
    f4assignNVB(d4fieldJ(t, 1), code.data(), int(code.size()));
    f4assignNVB(d4fieldJ(t, 2), name.data(), int(name.size()));
    return d4append(t);
  }

  static std::string field(DATA4 t, int j, int length) { return std::string(f4memoPtr(d4fieldJ(t, j)), length); }

  // Codes in NAME order.
  static std::string byName(DATA4 t) {
    d4tagSelect(t, d4tag(t, "NAME"));
    std::string out;
    for (int r = d4top(t); r == 0; r = d4skip(t, 1)) out += field(t, 1, 2);
    return out;
  }
};

TEST_F(OptimizeWrite, DeferredTagsAreBuiltByCloseAndUniqueTagsRefuseAtOnce) {
  DATA4 t = open(OPEN4DENY_RW);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4optimizeWrite(t, 1), 0);
  EXPECT_EQ(append(t, "C1", "pear"), 0);
  EXPECT_EQ(append(t, "C2", "apple"), 0);
  EXPECT_EQ(append(t, "C1", "fig"), r4unique);
  EXPECT_EQ(append(t, "C3", "banana"), 0);
  EXPECT_EQ(append(t, "C4", "cherry"), 0);
  // C3 is record 3, not 4: the refused second C1 used up no record number.
  ASSERT_EQ(d4goLow(t, 3, 1), 0);
  d4delete(t);
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  f4assignNVB(d4fieldJ(t, 2), "date", 4);
  ASSERT_EQ(d4close(t), 0);

  t = open(OPEN4DENY_NONE);
  ASSERT_NE(t, nullptr);
  // By name the survivors are apple (C2), cherry (C4) and date (C1, formerly pear); banana (C3) is
  // deleted.
  EXPECT_EQ(byName(t), "C2C4C1");
  d4tagSelect(t, d4tag(t, "CODE"));
  EXPECT_EQ(d4seek(t, "C3"), 0);
  EXPECT_EQ(d4close(t), 0);
}

TEST_F(OptimizeWrite, AMoveInTagOrderSeesTheDeferredChanges) {
  DATA4 t = open(OPEN4DENY_RW);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4optimizeWrite(t, 1), 0);
  EXPECT_EQ(append(t, "C1", "pear"), 0);
  EXPECT_EQ(append(t, "C2", "apple"), 0);
  EXPECT_EQ(byName(t), "C2C1");
  EXPECT_EQ(append(t, "C3", "aardvark"), 0);
  EXPECT_EQ(byName(t), "C3C2C1");
  EXPECT_EQ(d4optimizeWrite(t, 0), 0);
  EXPECT_EQ(d4close(t), 0);
}

TEST_F(OptimizeWrite, IsRefusedUnlessTheTableIsOpenedDenyAll) {
  for (int mode : {OPEN4DENY_NONE, OPEN4DENY_WRITE}) {
    DATA4 t = open(mode);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(d4optimizeWrite(t, 1), e4parm);
    code4errorCode(e_, 0);
    EXPECT_EQ(append(t, "C" + std::to_string(mode), "kiwi"), 0);
    EXPECT_EQ(byName(t), "C" + std::to_string(mode));
    d4close(t);
    // The next mode needs an empty table, or byName would list the codes of both rounds.
    makeTable();
  }
}

}  // namespace
