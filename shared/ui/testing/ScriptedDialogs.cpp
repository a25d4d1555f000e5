// The recording, scripted Dialogs of tests.
#include "ui/testing/ScriptedDialogs.h"

namespace ui {
namespace {

// The name functions have no default case, so a compiler can warn when an enumerator is added
// without a name.
const char* iconName(Icon icon) {
  switch (icon) {
    case Icon::Stop: return "Stop";
    case Icon::Exclamation: return "Exclamation";
    case Icon::Information: return "Information";
    case Icon::Question: return "Question";
    case Icon::None: break;
  }
  return "None";
}

const char* buttonsName(Buttons buttons) {
  switch (buttons) {
    case Buttons::YesNo: return "YesNo";
    case Buttons::OkCancel: return "OKCancel";
    case Buttons::RetryCancel: return "RetryCancel";
    case Buttons::Ok: break;
  }
  return "OK";
}

// describeDialogCall needs this name only for a default that is not the box's first button.
const char* answerName(Answer answer) {
  switch (answer) {
    case Answer::Cancel: return "Cancel";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Retry: return "Retry";
    case Answer::Ok: break;
  }
  return "Ok";
}

// Keeps a description on one line. Other characters, backslashes and quotes included, stay as they
// are.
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

// Removes and returns the front entry; nullopt means the queue was empty. Each dialog method uses
// that difference to tell a scripted answer from a fallback.
template <typename T>
std::optional<T> takeFront(std::deque<T>& queue) {
  if (queue.empty()) return std::nullopt;
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}

}  // namespace

// The lists are filled before onCall runs, so the callback already finds this call in them. The
// reference is to the caller's local object, so it stays valid even if the callback clears the
// lists.
void ScriptedDialogs::record(const DialogCall& call, bool answered) {
  calls.push_back(call);
  if (!answered) unanswered.push_back(call);
  if (onCall) onCall(call);
}

std::vector<Message> ScriptedDialogs::boxes() const {
  std::vector<Message> shown;
  for (const DialogCall& call : calls)
    if (call.kind == DialogCall::Kind::MessageBox) shown.push_back(call.message());
  return shown;
}

void ScriptedDialogs::clearCalls() {
  calls.clear();
  unanswered.clear();
}

Answer ScriptedDialogs::ask(const Message& message) {
  DialogCall call;
  call.kind = DialogCall::Kind::MessageBox;
  call.text = message.text;
  call.title = message.title;
  call.icon = message.icon;
  call.buttons = message.buttons;
  call.defaultAnswer = message.defaultAnswer;
  call.helpPage = message.helpPage;
  // The answer is taken before the call is recorded, so one that onCall adds to the queue serves
  // the next box, not this one. With only No queued, the first box returns No, and a second
  // returns its default and lands in unanswered.
  std::optional<Answer> answer = takeFront(answers);
  record(call, answer.has_value());
  return answer.value_or(message.defaultAnswer);
}

std::string ScriptedDialogs::inputBox(const std::string& prompt, const std::string& title,
                                      const std::string& defaultText) {
  DialogCall call;
  call.kind = DialogCall::Kind::InputBox;
  call.text = prompt;
  call.title = title;
  call.defaultText = defaultText;
  std::optional<std::string> answer = takeFront(inputAnswers);
  record(call, answer.has_value());
  // A queued empty text counts as an answer and is returned as such, as if the user had cancelled;
  // only an empty queue gives defaultText.
  return answer.value_or(defaultText);
}

std::optional<std::string> ScriptedDialogs::openFile(const OpenFileRequest& request) {
  DialogCall call;
  call.kind = DialogCall::Kind::OpenFile;
  call.text = request.title;
  call.title = request.title;
  call.request = request;
  // The outer optional says whether the queue had an entry, the inner one whether a file was
  // chosen. A queued nullopt is a scripted cancel; an empty queue also returns nullopt, but the
  // call is listed as unanswered.
  std::optional<std::optional<std::string>> answer = takeFront(openFileAnswers);
  record(call, answer.has_value());
  return answer.value_or(std::nullopt);
}

std::string describeDialogCall(const DialogCall& call) {
  switch (call.kind) {
    case DialogCall::Kind::MessageBox:
      // The default is written only when it is not the first button: a RetryCancel box that
      // defaults to Cancel shows default=Cancel, one that defaults to Retry shows nothing. The
      // help page is left out.
      return std::string("MessageBox ") + iconName(call.icon) + " " + buttonsName(call.buttons) +
             (call.defaultAnswer == firstButton(call.buttons) ? "" : std::string(" default=") + answerName(call.defaultAnswer)) +
             " title='" + escaped(call.title) + "' text='" + escaped(call.text) + "'";
    case DialogCall::Kind::InputBox:
      return "InputBox title='" + escaped(call.title) + "' prompt='" + escaped(call.text) + "' default='" +
             escaped(call.defaultText) + "'";
    case DialogCall::Kind::OpenFile: break;
  }
  return "OpenFile title='" + escaped(call.request.title) + "' filter='" + escaped(call.request.filter) +
         "' ext='" + escaped(call.request.defaultExtension) + "'";
}

}  // namespace ui
