// ScriptedDialogs.h - a Dialogs for tests: records every call exactly and answers
// from queues the test fills beforehand.
#pragma once

#include "Dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct DialogCall {
  enum class Kind { MessageBox, InputBox, OpenFile };
  Kind kind = Kind::MessageBox;
  std::string text;      // message text, input prompt, or open-file title
  MsgIcon icon = MsgIcon::Information;  // message boxes only
  MsgButtons buttons = MsgButtons::OK;  // message boxes only
  MsgDefault defaultButton = MsgDefault::First;  // message boxes only
  std::string title;     // as passed (empty: the program's title)
  std::string defaultText;              // input boxes only
  OpenFileRequest request;              // open-file dialogs only
};

class ScriptedDialogs : public Dialogs {
public:
  // Queued answers, taken front first. An empty queue answers the box's first
  // button (OK, Yes, OK, Retry), an input box's default text, and "cancelled" for
  // an open-file dialog; unansweredCalls counts those.
  std::deque<MsgResult> messageAnswers;
  std::deque<std::string> inputAnswers;
  std::deque<std::optional<std::string>> openFileAnswers;

  std::vector<DialogCall> calls;
  int unansweredCalls = 0;

  // Called with each call as it is recorded; a test that ends in another process
  // (a death test) can print the call here.
  std::function<void(const DialogCall&)> onCall;

  MsgResult messageBox(const std::string& text, MsgIcon icon, MsgButtons buttons = MsgButtons::OK,
                       const std::string& title = {},
                       MsgDefault defaultButton = MsgDefault::First) override;
  std::string inputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText = {}) override;
  std::optional<std::string> openFileDialog(const OpenFileRequest& request) override;
};

// One line describing a call, e.g. "MessageBox Stop OK title='' text='...'" with CR and LF
// written as \r and \n; handy for onCall and for failure output.
std::string describeDialogCall(const DialogCall& call);
