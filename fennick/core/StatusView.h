// StatusView.h - what the table operations show while they work.
//
// The main window implements it; tests record it. The operations run on the
// window's own thread, so the view also keeps the window painted (and its user
// input blocked) while a long copy runs.
#pragma once

#include <string>

namespace fennick {

class StatusView {
 public:
  virtual ~StatusView() = default;
  // Status panel 1, 2 or 3.
  virtual void setPanel(int panel, const std::string& text) = 0;
  // The progress bar, 0 to 1.
  virtual void setProgress(float fraction) = 0;
  // The hourglass pointer on or off.
  virtual void setBusyPointer(bool busy) = 0;
};

// A number after "Status: " or "Error # ": one leading blank when zero or positive.
inline std::string statusNumber(long number) {
  return number >= 0 ? " " + std::to_string(number) : std::to_string(number);
}

}  // namespace fennick
