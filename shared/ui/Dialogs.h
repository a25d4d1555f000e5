// Dialogs.h - the one interface through which the programs show message boxes,
// input boxes and open-file dialogs.
//
// The running program uses ui::QtDialogs (ui/QtDialogs.h); tests use
// ui::ScriptedDialogs (ui/testing/ScriptedDialogs.h), which records every call
// and answers from queues. This header needs no Qt, so logic that asks the user
// something can be built and tested without a window system.
//
// Texts are UTF-8. A message text may separate its lines with CR, LF or CR LF;
// the Qt implementation shows each as a line break, the fake keeps the text as given.
#pragma once

#include <optional>
#include <string>

namespace ui {

enum class Icon { None, Stop, Exclamation, Information, Question };
enum class Buttons { Ok, OkCancel, YesNo, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

// The button Enter presses when a box names none: the first one (Ok, Yes, Retry).
constexpr Answer firstButton(Buttons buttons) {
  switch (buttons) {
    case Buttons::YesNo: return Answer::Yes;
    case Buttons::RetryCancel: return Answer::Retry;
    case Buttons::Ok:
    case Buttons::OkCancel: break;
  }
  return Answer::Ok;
}

// One message box. An empty title shows the program's title.
struct Message {
  std::string text;
  std::string title;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  // The button Enter presses; it must be one of `buttons`.
  Answer defaultAnswer = Answer::Ok;
  // A help page (file path) that F1 opens while the box is up; empty: none.
  std::string helpPage{};

  bool operator==(const Message&) const = default;
};

// What the open-file dialog needs. The filter is written "Description|pattern[;pattern]"
// with further pairs separated by "|", e.g. "Database files (*.dbf)|*.dbf".
struct OpenFileRequest {
  std::string title;
  std::string filter;
  std::string defaultExtension;  // without the point, e.g. "dbf"; empty: none
  std::string initialFolder;     // empty: the current directory

  bool operator==(const OpenFileRequest&) const = default;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows the box modally and returns the button chosen. Closing the box
  // without a button answers Cancel (Ok for an Ok-only box, No for Yes/No).
  virtual Answer ask(const Message& message) = 0;

  // Asks for one line of text. An empty title shows the program's title.
  // Cancelling answers an empty text.
  virtual std::string inputBox(const std::string& prompt, const std::string& title,
                               const std::string& defaultText = {}) = 0;

  // Asks for an existing file; the full path of the chosen file, or nothing when cancelled.
  virtual std::optional<std::string> openFile(const OpenFileRequest& request) = 0;

  // A box whose answer does not matter.
  void tell(const Message& message) { ask(message); }

  // The same as ask() with the fields in call order; without a default the
  // first button is the default.
  Answer messageBox(const std::string& text, Icon icon, Buttons buttons = Buttons::Ok,
                    const std::string& title = {}, std::optional<Answer> defaultAnswer = {}) {
    return ask({text, title, icon, buttons, defaultAnswer.value_or(firstButton(buttons))});
  }
};

}  // namespace ui
