// The scripted dialogs: queued answers first, then what Enter would answer,
// with every unanswered call kept for the test to check.
#include "ui/testing/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

using ui::Answer;
using ui::Buttons;
using ui::Icon;

// With nothing queued, the answer is the default the caller names, or else the box's first button:
// YesNo gives Yes without a default and No when No is named.
TEST(ScriptedDialogsTest, AnEmptyQueueAnswersTheBoxsDefaultButton) {
  struct Case {
    Buttons buttons;
    std::optional<Answer> defaultAnswer;  // nullopt: the box names none
    Answer expected;
  };
  const Case cases[] = {
      {Buttons::Ok, std::nullopt, Answer::Ok},
      {Buttons::YesNo, std::nullopt, Answer::Yes},
      {Buttons::YesNo, Answer::No, Answer::No},
      {Buttons::OkCancel, Answer::Cancel, Answer::Cancel},
      {Buttons::RetryCancel, std::nullopt, Answer::Retry},
      {Buttons::RetryCancel, Answer::Cancel, Answer::Cancel},
  };
  for (const Case& c : cases) {
    // A new object for each row, so `unanswered` holds just that row's call.
    ui::ScriptedDialogs dialogs;
    EXPECT_EQ(dialogs.messageBox("?", Icon::Question, c.buttons, "", c.defaultAnswer), c.expected);
    // ASSERT stops the test here, before the next line would index an empty list.
    ASSERT_EQ(dialogs.unanswered.size(), 1u);
    EXPECT_EQ(dialogs.unanswered[0].text, "?");
  }
}

// Each kind of dialog has its own queue. The first three calls use up one answer each and leave
// `unanswered` empty; the later ones find their queues empty, so the input box gives its default
// "0" and the file dialog no file.
TEST(ScriptedDialogsTest, QueuedAnswersComeFirstAndOnlyTheRestCountAsUnanswered) {
  ui::ScriptedDialogs dialogs;
  dialogs.answers = {Answer::No};
  dialogs.inputAnswers = {"12"};
  dialogs.openFileAnswers = {std::string("/data/PATIENT.DBF")};
  EXPECT_EQ(dialogs.messageBox("Delete?", Icon::Question, Buttons::YesNo), Answer::No);
  EXPECT_EQ(dialogs.inputBox("How many?", "Truncate Records", "0"), "12");
  EXPECT_EQ(dialogs.openFile({"Choose database", "Database files (*.dbf)|*.dbf", "dbf", {}}),
            std::optional<std::string>("/data/PATIENT.DBF"));
  EXPECT_TRUE(dialogs.unanswered.empty());

  EXPECT_EQ(dialogs.inputBox("How many?", "Truncate Records", "0"), "0");
  EXPECT_EQ(dialogs.openFile({"Choose database", "", "", {}}), std::nullopt);
  ASSERT_EQ(dialogs.unanswered.size(), 2u);
  EXPECT_EQ(dialogs.unanswered[0].kind, ui::DialogCall::Kind::InputBox);
  EXPECT_EQ(dialogs.unanswered[1].kind, ui::DialogCall::Kind::OpenFile);
  // `calls` keeps answered and unanswered calls alike: 3 + 2 = 5.
  EXPECT_EQ(dialogs.calls.size(), 5u);
}

// The recorded message must equal the one asked, raw CR LF included; only the description writes
// the line break as the visible characters \r\n, which keeps it on one line.
TEST(ScriptedDialogsTest, RecordsBoxesExactlyAndDescribesThemOnOneLine) {
  ui::ScriptedDialogs dialogs;
  const ui::Message asked{"first\r\nsecond", "Error", Icon::Stop, Buttons::OkCancel, Answer::Cancel, "/help.html"};
  dialogs.tell(asked);
  dialogs.inputBox("Name:", "", "x");
  // Two calls were made, but boxes() leaves out the input box.
  ASSERT_EQ(dialogs.boxes().size(), 1u);
  EXPECT_EQ(dialogs.boxes()[0], asked);
  EXPECT_EQ(ui::describeDialogCall(dialogs.calls[0]),
            "MessageBox Stop OKCancel default=Cancel title='Error' text='first\\r\\nsecond'");
  EXPECT_EQ(ui::describeDialogCall(dialogs.calls[1]), "InputBox title='' prompt='Name:' default='x'");
  // The input box had no queued answer, so both lists have something to clear.
  dialogs.clearCalls();
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_TRUE(dialogs.unanswered.empty());
}

}  // namespace
