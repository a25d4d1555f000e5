// B-tree search, insert and remove on one tag's node blocks.
//
// A node holds n entries (pointer, key) and one more pointer after them:
// 0 in a leaf, the right-most child in a branch. A branch key is the largest
// key of its child's subtree; leaf pointers are record numbers. Equal keys
// are ordered by record number.

#include "io/le_bytes.h"
#include "mdx_state.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace dbase::mdx::detail {

int TagState::compareOtherKeys(std::string_view a, std::string_view b) const {
  const int c = dbase::mdx::compareKeys(info.type, file->order(), a, b);
  return info.descending ? -c : c;
}

void TagState::checkPage(std::uint32_t page) const {
  if (page < kFirstDataPage || static_cast<std::uint64_t>(page) + file->blockPages > file->totalPages)
    corrupt("tag " + info.name + ": page " + std::to_string(page) + " out of range");
}

TagState::Node TagState::loadNode(std::uint32_t page) {
  checkPage(page);
  return checkedNode(file->cache->get(page), page);
}

// A search halves its way through a node, each step waiting for the line it
// reads; a node that comes from the cache's cold memory would cost one
// memory latency per step, and one more for its count before the first.
// Asking for all its lines as soon as the block is found overlaps them all.
TagState::Node TagState::loadNodeForSearch(std::uint32_t page) {
  checkPage(page);
  std::uint8_t* data = file->cache->get(page);
  for (std::size_t at = 0; at < file->blockBytes; at += 64) __builtin_prefetch(data + at);
  return checkedNode(data, page);
}

TagState::Node TagState::checkedNode(std::uint8_t* data, std::uint32_t page) const {
  const Node node{data, page, this};
  if (node.count() > readMaxKeys)
    corrupt("tag " + info.name + ": page " + std::to_string(page) + " claims " + std::to_string(node.count()) +
            " keys, at most " + std::to_string(readMaxKeys) + " fit");
  return node;
}

void TagState::requireWritable() const {
  file->requireWritable();
}

std::uint32_t TagState::allocateNode() {
  std::uint32_t page = file->takeFreeBlock(this);
  if (page == 0) page = file->growByBlock(this);
  file->cache->create(page);
  pagesAllocated += file->blockPages;
  return page;
}

void TagState::releaseNode(std::uint32_t page) {
  if (page < file->blockOwners.size()) file->blockOwners[page] = nullptr;
  file->freeBlocks.push_back(page);
}

bool TagState::collectTreePages(std::vector<std::uint32_t>& pages) {
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{root, 0}};
  try {
    while (!stack.empty()) {
      const auto [page, depth] = stack.back();
      stack.pop_back();
      if (depth > kMaxDepth || !seen.insert(page).second) return false;
      file->cache->beginOperation();
      const Node node = loadNode(page);
      pages.push_back(page);
      if (node.isLeaf()) continue;
      for (std::uint32_t i = 0; i <= node.count(); ++i) stack.push_back({node.pointer(i), depth + 1});
    }
  } catch (const MdxError&) {
    return false;
  }
  return true;
}

namespace {

// A fresh cursor's path would otherwise grow one step at a time, an
// allocation per level of every seek.
void reserveUsualDepth(std::vector<PathStep>& path) {
  constexpr std::size_t kUsualDepth = 8;
  if (path.capacity() < kUsualDepth) path.reserve(kUsualDepth);
}

}  // namespace

void TagState::findKeyPath(std::string_view key, bool prefix, std::vector<PathStep>& path, PathBlocks* blocks) {
  path.clear();
  reserveUsualDepth(path);
  std::uint32_t page = root;
  for (;;) {
    if (path.size() >= kMaxDepth) corrupt("tag " + info.name + ": tree deeper than any sound tree (loop?)");
    const Node node = loadNodeForSearch(page);
    if (blocks) (*blocks)[path.size()] = node.data;
    std::uint32_t lo = 0, hi = node.count();
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const int c = prefix ? comparePrefix(node.key(mid), key) : compareKeys(node.key(mid), key);
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    path.push_back({page, lo});
    if (node.isLeaf()) return;
    page = node.pointer(lo);
  }
}

std::uint32_t TagState::subtreeLastRecNo(std::uint32_t page) {
  for (std::size_t depth = 0;; ++depth) {
    if (depth >= kMaxDepth) corrupt("tag " + info.name + ": tree deeper than any sound tree (loop?)");
    const Node node = loadNode(page);
    if (node.isLeaf()) return node.count() == 0 ? 0 : node.pointer(node.count() - 1);
    page = node.trailingPointer();
  }
}

