// dx_lines.h - the lines of the diagnosis list, kept as one block of bytes.
//
// A refresh may list a hundred thousand lines; one string per line would cost
// an allocation each and scatter them over the heap. The lines are stored one
// after another instead, and the list box converts only the rows it shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel {

class DxLines {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Line i (0-based, below size()); valid until the next change.
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

  // Makes room at the end for a new line of `length` bytes and returns where
  // they go; the caller writes all of them before the next change.
  char* addLine(std::size_t length) {
    const std::size_t begin = bytes_.size();
    bytes_.resize(begin + length);
    ends_.push_back(bytes_.size());
    return bytes_.data() + begin;
  }
  void addLine(std::string_view text) { text.copy(addLine(text.size()), text.size()); }

  // Empties the list and keeps its memory, so that the next refresh of about
  // the same size does not have to grow it again.
  void clear() {
    bytes_.clear();
    ends_.clear();
  }
  void reserve(std::size_t lines, std::size_t bytes) {
    ends_.reserve(lines);
    bytes_.reserve(bytes);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;  // entry i: where line i ends in bytes_
};

}  // namespace mendrel
