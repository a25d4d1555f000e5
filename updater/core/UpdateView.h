// UpdateView.h - what the Update command and the version check need of the
// window: the progress log with its colour, the busy pointer, the buttons.
#pragma once

#include "updater/core/Packages.h"

#include <QString>

namespace updater {

enum class LogColour { Normal, Yellow, Red, Green };

class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void appendLog(const QString& line) = 0;
  virtual void clearLog() = 0;
  virtual void setLogColour(LogColour colour) = 0;
  virtual void setBusy(bool busy) = 0;  // the hourglass pointer
  // "Update" and "&Cancel" together.
  virtual void setCommandButtonsEnabled(bool enabled) = 0;
  virtual void enableActiveXEntry() = 0;
  virtual UpdateOption selectedOption() const = 0;
};

}  // namespace updater
