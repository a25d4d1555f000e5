#pragma once
// Internal state shared by the file, tag, cursor and verify code.

#include "io/le_bytes.h"
#include "key_codec.h"
#include "mdx.h"
#include "mdx_error.h"
#include "page_cache.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbase::mdx::detail {

inline constexpr std::uint32_t kPageBytes = 512;
inline constexpr std::uint32_t kHeaderBytes = 2048;  // header + tag table, pages 0..3
inline constexpr std::uint32_t kFirstDataPage = kHeaderBytes / kPageBytes;
inline constexpr std::uint32_t kTagHeaderBytes = 1024;
inline constexpr std::uint32_t kTagTableOffset = 544;
inline constexpr std::uint32_t kTagEntryBytes = 32;
inline constexpr std::uint32_t kNodeHeaderBytes = 8;
// No sound tree over 2^32 pages is deeper than this, whatever the fan-out.
inline constexpr std::size_t kMaxDepth = 32;

struct FileState;

// One tag: its header block, decoded, and the B-tree operations.
struct TagState {
  FileState* file = nullptr;
  TagInfo info;
  std::array<std::uint8_t, kTagHeaderBytes> header{};
  std::uint32_t root = 0;
  std::uint32_t pagesAllocated = 0;
  std::uint32_t itemBytes = 0;
  std::uint32_t writeMaxKeys = 0;  // entries a node may hold when we write
  std::uint32_t readMaxKeys = 0;   // entries a node may hold when we read
  bool headerDirty = false;
  bool bumpedSinceFlush = false;
  std::uint64_t version = 0;  // in-memory change count, for cursors
  std::optional<std::uint64_t> cachedCount;

  // The path to the right-most leaf and the tag's last entry, while
  // `version` is what it was when they were taken. Keys that arrive in
  // order (a table filled in key order, a counter key) then go straight to
  // the end of the tree, and a unique key beyond the last needs no search.
  struct Tail {
    std::uint64_t version = ~std::uint64_t{0};
    std::vector<PathStep> path;  // leaf step last
    std::string lastKey;
    std::uint32_t lastRecNo = 0;
    bool empty = false;  // the tree holds no entry
  };
  Tail tail;
  bool tailKnown() const { return tail.version == version; }
  // Where the last look-up of a unique key found the key missing, while
  // `version` is what it was then: the insert of that key that follows
  // (the usual reason to look) starts there instead of searching again.
  struct Probe {
    std::uint64_t version = ~std::uint64_t{0};
    std::string key;
    std::vector<PathStep> path;  // leaf step last, at the first greater entry
  };
  Probe probe;
  // Whether (key, recNo) comes after every entry, as far as the tail knows.
  bool beyondTail(std::string_view key, std::uint32_t recNo) const;
  bool keyBeyondTail(std::string_view key) const;
  // Whether a key (of the key length) is in the tag; remembers the probe.
  bool holds(std::string_view normalized);
  // Entries of the tag, summed over its leaves.
  std::uint64_t countEntries();
  void refreshTail();

  // A node block as seen through the tag's item size. The accessors are
  // inline (below FileState): a search calls them a few dozen times.
  struct Node {
    std::uint8_t* data;
    std::uint32_t page;
    const TagState* tag;
    std::uint32_t count() const;
    std::uint32_t pointer(std::uint32_t i) const;  // i <= count()
    const std::uint8_t* keyPtr(std::uint32_t i) const;
    std::string_view key(std::uint32_t i) const;
    bool isLeaf() const { return trailingPointer() == 0; }
    std::uint32_t trailingPointer() const;
  };
  using PathStep = detail::PathStep;
  std::string normalizeKey(std::string_view key) const;
  // The same without a copy when the key is right already; scratch holds
  // the normalized copy otherwise.
  std::string_view normalizedKey(std::string_view key, std::string& scratch) const;

  // Comparisons in tag order (descending inverts keys, not record numbers).
  // Character keys in plain byte order are compared inline; the others go
  // through the key codec.
  int compareKeys(std::string_view a, std::string_view b) const;
  int compareOtherKeys(std::string_view a, std::string_view b) const;
  int comparePrefix(std::string_view entryKey, std::string_view prefix) const;
  int compareEntries(std::string_view ka, std::uint32_t ra, std::string_view kb, std::uint32_t rb) const;

  Node loadNode(std::uint32_t page);
  // The same for a node about to be searched: its lines are fetched at once.
  Node loadNodeForSearch(std::uint32_t page);
  Node checkedNode(std::uint8_t* data, std::uint32_t page) const;
  void checkPage(std::uint32_t page) const;
  void requireWritable() const;
  void touch();  // records a modification
  std::uint32_t allocateNode();
  void releaseNode(std::uint32_t page);
  // Every node page of the tree, each once; false when the walk meets damage.
  bool collectTreePages(std::vector<std::uint32_t>& pages);

  // Descends to the leaf position of (key, recNo): the first entry not
  // below it. The path holds one step per level, root first.
  void findEntryPath(std::string_view key, std::uint32_t recNo, std::vector<PathStep>& path);
  // Descends to the first entry whose key (or its leading part, for a
  // prefix) is not below `key`. `blocks` (when given) receives each level's
  // node block, valid until the cache's next operation begins.
  using PathBlocks = std::array<std::uint8_t*, kMaxDepth>;
  void findKeyPath(std::string_view key, bool prefix, std::vector<PathStep>& path, PathBlocks* blocks = nullptr);
  std::uint32_t subtreeLastRecNo(std::uint32_t page);
  // Extends the path to the first (or last) leaf entry below path.back().
  void descendEdge(std::vector<PathStep>& path, bool toLast);

