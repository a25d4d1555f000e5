// Walking a tag in order. There are no sibling links between leaves, so a
// cursor keeps its path from the root and climbs to reach the next leaf.

#include "mdx_state.h"

namespace dbase::mdx {

using detail::TagState;

MdxCursor::MdxCursor(MdxTag& tag) : tag_(tag.state_.get()) {}

void MdxCursor::load(const std::uint8_t* data) {
  const TagState::Node leaf{const_cast<std::uint8_t*>(data), path_.back().page, tag_};
  key_.assign(leaf.key(path_.back().index));
  recNo_ = leaf.pointer(path_.back().index);
  valid_ = true;
  version_ = tag_->version;
}

namespace {
// A sound walk enters each leaf once; more leaf changes than the file has
// blocks means pages point back at each other.
void countLeafStep(std::uint64_t& steps, const detail::TagState& tag) {
  if (++steps > tag.file->totalPages / tag.file->blockPages + 1)
    detail::corrupt("tag " + tag.info.name + ": walk revisits pages (loop between pages)");
}

// Each step of a walk must reach an entry beyond the one it left; anything
// else (a branch pointing twice at one leaf, keys out of order) is damage,
// never a list to hand out.
void requireOrder(const TagState& tag, const std::string& fromKey, std::uint32_t fromRecNo, const std::string& toKey,
                  std::uint32_t toRecNo, bool forward) {
  const int c = tag.compareEntries(fromKey, fromRecNo, toKey, toRecNo);
  if (forward ? c < 0 : c > 0) return;
  detail::corrupt("tag " + tag.info.name + ": keys out of order at record " + std::to_string(toRecNo));
}

// Every node on the path of a search must lie between the separators that
// lead to it: a branch that points twice at one child sends a search into
// the wrong part of the tree. `nodeAt(level)` gives the path's node there.
template <class NodeAt>
void requireInBounds(TagState& tag, const std::vector<detail::PathStep>& path, NodeAt&& nodeAt) {
  for (std::size_t level = 1; level < path.size(); ++level) {
    const TagState::Node node = nodeAt(level);
    if (node.count() == 0) continue;
    const TagState::Node parent = nodeAt(level - 1);
    const std::uint32_t i = path[level - 1].index;
    const bool belowLow = i > 0 && i - 1 < parent.count() && tag.compareKeys(node.key(0), parent.key(i - 1)) < 0;
    const bool aboveHigh = i < parent.count() && tag.compareKeys(node.key(node.count() - 1), parent.key(i)) > 0;
    if (belowLow || aboveHigh)
      detail::corrupt("tag " + tag.info.name + ": keys out of order in the page at " +
                      std::to_string(path[level].page));
  }
}

void requirePathInBounds(TagState& tag, const std::vector<detail::PathStep>& path) {
  requireInBounds(tag, path, [&](std::size_t level) { return tag.loadNode(path[level].page); });
}

// The same for a path just found, from the blocks its search read (and
// checked as it loaded them): no second look-up of each block.
void requirePathInBounds(TagState& tag, const std::vector<detail::PathStep>& path,
                         const TagState::PathBlocks& blocks) {
  requireInBounds(tag, path, [&](std::size_t level) { return TagState::Node{blocks[level], path[level].page, &tag}; });
}
}  // namespace

// From a leaf position that may lie past the leaf's end, moves to the next
// existing entry.
bool MdxCursor::stepForward() {
  for (;;) {
    const TagState::Node leaf = tag_->loadNode(path_.back().page);
    if (path_.back().index < leaf.count()) {
      load(leaf.data);
      return true;
    }
    // Climb to the first ancestor with a child further right.
    path_.pop_back();
    while (!path_.empty()) {
      const TagState::Node branch = tag_->loadNode(path_.back().page);
      if (path_.back().index < branch.count()) {
        ++path_.back().index;
        path_.push_back({branch.pointer(path_.back().index), 0});
        break;
      }
      path_.pop_back();
    }
    if (path_.empty()) {
      valid_ = false;
      return false;
    }
    countLeafStep(leafSteps_, *tag_);
    tag_->descendEdge(path_, false);
  }
}

// Moves to the entry before the leaf position path_.back().
bool MdxCursor::stepBackward() {
  for (;;) {
    if (path_.back().index > 0) {
      const TagState::Node leaf = tag_->loadNode(path_.back().page);
      if (leaf.count() > 0) {
        path_.back().index = std::min(path_.back().index, leaf.count()) - 1;
        load(leaf.data);
        return true;
      }
    }
    path_.pop_back();
    while (!path_.empty() && path_.back().index == 0) path_.pop_back();
    if (path_.empty()) {
      valid_ = false;
      return false;
    }
    countLeafStep(leafSteps_, *tag_);
    --path_.back().index;
    const TagState::Node branch = tag_->loadNode(path_.back().page);
    path_.push_back({branch.pointer(path_.back().index), 0});
    tag_->descendEdge(path_, true);
    // One past the last entry, so the loop's first branch takes it.
    const TagState::Node leaf = tag_->loadNode(path_.back().page);
    path_.back().index = leaf.count();
  }
}

bool MdxCursor::doFirst() {
  tag_->file->cache->beginOperation();
  leafSteps_ = 0;
  path_.assign(1, {tag_->root, 0});
  tag_->descendEdge(path_, false);
  return stepForward();
}

bool MdxCursor::doLast() {
  tag_->file->cache->beginOperation();
  leafSteps_ = 0;
  path_.assign(1, {tag_->root, 0});
  tag_->descendEdge(path_, true);
  const TagState::Node leaf = tag_->loadNode(path_.back().page);
  path_.back().index = leaf.count();
  return stepBackward();
}

// After the tag changed, finds the current entry again (or the one that now
// follows it). True when the entry itself is still there.
bool MdxCursor::resync() {
  if (version_ == tag_->version) return true;
  leafSteps_ = 0;
  tag_->findEntryPath(key_, recNo_, path_);
  const TagState::Node leaf = tag_->loadNode(path_.back().page);
  const std::uint32_t idx = path_.back().index;
  version_ = tag_->version;
  return idx < leaf.count() && leaf.pointer(idx) == recNo_ && tag_->compareKeys(leaf.key(idx), key_) == 0;
}

std::uint32_t MdxCursor::recNoAhead(std::uint32_t ahead) const {
  if (!valid_ || version_ != tag_->version || path_.empty()) return 0;
  std::uint32_t recNo = 0;
  // Only a hint: a leaf that cannot be read gives none.
  (void)guarded(nullptr, [&] {
    const TagState::Node leaf{tag_->file->cache->get(path_.back().page), path_.back().page, tag_};
    const std::uint64_t at = std::uint64_t{path_.back().index} + ahead;
    recNo = at < leaf.count() ? leaf.pointer(static_cast<std::uint32_t>(at)) : 0;
  });
  return recNo;
}

bool MdxCursor::doNext() {
  if (!valid_) return false;
  tag_->file->cache->beginOperation();
  const std::string fromKey = key_;
  const std::uint32_t fromRecNo = recNo_;
  if (resync()) ++path_.back().index;
  if (!stepForward()) return false;
  requireOrder(*tag_, fromKey, fromRecNo, key_, recNo_, true);
  return true;
}

bool MdxCursor::doPrev() {
  if (!valid_) return false;
  tag_->file->cache->beginOperation();
  const std::string fromKey = key_;
  const std::uint32_t fromRecNo = recNo_;
  resync();
  if (!stepBackward()) return false;
  requireOrder(*tag_, fromKey, fromRecNo, key_, recNo_, false);
  return true;
}

SeekResult MdxCursor::doSeek(std::string_view key) {
  tag_->file->cache->beginOperation();
  leafSteps_ = 0;
  const bool prefix = tag_->info.type == KeyType::Character;
  const std::string sought = prefix ? std::string(key.substr(0, tag_->info.keyLength)) : tag_->normalizeKey(key);
  TagState::PathBlocks blocks;
  tag_->findKeyPath(sought, prefix, path_, &blocks);
  requirePathInBounds(*tag_, path_, blocks);
  // The leaf found holds the entry unless the sought key lies beyond all of
  // it; only then does the cursor climb to another leaf, whose path is
  // checked in turn.
  const TagState::Node leaf{blocks[path_.size() - 1], path_.back().page, tag_};
  if (path_.back().index < leaf.count()) {
    load(leaf.data);
  } else {
    if (!stepForward()) return SeekResult::Eof;
    requirePathInBounds(*tag_, path_);
  }
  const int c = prefix ? tag_->comparePrefix(key_, sought) : tag_->compareKeys(key_, sought);
  return c == 0 ? SeekResult::Found : SeekResult::After;
}

bool MdxCursor::doPosition(std::string_view key, std::uint32_t recNo) {
  tag_->file->cache->beginOperation();
  leafSteps_ = 0;
  const std::string k = tag_->normalizeKey(key);
  tag_->findEntryPath(k, recNo, path_);
  requirePathInBounds(*tag_, path_);
  if (!stepForward()) return false;
  return recNo_ == recNo && tag_->compareKeys(key_, k) == 0;
}

template <class Move>
auto MdxCursor::guardedMove(Move&& move, decltype(move()) failed) {
  decltype(move()) result = failed;
  status_ = tag_->file->guard([&] { result = move(); });
  if (status_ != Status::ok) {
    valid_ = false;
    return failed;
  }
  return result;
}

bool MdxCursor::first() {
  return guardedMove([&] { return doFirst(); }, false);
}

bool MdxCursor::last() {
  return guardedMove([&] { return doLast(); }, false);
}

bool MdxCursor::next() {
  return guardedMove([&] { return doNext(); }, false);
}

bool MdxCursor::prev() {
  return guardedMove([&] { return doPrev(); }, false);
}

SeekResult MdxCursor::seek(std::string_view key) {
  return guardedMove([&] { return doSeek(key); }, SeekResult::Error);
}

bool MdxCursor::position(std::string_view key, std::uint32_t recNo) {
  return guardedMove([&] { return doPosition(key, recNo); }, false);
}

}  // namespace dbase::mdx
