// ScriptedDialogs.h - test double for Dialogs: records every box and answers
// from a list; with the list used up it presses the box's default button
// (Cancel for Retry/Cancel boxes, so a retry loop cannot hang a test).
#pragma once

#include "updater/Dialogs.h"

#include <QList>

namespace updater {

class ScriptedDialogs final : public Dialogs {
 public:
  Answer ask(const Message& message) override {
    shown.append(message);
    if (!answers.isEmpty()) return answers.takeFirst();
    return message.buttons == Buttons::RetryCancel ? Answer::Cancel : message.defaultAnswer;
  }

  QList<Message> shown;
  QList<Answer> answers;
};

}  // namespace updater
