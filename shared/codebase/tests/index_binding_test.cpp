// index_binding_test.cpp - tags, seek and ordered movement through the binding.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codebase/CodeBase.h"
#include "damage.h"
#include "engine_fixture.h"

namespace {

class IndexBinding : public EngineFixture {
 protected:
  static constexpr FIELD4INFO kFields[] = {
      {"CODE", 'C', 6, 0}, {"PRICE", 'N', 7, 2}, {"SOLD", 'D', 8, 0}, {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};
  static constexpr TAG4INFO kTags[] = {{"CODE", "CODE", ".NOT.DELETED()", r4unique, 0},
                                       {"PRICE", "PRICE", nullptr, 0, 0},
                                       {"SOLD", "SOLD", nullptr, 0, 1},
                                       {nullptr, nullptr, nullptr, 0, 0}};

  int append(DATA4 t, const std::string& code, const std::string& price, const std::string& sold,
             const std::string& memo = "") {
    EXPECT_EQ(d4appendStart(t, 0), 0);
    d4blank(t);
    f4assignNVB(d4fieldJ(t, 1), code.data(), int(code.size()));
    f4assignNVB(d4fieldJ(t, 2), price.data(), int(price.size()));
    f4assignNVB(d4fieldJ(t, 3), sold.data(), int(sold.size()));
    if (!memo.empty()) f4memoAssign(d4fieldJ(t, 4), memo);
    return d4append(t);
  }

  // ITEMS with five rows: codes B2 A1 C3 A2 D4.
  DATA4 makeItems() {
    DATA4 t = d4create(e_, path("ITEMS"), kFields, kTags);
    EXPECT_NE(t, nullptr);
    if (!t) return nullptr;
    EXPECT_EQ(append(t, "B2", "5.00", "20240105", "first note"), 0);
    EXPECT_EQ(append(t, "A1", "-1.50", "20231231"), 0);
    EXPECT_EQ(append(t, "C3", "12.00", ""), 0);
    EXPECT_EQ(append(t, "A2", "0.25", "20240301", "second note"), 0);
    EXPECT_EQ(append(t, "D4", "", "20240105"), 0);
    return t;
  }

  static std::string code(DATA4 t) { return std::string(f4memoPtr(d4fieldJ(t, 1)), 2); }

  // Record codes walked from the top with d4skip(1).
  static std::string walk(DATA4 t) {
    std::string out;
    for (int r = d4top(t); r == 0; r = d4skip(t, 1)) out += code(t) + " ";
    return out;
  }

};

TEST_F(IndexBinding, SkipFollowsTheSelectedTagOrRecordOrder) {
  DATA4 t = makeItems();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(walk(t), "B2 A1 C3 A2 D4 ");
  d4tagSelect(t, d4tag(t, "code"));
  EXPECT_EQ(walk(t), "A1 A2 B2 C3 D4 ");
  EXPECT_EQ(d4eof(t), 1);
  d4tagSelect(t, d4tag(t, "PRICE"));
  EXPECT_EQ(walk(t), "A1 D4 A2 B2 C3 ");
  d4tagSelect(t, d4tag(t, "SOLD"));  // descending; equal dates in record order
  EXPECT_EQ(walk(t), "A2 B2 D4 A1 C3 ");

  d4tagSelect(t, d4tag(t, "CODE"));
  ASSERT_EQ(d4bottom(t), 0);
  EXPECT_EQ(code(t), "D4");
  EXPECT_EQ(d4skip(t, -2), 0);
  EXPECT_EQ(code(t), "B2");
  EXPECT_EQ(d4skip(t, -5), r4bof);
  EXPECT_EQ(d4bof(t), 1);
  EXPECT_EQ(code(t), "A1");
  EXPECT_EQ(d4skip(t, 10), r4eof);
  EXPECT_EQ(d4skip(t, -1), 0) << "back from the end lands on the last entry";
  EXPECT_EQ(code(t), "D4");
  EXPECT_EQ(d4tag(t, "NOSUCH"), nullptr);
}

struct SeekCase {
  const char* tag;
  const char* key;
  int result;
  const char* code;  // record landed on; "" at the end
};

TEST_F(IndexBinding, SeekResults) {
  DATA4 t = makeItems();
  ASSERT_NE(t, nullptr);
  const SeekCase cases[] = {
      {"CODE", "A2", 0, "A2"},       {"CODE", "A", 0, "A1"},  // leading characters
      {"CODE", "B", 0, "B2"},        {"CODE", "B3", r4after, "C3"},
      {"CODE", "Z", r4eof, ""},      {"PRICE", "-1.5", 0, "A1"},
      {"PRICE", "0", 0, "D4"},       {"PRICE", "1", r4after, "B2"},
      {"PRICE", "99", r4eof, ""},    {"SOLD", "20240105", 0, "B2"},
      {"SOLD", "20240201", r4after, "B2"},  // descending: after means earlier
      {"SOLD", "", 0, "C3"},  // the blank date
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.key);
    d4tagSelect(t, d4tag(t, c.tag));
    EXPECT_EQ(d4seek(t, c.key), c.result);
    if (*c.code)
      EXPECT_EQ(code(t), c.code);
    else
      EXPECT_EQ(d4eof(t), 1);
  }
}

TEST_F(IndexBinding, UniqueRefusalFollowsTheConfiguredResult) {
  DATA4 t = makeItems();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(append(t, "A1", "1", ""), e4unique);
  EXPECT_EQ(code4errorCode(e_, 0), e4unique);
  code4errDefaultUnique(e_, r4unique);
  EXPECT_EQ(append(t, "A1", "1", ""), r4unique);
  EXPECT_EQ(code4errorCode(e_, 0), 0) << "20 is a result, not an error";
  EXPECT_EQ(d4recCountDo(t), 5);
  // A rewrite onto a taken key is refused too, and the record keeps its bytes.
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  f4assignNVB(d4fieldJ(t, 1), "A1", 2);
  EXPECT_EQ(d4writeVB(t, -1), r4unique);
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  EXPECT_EQ(code(t), "B2");
}

TEST_F(IndexBinding, DeletedRecordsLeaveAndRecalledOnesReturn) {
  DATA4 t = makeItems();
  ASSERT_NE(t, nullptr);
  d4tagSelect(t, d4tag(t, "CODE"));
  ASSERT_EQ(d4seek(t, "B2"), 0);
  d4delete(t);
  EXPECT_EQ(walk(t), "A1 A2 C3 D4 ");
  // The code of a deleted record is free again.
  EXPECT_EQ(append(t, "B2", "1", ""), 0);
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  d4recall(t);
  EXPECT_EQ(d4writeVB(t, -1), e4unique);
}

TEST_F(IndexBinding, ProductionIndexOpensWithItsTableOrByI4open) {
  DATA4 t = makeItems();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4close(t), 0);

