#pragma once
// Building a tag's B-tree in one left-to-right pass from entries that
// already come in tag order (key order, equal keys by record number).
//
// Leaves are written as they fill and the branch levels above them as their
// children complete, so each node is written once and the tree comes out
// exactly as packed as a run of appends at the tree's right edge leaves it:
// full leaves, branches of one child less than their room (the last node of
// each level takes the rest). Pages come from the file's allocator, so the
// blocks of the tag's previous tree are reused first.

#include "mdx.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace dbase::mdx {

class KeySorter;

// A tag to fill from its sorter's entries, which come out in tag order.
struct TagLoad {
  MdxTag* tag;
  KeySorter* sorter;
  // A unique tag normally keeps the first record of each key; with this a
  // key repeated by a record after `keptUpTo` stops the load instead
  // (duplicateKey), for a load that stands for records a unique tag would
  // have refused one by one. Repeats among the records up to `keptUpTo`
  // (a table written so by other software) keep their first record.
  bool refuseRepeats = false;
  std::uint32_t keptUpTo = 0;
};

class MdxTagLoader {
 public:
  // Drops every entry of the tag; the new tree replaces it on finish().
  explicit MdxTagLoader(MdxTag& tag);
  ~MdxTagLoader();
  MdxTagLoader(const MdxTagLoader&) = delete;
  MdxTagLoader& operator=(const MdxTagLoader&) = delete;

  // `key` has the tag's key length. An entry equal to the one before is
  // dropped; so is, in a unique tag, any entry whose key is already there
  // (the first record of each key stays), unless repeats are refused
  // (duplicateKey; refusedRecord() tells which record) when it comes from
  // a record after `keptUpTo`. An entry below the one before is refused
  // (badValue).
  Status add(std::string_view key, std::uint32_t recNo);
  void refuseRepeats(bool on, std::uint32_t keptUpTo = 0);
  // The record whose key repeated an earlier one's, when add() refused it.
  std::uint32_t refusedRecord() const;
  // Writes the last nodes and sets root, page and entry counts. Until then
  // the tag holds no usable tree.
  Status finish();
  std::uint64_t entries() const;

  // Fills each tag from its sorter in turn, as one loader a tag would, and
  // the file comes out byte for byte as that leaves it. Runs of non-unique
  // tags are built on up to `threads` threads at once (this one among
  // them): every entry of such a tag is kept, so its entry count alone
  // fixes the tree's shape, and its pages are chosen up front, tag after
  // tag in the given order, from the same allocator the one-by-one load
  // would draw on. The threads then share neither the allocator nor the
  // page cache and write their nodes straight to the file. A unique tag
  // drops repeated keys, so its shape is known only when it is built: it
  // is loaded alone, in its turn. All tags belong to one file. On failure
  // a tag not yet built is left empty and sound, and the failure's text is
  // the file's last error; `refused` gets the record a refused repeat came
  // from.
  static Status loadAll(std::span<const TagLoad> loads, unsigned threads, std::uint32_t* refused = nullptr);
  // The nodes (leaves and branches) a load of `entries` distinct entries
  // writes into a tag whose nodes hold `maxKeys` entries.
  static std::uint64_t nodesFor(std::uint64_t entries, std::uint32_t maxKeys);

 private:
  friend class MdxTag;
  struct Impl;
  // The tag is emptied when the first entry (or finish) comes, so that
  // making a loader cannot fail.
  void startOrRaise();
  void addOrRaise(std::string_view key, std::uint32_t recNo);
  void finishOrRaise();
  detail::TagState* tag_;
  std::unique_ptr<Impl> impl_;
  bool refuseRepeats_ = false;
  std::uint32_t keptUpTo_ = 0;
};

}  // namespace dbase::mdx
