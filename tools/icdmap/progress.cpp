/*
 * Redraws a text bar over itself after a carriage return; shownPercent_ holds the last figure
 * drawn, or -1 while no bar is on screen.
 */
#include "progress.h"

#include <string>

namespace icdmap {

void ProgressBar::step(size_t done) {
  if (!enabled_ || total_ == 0) return;
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == shownPercent_) return;  // redraw only when the figure changes
  shownPercent_ = percent;
  constexpr int kWidth = 40;
  // 50 done of 200 is 25 percent, which fills 10 of the 40 places.
  const int filled = percent * kWidth / 100;
  out_ << "\r[" << std::string(static_cast<size_t>(filled), '#') << std::string(static_cast<size_t>(kWidth - filled), ' ')
       << "] " << percent << "% " << done << "/" << total_ << std::flush;
}

void ProgressBar::clear() {
  if (!enabled_ || shownPercent_ < 0) return;
  out_ << "\r" << std::string(80, ' ') << "\r" << std::flush;
  shownPercent_ = -1;
}

}  // namespace icdmap
