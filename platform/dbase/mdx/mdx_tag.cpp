// The public face of a tag: key checks, updates, counting and bulk loading.

#include "key_sorter.h"
#include "mdx_state.h"
#include "tag_loader.h"

#include <unordered_set>

namespace dbase::mdx {

using detail::TagState;

MdxTag::MdxTag(std::unique_ptr<TagState> state) : state_(std::move(state)) {}
// Defined here because unique_ptr needs the complete TagState to delete it.
MdxTag::~MdxTag() = default;

const TagInfo& MdxTag::info() const {
  return state_->info;
}

// A key of the wrong length comes back as a failure status with its text in lastError, and out
// keeps its old value.
Status MdxTag::normalizeKey(std::string_view key, std::string& out) const {
  return state_->file->guard([&] { out = state_->normalizeKey(key); });
}

// Character keys are cut or space-padded to the key length, so "A1" in a 4-byte tag becomes "A1"
// plus two spaces. Other types can't be padded without changing their value, so a wrong length
// throws.
std::string detail::TagState::normalizeKey(std::string_view key) const {
  if (info.type == KeyType::Character) {
    std::string k(key.substr(0, info.keyLength));
    k.resize(info.keyLength, ' ');
    return k;
  }
  if (key.size() != info.keyLength)
    throw MdxError(Status::badValue, "tag " + info.name + " takes " + std::to_string(info.keyLength) +
                                         "-byte keys, got " + std::to_string(key.size()));
  return std::string(key);
}

std::string_view detail::TagState::normalizedKey(std::string_view key, std::string& scratch) const {
  // The result views either the caller's key or scratch, so both must outlive its use.
  if (key.size() == info.keyLength) return key;  // what normalizeKey would give
  scratch = normalizeKey(key);
  return scratch;
}

int MdxTag::compareKeys(std::string_view a, std::string_view b) const {
  return state_->compareKeys(a, b);
}

Status MdxTag::insert(std::string_view key, std::uint32_t recNo) {
  bool stored = false;
  const Status s = state_->file->guard([&] {
    state_->requireWritable();
    if (recNo == 0) throw MdxError(Status::badValue, "record numbers start at 1");
    std::string scratch;
    const std::string_view k = state_->normalizedKey(key, scratch);
    // Leaving here keeps stored false, which is reported as duplicateKey. When the key is missing,
    // holds() may leave a probe that the insert below can start from.
    if (state_->info.unique && state_->holds(k)) return;
    state_->file->cache->beginOperation();
    stored = state_->insert(k, recNo);
  });
  if (s != Status::ok) return s;
  return stored ? Status::ok : Status::duplicateKey;
}

// For callers that already know the key is absent: a unique tag is not searched first, and the
// tree insert's own answer is not reported.
Status MdxTag::insertKnownNew(std::string_view key, std::uint32_t recNo) {
  return state_->file->guard([&] {
    state_->requireWritable();
    if (recNo == 0) throw MdxError(Status::badValue, "record numbers start at 1");
    std::string scratch;
    const std::string_view k = state_->normalizedKey(key, scratch);
    state_->file->cache->beginOperation();
    state_->insert(k, recNo);
  });
}

Status MdxTag::contains(std::string_view key, bool& found) {
  found = false;
  return state_->file->guard([&] {
    std::string scratch;
    found = state_->holds(state_->normalizedKey(key, scratch));
  });
}

bool detail::TagState::holds(std::string_view normalized) {
  // Forget the old probe first, since the returns below may leave without recording a new one.
  probe.version = ~std::uint64_t{0};
  if (keyBeyondTail(normalized)) return false;
  file->cache->beginOperation();
  findKeyPath(normalized, false, probe.path);
  const Node leaf = loadNode(probe.path.back().page);
  // An index equal to count() means that every key in this leaf is below the one sought.
  if (probe.path.back().index < leaf.count()) {
    if (compareKeys(leaf.key(probe.path.back().index), normalized) == 0) return true;
    probe.version = version;
    probe.key.assign(normalized);
    return false;
  }
  // The first greater entry lies in a later leaf: the cursor walks there.
  MdxCursor cursor(this);
  // The normalized key has full length, so a seek that accepts leading parts still has to match
  // the whole key here.
  return cursor.doSeek(normalized) == SeekResult::Found;
}

Status MdxTag::remove(std::string_view key, std::uint32_t recNo) {
  bool removed = false;
  const Status s = state_->file->guard([&] {
    state_->requireWritable();
    // An owned copy goes down to the tree code, so it doesn't read the caller's view while nodes
    // change.
    const std::string k = state_->normalizeKey(key);
    state_->file->cache->beginOperation();
    removed = state_->remove(k, recNo);
  });
  if (s != Status::ok) return s;
  return removed ? Status::ok : Status::notFound;
}

Status MdxTag::count(std::uint64_t& out) {
  out = 0;
  return state_->file->guard([&] { out = state_->countEntries(); });
}

// Walks the tree with an explicit stack of page numbers and stores the sum in cachedCount, which
// later calls return directly.
std::uint64_t TagState::countEntries() {
  if (cachedCount) return *cachedCount;
  // Sum the leaves; a visited set keeps a damaged tree from looping.
  std::uint64_t total = 0;
  std::unordered_set<std::uint32_t> visited;
  struct Pending {
    std::uint32_t page;
    std::size_t depth;
  };
  std::vector<Pending> stack{{root, 0}};
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (p.depth > kMaxDepth) corrupt("tag " + info.name + ": tree too deep");
    if (!visited.insert(p.page).second)
      corrupt("tag " + info.name + ": page " + std::to_string(p.page) + " reached twice");
    file->cache->beginOperation();
    const Node node = loadNode(p.page);
    if (node.isLeaf()) {
      total += node.count();
      continue;
    }
    // A branch with n keys has n + 1 children, the last one being the trailing pointer, hence <=.
    // Three keys push four pages.
    for (std::uint32_t i = 0; i <= node.count(); ++i) stack.push_back({node.pointer(i), p.depth + 1});
  }
  cachedCount = total;
  return total;
}

