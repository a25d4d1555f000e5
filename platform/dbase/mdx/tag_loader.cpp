// Bottom-up construction of a tag's B-tree from entries in tag order.

#include "tag_loader.h"

#include "io/file_system.h"
#include "io/le_bytes.h"
#include "mdx_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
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
    page = f.allocatePages(f.blockPages);
    tag.pagesAllocated += f.blockPages;
    const std::uint32_t batchBlocks = static_cast<std::uint32_t>(batch.size() / f.blockBytes);
    if (!batch.empty() && (page != batchFirstPage + batchBlocks * f.blockPages || batch.size() >= kBatchBytes))
      writeBatch();
    if (batch.empty()) batchFirstPage = page;
    batch.insert(batch.end(), block.begin(), block.end());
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
}

MdxTagLoader::~MdxTagLoader() = default;

std::uint64_t MdxTagLoader::entries() const {
  return impl_ ? impl_->total : 0;
}

Status MdxTagLoader::add(std::string_view key, std::uint32_t recNo) {
  return tag_->file->guard([&] { addOrRaise(key, recNo); });
}

Status MdxTagLoader::finish() {
  return tag_->file->guard([&] { finishOrRaise(); });
}

void MdxTagLoader::addOrRaise(std::string_view key, std::uint32_t recNo) {
  startOrRaise();
  Impl& m = *impl_;
  TagState& t = m.tag;
  if (m.finished) throw MdxError(Status::badValue, "tag " + t.info.name + ": load already finished");
  if (key.size() != t.info.keyLength)
    throw MdxError(Status::badValue, "tag " + t.info.name + " takes " + std::to_string(t.info.keyLength) +
                                         "-byte keys, got " + std::to_string(key.size()));
  if (recNo == 0) throw MdxError(Status::badValue, "record numbers start at 1");
  if (m.any) {
    const int byKey = t.compareKeys(m.lastKey, key);
    const int c = byKey != 0 ? byKey : (m.lastRecNo < recNo ? -1 : (m.lastRecNo > recNo ? 1 : 0));
    if (c > 0) throw MdxError(Status::badValue, "tag " + t.info.name + ": entries out of order");
    if (c == 0 || (byKey == 0 && t.info.unique)) return;
  }
  if (m.leafCount == t.writeMaxKeys) m.closeLeaf();
  std::uint8_t* at = m.leaf.data() + detail::kNodeHeaderBytes + static_cast<std::size_t>(m.leafCount) * t.itemBytes;
  writeLe32(at, recNo);
  std::memcpy(at + 4, key.data(), key.size());
  ++m.leafCount;
  m.lastKey.assign(key);
  m.lastRecNo = recNo;
  m.any = true;
  ++m.total;
}

void MdxTagLoader::finishOrRaise() {
  startOrRaise();
  Impl& m = *impl_;
  if (m.finished) return;
  m.finished = true;
  m.closeLeaf();
  TagState& t = m.tag;
  std::uint32_t root = 0;
  for (std::size_t level = 0; level < m.levels.size(); ++level) {
    auto& kids = m.levels[level];
    if (level + 1 == m.levels.size() && kids.size() == 1) {
      root = kids.front().page;
      break;
    }
    Impl::Child up{m.writeBranch(kids.data(), kids.size()), kids.back().maxKey};
    m.addChild(level + 1, std::move(up));
  }
  if (!m.batch.empty()) m.writeBatch();
  t.root = root;
  t.headerDirty = true;
  t.touch();
  t.cachedCount = m.total;
}

}  // namespace dbase::mdx