  bool insert(std::string_view key, std::uint32_t recNo);
  bool remove(std::string_view key, std::uint32_t recNo);
  void insertIntoNode(std::vector<PathStep>& path, std::size_t level, std::uint32_t pointer, std::string_view key,
                      bool isLeafLevel, bool onRightEdge = false);
  void removeChild(std::vector<PathStep>& path, std::size_t level);
  void propagateMax(const std::vector<PathStep>& path, std::size_t level, std::string_view newMax);
  void resetToEmpty();

  std::vector<std::string> verify();

  void encodeHeader();  // info and tree fields into `header`
  void updateEdgeLeaves();
};

struct FileState {
  std::filesystem::path path;
  int fd = -1;
  bool readOnly = true;
  MdxOptions options;
  std::array<std::uint8_t, kHeaderBytes> header{};
  bool headerDirty = false;
  bool anyChange = false;   // something was modified since the last flush
  bool markOnDisk = false;  // the file's update mark is set on disk
  bool stale = false;       // the tags may disagree with the table: keep the mark
  // This handle set the mark itself for a change it could neither finish nor
  // undo: re-reading the file must not make it forget that. A mark merely
  // read from the file is the file's business and follows the file.
  bool markedHere = false;
  // A bulk append holds the mark through its flushes: the tags already
  // describe records whose count is raised only at the very end.
  bool markHeld = false;
  std::uint32_t blockPages = 2;
  std::uint32_t blockBytes = 1024;
  std::uint32_t totalPages = 0;
  std::uint32_t pagesKnownOnDisk = 0;  // the file was seen this long since it was last read afresh
  std::uint8_t driver = 0;
  const Collation* collation = nullptr;  // nullptr: not implemented
  std::unique_ptr<PageCache> cache;
  std::vector<std::unique_ptr<MdxTag>> tags;
  std::vector<std::uint8_t> diskSignature;  // what changedOnDisk() compares
  std::string lastError;                    // text of the last failed call

  // Runs a public call's work, keeping the text of its failure.
  template <class Body>
  Status guard(Body&& body) noexcept {
    return guarded(&lastError, std::forward<Body>(body));
  }
  // Node blocks this handle unlinked from every tree. Reused before the
  // file grows; never recorded in the file, whose free-list fields stay
  // zero as dBASE leaves them, so other readers see plain unused pages.
  std::vector<std::uint32_t> freeBlocks;
  // Blocks handed out since the file was read, by first page: the tag
  // whose node lives there now (or the file itself, for a tag header).
  // The trees of a damaged file may share a page, or point at pages past
  // the file's count that have been handed out since: giving up such a
  // tree must not free a page that holds somebody else's block.
  std::vector<const void*> blockOwners;
  void setOwner(std::uint32_t page, const void* owner);
  // Adds the pages of `owner`'s tree, which it gives up, to freeBlocks,
  // leaving out any that is free already or holds somebody else's block.
  void freeTreePages(const std::vector<std::uint32_t>& pages, const TagState* owner);
  // A block from freeBlocks for `owner`, or 0 when there is none.
  std::uint32_t takeFreeBlock(const TagState* owner);
  // A block at the end of the file for `owner`.
  std::uint32_t growByBlock(const void* owner);

  ~FileState();
  void readHeader();
  void loadTags();
  std::unique_ptr<TagState> readTag(std::uint32_t entryIndex);
  void writeTagTable();
  void flush(bool durable = false);
  void syncFile();  // fsync, or raises ioError
  // Sets the update mark on disk before the first change after a flush.
  void beginUpdate(bool durable = false);
  void closeFile();
  std::vector<std::uint8_t> readSignature();
  // readSignature() as it comes out right after this handle's flush.
  std::vector<std::uint8_t> signatureAsWritten();
  CivilDate today() const;
  std::uint32_t allocatePages(std::uint32_t pages);
  void requireWritable() const;
  const Collation& order() const { return collation ? *collation : Collation::byteOrder(); }
};

[[noreturn]] void corrupt(const std::string& what);

inline std::uint32_t TagState::Node::count() const {
  return readLe32(data);
}

inline std::uint32_t TagState::Node::pointer(std::uint32_t i) const {
  const std::size_t at = kNodeHeaderBytes + static_cast<std::size_t>(i) * tag->itemBytes;
  if (at + 4 > tag->file->blockBytes) return 0;  // a node filled to the brim is a leaf
  return readLe32(data + at);
}

inline const std::uint8_t* TagState::Node::keyPtr(std::uint32_t i) const {
  return data + kNodeHeaderBytes + static_cast<std::size_t>(i) * tag->itemBytes + 4;
}

inline std::string_view TagState::Node::key(std::uint32_t i) const {
  return {reinterpret_cast<const char*>(keyPtr(i)), tag->info.keyLength};
}

inline std::uint32_t TagState::Node::trailingPointer() const {
  return pointer(count());
}

inline int TagState::compareKeys(std::string_view a, std::string_view b) const {
  if (info.type != KeyType::Character || (file->collation && !file->collation->isByteOrder()))
    return compareOtherKeys(a, b);
  const int c = compareBytes(a, b);
  return info.descending ? -c : c;
}

inline int TagState::comparePrefix(std::string_view entryKey, std::string_view prefix) const {
  return compareKeys(entryKey.substr(0, prefix.size()), prefix);
}

inline int TagState::compareEntries(std::string_view ka, std::uint32_t ra, std::string_view kb,
                                    std::uint32_t rb) const {
  const int c = compareKeys(ka, kb);
  if (c != 0) return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

}  // namespace dbase::mdx::detail
