// Structural check of one tag: every page is walked once, and whatever is
// wrong is reported rather than thrown.

#include "mdx_state.h"

#include <optional>
#include <unordered_set>

namespace dbase::mdx::detail {
namespace {

// Reaching this count also stops the descent in node(), so a badly damaged tag ends the walk
// early.
constexpr std::size_t kMaxProblems = 100;

// Subtrees are visited left to right, so the leaves arrive in key order. The previous entry and
// the first leaf's depth live here rather than in a call, which lets leaf() compare entries across
// page boundaries.
struct Walk {
  TagState& tag;
  std::vector<std::string> problems;
  std::unordered_set<std::uint32_t> visited;
  std::optional<std::size_t> leafDepth;
  bool havePrevious = false;
  std::string previousKey;
  std::uint32_t previousRecNo = 0;

  void report(std::uint32_t page, const std::string& what) {
    if (problems.size() < kMaxProblems)
      problems.push_back("tag " + tag.info.name + ", page " + std::to_string(page) + ": " + what);
  }

  // `low`/`high` are the separators that bound this subtree, if any.
  // Returns the subtree's largest key (none when empty or unreadable).
  std::optional<std::string> node(std::uint32_t page, std::size_t depth, const std::string* low,
                                  const std::string* high) {
    if (problems.size() >= kMaxProblems) return std::nullopt;
    // The sum is made in 64 bits because a damaged pointer near the 32-bit limit would otherwise
    // wrap round and pass as a valid page.
    if (page < kFirstDataPage || static_cast<std::uint64_t>(page) + tag.file->blockPages > tag.file->totalPages) {
      report(page, "page number out of range");
      return std::nullopt;
    }
    // The page is marked before its children are followed, so a pointer back to an ancestor ends
    // here instead of recursing.
    if (!visited.insert(page).second) {
      report(page, "page reached twice (loop or shared node)");
      return std::nullopt;
    }
    if (depth >= kMaxDepth) {
      report(page, "tree too deep");
      return std::nullopt;
    }
    // Copy the node out: the walk below may push it from the cache.
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    std::uint32_t trailing = 0;
    try {
      tag.file->cache->beginOperation();
      const TagState::Node n = tag.loadNode(page);
      for (std::uint32_t i = 0; i < n.count(); ++i) entries.emplace_back(n.pointer(i), std::string(n.key(i)));
      trailing = n.trailingPointer();
    } catch (const MdxError& e) {
      report(page, e.what());
      return std::nullopt;
    }
    // With no trailing pointer the page is a leaf, and the numbers in its entries are record
    // numbers. Otherwise they are child pages.
    if (trailing == 0) {
      leaf(page, depth, entries, low, high);
      if (entries.empty()) return std::nullopt;
      return entries.back().second;
    }
    // Equal neighbouring separators are accepted, since one key may belong to many records and run
    // over several children.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0 && tag.compareKeys(entries[i - 1].second, entries[i].second) > 0)
        report(page, "separator " + std::to_string(i) + " below the one before it");
      if (high && tag.compareKeys(entries[i].second, *high) > 0)
        report(page, "separator " + std::to_string(i) + " above the parent's separator");
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Child i lies between separators i-1 and i: with separators C and F, child 1 gets low C and
      // high F. The bounds point into this call's own copy of the entries, which stays unchanged
      // while the children are walked.
      const auto largest = node(entries[i].first, depth + 1, i == 0 ? low : &entries[i - 1].second, &entries[i].second);
      // Other readers descend by these keys, so they must be exact.
      if (largest && tag.compareKeys(*largest, entries[i].second) != 0)
        report(page, "separator " + std::to_string(i) + " is not the largest key of its child");
    }
    // The trailing child has no separator in this page, so it takes the parent's upper bound. Its
    // largest key is also this subtree's largest, which the caller compares with its own
    // separator.
    return node(trailing, depth + 1, entries.empty() ? low : &entries.back().second, high);
  }

  void leaf(std::uint32_t page, std::size_t depth, const std::vector<std::pair<std::uint32_t, std::string>>& entries,
            const std::string* low, const std::string* high) {
    if (!leafDepth)
      leafDepth = depth;
    else if (*leafDepth != depth)
      report(page, "leaf at depth " + std::to_string(depth) + ", others at " + std::to_string(*leafDepth));
    // Only the root may be an empty leaf; that is how a tag without entries looks.
    if (entries.empty() && page != tag.root) report(page, "empty leaf");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& [recNo, key] = entries[i];
      if (recNo == 0) report(page, "entry " + std::to_string(i) + " has record number 0");
      // A result of zero is reported too: the same key with the same record number may not occur
      // twice.
      if (havePrevious && tag.compareEntries(previousKey, previousRecNo, key, recNo) >= 0)
        report(page, "entry " + std::to_string(i) + " (record " + std::to_string(recNo) + ") out of order");
      havePrevious = true;
      previousKey = key;
      previousRecNo = recNo;
    }
    if (entries.empty()) return;
    // Checking the two ends is enough for the bounds, because the loop above has already reported
    // any entry out of order. A key equal to either bound is allowed.
    if (high && tag.compareKeys(entries.back().second, *high) > 0)
      report(page, "last key above its separator in the parent");
    if (low && tag.compareKeys(entries.front().second, *low) < 0)
      report(page, "first key below the separator before it");
  }
};

}  // namespace

std::vector<std::string> TagState::verify() {
  // The root has no separators around it, so both bounds are null and its largest key is not
  // needed. An empty list means that no problem was found.
  Walk walk{*this, {}, {}, {}, false, {}, 0};
  walk.node(root, 0, nullptr, nullptr);
  return walk.problems;
}

}  // namespace dbase::mdx::detail
