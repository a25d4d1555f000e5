// progress.h - a one-line progress bar on a terminal, redrawn in place.
#pragma once

#include <cstddef>
#include <ostream>

namespace icdmap {

class ProgressBar {
 public:
  // Draws only when `enabled` (the stream is a terminal and the input long).
  ProgressBar(std::ostream& out, size_t total, bool enabled) : out_(out), total_(total), enabled_(enabled) {}
  ~ProgressBar() { clear(); }
  void step(size_t done);
  // Removes the bar so the next line starts clean.
  void clear();

 private:
  std::ostream& out_;
  size_t total_;
  bool enabled_;
  int shownPercent_ = -1;
};

// Inputs at least this long get a bar.
inline constexpr size_t kProgressFrom = 200;

}  // namespace icdmap