void TagState::findEntryPath(std::string_view key, std::uint32_t recNo, std::vector<PathStep>& path) {
  path.clear();
  reserveUsualDepth(path);
  std::uint32_t page = root;
  for (;;) {
    if (path.size() >= kMaxDepth) corrupt("tag " + info.name + ": tree deeper than any sound tree (loop?)");
    const Node node = loadNodeForSearch(page);
    const std::uint32_t n = node.count();
    if (node.isLeaf()) {
      std::uint32_t lo = 0, hi = n;
      while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        if (compareEntries(node.key(mid), node.pointer(mid), key, recNo) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      path.push_back({page, lo});
      return;
    }
    // Children lo..hi-1 end with exactly `key`; which of them (or child
    // hi) holds recNo depends on their last record numbers.
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      if (compareKeys(node.key(mid), key) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    std::uint32_t end = lo, top = n;
    while (end < top) {
      const std::uint32_t mid = (end + top) / 2;
      if (compareKeys(node.key(mid), key) <= 0)
        end = mid + 1;
      else
        top = mid;
    }
    std::uint32_t child = lo;
    if (end > lo) {
      if (subtreeLastRecNo(node.pointer(end - 1)) < recNo) {
        child = end;  // the common case when appending records
      } else {
        std::uint32_t a = lo, b = end - 1;
        while (a < b) {
          const std::uint32_t mid = (a + b) / 2;
          if (subtreeLastRecNo(node.pointer(mid)) < recNo)
            a = mid + 1;
          else
            b = mid;
        }
        child = a;
      }
    }
    path.push_back({page, child});
    page = node.pointer(child);
  }
}

void TagState::descendEdge(std::vector<PathStep>& path, bool toLast) {
  for (;;) {
    if (path.size() > kMaxDepth) corrupt("tag " + info.name + ": tree deeper than any sound tree (loop?)");
    const Node node = loadNode(path.back().page);
    const std::uint32_t n = node.count();
    if (node.isLeaf()) {
      path.back().index = toLast && n > 0 ? n - 1 : 0;
      return;
    }
    path.back().index = toLast ? n : 0;
    path.push_back({node.pointer(path.back().index), 0});
  }
}

void TagState::propagateMax(const std::vector<PathStep>& path, std::size_t level, std::string_view newMax) {
  const std::string copy(newMax);  // newMax may point into a node we overwrite
  for (std::size_t l = level; l-- > 0;) {
    Node node = loadNode(path[l].page);
    if (path[l].index < node.count()) {
      std::memcpy(const_cast<std::uint8_t*>(node.keyPtr(path[l].index)), copy.data(), copy.size());
      file->cache->markDirty(path[l].page);
      return;
    }
  }
}

namespace {

void writeEntry(std::uint8_t* at, std::uint32_t itemBytes, std::uint32_t pointer, std::string_view key) {
  writeLe32(at, pointer);
  std::memset(at + 4, 0, itemBytes - 4);
  std::memcpy(at + 4, key.data(), key.size());
}

}  // namespace

void TagState::insertIntoNode(std::vector<PathStep>& path, std::size_t level, std::uint32_t pointer,
                              std::string_view key, bool isLeafLevel, bool onRightEdge) {
  const std::uint32_t page = path[level].page;
  const std::uint32_t idx = path[level].index;
  Node node = loadNode(page);
  const std::uint32_t n = node.count();
  const std::uint32_t item = itemBytes;
  std::uint8_t* base = node.data + kNodeHeaderBytes;
  // Under the right edge every ancestor reaches this leaf through its
  // trailing pointer, which carries no key to raise.
  if (isLeafLevel && idx == n && level > 0 && !onRightEdge) propagateMax(path, level, key);
  file->cache->markDirty(page);

  if (n < writeMaxKeys) {
    const std::uint32_t trailing = node.trailingPointer();
    std::memmove(base + (idx + 1) * item, base + idx * item, static_cast<std::size_t>(n - idx) * item);
    writeEntry(base + idx * item, item, pointer, key);
    writeLe32(base + (n + 1) * item, trailing);
    writeLe32(node.data, n + 1);
    return;
  }

  // Split: gather the n + 1 entries and the trailing pointer, give the
  // lower part to a new node L and keep the upper part here, then insert
  // (L, largest key of L) into the parent in front of this node.
  std::vector<std::uint8_t> all(static_cast<std::size_t>(n + 1) * item + 4);
  std::memcpy(all.data(), base, static_cast<std::size_t>(idx) * item);
  writeEntry(all.data() + idx * item, item, pointer, key);
  std::memcpy(all.data() + (idx + 1) * item, base + idx * item, static_cast<std::size_t>(n - idx) * item);
  writeLe32(all.data() + (n + 1) * item, node.trailingPointer());

  bool rightEdge = true;  // appending at the far right of the whole tree
  for (std::size_t l = 0; l < level && rightEdge; ++l) rightEdge = path[l].index == loadNode(path[l].page).count();
  const bool sequential = rightEdge && idx == n;
  // Sequential appends leave full nodes behind; random ones split in half.
  std::uint32_t leftTake = isLeafLevel ? (sequential ? n : (n + 1) / 2) : (sequential ? n : (n + 2) / 2);
  // A node written by software with a looser limit may hold more than we do.
  if (leftTake > writeMaxKeys) leftTake = writeMaxKeys;

  const std::uint32_t leftPage = allocateNode();
  std::uint8_t* left = file->cache->get(leftPage);
  node = loadNode(page);  // re-fetch: keeps this block marked in use
  base = node.data + kNodeHeaderBytes;
  const std::uint8_t* sepEntry = all.data() + (leftTake - 1) * item;
  const std::string separator(reinterpret_cast<const char*>(sepEntry + 4), info.keyLength);
  std::uint32_t leftCount, rightFrom;
  if (isLeafLevel) {
    leftCount = leftTake;
    std::memcpy(left + kNodeHeaderBytes, all.data(), static_cast<std::size_t>(leftCount) * item);
    writeLe32(left + kNodeHeaderBytes + leftCount * item, 0);
  } else {
    leftCount = leftTake - 1;  // the last child taken becomes L's trailing pointer
    std::memcpy(left + kNodeHeaderBytes, all.data(), static_cast<std::size_t>(leftCount) * item);
    writeLe32(left + kNodeHeaderBytes + leftCount * item, readLe32(sepEntry));
  }
  writeLe32(left, leftCount);
  // A run of appends never comes back to the full node it leaves behind.
  if (sequential) file->cache->retire(leftPage);
  rightFrom = leftTake;
  const std::uint32_t rightCount = n + 1 - rightFrom;
  std::memset(base, 0, file->blockBytes - kNodeHeaderBytes);
  std::memcpy(base, all.data() + rightFrom * item, static_cast<std::size_t>(rightCount) * item);
  writeLe32(base + rightCount * item, readLe32(all.data() + (n + 1) * item));
  writeLe32(node.data, rightCount);
  file->cache->markDirty(leftPage);

  if (level == 0) {
    const std::uint32_t newRoot = allocateNode();
    std::uint8_t* r = file->cache->get(newRoot);
    writeLe32(r, 1);
    writeEntry(r + kNodeHeaderBytes, item, leftPage, separator);
    writeLe32(r + kNodeHeaderBytes + item, page);
    file->cache->markDirty(newRoot);
    root = newRoot;
    headerDirty = true;
    return;
  }
  insertIntoNode(path, level - 1, leftPage, separator, false);
}

bool TagState::beyondTail(std::string_view key, std::uint32_t recNo) const {
  return tailKnown() && (tail.empty || compareEntries(key, recNo, tail.lastKey, tail.lastRecNo) > 0);
}

bool TagState::keyBeyondTail(std::string_view key) const {
  return tailKnown() && (tail.empty || compareKeys(key, tail.lastKey) > 0);
}

void TagState::refreshTail() {
  std::vector<PathStep> path{{root, 0}};
  descendEdge(path, true);
  const Node leaf = loadNode(path.back().page);
  const std::uint32_t n = leaf.count();
  if (n == 0 && path.size() > 1) return;  // an empty leaf under a branch: leave it to the full search
  tail.empty = n == 0;
  tail.lastKey = n == 0 ? std::string() : std::string(leaf.key(n - 1));
  tail.lastRecNo = n == 0 ? 0 : leaf.pointer(n - 1);
  path.back().index = n;
  tail.path = std::move(path);
  tail.version = version;
}

bool TagState::insert(std::string_view key, std::uint32_t recNo) {
  requireWritable();
  if (beyondTail(key, recNo)) {
    // After the last entry: the end of the right-most leaf, whose
    // ancestors hold no key for it (it hangs from trailing pointers).
    const bool fits = loadNode(tail.path.back().page).count() < writeMaxKeys;
    touch();
    if (fits) {
      // No split: the path stays as it is but for the leaf's index.
      insertIntoNode(tail.path, tail.path.size() - 1, recNo, key, true, true);
      ++tail.path.back().index;
      tail.lastKey.assign(key);
      tail.lastRecNo = recNo;
      tail.empty = false;
      tail.version = version;
    } else {
      std::vector<PathStep> path = tail.path;
      insertIntoNode(path, path.size() - 1, recNo, key, true, true);
      refreshTail();  // the split moved the edge
    }
    return true;
  }
  std::vector<PathStep> path;
  if (probe.version == version && probe.key == key)
    path = probe.path;  // no entry holds the key: (key, recNo) goes where the key would
  else
    findEntryPath(key, recNo, path);
  probe.version = ~std::uint64_t{0};
  bool atEnd = true;
  {
    const Node leaf = loadNode(path.back().page);
    const std::uint32_t idx = path.back().index;
    if (idx < leaf.count() && leaf.pointer(idx) == recNo && compareKeys(leaf.key(idx), key) == 0)
      return true;  // already there
    atEnd = idx == leaf.count();
    for (std::size_t l = 0; l + 1 < path.size() && atEnd; ++l) atEnd = path[l].index == loadNode(path[l].page).count();
  }
  touch();
  insertIntoNode(path, path.size() - 1, recNo, key, true);
  // The first of what may be a run of appends in order: find the edge
  // once, so the next ones need no search.
  if (atEnd) refreshTail();
  return true;
}

void TagState::removeChild(std::vector<PathStep>& path, std::size_t level) {
  const std::uint32_t page = path[level].page;
  const std::uint32_t ci = path[level].index;
  Node node = loadNode(page);
  const std::uint32_t n = node.count();
  const std::uint32_t item = itemBytes;
  std::uint8_t* base = node.data + kNodeHeaderBytes;
  file->cache->markDirty(page);
  releaseNode(node.pointer(ci));
  if (ci < n) {
    const std::uint32_t trailing = node.trailingPointer();
    std::memmove(base + ci * item, base + (ci + 1) * item, static_cast<std::size_t>(n - 1 - ci) * item);
    std::memset(base + (n - 1) * item, 0, file->blockBytes - kNodeHeaderBytes - (n - 1) * item);
    writeLe32(base + (n - 1) * item, trailing);
    writeLe32(node.data, n - 1);
  } else if (n == 0) {
    // The branch loses its only child.
    if (level == 0) {
      std::memset(node.data, 0, file->blockBytes);  // the tree is empty: root becomes a leaf
      return;
    }
    removeChild(path, level - 1);
    return;
  } else {
    // The right-most child goes; the one before it takes its place and
    // its key, the branch's new largest, moves up.
    const std::string newMax(node.key(n - 1));
    std::memset(base + (n - 1) * item + 4, 0, file->blockBytes - kNodeHeaderBytes - (n - 1) * item - 4);
    writeLe32(node.data, n - 1);
    propagateMax(path, level, newMax);
  }
  if (level == 0) {
    // A root branch left with one child hands the root to that child.
    for (std::size_t guard = 0; guard < kMaxDepth; ++guard) {
      const Node r = loadNode(root);
      if (r.isLeaf() || r.count() > 0) break;
      releaseNode(root);
      root = r.trailingPointer();
      headerDirty = true;
    }
  }
}

bool TagState::remove(std::string_view key, std::uint32_t recNo) {
  requireWritable();
  std::vector<PathStep> path;
  findEntryPath(key, recNo, path);
  const std::size_t level = path.size() - 1;
  Node leaf = loadNode(path.back().page);
  const std::uint32_t idx = path.back().index;
  const std::uint32_t n = leaf.count();
  if (idx >= n || leaf.pointer(idx) != recNo || compareKeys(leaf.key(idx), key) != 0) return false;
  touch();
  const std::uint32_t item = itemBytes;
  std::uint8_t* base = leaf.data + kNodeHeaderBytes;
  std::memmove(base + idx * item, base + (idx + 1) * item, static_cast<std::size_t>(n - 1 - idx) * item);
  std::memset(base + (n - 1) * item, 0,
              std::min<std::size_t>(item + 4, file->blockBytes - kNodeHeaderBytes - (n - 1) * item));
  writeLe32(leaf.data, n - 1);
  file->cache->markDirty(path.back().page);
  if (cachedCount && *cachedCount > 0) --*cachedCount;
  if (level > 0) {
    if (n - 1 == 0)
      removeChild(path, level - 1);
    else if (idx == n - 1)
      propagateMax(path, level, leaf.key(n - 2));
  }
  return true;
}

void TagState::resetToEmpty() {
  requireWritable();
  // A damaged tree keeps its pages: one of them may be shared with
  // another tag, and reusing it would damage that tag too.
  std::vector<std::uint32_t> old;
  if (collectTreePages(old)) file->freeTreePages(old, this);
  root = allocateNode();
  cachedCount = 0;
  touch();
}

}  // namespace dbase::mdx::detail
