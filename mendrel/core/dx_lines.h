// dx_lines.h - the lines of the diagnosis list, kept as one block of bytes.
//
// A refresh may list a hundred thousand lines; one string per line would cost
// an allocation each and scatter them over the heap. The lines are stored one
// after another instead, and the list box converts only the rows it shows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace mendrel {

class DxLines {
 public:
  DxLines() = default;
  DxLines(DxLines&& other) noexcept { *this = std::move(other); }
  DxLines& operator=(DxLines&& other) noexcept {
    if (this != &other) {
      bytes_ = std::move(other.bytes_);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      ends_ = std::move(other.ends_);
      other.ends_.clear();
    }
    return *this;
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Line i (0-based, below size()); valid until the next change.
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_.get() + begin, ends_[i] - begin);
  }

  // Makes room at the end for a new line of `length` bytes and returns where
  // they go; the caller writes all of them before the next change. The room
  // is not cleared first: the caller overwrites it anyway.
  char* addLine(std::size_t length) {
    if (length > capacity_ - size_) grow(size_ + length);
    char* at = bytes_.get() + size_;
    size_ += length;
    ends_.push_back(size_);
    return at;
  }
  void addLine(std::string_view text) { text.copy(addLine(text.size()), text.size()); }

  // Empties the list and keeps its memory, so that the next refresh of about
  // the same size does not have to grow it again.
  void clear() {
    size_ = 0;
    ends_.clear();
  }

 private:
  void grow(std::size_t needed) {
    const std::size_t capacity = std::max({needed, 2 * capacity_, std::size_t{4096}});
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;  // the lines one after another, size_ of capacity_ bytes used
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::size_t> ends_;  // entry i: where line i ends in bytes_
};

}  // namespace mendrel
