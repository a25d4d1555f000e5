// Bottom-up construction of a tag's B-tree from entries in tag order.

#include "tag_loader.h"

#include "io/file_system.h"
#include "io/le_bytes.h"
#include "key_sorter.h"
#include "mdx_state.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace dbase::mdx {

using detail::FileState;
using detail::TagState;

struct MdxTagLoader::Impl {
  struct Child {
    std::uint32_t page;
    std::string maxKey;  // largest key of the child's subtree
  };

  TagState& tag;
  std::vector<std::uint8_t> leaf;  // the leaf being filled
  std::uint32_t leafCount = 0;
  std::string lastKey;
  std::uint32_t lastRecNo = 0;
  std::uint32_t placeholder = 0;  // the empty root until finish(); becomes the first node written
  bool any = false;
  bool finished = false;
  bool refuseRepeats = false;
  std::uint32_t keptUpTo = 0;
  std::uint32_t refused = 0;
  std::uint64_t total = 0;
  // Children waiting for their branch, one list per level above the leaves.
  std::vector<std::vector<Child>> levels;

  explicit Impl(TagState& t) : tag(t), leaf(t.file->blockBytes, 0) {}

  // Nodes on pages the file grows by go straight to disk in large
  // contiguous writes: such pages are in no cache, and a load written
  // through the cache would crowd out the blocks other tags use and cost
  // a system call per node. Reused blocks go through the cache, which may
  // hold an older copy of them.
  static constexpr std::size_t kBatchBytes = 256u * 1024u;
  std::vector<std::uint8_t> batch;
  std::uint32_t batchFirstPage = 0;

  void writeBatch() {
    const off_t at = static_cast<off_t>(batchFirstPage) * detail::kPageBytes;
    if (!::dbase::io::writeFully(tag.file->fd, batch.data(), batch.size(), static_cast<std::uint64_t>(at)))
      throw MdxError(Status::ioError, std::string("cannot write index: ") + std::strerror(errno));
    batch.clear();
  }

  std::uint32_t writeNode(const std::vector<std::uint8_t>& block) {
    if (plan != nullptr) return writePlannedNode(block);
    FileState& f = *tag.file;
    f.cache->beginOperation();
    std::uint32_t page = placeholder;
    if (page != 0 || !f.freeBlocks.empty()) {
      if (page != 0)
        placeholder = 0;
      else
        page = tag.allocateNode();
      std::memcpy(f.cache->get(page), block.data(), block.size());
      f.cache->markDirty(page);
      return page;
    }
    page = f.growByBlock(&tag);
    tag.pagesAllocated += f.blockPages;
    appendToBatch(page, block);
    return page;
  }

  void appendToBatch(std::uint32_t page, const std::vector<std::uint8_t>& block) {
    const FileState& f = *tag.file;
    const std::uint32_t batchBlocks = static_cast<std::uint32_t>(batch.size() / f.blockBytes);
    if (!batch.empty() && (page != batchFirstPage + batchBlocks * f.blockPages || batch.size() >= kBatchBytes))
      writeBatch();
    if (batch.empty()) batchFirstPage = page;
    batch.insert(batch.end(), block.begin(), block.end());
  }

  // Pages chosen before the build (loadAll): the nodes take them in order
  // and go straight to the file, whether the file grew by them or they
  // are reused; the allocator and the cache belong to another thread.
  const std::vector<std::uint32_t>* plan = nullptr;
  std::size_t planUsed = 0;

  std::uint32_t writePlannedNode(const std::vector<std::uint8_t>& block) {
    if (planUsed == plan->size())
      throw MdxError(Status::indexError, "tag " + tag.info.name + ": the build needs more pages than were set aside");
    const std::uint32_t page = (*plan)[planUsed++];
    appendToBatch(page, block);
    return page;
  }

  void closeLeaf() {
    writeLe32(leaf.data(), leafCount);
    const std::uint32_t page = writeNode(leaf);
    addChild(0, {page, lastKey});
    std::fill(leaf.begin(), leaf.end(), 0);
    leafCount = 0;
  }