// Reads the whole stream into the sorter before the loader exists, so a bad key or a zero record
// number stops the call before loading begins.
Status MdxTag::rebuild(const std::function<bool(std::string& key, std::uint32_t& recNo)>& next) {
  return state_->file->guard([&] {
    state_->requireWritable();
    KeySorter sorter(*this, SortLimits{.spillDirectory = state_->file->path.parent_path()});
    std::string key;
    std::uint32_t recNo = 0;
    while (next(key, recNo)) {
      if (recNo == 0) throw MdxError(Status::badValue, "record numbers start at 1");
      // Normalized before sorting, so that the order is that of the keys as stored.
      sorter.addOrRaise(state_->normalizeKey(key), recNo);
    }
    MdxTagLoader loader(*this);
    sorter.drainOrRaise([&](std::string_view k, std::uint32_t r) { loader.addOrRaise(k, r); });
    loader.finishOrRaise();
  });
}

// An empty result means no problem was found. If the check itself fails, the text of that failure
// becomes the problem.
std::vector<std::string> MdxTag::verifyStructure() {
  std::vector<std::string> problems;
  const Status s = state_->file->guard([&] { problems = state_->verify(); });
  if (s != Status::ok) problems.push_back(state_->file->lastError);
  return problems;
}

// The view handed to visit comes from the cursor, so a visitor that keeps keys must copy them, as
// allEntries does.
Status MdxTag::forEachEntry(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit) {
  return state_->file->guard([&] {
    MdxCursor cursor(state_.get());
    for (bool ok = cursor.doFirst(); ok; ok = cursor.doNext()) visit(cursor.key(), cursor.recNo());
  });
}

// After a failure, out holds the entries visited up to that point.
Status MdxTag::allEntries(std::vector<KeyEntry>& out) {
  out.clear();
  return forEachEntry([&](std::string_view key, std::uint32_t recNo) { out.push_back({std::string(key), recNo}); });
}

}  // namespace dbase::mdx
