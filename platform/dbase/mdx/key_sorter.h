#pragma once
// Sorting (key, record number) entries into a tag's order in bounded memory.
//
// Entries collect in a buffer of at most `memoryBytes`; a full buffer is
// sorted and written as a run to a scratch file in `spillDirectory`, and
// the runs are merged at the end. The scratch file is unlinked right after
// it is made, so it disappears with the sorter whatever happens – an
// exception, a crash – and nobody else ever sees it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/status.h"

namespace dbase::mdx {

class MdxTag;

struct SortLimits {
  std::size_t memoryBytes = 16u << 20;   // entry buffer, or merge read buffers
  std::filesystem::path spillDirectory;  // where the scratch file goes; "." if empty
};

class KeySorter {
 public:
  // Orders keys like `compare` (negative, zero, positive), equal keys by record number.
  using Compare = std::function<int(std::string_view, std::string_view)>;
  KeySorter(std::size_t keyLength, Compare compare, SortLimits limits = {});
  // Orders keys like the tag, with the tag's key length.
  KeySorter(const MdxTag& tag, SortLimits limits = {});
  ~KeySorter();
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // `key` must have the key length (badValue otherwise); ioError when a
  // run cannot be written.
  Status add(std::string_view key, std::uint32_t recNo);
  std::uint64_t size() const { return total_; }
  std::size_t keyLength() const { return keyLength_; }
  std::size_t runs() const { return runs_.size(); }

  // Hands every entry to `visit` in order, then forgets them.
  Status drain(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit);
  // The text of the last failure.
  const std::string& lastError() const { return lastError_; }

 private:
  friend class MdxTag;
  friend class BackgroundSorts;
  friend class MdxTagLoader;
  // add() and drain() for callers inside the layer: they raise the layer's error.
  void addOrRaise(std::string_view key, std::uint32_t recNo);
  void drainOrRaise(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit);
  struct Run {
    std::uint64_t offset;
    std::uint64_t count;
  };
  // A sort position: the index of the entry in buffer_ and, for character
  // keys, the collation weights of its first bytes, so that most
  // comparisons of the in-memory sort look at no key at all.
  struct Slot {
    std::uint64_t prefix;  // weights of bytes 0-7
    std::uint64_t more;    // weights of bytes 8-15
    std::uint64_t rest;    // weights of bytes 16-23
    std::uint32_t index;
  };
  static constexpr std::size_t kPrefixBytes = 24;
  bool less(const std::uint8_t* a, const std::uint8_t* b) const;
  std::uint64_t prefixOf(const std::uint8_t* key, std::size_t from) const;
  void numericSlot(const std::uint8_t* key, Slot& slot) const;
  void sortBuffer();
  void spill();
  void openScratch();
  void writeAll(const std::uint8_t* data, std::size_t bytes);

  std::size_t keyLength_;
  std::size_t entryBytes_;
  Compare compare_;
  SortLimits limits_;
  std::size_t capacity_;  // entries the buffer holds
  std::vector<std::uint8_t> buffer_;
  std::vector<Slot> order_;                // sorted
  std::vector<std::uint8_t> spillBuffer_;  // a run on its way to the scratch file
  const std::uint8_t* weights_ = nullptr;  // byte -> weight of a character tag's collation; null: no prefixes
  bool descending_ = false;
  bool byteOrder_ = false;  // with weights_: the collation is plain byte order
  bool numeric_ = false;    // a numeric tag's keys: slot weights from numericSlot()
  // Equal slot weights mean equal keys: the key fits the weights and no
  // two bytes weigh the same.
  bool weightsCoverKey_ = false;
  // The buffer's record numbers rise with its index, as they do when a
  // table is read front to back: equal keys then keep their buffer order
  // and the sort never looks at the entries themselves.
  bool recNosRising_ = true;
  std::uint32_t lastRecNo_ = 0;
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
  int fd_ = -1;
  std::uint64_t fileBytes_ = 0;
  std::vector<Run> runs_;
  std::string lastError_;
};

}  // namespace dbase::mdx