  // A branch holding `children` (the last one as its trailing pointer).
  std::uint32_t writeBranch(const Child* children, std::size_t n) {
    std::vector<std::uint8_t> block(tag.file->blockBytes, 0);
    std::uint8_t* at = block.data() + detail::kNodeHeaderBytes;
    for (std::size_t i = 0; i + 1 < n; ++i, at += tag.itemBytes) {
      writeLe32(at, children[i].page);
      std::memcpy(at + 4, children[i].maxKey.data(), children[i].maxKey.size());
    }
    writeLe32(at, children[n - 1].page);
    writeLe32(block.data(), static_cast<std::uint32_t>(n - 1));
    return writeNode(block);
  }

  // An appended child splits a full right-edge branch so that the left
  // part keeps one child less than the branch's room and the right part
  // starts with two; loading does the same.
  void addChild(std::size_t level, Child child) {
    if (levels.size() <= level) levels.emplace_back();
    auto& kids = levels[level];
    const std::size_t room = tag.writeMaxKeys + 1;
    if (kids.size() == room) {
      const std::size_t take = room - 1;
      Child up{writeBranch(kids.data(), take), kids[take - 1].maxKey};
      kids.erase(kids.begin(), kids.begin() + static_cast<std::ptrdiff_t>(take));
      addChild(level + 1, std::move(up));
    }
    levels[level].push_back(std::move(child));
  }

  // An entry in tag order; see MdxTagLoader::add.
  void add(std::string_view key, std::uint32_t recNo) {
    TagState& t = tag;
    if (finished) throw MdxError(Status::badValue, "tag " + t.info.name + ": load already finished");
    if (key.size() != t.info.keyLength)
      throw MdxError(Status::badValue, "tag " + t.info.name + " takes " + std::to_string(t.info.keyLength) +
                                           "-byte keys, got " + std::to_string(key.size()));
    if (recNo == 0) throw MdxError(Status::badValue, "record numbers start at 1");
    if (any) {
      const int byKey = t.compareKeys(lastKey, key);
      const int c = byKey != 0 ? byKey : (lastRecNo < recNo ? -1 : (lastRecNo > recNo ? 1 : 0));
      if (c > 0) throw MdxError(Status::badValue, "tag " + t.info.name + ": entries out of order");
      if (c == 0) return;
      if (byKey == 0 && t.info.unique) {
        if (!refuseRepeats || recNo <= keptUpTo) return;
        refused = recNo;
        throw MdxError(Status::duplicateKey, "tag " + t.info.name + ": record " + std::to_string(recNo) +
                                                 " has the key of record " + std::to_string(lastRecNo));
      }
    }
    if (leafCount == t.writeMaxKeys) closeLeaf();
    std::uint8_t* at = leaf.data() + detail::kNodeHeaderBytes + static_cast<std::size_t>(leafCount) * t.itemBytes;
    writeLe32(at, recNo);
    std::memcpy(at + 4, key.data(), key.size());
    ++leafCount;
    lastKey.assign(key);
    lastRecNo = recNo;
    any = true;
    ++total;
  }

  // Writes the last nodes; returns the root's page.
  std::uint32_t finish() {
    finished = true;
    closeLeaf();
    std::uint32_t root = 0;
    for (std::size_t level = 0; level < levels.size(); ++level) {
      auto& kids = levels[level];
      if (level + 1 == levels.size() && kids.size() == 1) {
        root = kids.front().page;
        break;
      }
      Child up{writeBranch(kids.data(), kids.size()), kids.back().maxKey};
      addChild(level + 1, std::move(up));
    }
    if (!batch.empty()) writeBatch();
    return root;
  }
};

MdxTagLoader::MdxTagLoader(MdxTag& tag) : tag_(tag.state_.get()) {}

void MdxTagLoader::startOrRaise() {
  if (impl_) return;
  TagState& t = *tag_;
  t.requireWritable();
  t.file->cache->beginOperation();
  // The old tree's blocks are freed for reuse (unless it is damaged) and
  // the tag is empty but sound until finish(), so a load that fails half
  // way leaves an empty tag, never a root in reused blocks.
  t.resetToEmpty();
  impl_ = std::make_unique<Impl>(t);
  impl_->placeholder = t.root;
  impl_->refuseRepeats = refuseRepeats_;
  impl_->keptUpTo = keptUpTo_;
}

