// The recording, scripted Dialogs for tests.
#include "ScriptedDialogs.h"

namespace {

// Goes by button order alone: a Yes/No box answers Yes even when the call made No the default
// button.
MsgResult firstButton(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::YesNo: return MsgResult::Yes;
    case MsgButtons::RetryCancel: return MsgResult::Retry;
    default: return MsgResult::OK;
  }
}

const char* iconName(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Stop: return "Stop";
    case MsgIcon::Exclamation: return "Exclamation";
    case MsgIcon::Question: return "Question";
    case MsgIcon::None: return "None";
    default: return "Information";
  }
}

const char* buttonsName(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::YesNo: return "YesNo";
    case MsgButtons::OKCancel: return "OKCancel";
    case MsgButtons::RetryCancel: return "RetryCancel";
    default: return "OK";
  }
}

// Keeps a description on one line: a CR LF in the text comes out as the four characters \r\n.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

// Records the call, then notifies onCall, then takes an answer. Since the queue is examined last,
// onCall can still push the answer for the very call it is told about.
MsgResult ScriptedDialogs::messageBox(const std::string& text, MsgIcon icon, MsgButtons buttons,
                                      const std::string& title,
                                MsgDefault defaultButton) {
  DialogCall call;
  call.kind = DialogCall::Kind::MessageBox;
  call.text = text;
  call.icon = icon;
  call.buttons = buttons;
  call.title = title;
  call.defaultButton = defaultButton;
  calls.push_back(call);
  if (onCall) onCall(call);
  if (messageAnswers.empty()) {
    ++unansweredCalls;
    return firstButton(buttons);
  }
  // Copied before pop_front, which destroys the front element. The answer is not checked against
  // the buttons, so a queued Retry is returned even from a Yes/No box.
  MsgResult answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

std::string ScriptedDialogs::inputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) {
  DialogCall call;
  call.kind = DialogCall::Kind::InputBox;
  call.text = prompt;
  call.title = title;
  call.defaultText = defaultText;
  calls.push_back(call);
  if (onCall) onCall(call);
  if (inputAnswers.empty()) {
    ++unansweredCalls;
    // An unanswered input box acts as if the user accepted the default; to script a cancel, queue
    // an empty string.
    return defaultText;
  }
  std::string answer = inputAnswers.front();
  inputAnswers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogs::openFileDialog(const OpenFileRequest& request) {
  DialogCall call;
  call.kind = DialogCall::Kind::OpenFile;
  call.text = request.title;
  // The title is stored in both text and title, so a test can look at either; the whole request is
  // kept as well.
  call.title = request.title;
  call.request = request;
  calls.push_back(call);
  if (onCall) onCall(call);
  if (openFileAnswers.empty()) {
    ++unansweredCalls;
    return std::nullopt;
  }
  // A queued nullopt is a scripted cancel: the caller gets the same result as from an empty queue,
  // but unansweredCalls stays unchanged.
  std::optional<std::string> answer = openFileAnswers.front();
  openFileAnswers.pop_front();
  return answer;
}

// " default=second" appears only when the second button was asked for, so ordinary boxes keep the
// short form. An open-file line leaves out the initial folder.
std::string describeDialogCall(const DialogCall& call) {
  switch (call.kind) {
    case DialogCall::Kind::MessageBox:
      return std::string("MessageBox ") + iconName(call.icon) + " " + buttonsName(call.buttons) +
             (call.defaultButton == MsgDefault::Second ? " default=second" : "") + " title='" +
             escaped(call.title) + "' text='" + escaped(call.text) + "'";
    case DialogCall::Kind::InputBox:
      return "InputBox title='" + escaped(call.title) + "' prompt='" + escaped(call.text) + "' default='" +
             escaped(call.defaultText) + "'";
    default:
      return "OpenFile title='" + escaped(call.request.title) + "' filter='" + escaped(call.request.filter) +
             "' ext='" + escaped(call.request.defaultExtension) + "'";
  }
}
