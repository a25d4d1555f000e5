// Table text to screen text and back.
#include "ui/AnsiText.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiText, PunctuationOfTheHighRangeBothWays) {
  struct Case {
    const char* stored;
    QString shown;
  };
  const Case cases[] = {
      {"Fee \x80 12", QStringLiteral(u"Fee \u20AC 12")},
      {"\x93quoted\x94 \x91single\x92", QStringLiteral(u"\u201Cquoted\u201D \u2018single\u2019")},
      {"2015\x96" "2018 \x97 later", QStringLiteral(u"2015\u20132018 \u2014 later")},
      {"Caf\xE9 na\xEFve", QStringLiteral(u"Caf\u00E9 na\u00EFve")},
      {"\x81", QStringLiteral(u"\u0081")},  // an unassigned byte comes back as it was
      {"", QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromAnsi(c.stored), c.shown) << c.stored;
    EXPECT_EQ(toAnsi(c.shown), std::optional<std::string>(c.stored)) << c.stored;
    EXPECT_TRUE(unstorableCharacters(c.shown).isEmpty());
  }
}

// Text with a character the tables cannot hold is not converted at all (no
// "?" in its place); the caller names the characters to the user.
TEST(AnsiText, CharactersTheTablesCannotHold) {
  const QString typed = QStringLiteral(u"x \u2212 y \u4E2D \u2212 \U0001F600 \u20AC");
  EXPECT_EQ(toAnsi(typed), std::nullopt);
  EXPECT_EQ(unstorableCharacters(typed), QStringLiteral(u"\u2212\u4E2D\U0001F600"));
}

}  // namespace