MdxTagLoader::~MdxTagLoader() = default;

std::uint64_t MdxTagLoader::entries() const {
  return impl_ ? impl_->total : 0;
}

void MdxTagLoader::refuseRepeats(bool on, std::uint32_t keptUpTo) {
  refuseRepeats_ = on;
  keptUpTo_ = keptUpTo;
  if (impl_) {
    impl_->refuseRepeats = on;
    impl_->keptUpTo = keptUpTo;
  }
}

std::uint32_t MdxTagLoader::refusedRecord() const {
  return impl_ ? impl_->refused : 0;
}

Status MdxTagLoader::add(std::string_view key, std::uint32_t recNo) {
  return tag_->file->guard([&] { addOrRaise(key, recNo); });
}

Status MdxTagLoader::finish() {
  return tag_->file->guard([&] { finishOrRaise(); });
}

void MdxTagLoader::addOrRaise(std::string_view key, std::uint32_t recNo) {
  startOrRaise();
  impl_->add(key, recNo);
}

void MdxTagLoader::finishOrRaise() {
  startOrRaise();
  Impl& m = *impl_;
  if (m.finished) return;
  const std::uint32_t root = m.finish();
  TagState& t = m.tag;
  t.root = root;
  t.headerDirty = true;
  t.touch();
  t.cachedCount = m.total;
}

std::uint64_t MdxTagLoader::nodesFor(std::uint64_t entries, std::uint32_t maxKeys) {
  // The loader's own steps with counts in place of nodes: a leaf closes
  // when full (and the last one at the end, even when empty), a level with
  // no room for another child first hands all but one of its children up
  // as a branch, and the end closes every level below a single root.
  const std::uint64_t room = std::uint64_t{maxKeys} + 1;
  std::vector<std::uint64_t> children;
  std::uint64_t nodes = 0;
  const auto addChild = [&](auto& self, std::size_t level) -> void {
    if (children.size() <= level) children.push_back(0);
    if (children[level] == room) {
      ++nodes;
      children[level] = 1;
      self(self, level + 1);
    }
    ++children[level];
  };
  const std::uint64_t leaves = entries == 0 ? 1 : (entries + maxKeys - 1) / maxKeys;
  for (std::uint64_t i = 0; i < leaves; ++i) {
    ++nodes;
    addChild(addChild, 0);
  }
  for (std::size_t level = 0; level < children.size(); ++level) {
    if (level + 1 == children.size() && children[level] == 1) break;
    ++nodes;
    addChild(addChild, level + 1);
  }
  return nodes;
}

namespace {

// guarded() for a build on a thread of its own, where any other exception
// that got away would end the program: it becomes the layer's error too.
template <class Body>
Status guardedOnThread(std::string& message, Body&& body) noexcept {
  return guarded(&message, [&] {
    try {
      body();
    } catch (const MdxError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      throw MdxError(Status::indexError, e.what());
    } catch (...) {
      throw MdxError(Status::indexError, "unknown failure");
    }
  });
}

// One tag of a run built at once: the pages its nodes take, chosen before
// any thread starts, and what its build came to.
struct PlannedLoad {
  TagState* tag = nullptr;
  KeySorter* sorter = nullptr;
  std::vector<std::uint32_t> pages;
  std::uint32_t root = 0;
  std::uint64_t total = 0;
  Status status = Status::ok;
  std::string error;
};

}  // namespace