  t = d4open(e_, path("items"));
  ASSERT_NE(t, nullptr);
  d4tagSelect(t, d4tag(t, "CODE"));
  EXPECT_EQ(walk(t), "A1 A2 B2 C3 D4 ");
  d4close(t);

  // Fennick's way: auto-open off, the index opened on its own, its layout
  // given to a new table with safety off.
  const int oldAuto = code4autoOpen(e_, 0);
  const int oldSafety = code4safety(e_, 0);
  t = d4open(e_, path("ITEMS"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(d4tag(t, "CODE"), nullptr);
  code4errorCode(e_, 0);
  INDEX4 index = i4open(t, "");
  ASSERT_NE(index, nullptr);
  FIELD4INFO* fields = d4fieldInfo(t);
  TAG4INFO* tags = i4tagInfo(index);
  ASSERT_NE(tags, nullptr);
  EXPECT_STREQ(tags[0].name, "CODE");
  EXPECT_STREQ(tags[0].filter, ".NOT.DELETED()");
  EXPECT_NE(tags[0].unique, 0);
  EXPECT_NE(tags[2].descending, 0);
  EXPECT_EQ(tags[3].name, nullptr);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass overwrites TEMP
    DATA4 temp = d4create(e_, path("TEMP"), fields, tags);
    ASSERT_NE(temp, nullptr);
    EXPECT_NE(d4tag(temp, "SOLD"), nullptr);
    d4close(temp);
  }
  u4freeDefault(fields);
  u4freeDefault(tags);
  code4close(e_);
  code4autoOpen(e_, oldAuto);
  code4safety(e_, oldSafety);

  // With safety on, an existing table is not overwritten.
  EXPECT_EQ(d4create(e_, path("TEMP"), kFields, kTags), nullptr);
  EXPECT_EQ(code4errorCode(e_, 0), e4create);
}

TEST_F(IndexBinding, BadTagLayoutCreatesNothing) {
  const TAG4INFO bad[] = {{"CODE", "CODE", nullptr, 0, 0}, {"X", "UPPER(NOSUCH)", nullptr, 0, 0}, {}};
  EXPECT_EQ(d4create(e_, path("BAD"), kFields, bad), nullptr);
  EXPECT_EQ(code4errorCode(e_, 0), e4expression);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(IndexBinding, MemoCompressKeepsMemosAndShrinksTheFile) {
  DATA4 t = makeItems();
  ASSERT_NE(t, nullptr);
  // Rewrite the first record's memo many times: each version takes fresh blocks.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(d4goLow(t, 1, 1), 0);
    f4memoAssign(d4fieldJ(t, 4), std::string(600, char('a' + i)));
    ASSERT_EQ(d4writeVB(t, -1), 0);
  }
  const std::string dbt = path("ITEMS.DBT");
  const auto before = std::filesystem::file_size(dbt);
  d4tagSelect(t, d4tag(t, "CODE"));
  ASSERT_EQ(d4seek(t, "A2"), 0);
  EXPECT_EQ(d4memoCompress(t), 0);
  EXPECT_LT(std::filesystem::file_size(dbt), before / 4);
  EXPECT_EQ(code(t), "A2") << "the current record stays current";
  ASSERT_EQ(d4goLow(t, 1, 1), 0);
  EXPECT_EQ(std::string(f4memoPtr(d4fieldJ(t, 4)), f4memoLen(d4fieldJ(t, 4))), std::string(600, 't'));
  ASSERT_EQ(d4goLow(t, 4, 1), 0);
  EXPECT_EQ(std::string(f4memoPtr(d4fieldJ(t, 4)), f4memoLen(d4fieldJ(t, 4))), "second note");
  // The index still follows changes after the swap.
  EXPECT_EQ(append(t, "E5", "1", ""), 0);
  d4tagSelect(t, d4tag(t, "CODE"));
  EXPECT_EQ(walk(t), "A1 A2 B2 C3 D4 E5 ");
}

// A damaged index is an error status on open, never a crash; with auto-open
// off the table still opens and i4open reports the damage.
TEST_F(IndexBinding, DamagedIndexIsAnErrorStatus) {
  struct Damage {
    const char* label;
    void (*apply)(const std::string& mdx);
  };
  const Damage cases[] = {
      {"truncated", [](const std::string& mdx) { std::filesystem::resize_file(mdx, 700); }},
      {"garbage", [](const std::string& mdx) { okv::test::patchFile(mdx, 0, std::string(4096, '\xFF')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DATA4 t = makeItems();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(d4close(t), 0);
    c.apply(path("ITEMS.MDX"));
    code4errorCode(e_, 0);
    EXPECT_EQ(d4open(e_, path("ITEMS")), nullptr);
    EXPECT_LT(code4errorCode(e_, 0), 0);
    const int oldAuto = code4autoOpen(e_, 0);
    t = d4open(e_, path("ITEMS"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(i4open(t, ""), nullptr);
    EXPECT_LT(code4errorCode(e_, 0), 0);
    EXPECT_EQ(walk(t), "B2 A1 C3 A2 D4 ") << "records still readable in record order";
    code4close(e_);
    code4autoOpen(e_, oldAuto);
    for (const char* f : {"ITEMS.DBF", "ITEMS.DBT", "ITEMS.MDX"}) std::filesystem::remove(path(f));
  }
}

// A tag whose root points twice at one leaf is still well formed page by
// page: skip and seek must notice that keys no longer come in order and fail
// with an error, never move through repeated entries or miss the lost ones.
TEST_F(IndexBinding, TagWithSharedLeafIsAnErrorForSkipAndSeek) {
  DATA4 t = d4create(e_, path("MANY"), kFields, kTags);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 400; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "K%04d", i);
    ASSERT_EQ(append(t, code, "1.00", "20240101"), 0);
  }
  ASSERT_EQ(d4close(t), 0);
  {
    const std::string mdx = path("MANY.MDX");
    FILE* f = std::fopen(mdx.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](long at) {
      unsigned char b[4] = {};
      std::fseek(f, at, SEEK_SET);
      EXPECT_EQ(std::fread(b, 1, 4, f), 4u);
      return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    const long tagHeader = long(u32(544)) * 512;  // tag CODE comes first
    const long root = long(u32(tagHeader)) * 512;
    ASSERT_GE(u32(root), 2u) << "the root must have several children";
    const uint32_t item = u32(tagHeader + 18) & 0xFFFF;
    const uint32_t firstLeaf = u32(root + 8);
    const unsigned char repeated[4] = {uint8_t(firstLeaf), uint8_t(firstLeaf >> 8), uint8_t(firstLeaf >> 16),
                                       uint8_t(firstLeaf >> 24)};
    std::fseek(f, root + 8 + long(item), SEEK_SET);
    ASSERT_EQ(std::fwrite(repeated, 1, 4, f), 4u);
    std::fclose(f);
  }
  t = d4open(e_, path("MANY"));
  ASSERT_NE(t, nullptr);
  d4tagSelect(t, d4tag(t, "CODE"));
  int r = d4top(t);
  int moves = 0;
  while (r == 0 && moves < 1000) {
    r = d4skip(t, 1);
    ++moves;
  }
  EXPECT_LT(r, 0) << "walked " << moves << " entries as if sound";
  code4errorCode(e_, 0);
  EXPECT_LT(d4seek(t, "K0150"), 0);
  code4errorCode(e_, 0);
  code4close(e_);
}

}  // namespace

// A read run (d4optimize) must move exactly as ordinary moves do, also when
// the handle writes in between: the same script of moves and rewrites runs
// once plainly and once in a run, on tables built alike, and both traces
// (result and record number of every step) must match.
TEST_F(IndexBinding, ReadRunMovesExactlyAsOrdinaryMoves) {
  auto trace = [&](const std::string& name, bool optimized) {
    DATA4 t = d4create(e_, path(name), kFields, kTags);
    EXPECT_NE(t, nullptr);
    std::mt19937 build(11);
    for (int i = 0; i < 400; ++i) {
      const std::string code = "K" + std::to_string(build() % 100000);
      const std::string price = std::to_string(int(build() % 50)) + ".00";  // many equal prices
      append(t, code, price, "");
    }
    code4errorCode(e_, 0);
    if (optimized) {
      EXPECT_EQ(d4optimize(t, OPT4ALL), 0);
    }
    std::mt19937 rng(5);
    std::string out;
    for (int step = 0; step < 3000; ++step) {
      const unsigned op = rng() % 100;
      int r = 0;
      if (op < 3) {
        d4tagSelect(t, d4tag(t, rng() % 2 ? "CODE" : "PRICE"));
        r = d4top(t);
      } else if (op < 4) {
        // A stretch in record order; the kept cursor must not be trusted after it.
        TAG4 tag = d4tag(t, rng() % 2 ? "CODE" : "PRICE");
        d4tagSelect(t, nullptr);
        r = d4skip(t, long(rng() % 5) + 1);
        d4tagSelect(t, tag);
      } else if (op < 7) {
        r = d4goLow(t, long(rng() % 410), 0);  // now and then past the end
      } else if (op < 8) {
        r = d4bottom(t);
      } else if (op < 11) {
        r = d4seek(t, "K" + std::to_string(rng() % 100000));
      } else if (op < 14 && d4recNoLow(t) > 0 && !d4eof(t)) {
        // A rewrite that moves the record in both tags, written by the next move.
        const std::string price = std::to_string(int(rng() % 50)) + ".50";
        f4assignNVB(d4fieldJ(t, 2), price.data(), int(price.size()));
        const std::string code = "R" + std::to_string(step);
        f4assignNVB(d4fieldJ(t, 1), code.data(), int(code.size()));
      } else if (op < 16 && d4recNoLow(t) > 0 && !d4eof(t)) {
        d4delete(t);  // leaves the CODE tag (.NOT.DELETED())
      } else {
        const long n = long(rng() % 7) - 3;
        r = d4skip(t, n == 0 ? 1 : n);
      }
      out += std::to_string(r) + ":" + std::to_string(d4recNoLow(t)) + (d4eof(t) ? "e" : "") +
             (d4bof(t) ? "b" : "") + " ";
    }
    if (optimized) {
      EXPECT_EQ(d4optimize(t, OPT4OFF), 0);
    }
    d4close(t);
    return out;
  };
  EXPECT_EQ(trace("PLAIN", false), trace("RUN", true));
}

TEST_F(IndexBinding, ReadRunSeesOtherHandlesChangesOnlyAfterItEnds) {
  DATA4 t = makeItems();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(d4close(t), 0);
  DATA4 reader = d4open(e_, path("ITEMS"));
  DATA4 writer = d4open(e_, path("ITEMS"));
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  d4tagSelect(reader, d4tag(reader, "CODE"));
  ASSERT_EQ(d4optimize(reader, OPT4ALL), 0);
  EXPECT_EQ(walk(reader), "A1 A2 B2 C3 D4 ");

  ASSERT_EQ(append(writer, "A0", "1.00", ""), 0);
  EXPECT_EQ(walk(reader), "A1 A2 B2 C3 D4 ") << "the run keeps what it started with";
  EXPECT_EQ(d4recCountDo(reader), 5);

  ASSERT_EQ(d4optimize(reader, OPT4OFF), 0);
  EXPECT_EQ(walk(reader), "A0 A1 A2 B2 C3 D4 ");
  EXPECT_EQ(d4recCountDo(reader), 6);
  EXPECT_EQ(d4optimize(reader, 7), e4parm);
}
