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
#include <string_view>

namespace dbase::mdx {

class MdxTagLoader {
 public:
  // Drops every entry of the tag; the new tree replaces it on finish().
  explicit MdxTagLoader(MdxTag& tag);
  ~MdxTagLoader();
  MdxTagLoader(const MdxTagLoader&) = delete;
  MdxTagLoader& operator=(const MdxTagLoader&) = delete;

  // `key` has the tag's key length. An entry equal to the one before is
  // dropped; so is, in a unique tag, any entry whose key is already there
  // (the first record of each key stays). An entry below the one before
  // is refused (badValue).
  Status add(std::string_view key, std::uint32_t recNo);
  // Writes the last nodes and sets root, page and entry counts. Until then
  // the tag holds no usable tree.
  Status finish();
  std::uint64_t entries() const;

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
};

}  // namespace dbase::mdx