Status MdxTagLoader::loadAll(std::span<const TagLoad> loads, unsigned threads, std::uint32_t* refused) {
  if (loads.empty()) return Status::ok;
  FileState& f = *loads.front().tag->state_->file;
  const auto loadAlone = [&](const TagLoad& load) {
    MdxTagLoader loader(*load.tag);
    if (load.refuseRepeats) loader.refuseRepeats(true, load.keptUpTo);
    const auto noteRefusal = [&](Status s) {
      if (s == Status::duplicateKey && refused != nullptr) *refused = loader.refusedRecord();
      return s;
    };
    Status added = Status::ok;
    const Status drained = load.sorter->drain([&](std::string_view k, std::uint32_t r) {
      if (added == Status::ok) added = loader.add(k, r);
    });
    if (drained != Status::ok) {
      f.lastError = load.sorter->lastError();
      return drained;
    }
    return added != Status::ok ? noteRefusal(added) : loader.finish();
  };
  for (std::size_t i = 0; i < loads.size();) {
    std::size_t end = i;
    while (end < loads.size() && !loads[end].tag->info().unique) ++end;
    if (threads < 2 || end - i < 2) {
      if (const Status s = loadAlone(loads[i]); s != Status::ok) return s;
      ++i;
      continue;
    }
    std::vector<PlannedLoad> run;
    for (std::size_t j = i; j < end; ++j) {
      PlannedLoad& p = run.emplace_back();
      p.tag = loads[j].tag->state_.get();
      p.sorter = loads[j].sorter;
    }
    // The pages, tag after tag, as the one-by-one load takes them: the
    // emptied tag's root first, then freed blocks, then new pages at the
    // end of the file. The cache may hold older copies of the reused
    // ones; the threads write past it, so those copies go.
    const Status planned = f.guard([&] {
      for (PlannedLoad& p : run) {
        TagState& t = *p.tag;
        t.requireWritable();
        f.cache->beginOperation();
        t.resetToEmpty();
        const std::uint64_t nodes = nodesFor(p.sorter->size(), t.writeMaxKeys);
        p.pages.reserve(static_cast<std::size_t>(nodes));
        p.pages.push_back(t.root);
        while (p.pages.size() < nodes) {
          std::uint32_t page = f.takeFreeBlock(&t);
          if (page == 0) page = f.growByBlock(&t);
          t.pagesAllocated += f.blockPages;
          p.pages.push_back(page);
        }
      }
    });
    // Until every plan is made each emptied tag's root is the empty leaf in
    // the cache: a plan that fails leaves sound empty tags behind.
    if (planned != Status::ok) return planned;
    for (const PlannedLoad& p : run)
      for (const std::uint32_t page : p.pages) f.cache->forget(page);

    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t k = next++; k < run.size(); k = next++) {
        PlannedLoad& p = run[k];
        p.status = guardedOnThread(p.error, [&] {
          Impl build(*p.tag);
          build.plan = &p.pages;
          p.sorter->drainOrRaise([&](std::string_view key, std::uint32_t recNo) { build.add(key, recNo); });
          p.root = build.finish();
          p.total = build.total;
          if (build.planUsed != p.pages.size())
            throw MdxError(Status::indexError, "tag " + p.tag->info.name + ": the build left pages it was given");
        });
      }
    };
    std::vector<std::thread> helpers;
    const std::size_t helperCount = std::min<std::size_t>(threads, run.size()) - 1;
    try {
      for (std::size_t h = 0; h < helperCount; ++h) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No thread to be had: this one builds them all.
    }
    work();
    for (std::thread& h : helpers) h.join();

    Status result = Status::ok;
    const Status settled = f.guard([&] {
      for (PlannedLoad& p : run) {
        TagState& t = *p.tag;
        if (p.status == Status::ok) {
          t.root = p.root;
          t.cachedCount = p.total;
        } else {
          // What reached the file is nobody's tree: the tag is an empty
          // leaf on its first page again.
          f.cache->create(p.pages.front());
          t.root = p.pages.front();
          t.cachedCount = 0;
          if (result == Status::ok) {
            result = p.status;
            f.lastError = p.error;
          }
        }
        t.headerDirty = true;
        const std::optional<std::uint64_t> count = t.cachedCount;
        t.touch();
        t.cachedCount = count;
      }
    });
    if (result != Status::ok) return result;
    if (settled != Status::ok) return settled;
    i = end;
  }
  return Status::ok;
}

}  // namespace dbase::mdx
