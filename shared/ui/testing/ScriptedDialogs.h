// ScriptedDialogs.h - the Dialogs of tests: records every call exactly and
// answers from queues the test fills beforehand.
//
// A call that finds its queue empty is answered as a user pressing Enter
// would: a box answers its default button, an input box its default text, an
// open-file dialog is cancelled. Such calls are also kept in `unanswered`, so a
// test can assert that no box it did not expect came up.
#pragma once

#include "ui/Dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct DialogCall {
  enum class Kind { MessageBox, InputBox, OpenFile };
  Kind kind = Kind::MessageBox;
  std::string text;   // message text, input prompt, or open-file title
  std::string title;  // as passed (empty: the program's title)
  Icon icon = Icon::None;                // message boxes only
  Buttons buttons = Buttons::Ok;         // message boxes only
  Answer defaultAnswer = Answer::Ok;     // message boxes only
  std::string helpPage;                  // message boxes only
  std::string defaultText;               // input boxes only
  OpenFileRequest request;               // open-file dialogs only

  // The message box as it was asked for (message boxes only).
  Message message() const { return {text, title, icon, buttons, defaultAnswer, helpPage}; }
};

class ScriptedDialogs : public Dialogs {
 public:
  // Queued answers, taken front first.
  std::deque<Answer> answers;
  std::deque<std::string> inputAnswers;
  std::deque<std::optional<std::string>> openFileAnswers;

  // Every call in order, and those of them that found their queue empty.
  std::vector<DialogCall> calls;
  std::vector<DialogCall> unanswered;

  // Called with each call as it is recorded; a test that ends in another process
  // (a death test) can print the call here.
  std::function<void(const DialogCall&)> onCall;

  // The message boxes among the calls, in order.
  std::vector<Message> boxes() const;
  // Forgets the calls made so far; the queues stay.
  void clearCalls();

  Answer ask(const Message& message) override;
  std::string inputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText = {}) override;
  std::optional<std::string> openFile(const OpenFileRequest& request) override;

 private:
  void record(const DialogCall& call, bool answered);
};

// One line describing a call, e.g. "MessageBox Stop OK title='' text='...'" with CR and LF
// written as \r and \n; handy for onCall and for failure output.
std::string describeDialogCall(const DialogCall& call);

}  // namespace ui
