// expr_fuzz_test.cpp - garbage and mutated expressions never crash or hang,
// and whatever compiles keeps its values inside the derived key length.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "expr.h"
#include "expr_test_support.h"

namespace dbase::expr {
namespace {

// Feeds random expressions to the compiler and runs those that compile on valid and random
// records. One test strings these pieces together, the other damages valid expressions, and both
// hand the text to the same helper. A refused text must yield a usable error, an accepted one must
// keep its values within the promised type and range. The generators have fixed seeds, so a
// failure can be repeated.
const std::vector<std::string> kPieces = {
    "NAME",     "FIRST", "AMOUNT",    "QTY",     "BORN",   "ACTIVE",  "NOTES", "CODE",       "UPPER(",     "LOWER(",
    "STR(",     "VAL(",  "DTOS(",     "DTOC(",   "CTOD(",  "SUBSTR(", "LEFT(", "RIGHT(",     "TRIM(",      "LTRIM(",
    "ALLTRIM(", "IIF(",  "DELETED()", "RECNO()", "DATE()", "LEN(",    "YEAR(", "SPACE(",     "REPLICATE(", "INT(",
    "ABS(",     "(",     ")",         ",",       "+",      "-",       "*",     "/",          "^",          "**",
    "=",        "<>",    "#",         "!=",      "<",      ">",       "<=",    ">=",         "$",          ".AND.",
    ".OR.",     ".NOT.", ".T.",       ".F.",     "'ab'",   "\"x y\"", "[q]",   "{01/02/03}", "0",          "1",
    "2.5",      "-3",    "99999",     ".5",      " ",      "'",       "[",     "{",          ".",          "@",
};

// Returns void because the fatal ASSERT macros require it. They leave only this function, so the
// test loops look at HasFatalFailure themselves.
void checkInvariants(Expression& e, const std::vector<uint8_t>& rec, uint32_t recNo) {
  const Value v = e.evaluate(rec, recNo);
  ASSERT_EQ(v.type, e.type()) << e.text();
  switch (v.type) {
    case Type::Character:
      ASSERT_LE(v.text.size(), e.keyLength()) << e.text();
      // Evaluates the expression again, which ends the life of v.text, so the check on its size
      // has to come first.
      ASSERT_EQ(e.characterKey(rec, recNo).size(), e.keyLength()) << e.text();
      break;
    case Type::Numeric:
      ASSERT_TRUE(std::isfinite(v.number)) << e.text();
      break;
    case Type::Date:
      // Date arithmetic that leaves the years 1 to 9999 has to end as the blank date 0, not as a
      // day number outside them.
      ASSERT_TRUE(v.date == 0 || (v.date >= julianDay(1, 1, 1) && v.date <= julianDay(9999, 12, 31)));
      break;
    case Type::Logical:
      break;
  }
}

void compileAndRun(const std::string& text, std::mt19937& random, int& compiled) {
  const auto fields = testing::layout();
  CompileOptions options;
  // A fixed day keeps expressions with DATE() repeatable from run to run.
  options.today = [] { return julianDay(2001, 2, 3); };
  CompileResult r = compile(text, fields, options);
  if (!r) {
    ASSERT_FALSE(r.error.message.empty()) << text;
    ASSERT_GE(r.error.position, 1u) << text;
    // One past the end is allowed, since that is where a missing operand is reported.
    ASSERT_LE(r.error.position, text.size() + 1) << text;
    return;
  }
  ++compiled;
  std::vector<uint8_t> rec = testing::record();
  checkInvariants(*r.expression, rec, 1);
  // Random bytes, random lengths (including none at all).
  for (int i = 0; i < 3; ++i) {
    // Gives 0 to 69 bytes, so fields may be cut off in the middle or be absent.
    rec.resize(random() % 70);
    for (uint8_t& b : rec) b = static_cast<uint8_t>(random());
    checkInvariants(*r.expression, rec, static_cast<uint32_t>(random()));
  }
}

TEST(ExpressionFuzz, RandomTokenSoupNeverCrashes) {
  std::mt19937 random(20261214);
  int compiled = 0;
  for (int round = 0; round < 8000; ++round) {
    std::string text;
    const int pieces = 1 + static_cast<int>(random() % 12);
    // Pieces are joined without separators, so neighbours can merge into new tokens, such as "QTY"
    // and "99999" into one name.
    for (int i = 0; i < pieces; ++i) text += kPieces[random() % kPieces.size()];
    compileAndRun(text, random, compiled);
    if (HasFatalFailure()) return;
  }
  // The soup must also reach the evaluator, not only the error paths.
  EXPECT_GT(compiled, 200);
}

TEST(ExpressionFuzz, MutatedValidExpressionsNeverCrash) {
  const std::vector<std::string> seeds = {
      "UPPER(TRIM(NAME))+STR(QTY,4)-DTOS(BORN)",
      "IIF(ACTIVE .AND. .NOT. DELETED(), SUBSTR(NAME, QTY, 3), LEFT(CODE, 2))",
      "AMOUNT * QTY / (QTY - 7) ^ 2 > VAL(CODE) .OR. 'AB' $ CODE",
      "CTOD(DTOC(BORN + RECNO())) - DATE() < 30",
      "REPLICATE(RIGHT(NAME, QTY), QTY) + SPACE(AMOUNT)",
  };
  std::mt19937 random(7);
  int compiled = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 2);
    // An erase can leave nothing, and the modulo below would then divide by zero. The empty text
    // still goes to the compiler, which must report it at position 1.
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text.erase(at, 1 + random() % 3);
          break;
        case 1:
          text.insert(at, kPieces[random() % kPieces.size()]);
          break;
        default:
          text[at] = static_cast<char>(random());
          break;  // any byte, NUL included
      }
    }
    compileAndRun(text, random, compiled);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(compiled, 60);
}

}  // namespace
}  // namespace dbase::expr
