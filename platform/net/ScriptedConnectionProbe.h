// ScriptedConnectionProbe.h - test double: answers from a list, one answer
// per call; the last answer repeats. Counts the calls.
#pragma once

#include "platform/net/ConnectionProbe.h"

#include <vector>

namespace net {

class ScriptedConnectionProbe final : public ConnectionProbe {
 public:
  explicit ScriptedConnectionProbe(std::vector<bool> answers = {true}) : answers(std::move(answers)) {}

  bool isOnline() override {
    const std::size_t index = calls < answers.size() ? calls : answers.size() - 1;
    ++calls;
    return answers.empty() ? false : answers[index];
  }

  std::vector<bool> answers;
  std::size_t calls = 0;
};

}  // namespace net
