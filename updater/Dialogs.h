// Dialogs.h - every message box of the Updater goes through this interface,
// so tests can read each box's text, icon, buttons and title and answer it.
#pragma once

#include <QString>

namespace updater {

enum class Icon { None, Stop, Exclamation, Information, Question };
enum class Buttons { Ok, OkCancel, YesNo, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

struct Message {
  QString text;   // exact text; "\r" and "\r\n" are line breaks
  QString title;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  Answer defaultAnswer = Answer::Ok;
  // A help page (file path) that F1 opens while the box is up; empty: none.
  QString helpPage{};

  bool operator==(const Message&) const = default;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the box modally and returns the button pressed.
  virtual Answer ask(const Message& message) = 0;
  void tell(const Message& message) { ask(message); }
};

// The program's title, shown by boxes that name no other.
inline const QString kProgramTitle = QStringLiteral("Updater");

}  // namespace updater
